#!/usr/bin/env bash
# Long-link benchmark: the rows of bench/transfer.sh through a far-away link
# emulated on loopback. bench/linkproxy.py stands between every client and
# sshd: per direction a delay of half the round trip, a bandwidth cap and a
# bottleneck buffer of one bandwidth-delay product plus 256 KiB that stops
# reading when full. Per profile the emulator's own ceiling comes first:
# four `ssh cat` downloads at once (each alone is held to about 2 MiB per
# round trip by its channel window), and four uploads at once written to the
# server's disk, as every upload is. Then, per round, the tools take turns
# as in bench/transfer.sh (Pelinor, `sftp -b`, `ssh cat`, rclone with
# --sftp-concurrency 64), and each row prints MiB/s per tool, Pelinor's share
# of the link, and the per-round ratios Pelinor/peer (median, min-max); the
# folder rows also show Pelinor's copies alone, timed from the first start
# (the listing before them is one the window already shows).
# Last, the 95th percentile of a listing of 100 and of 1,000 entries while
# four downloads of the large file run, in milliseconds and in round trips.
# The cuts row copies a file of CUT_SIZE_MIB down and up twice per round,
# each through a link of its own: once whole, once with the link cut
# CUT_SECONDS after each connection opened (Pelinor connects again as the
# window does and goes on from its partial file). It prints the bytes the
# link carried for the cut copy over the file's size, and the cut copy's
# time over the whole one's.
#
#   bench/longlink.sh [build-folder]   (as root; ROUNDS=2 SIZE_MIB=24 FILES=40
#                                       CUT_SIZE_MIB=256 CUT_SECONDS=10
#                                       PROFILES="200:100 50:200")
#
# A profile is ROUND_TRIP_MS:MBIT. ROWS picks rows (default "down up manydown
# manyup load cuts"); WRAP and SSHD_LINES as in bench/transfer.sh. The
# defaults keep a run to about ten minutes a profile on a shared machine;
# SIZE_MIB=64 FILES=100 match the sizes the goals are stated for.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-release}
rounds=${ROUNDS:-2}
size_mib=${SIZE_MIB:-24}
files=${FILES:-40}
entries=0
rows=" ${ROWS:-down up manydown manyup load cuts} "
cut_size_mib=${CUT_SIZE_MIB:-256}
cut_seconds=${CUT_SECONDS:-10}
wrap=(${WRAP:-})
profiles=${PROFILES:-200:100 50:200}

source "$root/bench/transfer-common.bash"

for count in 100 1000; do
    mkdir -p "$work/remote/list-$count"
    (cd "$work/remote/list-$count" && seq -f 'entry-%04g' "$count" | xargs touch)
done
if want cuts; then
    cut_src=$work/remote/cut-source.bin
    head -c "${cut_size_mib}M" /dev/urandom > "$cut_src"
    cp "$cut_src" "$work/local/cut-source.bin"
    cut_bytes=$(stat -c %s "$cut_src")
fi
chown -R "$user" "$work/remote"

# start_link RTT_MS MBIT [--cut SECONDS]: the emulator in front of sshd;
# clients use it. stop_link leaves what it carried as proxy.out's last line.
start_link() {
    : > "$work/proxy.out"
    /usr/bin/python3 "$root/bench/linkproxy.py" "$sshd_port" "$@" > "$work/proxy.out" &
    link_pid=$!
    helper_pids+=("$link_pid")
    for _ in $(seq 100); do [ -s "$work/proxy.out" ] && break; sleep 0.1; done
    use_port "$(head -1 "$work/proxy.out")"
}
stop_link() {
    kill "$link_pid" 2>/dev/null && wait "$link_pid" 2>/dev/null || true
    helper_pids=("${helper_pids[@]/$link_pid}")
}

# The emulator's ceiling one way (down or up): four `ssh cat` copies of the
# large file at once, an upload written to the server's disk as any is.
link_ceiling() {
    local setup t0 t1 i pids=()
    setup=$(for _ in 1 2 3; do timed 0 ssh "${ssh_options[@]}" -p "$port" "$user@127.0.0.1" true; echo; done | median)
    t0=$(now)
    for i in 1 2 3 4; do
        if [ "$1" = down ]; then
            ssh "${ssh_options[@]}" -p "$port" "$user@127.0.0.1" cat "$src" > /dev/null &
        else
            ssh "${ssh_options[@]}" -p "$port" "$user@127.0.0.1" "cat > $work/remote/up/ceiling-$i" < "$src" &
        fi
        pids+=($!)
    done
    wait "${pids[@]}"
    t1=$(now)
    rm -f "$work"/remote/up/ceiling-*
    per_second $((4 * bytes)) "$(awk -v a="$t0" -v b="$t1" -v s="$setup" 'BEGIN {print b - a - s}')"
}

# cut_copy DIRECTION CUT: one Pelinor copy of the cut file, down or up,
# through a link of its own, cut every CUT seconds (0: never); records its
# seconds, the bytes the link carried its way, and the drops.
cut_copy() {
    local direction=$1 cut=$2 key=cuts:$1:$2 out carried
    if [ "$cut" = 0 ]; then start_link "$rtt" "$mbit"; else start_link "$rtt" "$mbit" --cut "$cut"; fi
    if [ "$direction" = down ]; then
        "$bench" download-across-cuts "$cut_src" "$work/local/cut.bin" > "$work/pelinor.out"
        out=$work/local/cut.bin
    else
        "$bench" upload-across-cuts "$work/local/cut-source.bin" "$work/remote/up/cut.bin" > "$work/pelinor.out"
        out=$work/remote/up/cut.bin
    fi
    stop_link
    cmp -s "$cut_src" "$out" || { echo "Pelinor's copy across cuts differs from the source" >&2; exit 1; }
    rm -f "$out"
    carried=$(tail -1 "$work/proxy.out")
    record "$key:seconds" "$(sed -nE 's/.* in ([0-9.]+) s:.*/\1/p' "$work/pelinor.out")"
    record "$key:drops" "$(sed -nE 's/^drops ([0-9]+)/\1/p' "$work/pelinor.out")"
    if [ "$direction" = down ]; then
        record "$key:carried" "$(echo "$carried" | sed -nE 's/.* down ([0-9]+) .*/\1/p')"
    else
        record "$key:carried" "$(echo "$carried" | sed -nE 's/.* up ([0-9]+) .*/\1/p')"
    fi
}
cuts_down_whole() { cut_copy down 0; }
cuts_down_cut() { cut_copy down "$cut_seconds"; }
cuts_up_whole() { cut_copy up 0; }
cuts_up_cut() { cut_copy up "$cut_seconds"; }
# A column of numbers as "median M (min-max A-B)", in printf format $1.
spread() { sort -g | awk -v f="$1" '{v[NR]=$1} END {printf "median " f " (min-max " f "-" f ")", v[int((NR+1)/2)], v[1], v[NR]}'; }
# Per round: the cut copy's bytes carried over the file size, its time over
# the whole copy's.
show_cuts() { # direction
    local cut=cuts:$1:$cut_seconds whole=cuts:$1:0 per_round
    per_round=$(paste <(values "$cut:carried") <(values "$cut:seconds") <(values "$whole:seconds") |
        awk -v size="$cut_bytes" '{printf "%.4f %.4f\n", $1 / size, $2 / $3}')
    printf '  %-4s carried/file size %s, goal <= 1.1   time/whole time %s   drops per round: %s\n' "$1" \
        "$(echo "$per_round" | cut -d' ' -f1 | spread %.3f)" "$(echo "$per_round" | cut -d' ' -f2 | spread %.2f)" \
        "$(values "$cut:drops" | tr '\n' ' ')"
}


for profile in $profiles; do
    rtt=${profile%%:*} mbit=${profile#*:}
    link_mib=$(awk -v m="$mbit" 'BEGIN {printf "%.1f", m * 1e6 / 8 / 1048576}')
    buffer_kib=$(awk -v m="$mbit" -v r="$rtt" 'BEGIN {printf "%d", (m * 1e6 / 8 * r / 1000 + 262144) / 1024}')
    start_link "$rtt" "$mbit"
    ceiling=$(link_ceiling down)
    upward=$(link_ceiling up)
    echo "link $rtt ms, $mbit Mbit/s: ceiling $ceiling MiB/s down, $upward up (four ssh cat at once)" >&2
    results=()
    notes=()
    : > "$work/rss"
    for round in $(seq "$rounds"); do
        run_round "$round"
        if want load; then
            listing_under_load "$round" load100 "$work/remote/list-100"
            listing_under_load "$round" load1000 "$work/remote/list-1000"
        fi
    done
    stop_link
    if want cuts; then
        fresh_upload_folder
        for round in $(seq "$rounds"); do
            in_turn "$round" cuts_down_whole cuts_down_cut cuts_up_whole cuts_up_cut
        done
    fi

    echo
    echo "== link: round trip $rtt ms, $mbit Mbit/s ($link_mib MiB/s), bottleneck buffer $buffer_kib KiB; $rounds rounds"
    echo "emulator ceiling, four ssh cat downloads at once: $ceiling MiB/s; four uploads to the server's disk: $upward MiB/s"
    echo "large file: $size_mib MiB of random data; folder: $files files of 64 KiB"
    echo "rclone flags: ${rclone_options[*]:8:3}${rclone_note:+   (not run: $rclone_note)}"
    if show_row down "download, one large file (MiB/s)" "sftp -b get" "ssh cat" rclone; then
        show_share down:Pelinor "$link_mib" "goal >= 0.85"
        show_ratio down "sftp -b get" "goal >= 1.5"
        show_ratio down rclone "goal >= 1"
    fi
    if show_row up "upload, one large file (MiB/s)" "sftp -b put" "ssh cat" rclone; then
        show_share up:Pelinor "$link_mib" "goal >= 0.85"
        show_ratio up "sftp -b put" "goal >= 1.5"
        show_ratio up rclone "goal >= 1"
    fi
    if show_row manydown "download, $files files of 64 KiB (MiB/s; goal at 200 ms, 100 Mbit/s: >= 5)" "Pelinor, copies alone" "sftp -b get -r" rclone; then
        show_ratio manydown "sftp -b get -r" "goal >= 25"
        show_ratio manydown rclone "goal >= 2"
    fi
    if show_row manyup "upload, $files files of 64 KiB (MiB/s; goal at 200 ms, 100 Mbit/s: >= 5)" "Pelinor, copies alone" "sftp -b put -r" rclone; then
        show_ratio manyup "sftp -b put -r" "goal >= 25"
        show_ratio manyup rclone "goal >= 2"
    fi
    show_rss
    if want load; then
        echo "listings while four downloads run (ms, per round)"
        show_tool load100:p95 "ms (100 entries)"
        show_round_trips load100:p95 "$rtt" "goal <= 3"
        show_tool load1000:p95 "ms (1,000 entries)"
        show_round_trips load1000:p95 "$rtt" "goal <= 5"
    fi
    if want cuts; then
        echo "copies of $cut_size_mib MiB with the link cut $cut_seconds s after each connection opened, against whole ones"
        show_cuts down
        show_cuts up
    fi
done
