#!/usr/bin/env bash
# Creates (once) the private Wine prefix of a Windows build tree: the first
# start of a new prefix takes a while, so it is done before tests run in
# parallel. Usage: wine-prefix.sh BUILD_DIR [desktop]
# The prefix is BUILD_DIR/wineprefix. With "desktop" it is made for a
# person's own X display, where a window manager frames the windows.
set -euo pipefail
mkdir -p "$1"
export WINEPREFIX="$1/wineprefix"
managed=N
[ "${2:-}" = desktop ] && managed=Y
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine: creating the prefix in $WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi

# Settings for real windows:
# - In a virtual display, unmanaged windows: there is no window manager, and
#   Wine otherwise waits about two seconds for one at every window that
#   closes. On a desktop the window manager frames them.
# - Japanese face names mapped to the IPA fonts, or Japanese texts show as
#   empty boxes.
# regedit reads non-ASCII names only from a UTF-16 file with a byte-order mark.
if ! grep -q "\"Managed\"=\"$managed\"" "$WINEPREFIX/user.reg" ||
   ! grep -q '"MS PGothic"="IPAPGothic"' "$WINEPREFIX/user.reg"; then
  echo "wine: display and font settings for $WINEPREFIX"
  reg=$(mktemp --suffix=.reg)
  trap 'rm -f "$reg"' EXIT
  { printf '\xff\xfe'
    iconv -f UTF-8 -t UTF-16LE <<REG
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="$managed"

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"MS UI Gothic"="IPAGothic"
"MS Gothic"="IPAGothic"
"MS PGothic"="IPAPGothic"
"ＭＳ ゴシック"="IPAGothic"
"ＭＳ Ｐゴシック"="IPAPGothic"
REG
  } >"$reg"
  wine regedit /S "$(winepath -w "$reg")" >/dev/null 2>&1
  wineserver -w
fi
