#!/usr/bin/env bash
# Checks the shape of the tree: which folders each folder's code may include
# (the table below; README.md, "Working on the code", explains it), and that
# portable code, a file without "_win" in its name outside the Windows-only
# folders, includes no Windows header and nothing from win/. Prints every
# offending line and exits 1 when there is one.
# Usage: scripts/check-layers.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# What each folder may include besides itself. A layer reaches only downwards.
# app/ and stub/ are the two programs and include each other never; the main
# window reaches forwarder/ only for the contract the forwarder speaks.
declare -A allowed=(
  [base]=""
  [win]="base"
  [resources]=""
  [format]="base resources win"
  [ui]="base format resources win"
  [registration]="base win"
  [status]="base ui win"
  [settings]="base format registration resources status ui win"
  [jobs]="base format resources settings ui win"
  [cli]="base format ui win"
  [forwarder]="base win"
  [dialogs]="base format jobs resources settings ui win"
  [app]="base dialogs format forwarder jobs resources settings status ui win"
  [stub]="base dialogs format jobs resources ui win"
  [bench]="base format"
  [tools]="app base dialogs format jobs resources settings status ui win"
  [fuzz]="*"
  [tests]="*"
)
# Folders whose every file is Windows code.
windows_only=" win resources tools "

fail=0
checked=0
while IFS= read -r file; do
  folder=${file%%/*}
  [ "$folder" != "$file" ] || continue
  if [ -z "${allowed[$folder]+set}" ]; then
    echo "layers: $file: the folder '$folder' has no entry in scripts/check-layers.sh"
    fail=1
    continue
  fi
  checked=$((checked + 1))
  rules=${allowed[$folder]}
  base=${file##*/}
  portable=1
  case "$base" in *_win.* | *_win_*) portable=0 ;; esac
  case "$windows_only" in *" $folder "*) portable=0 ;; esac
  [ "$rules" != "*" ] || portable=0
  while IFS=: read -r line text; do
    if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^/\"]+)/ ]]; then
      target=${BASH_REMATCH[1]}
      if [ "$target" != "$folder" ] && [ "$rules" != "*" ] && [[ " $rules " != *" $target "* ]]; then
        echo "layers: $file:$line: $folder/ may not include $target/"
        fail=1
      fi
      if [ $portable = 1 ] && [ "$target" = win ]; then
        echo "layers: $file:$line: portable code may not include win/"
        fail=1
      fi
    elif [ $portable = 1 ] && [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(windows|winbase|winuser|wingdi|winreg|shlobj|shellapi|commctrl|objbase|ole2|winternl|ntstatus|commdlg|shobjidl|oleacc)\.h\> ]]; then
      echo "layers: $file:$line: portable code may not include <${BASH_REMATCH[1]}.h>"
      fail=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(git ls-files -- '*.cpp' '*.h' '*.c' '*.inc' '*.rc')

if [ $fail = 0 ]; then
  echo "layers: $checked files keep to their layers"
fi
exit $fail
