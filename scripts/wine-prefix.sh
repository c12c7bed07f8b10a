#!/usr/bin/env bash
# Creates (once) the private Wine prefix of a Windows build tree: the first
# start of a new prefix takes a while, so it is done before tests run in
# parallel. Usage: wine-prefix.sh BUILD_DIR
set -euo pipefail
export WINEPREFIX="$1/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine: creating the prefix in $WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi
