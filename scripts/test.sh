#!/usr/bin/env bash
# Installs what is missing, checks the formatting and the rules the sources
# keep (scripts/check_rules.py: layers, QtWidgets, file sizes), builds
# Pelinor twice (plain, and with AddressSanitizer + UBSan) and runs the
# whole test suite in both against a private keyring daemon and real SSH
# servers on loopback; the plain window once under a headless Wayland
# compositor (scripts/wayland-check.sh); clang-tidy over the sources; the
# engine and state suites under ThreadSanitizer; each fuzzer for a bounded
# time. Prints the seconds each stage took. The build trees are
# CMakePresets.json's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

timings=()
# stage NAME COMMAND...: runs one stage and notes how long it took.
stage() {
    local name=$1 start=$SECONDS
    shift
    echo "== $name"
    "$@"
    timings+=("$(printf '%-34s %6d s' "$name" $((SECONDS - start)))")
    echo "== $name: $((SECONDS - start)) s"
}

check_format() {
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --style=file --dry-run --Werror
}

check_rules() {
    python3 "$root/scripts/check_rules.py" --selftest
    python3 "$root/scripts/check_rules.py"
}

run_suite() {
    local dir=$1
    shift
    pelinor_with_keyring ctest --test-dir "$dir" --output-on-failure -j "${PELINOR_JOBS:-$(nproc)}" "$@"
}

stage "setup" "$root/scripts/setup.sh"
stage "format check" check_format
stage "rules check" check_rules

# The compiler and clang-tidy caches stay in the real home: the private one
# below is thrown away.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export PELINOR_TIDY_CACHE="${PELINOR_TIDY_CACHE:-$HOME/.cache/pelinor-tidy}"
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

# Every suite, plain and under ASan + UBSan.
stage "plain build" "$root/scripts/build.sh" plain
stage "clang-tidy" "$root/scripts/tidy.sh" "$root/build"
stage "plain tests" run_suite "$root/build"
stage "wayland check" env PELINOR_SCREENSHOT_BUILD="$root/build" "$root/scripts/wayland-check.sh" "$root/build/wayland"
stage "asan build" "$root/scripts/build.sh" asan
stage "asan tests" run_suite "$root/build-asan"

# ThreadSanitizer where the threads are: the engine and state suites, and
# only what they need is built.
tsan_targets=$(cd "$root/tests" && ls remote/tst_*.cpp state/tst_*.cpp | xargs -n1 basename | sed 's/\.cpp$//' |
    grep -v -x -e tst_known_hosts -e tst_server_matrix -e tst_sftp_rekey)
stage "tsan build" env PELINOR_TARGETS="$tsan_targets" "$root/scripts/build.sh" tsan
stage "tsan tests (remote, state)" run_suite "$root/build-tsan" -L "remote|state" -LE heavy

stage "fuzzing" "$root/scripts/fuzz.sh" "${PELINOR_FUZZ_SECONDS:-60}"

echo "== seconds per stage"
printf '%s\n' "${timings[@]}"
echo "$(printf '%-34s %6d s' total "$SECONDS")"
