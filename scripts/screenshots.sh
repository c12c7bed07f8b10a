#!/usr/bin/env bash
# Pictures of the windows users see: every dialog of a job, the progress
# window mid-job and an error box, in English and in Japanese, at 96 DPI and
# again at 144 DPI. Each window runs for real under Wine inside Wine's own
# desktop (so it has its title bar) on a private virtual display; the
# Windows program tools/dialog_gallery shows it and saves its picture.
#
# Usage: scripts/screenshots.sh   (as root on Debian 12; installs what it needs)
# Writes PNG files to <build>/windows/screenshots/ and .../screenshots/144dpi/
# (<build> is TARNVAULT_BUILD_DIR, default build/) and lists them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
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
cmake --build "$build" --target dialog_gallery extractor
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
"$root/cmake/wine-display.sh" start "$state" >/dev/null
DISPLAY=":$(cat "$state/display")"
export DISPLAY

# Wine's name for a file of this machine: drive Z: is the root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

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
# template its users get.
windows=(encrypt decrypt overwrite progress error stub)
languages=(en:0:en_US.UTF-8 ja:1:ja_JP.UTF-8)
written=()
failed=()

# One pass: every window in every language into folder $2 at $1 DPI.
shoot_all() {
  local dpi=$1 dir=$2
  mkdir -p "$dir"
  set_dpi "$dpi"
  local which entry tag index locale name bmp
  for which in "${windows[@]}"; do
    for entry in "${languages[@]}"; do
      IFS=: read -r tag index locale <<<"$entry"
      if [ "$which" = stub ] && [ "$tag" != ja ]; then continue; fi
      name="$which-$tag"
      bmp="$dir/$name.bmp"
      rm -f "$bmp" "$dir/$name.png"
      # The explorer ends with its desktop, once the gallery's last window
      # has closed; the gallery's own status does not come through it, so
      # the picture is the proof.
      LANG=$locale LC_ALL=$locale timeout 180 \
        wine explorer "/desktop=tarnvault-shots,1024x768" "$(windows_path "$gallery")" \
        "$which" "$index" "$(windows_path "$bmp")" || true
      if [ -s "$bmp" ] && convert "$bmp" "$dir/$name.png"; then
        written+=("$dir/$name.png")
      else
        failed+=("$dpi dpi: $name")
      fi
      rm -f "$bmp"
    done
  done
}

echo "== screenshots at 96 DPI"
shoot_all 96 "$out"
echo "== screenshots at 144 DPI"
shoot_all 144 "$out/144dpi"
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
