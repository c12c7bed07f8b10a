#!/usr/bin/env bash
# Pictures of the windows users see: every dialog of a job, the progress
# window mid-job, an error box, every frame of the main window on a desktop,
# its context menu and its version box, in English and in Japanese, at 96,
# 144 and 192 DPI, and once more at each in high contrast (the programs'
# high-contrast look forced and the session's colours set to a black
# scheme, as Wine cannot turn the mode on itself). Each window runs for real
# under Wine inside Wine's own desktop (so it has its title bar) on a private
# virtual display; the Windows program tools/dialog_gallery shows it and
# saves its picture. The
# main program itself is shown too, as it starts (in Japanese, the only
# language it selects): on the desktop, with its menu open, and its version
# box, driven with the mouse and keyboard through xdotool. The settings
# window on each of its pages and the first-use dialog are shown as well.
#
# Usage: scripts/screenshots.sh [DPI...]   (as root on Debian 12; installs what
# it needs). DPI is 96, 144 or 192, the passes to take; without one, all three.
# The desktop grows with the DPI (1024 x 768 at 96), as screens that dense are
# larger: a window that does not fit there is cut off for its users too.
# Writes PNG files to <build>/windows/screenshots/, .../screenshots/144dpi/,
# .../screenshots/192dpi/ and .../screenshots/high-contrast/{96,144,192}dpi/
# (<build> is TARNVAULT_BUILD_DIR, default build/) and lists them. The high-
# contrast set leaves out the stub (another process, which cannot be forced)
# and the real program (its box is a picture without text).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dpis=("$@")
[ ${#dpis[@]} -gt 0 ] || dpis=(96 144 192)
for dpi in "${dpis[@]}"; do
  case $dpi in 96 | 144 | 192) ;; *) echo "screenshots: no pass at '$dpi' DPI (96, 144 or 192)" >&2; exit 2 ;; esac
done
build=$(realpath -m "${TARNVAULT_BUILD_DIR:-$root/build}/windows")
out="$build/screenshots"
"$root/scripts/setup-debian.sh"

# Wine's own fonts (Tahoma for "MS Shell Dlg", Marlett for the caption
# buttons). Without them every text falls back to whatever the system has
# and the close button shows a plain "r", which is not what users see.
if [ "$(dpkg-query -W -f='${db:Status-Status}' fonts-wine 2>/dev/null || true)" != installed ]; then
  echo "screenshots: installing fonts-wine"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends fonts-wine >/dev/null
fi

echo "== windows: build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" --target dialog_gallery extractor tarnvault
gallery="$build/bin/dialog_gallery.exe"

# A prefix of its own, made like the tree's (scripts/wine-prefix.sh: unmanaged
# windows, Japanese face names), so that the fonts and the DPI set here never
# reach the prefix the tests run in, even while they run.
shots_tree="$build/screenshots-wine"
mkdir -p "$shots_tree"
"$root/scripts/wine-prefix.sh" "$shots_tree"
export WINEPREFIX="$shots_tree/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# Debian's Wine does not look where Debian's fonts-wine puts the fonts; the
# prefix's own font folder is always read.
cp -u /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"

state="$shots_tree/display"
stop() { "$root/cmake/wine-display.sh" stop "$state" >/dev/null 2>&1 || true; }
trap stop EXIT
# Room for the desktop of the densest pass, 2048 x 1536 at 192 DPI.
TARNVAULT_DISPLAY_SIZE=2048x1536 "$root/cmake/wine-display.sh" start "$state" >/dev/null
DISPLAY=":$(cat "$state/display")"
export DISPLAY

# Wine's name for a file of this machine: drive Z: is the root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# The desktop's size at $1 DPI: 1024 x 768 grown with the DPI.
desktop_size() { printf '%dx%d' $((1024 * $1 / 96)) $((768 * $1 / 96)); }

# Wine reads the DPI from both keys; a running Wine keeps the old value, so
# every process of the prefix ends first.
set_dpi() {
  local dpi=$1
  wineserver -k 2>/dev/null || true
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
  wineserver -w
}

# The stub's window is always Japanese: one picture, with the Japanese
# template its users get. The skin's frames: opening row 168, 169, 170, 189
# and job row 145, 146, 147.
windows=(encrypt encrypt:switch decrypt overwrite overwrite:long progress error stub
  main:168 main:169 main:170 main:189 main:145 main:146 main:147 menu about
  settings:advanced settings:password settings:setup firstuse)
languages=(en:0:en_US.UTF-8 ja:1:ja_JP.UTF-8)
written=()
failed=()

# One pass: every window in every language into folder $2 at $1 DPI; with
# $3 "high-contrast", in the high-contrast look. Setting the DPI ends the
# prefix's processes, which also puts back any colours a pass left set.
shoot_all() {
  local dpi=$1 dir=$2 contrast=${3:-}
  mkdir -p "$dir"
  set_dpi "$dpi"
  local which entry tag index locale name bmp
  for which in "${windows[@]}"; do
    for entry in "${languages[@]}"; do
      IFS=: read -r tag index locale <<<"$entry"
      if [ "$which" = stub ] && { [ "$tag" != ja ] || [ -n "$contrast" ]; }; then continue; fi
      name="${which/:/-}-$tag"
      bmp="$dir/$name.bmp"
      rm -f "$bmp" "$dir/$name.png"
      # The explorer ends with its desktop, once the gallery's last window
      # has closed; the gallery's own status does not come through it, so
      # the picture is the proof.
      LANG=$locale LC_ALL=$locale timeout 180 \
        wine explorer "/desktop=tarnvault-shots,$(desktop_size "$dpi")" "$(windows_path "$gallery")" \
        "$which" "$index" "$(windows_path "$bmp")" $contrast || true
      if [ -s "$bmp" ] && convert "$bmp" "$dir/$name.png"; then
        written+=("$dir/$name.png")
      else
        failed+=("$dpi dpi: $name")
      fi
      rm -f "$bmp"
    done
  done
}

# The real tarnvault.exe in a folder of its own (an option file beside it, so
# no first-use dialog comes first), on the pass's desktop at the top-left
# of the display: the desktop, the menu after a right-click on the box, and
# the version box chosen from that menu by keyboard.
shoot_program() {
  local dpi=$1 dir=$2
  local program="$shots_tree/program"
  rm -rf "$program"
  mkdir -p "$program"
  cp "$build/bin/tarnvault.exe" "$program/"
  cp "$build"/bin/*.dll "$program/" 2>/dev/null || true
  # The option file a first use leaves behind, written by the gallery.
  wine "$gallery" options 1 "$(windows_path "$program")" >/dev/null 2>&1 || true
  rm -f "$WINEPREFIX"/drive_c/users/*/Temp/VQTK.dat
  # On a Japanese system, as its users see it.
  LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 \
    wine explorer "/desktop=tarnvault-program,$(desktop_size "$dpi")" "$(windows_path "$program/tarnvault.exe")" \
    >/dev/null 2>&1 &
  local explorer=$!
  # The first start of the desktop and the opening animation.
  sleep 6
  # The box stands a quarter of the free space from the top-left corner.
  local scale=$((dpi * 100 / 96))
  local w=$((168 * scale / 100)) h=$((200 * scale / 100))
  local size width height
  size=$(desktop_size "$dpi")
  width=${size%x*} height=${size#*x}
  local x=$(((width - w) / 4 + w / 2)) y=$(((height - h) / 4 + h / 2))
  take() { import -window root -crop "$size+0+0" +repage "$dir/$1.png" && written+=("$dir/$1.png") ||
    failed+=("$dpi dpi: $1"); }
  take program-desktop-ja
  # The desktop's window takes the keys later only once it has the focus.
  xdotool search --name '^tarnvault-program' windowfocus %1 \
    mousemove "$x" "$y" sleep 0.3 click 3 sleep 0.8
  take program-menu-ja
  # "Version" by keyboard: from the first entry, Up wraps to "End", once
  # more reaches "Version".
  xdotool mousemove_relative 6 6 sleep 0.4 key Up sleep 0.2 key Up sleep 0.2 key Return sleep 1.2
  take program-about-ja
  kill "$explorer" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
}

for dpi in "${dpis[@]}"; do
  dir=$out
  [ "$dpi" = 96 ] || dir="$out/${dpi}dpi"
  echo "== screenshots at $dpi DPI"
  shoot_all "$dpi" "$dir"
  shoot_program "$dpi" "$dir"
  echo "== screenshots in high contrast at $dpi DPI"
  shoot_all "$dpi" "$out/high-contrast/${dpi}dpi" high-contrast
done
# Back to the usual value, so a later look into the prefix is not surprised.
set_dpi 96
wineserver -k 2>/dev/null || true

echo
echo "written:"
printf '  %s\n' "${written[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  for f in "${failed[@]}"; do echo "FAILED: $f (the window never appeared or was not captured)"; done
  exit 1
fi
