#!/usr/bin/env bash
# Installs what is missing, builds Pelinor twice (plain, and with
# AddressSanitizer + UBSan) and runs the whole test suite against a private
# keyring daemon and real SSH servers on loopback; then the engine and state
# suites under ThreadSanitizer, and each fuzzer for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

source "$root/scripts/test-env.sh"
pelinor_test_account
pelinor_private_home
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The suites start servers with fork+exec from threaded processes. Qt and
# GLib are not built with ThreadSanitizer, so it cannot see their own
# synchronisation: only accesses from Pelinor's code are checked.
export TSAN_OPTIONS="die_after_fork=0:halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1"

run_suite() {
    local dir=$1
    shift
    echo "== tests in ${dir#$root/} $*"
    pelinor_with_keyring ctest --test-dir "$dir" --output-on-failure -j "${PELINOR_JOBS:-2}" "$@"
}

"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite "$root/build"

"$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DPELINOR_SANITIZE=ON \
    -DPELINOR_BUILD_BENCH=OFF
run_suite "$root/build-asan"

"$root/scripts/build.sh" "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELINOR_TSAN=ON \
    -DPELINOR_BUILD_BENCH=OFF
run_suite "$root/build-tsan" -L "remote|state"

"$root/scripts/fuzz.sh" "${PELINOR_FUZZ_SECONDS:-60}"
