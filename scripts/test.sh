#!/usr/bin/env bash
# Installs what is missing, builds Pelinor twice (plain, and with
# AddressSanitizer + UBSan) and runs the whole test suite against a private
# keyring daemon and real SSH servers on loopback; then the engine and state
# suites under ThreadSanitizer, and each fuzzer for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

# Password logins against the test sshd need a system account (root only);
# the engine tests skip with a message otherwise.
if [ "$(id -u)" = 0 ]; then
    id pelinor-test >/dev/null 2>&1 || useradd -m -s /bin/sh pelinor-test
    PELINOR_TEST_PASSWORD=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
    echo "pelinor-test:$PELINOR_TEST_PASSWORD" | chpasswd
    export PELINOR_TEST_USER=pelinor-test PELINOR_TEST_PASSWORD
    mkdir -p -m0755 /run/sshd
fi

# A throwaway home so that neither settings nor keyring items reach a real
# user's folders; exported before the bus starts so its services inherit it.
scratch=$(mktemp -d /tmp/pelinor-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
chmod 0755 "$scratch"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" \
       XDG_DATA_HOME="$scratch/home/.local/share" XDG_CACHE_HOME="$scratch/home/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The suites start servers with fork+exec from threaded processes.
export TSAN_OPTIONS="die_after_fork=0:halt_on_error=1:second_deadlock_stack=1"

run_suite() {
    local dir=$1
    shift
    echo "== tests in ${dir#$root/} $*"
    dbus-run-session -- sh -c '
        echo -n pelinor | gnome-keyring-daemon --unlock --components=secrets >/dev/null
        dir=$1
        shift
        ctest --test-dir "$dir" --output-on-failure -j "${PELINOR_JOBS:-2}" "$@"' sh "$dir" "$@"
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
