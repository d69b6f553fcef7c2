#!/usr/bin/env bash
# Checks that every C and C++ source in the repository (or each FILE named) is
# laid out as .clang-format says, and names the ones that are not.
#   scripts/format-check.sh [FILE...]
# Lay a file out with: clang-format -i FILE
# Exit status: 0 all laid out, 1 some are not, 2 clang-format 14 is missing.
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
else
    mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h')
fi
[ ${#files[@]} -gt 0 ] || exit 0

if ! "$format" --dry-run --Werror "${files[@]}"; then
    echo "format-check.sh: some sources are not laid out as .clang-format says; lay them out with clang-format -i" >&2
    exit 1
fi
