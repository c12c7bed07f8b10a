#!/usr/bin/env bash
# Builds what a release ships and puts it, with its SHA-256 sums, in one
# folder, <build>/package/:
#   tarnvault-<version>-windows-x64.zip  the portable zip: tarnvault.exe,
#                                        Marksetter.exe, markwell.dll,
#                                        vqt.exe, README.txt, SHA256SUMS.txt
#   vqt_<version>_<arch>.deb             vqt for Debian: the program, its
#                                        manual page, the stub for --sfx
#   SHA256SUMS                           of the two
# and checks the package with lintian.
# Usage: scripts/package.sh   (as root on Debian 12)
#
# <build> is TARNVAULT_BUILD_DIR, default build/. Trees: <build>/windows
# (Release, the one the Windows tests use) and <build>/vqt (native, Release,
# vqt only). The builds are reproducible: the same commit gives the same
# files, byte for byte (scripts/reproduce.sh shows it). Times inside the zip
# and the package are SOURCE_DATE_EPOCH, by default the last commit's time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${TARNVAULT_BUILD_DIR:-$root/build}")
windows="$build/windows"
native="$build/vqt"
out="$build/package"

# lintian checks the package; dpkg-shlibdeps (dpkg-dev) and file find the
# libraries vqt needs.
"$root/scripts/setup-debian.sh" lintian dpkg-dev file

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if ! SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null); then
    echo "package: not a git checkout: set SOURCE_DATE_EPOCH (seconds since 1970)" >&2
    exit 2
  fi
fi
export SOURCE_DATE_EPOCH

echo "== Windows programs and the portable zip ($windows)"
cmake -S "$root" -B "$windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
# Written again whatever the tree holds: its times come from the commit,
# which may have changed while the programs did not.
rm -f "$windows"/package/*.zip
cmake --build "$windows" --target portable_zip extractor

echo "== vqt and its Debian package ($native)"
cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DTARNVAULT_BENCHMARKS=OFF \
  -DTARNVAULT_STUB="$windows/bin/extractor.exe" >/dev/null
rm -f "$native/cli/vqt.1.gz" "$native/packaging/changelog.gz"
cmake --build "$native" --target vqt vqt_manual vqt_changelog
rm -f "$native"/*.deb
(cd "$native" && cpack -G DEB >/dev/null)
deb=$(ls "$native"/*.deb)

echo "== lintian"
# Errors fail the script; warnings are printed.
lintian --fail-on error --info "$deb"

rm -rf "$out"
mkdir -p "$out"
cp "$windows"/package/*.zip "$deb" "$out"/
(cd "$out" && sha256sum -- *.zip *.deb >SHA256SUMS)
echo "== $out"
cat "$out/SHA256SUMS"
