#!/bin/sh
# The portable zip's writer (packaging/make_zip.cmake) gives the same bytes
# from the same inputs whoever runs it, where and when: here two builders
# whose programs were written in another order, at other times, under other
# umasks, in other folders and time zones. Also checks what the zip holds:
# its entries in byte order, every one at the source date, the read-me with
# Windows line ends, and sums that match.
# Usage: portable_zip_test.sh MAKE_ZIP_SCRIPT CMAKE WORK_DIR
set -eu
script=$1
cmake=$2
work=$3
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# builder NAME UMASK TZ ORDER...: writes the programs in ORDER, one a second
# apart in time, then the zip.
builder() {
  name=$1 mask=$2 zone=$3
  shift 3
  dir="$work/$name"
  mkdir -p "$dir/bin"
  (
    umask "$mask"
    for program in "$@"; do
      printf 'MZ %s\n' "$program" >"$dir/bin/$program"
      touch -d "@$((1600000000 + $(printf '%s' "$program" | wc -c)))" "$dir/bin/$program"
    done
    printf 'Read me\nsecond line\n' >"$dir/README.txt"
    programs=
    for program in "$@"; do programs="$programs${programs:+|}$dir/bin/$program"; done
    SOURCE_DATE_EPOCH=1700000000 TZ=$zone "$cmake" "-DZIP=$dir/out/t.zip" "-DSTAGE=$dir/stage" \
      -DFOLDER=Tarnvault-9.9 "-DREADME=$dir/README.txt" "-DPROGRAMS=$programs" \
      "-DSOURCE_DIR=$dir" "-DFALLBACK_FILE=$dir/README.txt" -P "$script" >/dev/null
  )
}

mkdir -p "$work/one/out" "$work/second builder, elsewhere/out"
builder one 022 UTC tarnvault.exe Marksetter.exe markwell.dll vqt.exe
sleep 1
builder "second builder, elsewhere" 077 Asia/Tokyo vqt.exe markwell.dll Marksetter.exe tarnvault.exe

one="$work/one/out/t.zip"
two="$work/second builder, elsewhere/out/t.zip"
cmp "$one" "$two" || fail "two builders wrote different zips"
[ -s "$one.sha256" ] || fail "no .sha256 beside the zip"
[ "$(cut -d' ' -f1 "$one.sha256")" = "$(sha256sum <"$one" | cut -d' ' -f1)" ] ||
  fail "the .sha256 does not match the zip"

listing=$(unzip -Z1 "$one")
expected="Tarnvault-9.9/
Tarnvault-9.9/Marksetter.exe
Tarnvault-9.9/README.txt
Tarnvault-9.9/SHA256SUMS.txt
Tarnvault-9.9/markwell.dll
Tarnvault-9.9/tarnvault.exe
Tarnvault-9.9/vqt.exe"
[ "$listing" = "$expected" ] || fail "entries are not the expected ones in byte order:
$listing"

# Every entry at the source date, 2023-11-14 22:13:20 UTC (the zip's DOS
# times have two-second steps).
times=$(TZ=UTC unzip -Z -T "$one" | awk '/^[d-]/ { print $7 }' | sort -u)
[ "$times" = "20231114.221320" ] || fail "entry times are not the source date: $times"

mkdir "$work/unpacked"
(cd "$work/unpacked" && unzip -q "$one")
folder="$work/unpacked/Tarnvault-9.9"
(cd "$folder" && sha256sum -c --quiet SHA256SUMS.txt) || fail "SHA256SUMS.txt does not match"
[ "$(grep -c "$(printf '\r')\$" "$folder/README.txt")" -eq 2 ] ||
  fail "README.txt does not have Windows line ends"
echo "portable zip: same bytes from both builders, entries sorted and at the source date"
