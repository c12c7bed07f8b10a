#!/usr/bin/env bash
# The bash completion of vqt, run as bash runs it: the words of the line in
# COMP_WORDS (split at "=" as bash splits them by default, or not), the
# completion function called, its answers compared.
# Usage: vqt_completion_test.sh cli/completion/vqt.bash
set -u
script=$1
passed=0
failed=0

# shellcheck source=/dev/null
source "$script" || exit 1
if [[ $(complete -p vqt 2>/dev/null) != *"-F _vqt vqt"* ]]; then
  echo "FAIL: the script does not register a completion for vqt"
  exit 1
fi

folder=$(mktemp -d) || exit 1
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
mkdir -- Docs Empty -dir
touch -- note.txt box.vqt Prog.EXE "with space.vqt" -odd.vqt Docs/inner.txt Docs/inner.vqt

# expect "ANSWERS" WORD...: completes the last WORD of the line "WORD...";
# ANSWERS are the sorted answers, separated by "|".
expect() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  _vqt
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
  if [[ $got == "$want" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: vqt ${*:2}<TAB>: got [$got], want [$want]"
  fi
}

# Commands.
expect "--help|--version|decrypt|encrypt|help|list|verify|version" vqt ""
expect "encrypt" vqt e
expect "verify|version" vqt v
expect "" vqt version ""
expect "" vqt help ""
expect "" vqt frobnicate ""

# Options of each command.
expect "--force|--help|--password-file|--sfx|--stub|--threads|-o" vqt encrypt -
expect "--help|--overwrite|--password-file|--threads|-o" vqt decrypt -
expect "--help|--password-file|--threads" vqt verify -
expect "--help" vqt list -
expect "--overwrite" vqt decrypt --o

# Values.
expect "all|ask|none" vqt decrypt --overwrite ""
expect "all" vqt decrypt --overwrite al
expect "all|ask|none" vqt decrypt --overwrite =
expect "all|ask" vqt decrypt --overwrite = a
expect "--overwrite=all|--overwrite=ask" vqt decrypt --overwrite=a
expect "-dir|Docs|Empty" vqt encrypt -o ""
expect "-dir|Docs|Empty" vqt decrypt PATH -o ""
expect "" vqt encrypt --threads ""
expect "-|-dir|-odd.vqt|Docs|Empty|Prog.EXE|box.vqt|note.txt|with space.vqt" \
  vqt verify --password-file ""
expect "-dir|-odd.vqt|Docs|Empty|Prog.EXE|box.vqt|note.txt|with space.vqt" vqt encrypt --sfx --stub ""
# With "=" taken out of COMP_WORDBREAKS the word is replaced whole.
expect "--stub=note.txt" vqt encrypt --stub=n
expect "note.txt" vqt encrypt --stub = n

# PATH: anything to encrypt, only what can be a container to read; a name
# that begins with "-" only after "--", since vqt would take it for an option.
expect "Docs|Empty|Prog.EXE|box.vqt|note.txt|with space.vqt" vqt encrypt ""
expect "Docs|Empty|Prog.EXE|box.vqt|with space.vqt" vqt decrypt ""
expect "Docs|Empty|Prog.EXE|box.vqt|with space.vqt" vqt list ""
expect "Docs|Empty|Prog.EXE|box.vqt|with space.vqt" vqt verify --force ""
expect "Docs/inner.txt|Docs/inner.vqt" vqt encrypt Docs/
expect "Docs/inner.vqt" vqt list Docs/
expect "with space.vqt" vqt decrypt --password-file - w
# After "--" a word that begins with "-" is a PATH.
expect "-dir|-odd.vqt" vqt list -- -
expect "-odd.vqt" vqt encrypt --force -- -o

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
