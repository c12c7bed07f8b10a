#!/bin/sh
# Runs a Windows program under Wine with the build tree's private prefix.
# WINEPREFIX may be set by the caller; otherwise the prefix lives in the
# current build directory, which is where ctest starts the test programs.
: "${WINEPREFIX:=${TARNVAULT_WINEPREFIX:-$PWD/wineprefix}}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Real windows need an X display. Without one of its own, a test uses the
# virtual display that ctest started for the run (cmake/wine-display.sh);
# a DISPLAY that is set, even to nothing, is kept as it is.
if [ -z "${DISPLAY+set}" ] && [ -n "${TARNVAULT_DISPLAY_FILE:-}" ] &&
   [ -s "$TARNVAULT_DISPLAY_FILE" ]; then
  DISPLAY=":$(cat "$TARNVAULT_DISPLAY_FILE")"
  export DISPLAY
fi
exec wine "$@"
