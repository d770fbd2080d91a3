#!/usr/bin/env bash
# Builds the benchmarks in the release preset's tree (build-release, with
# the test fixtures they reuse) and runs them; not part of the tests. Each
# prints its figures next to an anchor measured in the same run: local
# listing (ls -l), remote listing and the Store paths (OpenSSH's sftp), the
# memory of a listing of a million entries, main-thread responsiveness under
# load (the window, and Store alone), folder trees both ways (put -r / get -r),
# copies to sshd, ProFTPD and rclone (OpenSSH's sftp against each), start-up
# (a bare Qt window), and the transfer benchmark (bench/transfer.sh).
#
#   bench/run.sh
#
# The sshd benchmarks need root and the test account (scripts/test-env.sh).
# Everything runs with a throwaway HOME and a private, unlocked keyring.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --inside ]; then
    bench=$2/bench
    "$bench/bench_locallist" "${PELINOR_BENCH_LOCAL_ENTRIES:-100000}"
    if [ -n "${PELINOR_TEST_PASSWORD:-}" ]; then
        "$bench/bench_remotelist" "${PELINOR_BENCH_REMOTE_ENTRIES:-100000}"
        "$bench/bench_listmemory" "${PELINOR_BENCH_MEMORY_ENTRIES:-1000000}"
        "$bench/bench_storeflow"
        "$bench/bench_storeload"
        "$bench/bench_foldertree" "${PELINOR_BENCH_TREE_FILES:-10000}"
        "$bench/bench_responsiveness" "${PELINOR_BENCH_TRANSFER_MIB:-1024}"
        "$bench/bench_servers" "${PELINOR_BENCH_SERVERS_MIB:-256}"
    else
        echo "remote benchmarks skipped: they need root and the test account"
    fi
    "$bench/bench_startup"
    exit 0
fi

build=$root/build-release
"$root/scripts/setup.sh"
echo "== building the benchmarks: preset release, in ${build#$root/}"
PELINOR_TARGETS=benchmarks "$root/scripts/build.sh" release

source "$root/scripts/test-env.sh"
pelinor_test_account
pelinor_private_home
pelinor_with_keyring bash "$0" --inside "$build"

for script in "$root"/bench/*.sh; do
    [ "$(basename "$script")" = run.sh ] || bash "$script" "$build"
done
