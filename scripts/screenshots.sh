#!/usr/bin/env bash
# Builds Pelinor's window and saves PNG screenshots of it, drawn offscreen:
# the first start, the editor sheet for a new site, a toast and, when run as
# root (an SSH server on loopback and a test account are needed), a session
# connected with a listing, a selection and three transfers.
#   screenshots.sh [OUTPUT_DIR]    (default: build-screenshots/png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELINOR_SCREENSHOT_BUILD:-$root/build-screenshots}
out=$(mkdir -p "${1:-$build/png}" && cd "${1:-$build/png}" && pwd)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELINOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${PELINOR_JOBS:-2}" --target tst_screenshots

# The connected session logs in with a password to a real sshd: that needs
# a system account, so only root can set it up. An account already given in
# PELINOR_TEST_USER / PELINOR_TEST_PASSWORD is used as it is.
if [ "$(id -u)" = 0 ] && [ -z "${PELINOR_TEST_USER:-}" ]; then
    id pelinor-test >/dev/null 2>&1 || useradd -m -s /bin/sh pelinor-test
    PELINOR_TEST_PASSWORD=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
    echo "pelinor-test:$PELINOR_TEST_PASSWORD" | chpasswd
    export PELINOR_TEST_USER=pelinor-test PELINOR_TEST_PASSWORD
    mkdir -p -m0755 /run/sshd
fi

# Throwaway home, settings and keyring: nothing reaches a real user's files.
scratch=$(mktemp -d /tmp/pelinor-screens.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
chmod 0755 "$scratch"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" \
       XDG_DATA_HOME="$scratch/home/.local/share" XDG_CACHE_HOME="$scratch/home/.cache" \
       XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m0700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=offscreen TZ=Asia/Shanghai PELINOR_SCREENSHOTS="$out"

dbus-run-session -- sh -c '
    echo -n pelinor | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    "$1"' sh "$build/tests/tst_screenshots"
echo "screenshots in $out:"
ls "$out"
