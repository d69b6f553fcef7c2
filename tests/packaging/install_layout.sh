#!/usr/bin/env bash
# cmake --install into a temporary prefix: the layout, RUNPATHs, desktop entries,
# man pages, versions and documentation links, and the tree still working after
# it is moved.
#   install_layout.sh CMAKE BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
need_settings
cmake="$1" build="$2"

# The build tree is laid out as the install: its programs have the installed
# RUNPATH, with no empty entry (which the loader takes as the current folder).
for e in "${programs[@]}" "${emulators[@]}"; do
  runpath="$(dynamic_entry "$build/bin/$e" RUNPATH)"
  [ -z "$runpath" ] || [[ ":$runpath:" != *::* ]] || fail "build tree: $e has an empty RUNPATH entry: '$runpath'"
  if [[ " ${programs[*]} " == *" $e "* ]]; then
    [ "$runpath" = "$runpath_expected" ] || fail "build tree: $e has the RUNPATH '$runpath', not '$runpath_expected'"
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"

check_layout "$prefix"
check_programs "$prefix"
check_versions "$prefix"
check_doc_links "$prefix"
for p in "${programs[@]}"; do
  [ "$(dynamic_entry "$prefix/bin/$p" NEEDED | grep -c '^libQM')" = 1 ] &&
    dynamic_entry "$prefix/bin/$p" NEEDED | grep -qx "${board_library[$p]}" ||
    fail "$p needs $(dynamic_entry "$prefix/bin/$p" NEEDED | grep '^libQM' | tr '\n' ' '), not ${board_library[$p]} alone"
done

for p in "${programs[@]}"; do
  entry="$prefix/$(desktop_entry "$p")"
  desktop-file-validate "$entry" || fail "$entry is not valid"
  grep -qx "Exec=$prefix/bin/$p" "$entry" || fail "$entry does not start $prefix/bin/$p"
  grep -qx "Icon=$p" "$entry" || fail "$entry does not name the icon $p"
done

# Every option that an emulator's --help lists is told in its man page.
for e in "${emulators[@]}" "${programs[@]}"; do
  page="$prefix/share/man/man1/$e.1.gz"
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "$e.1: $warnings"
  LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null | sed "s/.\x08//g" >"$work/$e.txt"
  grep -q "^NAME" "$work/$e.txt" || fail "$e.1 has no NAME section"
done
for e in "${emulators[@]}"; do
  "$prefix/bin/$e" --help >"$work/$e.help" || fail "$e --help failed"
  for option in $(grep -o -- '--[a-z-]*' "$work/$e.help" | sort -u); do
    grep -q -- "$option" "$work/$e.txt" || fail "$e.1 does not tell $option"
  done
done

# The tree keeps working wherever it goes.
mv "$prefix" "$work/moved"
check_libraries_resolve "$work/moved"
check_python "$work/moved"
for e in "${emulators[@]}"; do
  "$work/moved/bin/$e" --help >/dev/null || fail "$e does not run from the moved tree"
done
finish
