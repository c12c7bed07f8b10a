#!/usr/bin/env bash
# Builds everything and runs every test: the native tests under the address
# and undefined-behaviour sanitizers, the Windows tests under Wine, the
# fuzzer over its corpus, and the benchmarks (figures only, never a verdict).
# Usage: scripts/test.sh   (as root on Debian 12; installs what it needs)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${TARNVAULT_BUILD_DIR:-$root/build}"
"$root/scripts/setup-debian.sh" || exit 1

passed=0
failed=0
failures=()

# Runs ctest in a build tree and adds its counts to the totals.
run_ctest() {
  local name=$1 dir=$2
  shift 2
  local log="$dir/ctest.log"
  echo "== $name: tests"
  ctest --test-dir "$dir" --output-on-failure "$@" 2>&1 | tee "$log"
  local line total fails
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    failures+=("$name: ctest did not finish")
    return
  fi
  fails=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  passed=$((passed + total - fails))
  failed=$((failed + fails))
  [ "$fails" -eq 0 ] || failures+=("$name: $fails failed")
}

build_tree() {
  local name=$1 dir=$2
  shift 2
  echo "== $name: build"
  if ! { cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null && cmake --build "$dir"; }; then
    failed=$((failed + 1))
    failures+=("$name: build failed")
    return 1
  fi
}

# The shape of the tree: each folder includes only its layers, and the code
# is formatted as .clang-format says.
check() {
  local name=$1
  shift
  echo "== check: $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("check: $name")
  fi
}
check layers "$root/scripts/check-layers.sh"
check formatting "$root/scripts/check-format.sh"

# Native, with sanitizers.
if build_tree native "$build/native" -DCMAKE_BUILD_TYPE=Debug -DTARNVAULT_SANITIZE=ON \
    -DTARNVAULT_BENCHMARKS=OFF; then
  run_ctest native "$build/native" -j "$(nproc)"
fi

# Windows, under Wine with the tree's own prefix.
if build_tree windows "$build/windows" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"; then
  "$root/scripts/wine-prefix.sh" "$build/windows"
  run_ctest windows "$build/windows" -j "$(nproc)"
  WINEPREFIX="$build/windows/wineprefix" wineserver -k 2>/dev/null || true
fi

# Fuzzing: a short run over the committed corpus; any crash or escape fails.
if build_tree fuzz "$build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNVAULT_FUZZ=ON \
    -DBUILD_TESTING=OFF -DTARNVAULT_BENCHMARKS=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++; then
  # The fuzzing time is shared among the targets.
  fuzz_total=${TARNVAULT_FUZZ_SECONDS:-60}
  fuzz_targets=(container settings command_line vqt_arguments main_window raw_inflate directory)
  fuzz_share=$((fuzz_total / ${#fuzz_targets[@]}))
  [ "$fuzz_share" -ge 1 ] || fuzz_share=1
  for target in "${fuzz_targets[@]}"; do
    echo "== fuzz: $target reader (${fuzz_share} s)"
    seeds="$root/fuzz/seeds/$target"
    [ "$target" = container ] && seeds="$root/fuzz/corpus"
    corpus=$(mktemp -d)
    cp "$seeds"/* "$corpus"/
    log="$build/fuzz/${target}_fuzz.log"
    if "$build/fuzz/fuzz/${target}_fuzzer" -max_total_time="$fuzz_share" \
        -artifact_prefix="$build/fuzz/" \
        -rss_limit_mb=4096 "$corpus" "$seeds" >"$log" 2>&1; then
      passed=$((passed + 1))
      tail -n 3 "$log"
    else
      tail -n 40 "$log"
      failed=$((failed + 1))
      failures+=("fuzz: ${target}_fuzzer found a fault (see $log)")
    fi
    rm -rf "$corpus"
  done
fi

# Benchmarks: optimised native build; figures only.
if build_tree benchmarks "$build/release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF; then
  for bench in "$build/release"/bench/*_bench; do
    [ -x "$bench" ] || continue
    echo "== benchmark: $(basename "$bench")"
    "$bench" --benchmark_min_time=0.2 --benchmark_color=false || true
  done
fi

echo
for f in "${failures[@]}"; do echo "FAILED: $f"; done
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
