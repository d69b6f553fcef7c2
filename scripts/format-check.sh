#!/usr/bin/env bash
# Checks that every C and C++ source in the repository (or each FILE named) is
# laid out as .clang-format says, and names each that is not with its first
# difference.
#   scripts/format-check.sh [FILE...]
# Lay a file out with: clang-format -i FILE
# Exit status: 0 all laid out, 1 some are not, 2 no clang-format 14 or no file list.
set -euo pipefail
cd "$(dirname "$0")/.."

# Other versions lay some constructs out differently: the layout is 14's.
format="$(command -v clang-format-14 || command -v clang-format || true)"
if [ -z "$format" ] || ! "$format" --version | grep -q 'version 14\.'; then
    echo "format-check.sh: clang-format 14 is needed (Debian package clang-format)" >&2
    exit 2
fi

if [ $# -gt 0 ]; then
    files=("$@")
elif git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h')
else
    echo "format-check.sh: not a git checkout: name the files to check" >&2
    exit 2
fi
[ ${#files[@]} -gt 0 ] || exit 0

if ! "$format" --dry-run --Werror --ferror-limit=1 "${files[@]}"; then
    echo "format-check.sh: some sources are not laid out as .clang-format says; lay them out with clang-format -i" >&2
    exit 1
fi
