#!/usr/bin/env bash
# Starts Pelinor's window on Qt's Wayland platform inside a headless Weston
# of its own (its own runtime folder and socket, Weston's desktop shell,
# drawn in memory): the window connects to an sshd on loopback as the test
# account, opens the editor for a new site, and the compositor's picture of
# its output (weston-screenshooter, which needs Weston's --debug) is saved
# beside the window's and the editor's own (tools/waylandcheck). Stops what
# it started (Weston by its PID; the program stops its sshd, the keyring's
# bus ends with it). Runs as root: the test account and sshd need it, and it
# installs weston and qt6-wayland when missing.
#   wayland-check.sh [--size WxH] [--scale N] [OUTPUT_DIR]
#       (defaults: 1280x800 pixels, scale 1, build-screenshots/wayland)
# N is Weston's whole-number output scale: --size 1600x1000 --scale 2 is a
# 1600 by 1000 screen at twice the density.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELINOR_SCREENSHOT_BUILD:-$root/build-screenshots}
size=1280x800
scale=1
while [ $# -gt 0 ]; do
    case $1 in
    --size) size=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    *) break ;;
    esac
done
out=$(mkdir -p "${1:-$build/wayland}" && cd "${1:-$build/wayland}" && pwd)

if [ "$(id -u)" != 0 ]; then
    echo "wayland-check.sh runs as root" >&2
    exit 1
fi
missing=()
for p in weston qt6-wayland; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A tree already configured (scripts/test.sh passes the plain one) is only built.
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELINOR_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "${PELINOR_JOBS:-$(nproc)}" --target pelinor_waylandcheck

# A private home whose runtime folder is Weston's too.
source "$root/scripts/test-env.sh"
pelinor_test_account
pelinor_private_home
export TZ=Asia/Shanghai PELINOR_WAYLAND_SHOTS="$out"

socket=pelinor-wayland-$$
weston_log=$pelinor_scratch/weston.log
# Weston's headless output is sized in points.
weston --backend=headless-backend.so --use-pixman --scale="$scale" \
    --width=$((${size%x*} / scale)) --height=$((${size#*x} / scale)) \
    --socket="$socket" --debug --idle-time=0 --log="$weston_log" &
weston_pid=$!
stop() {
    kill "$weston_pid" 2>/dev/null || true
    wait "$weston_pid" 2>/dev/null || true
    pelinor_cleanup
}
trap stop EXIT

for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
    kill -0 "$weston_pid" 2>/dev/null || { cat "$weston_log" >&2; exit 1; }
    sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/$socket" ] || { echo "Weston did not open its socket" >&2; exit 1; }

export WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland
pelinor_with_keyring "$build/tools/pelinor_waylandcheck"
echo "pictures in $out:"
ls "$out"
