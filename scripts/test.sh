#!/usr/bin/env bash
# Builds everything and runs every test headless, under testkit/isolated.sh: a
# private X server, a private D-Bus session and its accessibility bus, GTK
# criticals made fatal.
# Then the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer,
# and a bounded run of each fuzz target (clang, libFuzzer). Arguments go to ctest.
set -euo pipefail
root="$(cd -P "$(dirname "$0")/.." && pwd)"
build="${QM_BUILD_DIR:-$root/build}"
asan="${QM_ASAN_BUILD_DIR:-$root/build-asan}"
fuzz="${QM_FUZZ_BUILD_DIR:-$root/build-fuzz}"
cores="$(nproc)"

"$root/scripts/deps.sh" test
"$root/scripts/format-check.sh"
cmake -S "$root" -B "$build" -DQM_BUILD_TESTS=ON -DQM_WERROR="${QM_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j"$cores"
cmake -S "$root" -B "$asan" -DQM_BUILD_TESTS=ON -DQM_SANITIZE=ON -DQM_WERROR="${QM_WERROR:-OFF}" >/dev/null
cmake --build "$asan" -j"$cores"
CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$fuzz" -DQM_FUZZ_SECONDS="${QM_FUZZ_SECONDS:-5}" -DQM_WERROR="${QM_WERROR:-OFF}" >/dev/null
cmake --build "$fuzz" -j"$cores"

jobs="${QM_TEST_JOBS:-$(( cores < 4 ? 2 : 4 ))}"
# ctest on an X server and a D-Bus session of its own; the tests that start
# whole programs each get their own besides (qm_python_test ... DISPLAY).
headless() { "$root/testkit/isolated.sh" "$@"; }
# A test that fails is run once more before it counts as failed: a desktop
# session under Xvfb now and then fails to start, which is not the tools' fault.
# A test that fails twice is a failure.
retry=(--repeat until-pass:2)
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
logged() { "$@" 2>&1 | tee -a "$log"; return "${PIPESTATUS[0]}"; }
status=0

echo "== the test suite"
logged headless ctest --test-dir "$build" --output-on-failure -j"$jobs" "${retry[@]}" "$@" || status=1

echo "== the test suite built with AddressSanitizer and UndefinedBehaviorSanitizer"
# GLib's slice allocator hides blocks from the leak checker: plain malloc instead.
# The packaging tests build and install packages, not code of ours: not here.
(
  export G_SLICE=always-malloc
  export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
  logged headless ctest --test-dir "$asan" --output-on-failure -j"$jobs" "${retry[@]}" -LE packaging "$@"
) || status=1

echo "== bounded fuzz runs"
logged ctest --test-dir "$fuzz" --output-on-failure -j"$jobs" || status=1

echo "== all three"
awk '/tests passed, [0-9]+ tests failed out of/ { failed += $4; total += $NF }
     END { printf "%d passed, %d failed\n", total - failed, failed }' "$log"
exit $status
