#!/usr/bin/env bash
# The house style (.clang-format, clang-format 14) on every C++ file that git lists.
#   tools/format.sh            rewrites the files that are off it in place
#   tools/format.sh --check    only names them: status 1 if there are any
# Status 2 when it cannot look (no clang-format, no git, not a git checkout).
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *)
    echo "format.sh: unknown option $1 (use: [--check])" >&2
    exit 2
    ;;
esac
if ! command -v clang-format >/dev/null; then
  echo "format: clang-format missing, not checked"
  exit 2
elif ! command -v git >/dev/null; then
  echo "format: git missing, not checked"
  exit 2
elif ! git rev-parse --git-dir >/dev/null 2>&1; then
  echo "format: not a git checkout, not checked"
  exit 2
fi
if offStyle=$(git ls-files -z '*.h' '*.cpp' | xargs -0 -r clang-format --dry-run --Werror 2>&1); then
  echo "format: every C++ file keeps the house style"
  exit 0
fi
files=$(grep -E '^[^ ].*: error:' <<<"$offStyle" | cut -d: -f1 | sort -u)
if [ "$check" -eq 1 ]; then
  while IFS= read -r file; do echo "format: off the house style: $file"; done <<<"$files"
  echo "format: files are off the house style (above; tools/format.sh mends them)"
  exit 1
fi
while IFS= read -r file; do
  clang-format -i "$file"
  echo "format: rewritten: $file"
done <<<"$files"
