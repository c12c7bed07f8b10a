#!/usr/bin/env bash
# Shows that a release build is reproducible: builds what a release ships
# twice (scripts/package.sh), from two copies of one commit in two temporary
# folders of different names, one after the other, then prints the SHA-256
# of every deliverable from both builds and fails if any differ.
# Usage: scripts/reproduce.sh [COMMIT]   (default HEAD; as root on Debian 12)
#
# Only committed files take part (git archive). The builds are left in place
# when they differ, for diffoscope or cmp; removed otherwise. Takes as long
# as two full release builds: not part of scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Resolved once: both builds take this commit even if the branch moves.
commit=$(git -C "$root" rev-parse --verify --quiet "${1:-HEAD}^{commit}") ||
  { echo "reproduce: no commit ${1:-HEAD}" >&2; exit 2; }
# Both builds take their times from the commit, as anyone's build would.
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct "$commit")
export SOURCE_DATE_EPOCH

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnvault-reproduce.XXXXXX")
# Different depths and names: a path that leaks into a file shows up.
trees=("$work/first" "$work/second-build/somewhere/else")

deliverables=(
  windows/bin/tarnvault.exe
  windows/bin/extractor.exe
  windows/bin/tarnoption.exe
  windows/bin/Marksetter.exe
  windows/bin/markwell.dll
  windows/bin/vqt.exe
  vqt/cli/vqt
  vqt/cli/vqt.1.gz
)

for i in 0 1; do
  tree=${trees[$i]}
  mkdir -p "$tree/src"
  git -C "$root" archive "$commit" | tar -x -C "$tree/src"
  echo "== build $((i + 1)) of 2 in $tree"
  TARNVAULT_BUILD_DIR="$tree/build" "$tree/src/scripts/package.sh" >"$tree/package.log" 2>&1 ||
    { tail -n 40 "$tree/package.log"; echo "reproduce: build $((i + 1)) failed ($tree)" >&2; exit 1; }
  # Another second on the clock, whatever the build took.
  [ "$i" -eq 0 ] && sleep 2
done

# The zip and the package by their names in the first build.
for file in "${trees[0]}"/build/package/*.zip "${trees[0]}"/build/package/*.deb; do
  deliverables+=("package/$(basename "$file")")
done

differ=0
printf '%-64s  %-64s  %s\n' "SHA-256, build 1" "SHA-256, build 2" "file"
for file in "${deliverables[@]}"; do
  one=$(sha256sum <"${trees[0]}/build/$file" | cut -d' ' -f1)
  if [ -f "${trees[1]}/build/$file" ]; then
    two=$(sha256sum <"${trees[1]}/build/$file" | cut -d' ' -f1)
  else
    two=missing
  fi
  verdict=same
  if [ "$one" != "$two" ]; then
    verdict=DIFFERENT
    differ=$((differ + 1))
  fi
  printf '%-64s  %-64s  %s %s\n' "$one" "$two" "$file" "$verdict"
done

if [ "$differ" -ne 0 ]; then
  echo "reproduce: $differ of ${#deliverables[@]} files differ; both builds are in $work" >&2
  exit 1
fi
rm -rf "$work"
echo "reproduce: all ${#deliverables[@]} files are the same in both builds of $(git -C "$root" rev-parse --short "$commit")"
