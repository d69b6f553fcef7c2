# What the packaging tests share: the installed layout, readelf look-ups and failing.
# The build's settings come from the environment that the test registration sets:
# QM_INSTALL_LIBDIR, QM_INSTALL_PYTHONDIR, QM_APP_ID_PREFIX, QM_VERSION; the
# source tree is QM_SOURCE_DIR.
# shellcheck shell=bash

programs=(qm5810_testap qm5610_utility) # the window programs
emulators=(qm5810-emulator qm5610-emulator)
declare -A board_library=([qm5810_testap]=libQM5810.so [qm5610_utility]=libQM5610.so)
need_settings() {
  : "${QM_INSTALL_LIBDIR:?is not set}" "${QM_APP_ID_PREFIX:?is not set}" "${QM_VERSION:?is not set}"
  : "${QM_INSTALL_PYTHONDIR:?is not set}" "${QM_SOURCE_DIR:?is not set}"
}
libdir="${QM_INSTALL_LIBDIR:-}"
pythondir="${QM_INSTALL_PYTHONDIR:-}"
app_id_prefix="${QM_APP_ID_PREFIX:-}"
version="${QM_VERSION:-}"
runpath_expected="\$ORIGIN/../$libdir"
docdir=share/doc/qm-board-tools

desktop_entry() { echo "share/applications/$app_id_prefix.$1.desktop"; }

# Every file the install lays out, relative to the prefix.
layout() {
  local p e
  for e in "${programs[@]}" "${emulators[@]}"; do
    echo "bin/$e"
    echo "share/man/man1/$e.1.gz"
  done
  for p in "${programs[@]}"; do
    echo "$libdir/${board_library[$p]}"
    desktop_entry "$p"
    echo "share/metainfo/$app_id_prefix.$p.metainfo.xml"
    echo "share/icons/hicolor/scalable/apps/$p.svg"
    echo "share/icons/hicolor/48x48/apps/$p.png"
  done
  echo "$docdir/README.md"
  echo "$docdir/copyright"
  echo "$docdir/changelog.gz"
  echo "$docdir/examples/60-qm-board-serial.rules"
  echo "$docdir/docs/install.md"
  echo "$docdir/docs/troubleshooting.md"
  echo "$docdir/docs/maker-library.md"
  echo "$docdir/docs/python.md"
  echo "$docdir/docs/json.md"
  echo "share/qm-board-tools/schema/result.schema.json"
  echo "share/qm-board-tools/schema/record.schema.json"
  echo "$pythondir/qmboard/__init__.py"
  echo "$pythondir/qmboard/pytest_plugin.py"
  echo "$pythondir/qmboard-$version.dist-info/METADATA"
  echo "$pythondir/qmboard-$version.dist-info/entry_points.txt"
}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

# dynamic_entry FILE TAG: the values of one kind of dynamic entry (NEEDED, RUNPATH, RPATH), one a line.
dynamic_entry() {
  readelf -d "$1" | sed -n "s/.*($2).*\[\(.*\)\]$/\1/p"
}

check_layout() { # PREFIX
  local f
  while read -r f; do
    [ -e "$1/$f" ] || fail "$f is missing under $1"
  done < <(layout)
}

# Every program in bin/ that needs a board library finds it beside itself and
# nowhere else; one that needs none has no RUNPATH. Each has a man page.
check_programs() { # PREFIX
  local f name runpath
  for f in "$1"/bin/*; do
    name="$(basename "$f")"
    runpath="$(dynamic_entry "$f" RUNPATH)"
    if dynamic_entry "$f" NEEDED | grep -q '^libQM'; then
      [ "$runpath" = "$runpath_expected" ] || fail "$name: RUNPATH is '$runpath', not '$runpath_expected'"
    else
      [ -z "$runpath" ] || fail "$name needs no library of ours but has the RUNPATH '$runpath'"
    fi
    [ -z "$(dynamic_entry "$f" RPATH)" ] || fail "$name has an RPATH, which LD_LIBRARY_PATH could not override"
    [ -e "$1/share/man/man1/$name.1.gz" ] || fail "$name has no man page"
  done
}

# Every program in bin/ without a window tells the project's version.
check_versions() { # PREFIX
  local f name first
  for f in "$1"/bin/*; do
    name="$(basename "$f")"
    [[ " ${programs[*]} " != *" $name "* ]] || continue
    first="$(env -u LD_LIBRARY_PATH "$f" --version 2>&1 | head -n1)" || true
    [[ "$first" == "$name "* && "$first" == *" $version" ]] || fail "$name --version says '$first', not '$name ... $version'"
  done
}

# Every relative link in the installed README and docs leads to an installed file.
check_doc_links() { # PREFIX
  local doc target
  while read -r doc; do
    while read -r target; do
      target="${target%%#*}"
      [ -n "$target" ] || continue
      [ -e "$(dirname "$doc")/$target" ] || fail "${doc#"$1"/} links to $target, which is not installed"
    done < <(grep -o '\]([^)]*)' "$doc" | sed 's/^](\(.*\))$/\1/' | grep -Ev '^[a-z]+:')
  done < <(find "$1/$docdir" -name '*.md')
}

# The installed qmboard under Debian's python3, on nothing but the tree's own
# folders: it imports from there, its plugin is found by its entry point, and
# the example test file of docs/python.md passes as written.
check_python() { # PREFIX
  local where out
  where="$(cd / && env -u LD_LIBRARY_PATH -u LD_PRELOAD -u QM5810_LIBRARY -u QM5610_LIBRARY \
    PYTHONPATH="$1/$pythondir" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c 'import qmboard; print(qmboard.__file__)' 2>&1)" ||
    { fail "python3 -c 'import qmboard' from $1: $where"; return; }
  [ "$where" = "$1/$pythondir/qmboard/__init__.py" ] || fail "qmboard is imported from $where, not from $1"
  out="$(cd / && env -u LD_LIBRARY_PATH -u LD_PRELOAD -u QM5810_LIBRARY -u QM5610_LIBRARY -u QM5810_DEVICE \
    -u QM5610_DEVICE PYTHONPATH="$1/$pythondir" PYTHONDONTWRITEBYTECODE=1 \
    /usr/bin/python3 -m pytest -p no:cacheprovider -q -k example \
    "$QM_SOURCE_DIR/tests/e2e/python/plugin_test.py" 2>&1)" ||
    fail "the example test of docs/python.md on the tree in $1: $out"
}

# resolved PROGRAM LIBRARY: the file the dynamic loader would load for LIBRARY.
resolved() {
  local path
  path="$(env -u LD_LIBRARY_PATH ldd "$1" | sed -n "s/^[[:space:]]*$2 => \([^ ]*\) .*/\1/p")"
  [ -n "$path" ] && realpath -m "$path"
}

check_libraries_resolve() { # PREFIX
  local p
  for p in "${programs[@]}"; do
    [ "$(resolved "$1/bin/$p" "${board_library[$p]}")" = "$(realpath -m "$1/$libdir/${board_library[$p]}")" ] ||
      fail "$p loads '$(resolved "$1/bin/$p" "${board_library[$p]}")', not the ${board_library[$p]} of $1"
  done
}
