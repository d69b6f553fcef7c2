#!/usr/bin/env bash
# qmboard from the checkout into a virtual environment, as docs/python.md says:
# Debian's python3 -m venv --system-site-packages and pip install
# --no-build-isolation, of a copy of python/ (the source tree gets no build
# files), with the build tree's board facts; then the example test of
# docs/python.md passes in it, on the build tree's libraries and emulators.
# Nothing outside a temporary folder changes (no pip cache either).
#   python_venv.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
need_settings
build="$1"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$QM_SOURCE_DIR/python" "$work/python"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
export PIP_NO_CACHE_DIR=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INDEX=1 PYTHONDONTWRITEBYTECODE=1
QM_BUILD_DIR="$build" "$work/venv/bin/pip" install --no-build-isolation --root-user-action=ignore \
  "$work/python" >"$work/pip.log" 2>&1 || { cat "$work/pip.log" >&2; fail "pip install of python/ failed"; finish; }

site="$("$work/venv/bin/python" -c 'import sysconfig; print(sysconfig.get_path("purelib"))')"
where="$(cd / && env -u PYTHONPATH "$work/venv/bin/python" -c 'import qmboard; print(qmboard.__file__)' 2>&1)" ||
  fail "import qmboard in the virtual environment: $where"
[ "$where" = "$site/qmboard/__init__.py" ] || fail "qmboard is imported from $where, not from $site"
[ -e "$site/qmboard/board_facts.json" ] || fail "the board facts are not installed"

out="$(cd / && env -u PYTHONPATH -u LD_LIBRARY_PATH -u QM5810_DEVICE -u QM5610_DEVICE \
  QM5810_LIBRARY="$build/$libdir/libQM5810.so" QM5610_LIBRARY="$build/$libdir/libQM5610.so" PATH="$build/bin:$PATH" \
  "$work/venv/bin/python" -m pytest -p no:cacheprovider -q -k example \
  "$QM_SOURCE_DIR/tests/e2e/python/plugin_test.py" 2>&1)" ||
  fail "the example test of docs/python.md in the virtual environment: $out"
finish
