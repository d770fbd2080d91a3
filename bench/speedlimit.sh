#!/usr/bin/env bash
# Speed limit benchmark on loopback: one download and one upload of a file
# larger than the limit carries in WINDOW seconds, each under a limit of
# LIMIT bytes per second on both directions (as the settings set it), each
# stopped after WINDOW seconds; prints the rate each reached and how far it
# lies from the limit (the goal: within 10 %). Same server and account as
# bench/transfer.sh.
#
#   bench/speedlimit.sh [build-folder]   (as root; LIMIT=1000000 WINDOW=10)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-release}
limit=${LIMIT:-1000000}
window=${WINDOW:-10}
# Twice what the window carries at the limit, whole MiB.
size_mib=$((limit * window * 2 / 1048576 + 1))
rounds=1
files=1
entries=0
rows=" limit "
wrap=()

source "$root/bench/transfer-common.bash"

echo "== loopback, cipher $cipher, limit $limit B/s, $window s per copy, file $size_mib MiB"
PELINOR_BENCH_LIMIT=$limit PELINOR_BENCH_WINDOW=$window "$bench" download "$src" "$work/local/down.bin"
cp "$src" "$work/local/up-src.bin"
PELINOR_BENCH_LIMIT=$limit PELINOR_BENCH_WINDOW=$window "$bench" upload "$work/local/up-src.bin" \
    "$work/remote/up.bin"
