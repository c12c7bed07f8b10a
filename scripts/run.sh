#!/usr/bin/env bash
# Builds the programs and runs vqt, the command line, with the arguments
# given: scripts/run.sh encrypt --help
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${TARNVAULT_BUILD_DIR:-$root/build}"
"$root/scripts/setup-debian.sh"
cmake -S "$root" -B "$build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build/release" --target vqt >/dev/null
exec "$build/release/cli/vqt" "$@"
