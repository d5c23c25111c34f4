#!/usr/bin/env bash
# Every C++ file of the tree as clang-format (with the tree's .clang-format) writes it; fails on a
# finding and names the file and line.
#   tests/check_format.sh [source-dir] [clang-format]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
format=${2:-clang-format}
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
else
  mapfile -t files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print)
fi
"$format" --dry-run --Werror "${files[@]}"
echo "${#files[@]} files formatted as clang-format writes them"
