#!/usr/bin/env bash
# Checks that every C and C++ file of the tree is formatted as .clang-format
# says, with Debian 12's clang-format; prints the files that are not.
# To mend: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
bad=()
while IFS= read -r file; do
  "$format" --dry-run --Werror "$file" >/dev/null 2>&1 || bad+=("$file")
done < <(git ls-files -- '*.cpp' '*.h' '*.c')
if [ ${#bad[@]} -gt 0 ]; then
  printf 'formatting: %s differs from clang-format\n' "${bad[@]}"
  exit 1
fi
echo "formatting: $(git ls-files -- '*.cpp' '*.h' '*.c' | wc -l) files as clang-format writes them"
