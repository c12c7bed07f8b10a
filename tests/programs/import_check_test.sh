#!/bin/sh
# The link of every Windows program goes through cmake/link-and-check-imports.sh.
# Links three tiny programs through it: one importing zlib1.dll and one
# importing markwell.dll by name must fail and leave no file behind; one with
# zlib linked statically must pass.
# Usage: import_check_test.sh LAUNCHER OBJDUMP CC MARKWELL_IMPORT_LIBRARY WORK_DIR
set -u
launcher=$1 objdump=$2 cc=$3 by_name_library=$4 work=$5
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
status=0

cat >zlib_user.c <<'C'
#include <zlib.h>
int main(void) { return zlibVersion()[0] == '1' ? 0 : 1; }
C
cat >markwell_user.c <<'C'
__declspec(dllimport) int __stdcall AprFindIconW(const void*, const void*, const void*,
                                                 const void*, int);
int main(void) { return AprFindIconW(0, 0, 0, 0, 0); }
C

expect_refused() {
  name=$1 pattern=$2
  shift 2
  if "$launcher" "$objdump" "$@" >"$name.log" 2>&1; then
    echo "FAIL: $name was accepted"; status=1
  elif ! grep -q "$pattern" "$name.log"; then
    echo "FAIL: $name refused without saying why:"; cat "$name.log"; status=1
  elif [ -e "$name.exe" ]; then
    echo "FAIL: $name.exe was left behind"; status=1
  else
    echo "ok: $name refused: $(grep error "$name.log")"
  fi
}

expect_refused zlib_dll "imports zlib1.dll" "$cc" zlib_user.c -o zlib_dll.exe -lz
expect_refused by_name "by name" "$cc" markwell_user.c -o by_name.exe "$by_name_library"

if "$launcher" "$objdump" "$cc" zlib_user.c -o zlib_static.exe -static -lz >static.log 2>&1 &&
   [ -f zlib_static.exe ]; then
  echo "ok: static zlib accepted"
else
  echo "FAIL: static zlib refused:"; cat static.log; status=1
fi
exit $status
