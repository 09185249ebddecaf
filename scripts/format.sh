#!/usr/bin/env bash
# Lays out every C++ file of the checkout by .clang-format (clang-format 14,
# Debian's clang-format package).
#
#   scripts/format.sh           rewrites the files in place
#   scripts/format.sh --check   changes nothing; lists the files it would
#                               change and how many of their lines, and exits
#                               with 1 when there is one
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case ${1:-} in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
clang_format=$(command -v clang-format-14 || command -v clang-format) ||
  { echo "format: clang-format is missing (scripts/setup.sh installs it)" >&2; exit 2; }

mapfile -t files < <(git ls-files '*.cc' '*.h')
if ((!check)); then
  "$clang_format" -i "${files[@]}"
  exit 0
fi

changed_files=0 changed_lines=0
for file in "${files[@]}"; do
  lines=$("$clang_format" "$file" | diff "$file" - | grep -c '^<' || true)
  ((lines > 0)) || continue
  echo "$file: $lines lines"
  changed_files=$((changed_files + 1)) changed_lines=$((changed_lines + lines))
done
echo "format: $changed_files files, $changed_lines lines to change"
((changed_files == 0))
