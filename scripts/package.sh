#!/usr/bin/env bash
# Builds the Windows programs and writes the portable zip: tarnvault.exe,
# Marksetter.exe, markwell.dll, a read-me and their SHA-256 sums, in one
# folder. Usage: scripts/package.sh   (as root on Debian 12)
# Writes <build>/windows/package/tarnvault-<version>-windows-x64.zip and its
# .sha256 (<build> is TARNVAULT_BUILD_DIR, default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=$(realpath -m "${TARNVAULT_BUILD_DIR:-$root/build}/windows")
"$root/scripts/setup-debian.sh"
cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$tree" --target portable_zip
for sums in "$tree"/package/*.zip.sha256; do
  echo "package: ${sums%.sha256}"
  cat "$sums"
done
