#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them; not part of the tests.
# Each prints its figures next to an anchor measured in the same run:
# local listing (ls -l), remote listing and the Store paths (OpenSSH's sftp),
# main-thread responsiveness under load, start-up (a bare Qt window), and
# the transfer benchmark (bench/transfer.sh).
#
#   bench/run.sh [build-folder]
#
# The sshd benchmarks need root and the test account: PELINOR_TEST_USER and
# PELINOR_TEST_PASSWORD, or no pelinor-test account yet (one is created).
# Everything runs with a throwaway HOME and a private, unlocked keyring.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --inside ]; then
    bench=$2/bench
    "$bench/bench_locallist" "${PELINOR_BENCH_LOCAL_ENTRIES:-100000}"
    if [ -n "${PELINOR_TEST_PASSWORD:-}" ]; then
        "$bench/bench_remotelist" "${PELINOR_BENCH_REMOTE_ENTRIES:-100000}"
        "$bench/bench_storeflow"
        "$bench/bench_responsiveness" "${PELINOR_BENCH_TRANSFER_MIB:-1024}"
    else
        echo "remote benchmarks skipped: they need root and the test account"
    fi
    "$bench/bench_startup"
    exit 0
fi

build=${1:-$root/build-bench}
"$root/scripts/setup.sh"
# Tests on: the sshd benchmarks reuse the test fixtures. Only the
# benchmarks are built.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${PELINOR_JOBS:-2}" --target benchmarks

if [ "$(id -u)" = 0 ]; then
    user=${PELINOR_TEST_USER:-pelinor-test}
    if [ -z "${PELINOR_TEST_PASSWORD:-}" ] && ! id "$user" >/dev/null 2>&1; then
        # A fresh account only: never change the password of an existing one.
        useradd -m -s /bin/sh "$user"
        PELINOR_TEST_PASSWORD=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
        echo "$user:$PELINOR_TEST_PASSWORD" | chpasswd
    fi
    export PELINOR_TEST_USER=$user PELINOR_TEST_PASSWORD=${PELINOR_TEST_PASSWORD:-}
    mkdir -p -m0755 /run/sshd
else
    unset PELINOR_TEST_PASSWORD
fi

# The throwaway home is exported before the bus starts, so that the keyring
# it starts writes there too.
scratch=$(mktemp -d /tmp/pelinor-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
chmod 0755 "$scratch"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" \
       XDG_DATA_HOME="$scratch/home/.local/share" XDG_CACHE_HOME="$scratch/home/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=offscreen
dbus-run-session -- sh -c '
    echo -n pelinor | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec bash "$0" --inside "$1"' "$0" "$build"

for script in "$root"/bench/*.sh; do
    [ "$(basename "$script")" = run.sh ] || bash "$script"
done
