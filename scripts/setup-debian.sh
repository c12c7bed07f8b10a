#!/usr/bin/env bash
# Installs the Debian 12 packages the builds and tests need, only those that
# are missing. Runs as root, non-interactively. Further package names given
# as arguments are installed too (scripts/package.sh adds its own).
# Usage: scripts/setup-debian.sh [PACKAGE...]
set -euo pipefail

packages=(
  # native build and tests
  cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev
  zlib1g-dev libssl-dev
  # Windows build, run under Wine
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64
  # real windows under a virtual display, and looking at them
  xvfb xauth xdotool x11-utils imagemagick fonts-ipafont-gothic
  # the native X client that drops files on windows in the tests
  gcc libx11-dev
  # the portable zip, written and read back
  zip unzip
  # the formatting check
  clang-format
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
