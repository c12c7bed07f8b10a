#!/bin/sh
# Runs a Windows program under Wine with the build tree's private prefix.
# WINEPREFIX may be set by the caller; otherwise the prefix lives in the
# current build directory, which is where ctest starts the test programs.
: "${WINEPREFIX:=${TARNVAULT_WINEPREFIX:-$PWD/wineprefix}}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"
