#!/usr/bin/env bash
# Builds the Windows programs and starts the main program, tarnvault.exe,
# under Wine on your X display, with its own Wine prefix in the build tree.
#
#   scripts/run.sh              the main window
#   scripts/run.sh PATH         command-line mode: one job on PATH (a file or
#                               folder to encrypt, a container to decrypt)
#   scripts/run.sh --vqt ARGS   vqt, the command line over the container
#                               format, built and run natively
#
# As root on Debian 12 (installs what it needs). <build> is
# TARNVAULT_BUILD_DIR, default build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${TARNVAULT_BUILD_DIR:-$root/build}")

if [ "${1:-}" = --vqt ]; then
  shift
  "$root/scripts/setup-debian.sh"
  cmake -S "$root" -B "$build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build/release" --target vqt >/dev/null
  exec "$build/release/cli/vqt" "$@"
fi

if [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: no X display (DISPLAY is not set). tarnvault.exe shows windows," >&2
  echo "so start this from a desktop session, or in a virtual one:" >&2
  echo "  xvfb-run -a scripts/run.sh ..." >&2
  echo "For the command line without windows: scripts/run.sh --vqt ARGS" >&2
  exit 2
fi

"$root/scripts/setup-debian.sh"
tree="$build/windows"
cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$tree" --target tarnvault Marksetter markwell

# Not the tests' prefix: their runs end every Wine process of theirs.
"$root/scripts/wine-prefix.sh" "$tree/run" desktop
export WINEPREFIX="$tree/run/wineprefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# The programs run as from a USB stick: a folder of their own, drive T: of
# the prefix. The settings files are written beside the program there, and
# with the default options every output goes to the root of that drive, not
# to the root of this machine.
stick="$tree/run/stick"
mkdir -p "$stick"
cp -p "$tree/bin/tarnvault.exe" "$tree/bin/Marksetter.exe" "$tree/bin/markwell.dll" "$stick/"
ln -sfn "$stick" "$WINEPREFIX/dosdevices/t:"
echo "run: tarnvault.exe runs from drive T: ($stick)"

args=()
if [ $# -gt 0 ]; then
  # The program reads Windows paths; a path of this machine becomes one.
  path=$1
  shift
  [ -e "$path" ] && path=$(winepath -w "$(realpath "$path")")
  args=("$path" "$@")
fi
exec wine 'T:\tarnvault.exe' "${args[@]}"
