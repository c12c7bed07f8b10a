#!/bin/sh
# Linker launcher of the Windows build (CMAKE_<LANG>_LINKER_LAUNCHER, set in
# the top-level CMakeLists.txt, so it wraps the link of every program and DLL,
# tests included, without anyone having to remember it). It runs the link
# command it is given, then reads the import table of the file written and
# fails the link when that file would not start on a bare Windows:
#
# - it imports a DLL outside the list below (the system's own DLLs, the C
#   runtime, and markwell.dll, which ships beside the programs), or
# - it imports a function of markwell.dll by name: the programs bind that
#   library by ordinal (link tarnvault_markwell, not markwell).
#
# A refused file is deleted, so nothing runs it and the next build links it
# again. Usage: link-and-check-imports.sh OBJDUMP LINK-COMMAND...
set -eu
objdump=$1
shift
"$@"

output=
previous=
for argument in "$@"; do
  [ "$previous" = "-o" ] && output=$argument
  previous=$argument
done
if [ -z "$output" ] || [ ! -f "$output" ]; then
  echo "link-and-check-imports: no output file (-o) in the link command" >&2
  exit 1
fi

refuse() {
  echo "error: $output $1" >&2
  rm -f "$output"
  exit 1
}

table=$("$objdump" -p "$output")
for dll in $(printf '%s\n' "$table" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); do
  case $dll in
    ntdll.dll | kernel32.dll | user32.dll | gdi32.dll | comctl32.dll | comdlg32.dll | shell32.dll | \
    shlwapi.dll | advapi32.dll | ole32.dll | oleaut32.dll | msimg32.dll | uxtheme.dll | \
    version.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | markwell.dll) ;;
    *) refuse "imports $dll, which a bare Windows does not have: link it statically" ;;
  esac
done

# objdump lists each DLL's imports under its "DLL Name:" line, one per line
# as "<hint> <name>" for imports by name and "<ordinal> <none>"-style lines
# without a name for imports by ordinal.
by_name=$(printf '%s\n' "$table" | awk '
  /DLL Name:/ { in_markwell = (tolower($3) == "markwell.dll"); next }
  /^[[:space:]]*$/ { in_markwell = 0; next }
  in_markwell && $3 ~ /^Apr/ { print $3 }')
if [ -n "$by_name" ]; then
  refuse "imports $(echo $by_name) from markwell.dll by name: link tarnvault_markwell, which binds by ordinal"
fi
