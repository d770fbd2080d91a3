#!/usr/bin/env bash
# Transfer benchmark on loopback: Pelinor's session against OpenSSH's
# `sftp -b`, the `ssh cat` transport ceiling and rclone's SFTP client, one
# sshd that offers only aes128-gcm@openssh.com (so every client uses it),
# everything in /dev/shm. The tools take turns within each round, each row
# starting with a different tool from round to round, so a change of load on the
# machine lands on all of them alike; each row prints MiB/s per tool (median
# of the rounds) and, per peer, the median and the spread (min-max) of the
# per-round ratios Pelinor/peer.
#
# Rows: one large file down and up; FILES files of 64 KiB in one folder
# down and up (Pelinor starts one transfer per file at once, as the window
# does; a second figure, "copies alone", times them from the first start,
# as the window starts them from a listing it already shows); a listing of the same folder repeated while four downloads of the
# large file run (95th percentile of its latency); a listing of ENTRIES
# entries (seconds; the ratio is Pelinor's time over the peer's).
#
#   bench/transfer.sh [build-folder]   (as root; ROUNDS=3 SIZE_MIB=256 FILES=1000 ENTRIES=100000)
#
# ROWS picks rows (default "down up manydown manyup list load"); WRAP is put
# before Pelinor's program, e.g. WRAP="perf record -g -o /tmp/up.perf";
# SSHD_LINES are added to sshd_config, e.g. SSHD_LINES="MaxSessions 1" (no
# second channel: Pelinor's commands share the first with the copies).
#
# The build folder defaults to the release preset's tree, built here when
# bench_transfer is missing; the account is scripts/test-env.sh's test
# account, and the run has its own private home.
#
# Times of sftp, ssh and rclone exclude their connection set-up, measured
# in the same round (`ssh true`; `rclone lsf` of an empty folder) and
# subtracted; Pelinor's exclude its connect.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-release}
rounds=${ROUNDS:-3}
size_mib=${SIZE_MIB:-256}
files=${FILES:-1000}
entries=${ENTRIES:-100000}
rows=" ${ROWS:-down up manydown manyup list load} "
wrap=(${WRAP:-})

source "$root/bench/transfer-common.bash"

for round in $(seq "$rounds"); do
    run_round "$round"
    # Listings while four downloads run.
    want load && listing_under_load "$round" load "$work/remote/many"
done

echo
echo "== loopback, cipher $cipher, $rounds rounds (tools alternate within each round)"
echo "large file: $size_mib MiB of random data; folder: $files files of 64 KiB; listing: $entries entries"
echo "rclone flags: ${rclone_options[*]:8:3}${rclone_note:+   (not run: $rclone_note)}"
echo
if show_row down "download, one large file (MiB/s)" "sftp -b get" "ssh cat" rclone; then
    show_ratio down "sftp -b get" "goal >= 1.25"
    show_ratio down "ssh cat" "goal >= 0.95"
    show_ratio down rclone ""
fi
if show_row up "upload, one large file (MiB/s)" "sftp -b put" "ssh cat" rclone; then
    show_ratio up "sftp -b put" "goal >= 1.25"
    show_ratio up "ssh cat" "(upward ceiling, for reference)"
    show_ratio up rclone ""
fi
if show_row manydown "download, $files files of 64 KiB (MiB/s)" "Pelinor, copies alone" "sftp -b get -r" rclone; then
    show_ratio manydown "sftp -b get -r" "goal >= 3"
    show_ratio manydown rclone "goal >= 1"
fi
if show_row manyup "upload, $files files of 64 KiB (MiB/s)" "Pelinor, copies alone" "sftp -b put -r" rclone; then
    show_ratio manyup "sftp -b put -r" "goal >= 3"
    show_ratio manyup rclone "goal >= 1"
fi
if want list; then
    echo "listing of $entries entries (seconds; ratio = Pelinor's time / peer's time)"
    for tool in Pelinor "sftp -b ls -1" "rclone lsf"; do show_tool "list:$tool" s; done
    show_ratio list "sftp -b ls -1" "goal <= 0.75"
    show_ratio list "rclone lsf" ""
fi
show_rss
if want load; then
    echo "listing of $files entries while four downloads run (ms, per round)"
    show_tool load:p95 ms
    show_tool load:median ms
    echo "  goal: p95 <= 50 ms"
fi
