#!/usr/bin/env bash
# Lossy-link benchmark: the rows of bench/longlink.sh over real end-to-end
# TCP through a link that delays, rate-limits and drops packets. Two network
# namespaces of the run's own, the client side and the server side (sshd,
# on $server_address), are joined by tap devices and Debian's vde2: a
# vde_switch on the client's tap and a wirefilter between it and the
# server's tap, which per direction delays each packet by half the round
# trip, caps the rate, drops LOSS % and holds a bottleneck buffer of one
# bandwidth-delay product plus 256 KiB. Both sides take Linux's default
# socket buffers and forget what earlier connections learnt
# (tcp_no_metrics_save); every connection uses cubic, as a Debian user's
# does, except that Pelinor asks for BBR as it does wherever the kernel lets
# it (BBR=0 keeps cubic for it too).
#
# Per profile the link's ceiling comes first: iperf3 with one TCP flow and
# with eight, down and up. Then per round the tools take turns, starting one
# further along each round (see in_turn): one large file down and up, FILES
# files of 64 KiB down and up, and the 95th percentile of a 100-entry
# listing while four downloads run. A copy that has not finished after
# WINDOW seconds (set-up aside) is stopped and counted by the bytes it
# moved; each row prints MiB/s per tool, Pelinor's share of the link and the
# per-round ratios Pelinor/peer (median, min-max), also against the best
# peer with eight connections in the same round.
# Peers: `sftp -b`, `ssh cat`, rclone (also --multi-thread-streams 8 down),
# lftp (`pget -n 8`, `mirror -P8`) and mscp with 8 connections
# (../shared/peers/mscp/build.sh beside the project, or under SHARED, builds
# it). What is missing is installed first (apt-get).
#
#   bench/lossylink.sh [build-folder]   (as root; ROUNDS=2 SIZE_MIB=16 FILES=100
#                                        WINDOW=10 IPERF_SECONDS=10 BBR=1
#                                        PROFILES="200:100:0 200:100:0.5
#                                                  200:100:2 50:200:0.5")
#
# A profile is ROUND_TRIP_MS:MBIT:LOSS_PERCENT (the loss each way). ROWS
# picks rows (default "down up manydown manyup load"); WRAP and SSHD_LINES
# as in bench/transfer.sh. With the defaults a profile takes about eight
# minutes a round.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The run starts in the machine's own namespace: it installs what is
# missing, makes the two namespaces and runs itself again inside the
# client's, then ends whatever is left in them and removes them.
if [ -z "${LOSSY_SERVER_NS:-}" ]; then
    [ "$(id -u)" = 0 ] || { echo "run as root (network namespaces, sshd with a test account)" >&2; exit 1; }
    missing=()
    for pair in vde_switch:vde2 wirefilter:vde2 iperf3:iperf3 lftp:lftp rclone:rclone sshd:openssh-server \
        sftp:openssh-client; do
        command -v "${pair%%:*}" >/dev/null || [ -x "/usr/sbin/${pair%%:*}" ] || missing+=("${pair#*:}")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "== installing ${missing[*]}" >&2
        export DEBIAN_FRONTEND=noninteractive
        apt-get install -y -qq "${missing[@]}" >/dev/null ||
            { apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null; }
    fi
    mscp=$(bash "${SHARED:-$root/../shared}/peers/mscp/build.sh" | tail -1)
    client_ns=pelinor-lossy-c$$ server_ns=pelinor-lossy-s$$
    scratch=$(mktemp -d /tmp/pelinor-lossy.XXXXXX)
    remove_namespaces() {
        local ns pid
        for ns in "$client_ns" "$server_ns"; do
            for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
        done
        for _ in $(seq 50); do
            [ -z "$(ip netns pids "$client_ns" 2>/dev/null)$(ip netns pids "$server_ns" 2>/dev/null)" ] && break
            sleep 0.1
        done
        ip netns del "$client_ns" 2>/dev/null || true
        ip netns del "$server_ns" 2>/dev/null || true
        rm -rf "$scratch"
    }
    trap remove_namespaces EXIT
    ip netns add "$client_ns"
    ip netns add "$server_ns"
    status=0
    LOSSY_SERVER_NS=$server_ns LOSSY_SCRATCH=$scratch MSCP=$mscp \
        ip netns exec "$client_ns" bash "$0" "$@" || status=$?
    exit "$status"
fi

# From here on, inside the client's namespace.
build=${1:-$root/build-release}
rounds=${ROUNDS:-2}
size_mib=${SIZE_MIB:-16}
files=${FILES:-100}
entries=0
rows=" ${ROWS:-down up manydown manyup load} "
wrap=(${WRAP:-})
window=${WINDOW:-10}
iperf_seconds=${IPERF_SECONDS:-10}
profiles=${PROFILES:-200:100:0 200:100:0.5 200:100:2 50:200:0.5}
server_ns=$LOSSY_SERVER_NS
scratch=$LOSSY_SCRATCH
on_server=(ip netns exec "$server_ns")
client_address=10.201.0.1 server_address=10.201.0.2
host=$server_address
export PELINOR_BENCH_WINDOW=$window PELINOR_BENCH_BBR=${BBR:-1}

# The taps, their addresses and each other's hardware address (no ARP over
# a lossy link), and the TCP settings of both sides.
ip link set lo up
ip -n "$server_ns" link set lo up
ip tuntap add dev tapc mode tap
ip -n "$server_ns" tuntap add dev taps mode tap
ip addr add "$client_address/24" dev tapc
ip -n "$server_ns" addr add "$server_address/24" dev taps
ip link set tapc up
ip -n "$server_ns" link set taps up
ip neigh replace "$server_address" lladdr "$(ip -n "$server_ns" -br link show taps | awk '{print $3}')" \
    dev tapc nud permanent
ip -n "$server_ns" neigh replace "$client_address" lladdr "$(ip -br link show tapc | awk '{print $3}')" \
    dev taps nud permanent
tcp_settings() { # [prefix...]
    "$@" sysctl -q -w net.ipv4.tcp_rmem="4096 131072 6291456" net.ipv4.tcp_wmem="4096 16384 4194304" \
        net.ipv4.tcp_no_metrics_save=1
}
tcp_settings
tcp_settings "${on_server[@]}"
# Cubic on both sides, on the routes: a namespace other than the first may
# be refused a default outside the allowed list. Pelinor's request for BBR
# still wins (see openTcpConnection).
ip route replace 10.201.0.0/24 dev tapc congctl cubic
ip -n "$server_ns" route replace 10.201.0.0/24 dev taps congctl cubic

# The switch on the client's tap. It and wirefilter read commands on their
# standard input and end at its end: theirs is a pipe the run holds open and
# never writes.
mkfifo "$scratch/console"
exec {console}<>"$scratch/console"
vde_switch --hub --tap tapc --sock "$scratch/switch" <&"$console" >"$scratch/switch.log" 2>&1 &
switch_pid=$!
for _ in $(seq 100); do [ -S "$scratch/switch/ctl" ] && break; sleep 0.1; done
# start_link RTT_MS MBIT LOSS: the wirefilter between switch and server tap,
# once it carries packets (a closed port refuses at once).
start_link() {
    local bytes_per_second=$(($2 * 1000000 / 8)) status
    local buffer=$((bytes_per_second * $1 / 1000 + 262144))
    "${on_server[@]}" wirefilter -v "$scratch/switch:tap://taps" -d "$(($1 / 2))" -l "$3" \
        -b "$bytes_per_second" -c "$buffer" <&"$console" >"$scratch/wirefilter.log" 2>&1 &
    link_pid=$!
    helper_pids+=("$link_pid")
    for _ in $(seq 20); do
        status=0
        timeout 3 bash -c "</dev/tcp/$server_address/9" 2>/dev/null || status=$?
        [ "$status" = 1 ] && return 0
    done
    echo "the link to $server_address carries nothing" >&2
    exit 1
}
stop_link() {
    kill "$link_pid" 2>/dev/null && wait "$link_pid" 2>/dev/null || true
    helper_pids=("${helper_pids[@]/$link_pid}")
}
helper_pids=("$switch_pid")
IFS=: read -r rtt mbit loss <<<"${profiles%% *}"
start_link "$rtt" "$mbit" "$loss"

source "$root/bench/transfer-common.bash"
mscp=$MSCP
mkdir -p "$work/remote/list-100" "$work/local/got"
(cd "$work/remote/list-100" && seq -f 'entry-%04g' 100 | xargs touch)
head -c 1 /dev/urandom > "$work/remote/tiny.bin"
chown -R "$user" "$work/remote"
# mscp checks the server's key.
echo "[$host]:$sshd_port $(cut -d' ' -f1,2 "$work/host_key.pub")" > "$work/known_hosts"

iperf_port=5201
"${on_server[@]}" iperf3 -s -B "$server_address" -p "$iperf_port" > "$work/iperf-server.log" 2>&1 &
helper_pids+=($!)
for _ in $(seq 50); do "${on_server[@]}" ss -Hltn "sport = :$iperf_port" | grep -q . && break; sleep 0.1; done

lftp_run() { # commands
    lftp -c "set sftp:connect-program 'ssh -a -x ${ssh_options[*]}'; set net:max-retries 1; set xfer:clobber on
             open -u $user, -p $port sftp://$host; $1"
}
mscp_run() {
    "$mscp" -q -l "$user" -P "$port" -i "$work/client_key" -c "$cipher" -o "UserKnownHostsFile $work/known_hosts" \
        -s 1M "$@"
}

# carried DIRECTION: the bytes the open connections to sshd have carried
# down (received) or up (acknowledged by the server), TCP's payload: the
# SSH stream, a copy's bytes and under 1 % more.
carried() {
    local field=bytes_received
    [ "$1" = up ] && field=bytes_acked
    ss -tinH state established dst "$host" dport = ":$sshd_port" |
        grep -oE "$field:[0-9]+" | awk -F: '{sum += $2} END {print sum + 0}'
}
# windowed KEY BYTES SETUP DIRECTION COMMAND...: a peer's copy of BYTES,
# stopped once it has run WINDOW seconds past its set-up (the command, in a
# process group of its own, ends with its helpers). Records MiB/s: the bytes
# over the seconds it copied; for a copy stopped, what its connections
# carried that way (files may be written out of order, or allocated ahead),
# at most BYTES (read-ahead past a range counts there too).
windowed() {
    local key=$1 amount=$2 setup=$3 direction=$4 t0 t1 pid status=0 moved deadline
    shift 4
    t0=$(now)
    deadline=$(awk -v t="$t0" -v w="$window" -v s="$setup" 'BEGIN {printf "%.3f", t + w + s}')
    set -m
    "$@" >/dev/null 2>"$work/err" &
    pid=$!
    set +m
    while kill -0 "$pid" 2>/dev/null && awk -v n="$(now)" -v d="$deadline" 'BEGIN {exit !(n < d)}'; do
        sleep 0.05
    done
    if kill -0 "$pid" 2>/dev/null; then
        t1=$(now)
        moved=$(carried "$direction" | awk -v most="$amount" '{print ($1 < most) ? $1 : most}')
        kill -TERM -- "-$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    else
        t1=$(now)
        wait "$pid" || status=$?
        if [ "$status" != 0 ]; then
            note "$key" "failed: $(tail -1 "$work/err")"
            return 0
        fi
        moved=$amount
    fi
    record "$key" "$(per_second "$moved" "$(awk -v a="$t0" -v b="$t1" -v s="$setup" 'BEGIN {print b - a - s}')")"
}
# pelinor_windowed KEY MODE FROM TO: Pelinor's copy, stopped by the window
# as the peers' are; true when it finished.
pelinor_windowed() {
    local key=$1
    shift
    record "$key" "$(pelinor_speed "$@")"
    pelinor_congestion=$(sed -nE '1 s/.*congestion control ([^ ,]+).*/\1/p' "$work/pelinor.out")
    ! grep -q "stopped at the window's end" "$work/pelinor.out"
}
fresh_local_folder() { rm -rf "$work/local/got" && mkdir "$work/local/got"; }
got=$work/local/got up=$work/remote/up

# One large file, down.
down_pelinor() {
    fresh_local_folder
    if pelinor_windowed down:Pelinor download "$src" "$got/f"; then
        cmp -s "$src" "$got/f" || { echo "Pelinor's download differs from the source" >&2; exit 1; }
    fi
}
down_sftp() { fresh_local_folder; windowed "down:sftp -b" "$bytes" "$ssh_setup" down sftp_run "get $src $got/f"; }
down_ssh() {
    fresh_local_folder
    windowed "down:ssh cat" "$bytes" "$ssh_setup" down \
        sh -c "ssh ${ssh_options[*]} -p $port $user@$host cat $src > $got/f"
}
down_rclone() {
    [ -z "$rclone_note" ] || return 0
    fresh_local_folder
    windowed down:rclone "$bytes" "$rclone_setup" down rclone_run copyto ":sftp:$src" "$got/f"
}
down_rclone8() {
    [ -z "$rclone_note" ] || return 0
    fresh_local_folder
    windowed "down:rclone, 8 streams" "$bytes" "$rclone_setup" down \
        rclone_run copyto --multi-thread-streams 8 --multi-thread-cutoff 1M ":sftp:$src" "$got/f"
}
down_pget() {
    fresh_local_folder
    windowed "down:lftp pget -n 8" "$bytes" "$lftp_setup" down lftp_run "pget -n 8 $src -o $got/f"
}
down_mscp() { fresh_local_folder; windowed "down:mscp -n 8" "$bytes" "$mscp_setup" down mscp_run -n 8 "$host:$src" "$got/f"; }

# One large file, up.
up_pelinor() {
    fresh_upload_folder
    if pelinor_windowed up:Pelinor upload "$work/local/up-src.bin" "$up/f"; then
        cmp -s "$src" "$up/f" || { echo "Pelinor's upload differs from the source" >&2; exit 1; }
    fi
}
up_sftp() { fresh_upload_folder; windowed "up:sftp -b" "$bytes" "$ssh_setup" up sftp_run "put $work/local/up-src.bin $up/f"; }
up_ssh() {
    fresh_upload_folder
    windowed "up:ssh cat" "$bytes" "$ssh_setup" up \
        sh -c "ssh ${ssh_options[*]} -p $port $user@$host 'cat > $up/f' < $work/local/up-src.bin"
}
up_rclone() {
    [ -z "$rclone_note" ] || return 0
    fresh_upload_folder
    windowed up:rclone "$bytes" "$rclone_setup" up rclone_run copyto "$work/local/up-src.bin" ":sftp:$up/f"
}
up_mscp() {
    fresh_upload_folder
    windowed "up:mscp -n 8" "$bytes" "$mscp_setup" up mscp_run -n 8 "$work/local/up-src.bin" "$host:$up/f"
}

# The folder of small files, down and up.
manydown_pelinor() {
    fresh_local_folder
    if pelinor_windowed manydown:Pelinor download-all "$work/remote/many" "$got"; then
        same_tree "$work/remote/many" "$got" Pelinor
    fi
    record "manydown:Pelinor, copies alone" "$(pelinor_copies_alone)"
}
manydown_sftp() {
    fresh_local_folder
    windowed "manydown:sftp -b get -r" "$many_bytes" "$ssh_setup" down sftp_run "get -r $work/remote/many $got/many"
}
manydown_rclone() {
    [ -z "$rclone_note" ] || return 0
    fresh_local_folder
    windowed manydown:rclone "$many_bytes" "$rclone_setup" down rclone_run copy ":sftp:$work/remote/many" "$got/many"
}
manydown_mirror() {
    fresh_local_folder
    windowed "manydown:lftp mirror -P8" "$many_bytes" "$lftp_setup" down lftp_run "mirror -P8 $work/remote/many $got/many"
}
manydown_mscp() {
    fresh_local_folder
    windowed "manydown:mscp -n 8" "$many_bytes" "$mscp_setup" down mscp_run -n 8 "$host:$work/remote/many" "$got/"
}
manyup_pelinor() {
    fresh_upload_folder
    if pelinor_windowed manyup:Pelinor upload-all "$work/local/many-src" "$up"; then
        same_tree "$work/local/many-src" "$up" Pelinor
    fi
    record "manyup:Pelinor, copies alone" "$(pelinor_copies_alone)"
}
manyup_sftp() {
    fresh_upload_folder
    windowed "manyup:sftp -b put -r" "$many_bytes" "$ssh_setup" up sftp_run "put -r $work/local/many-src $up/many"
}
manyup_rclone() {
    [ -z "$rclone_note" ] || return 0
    fresh_upload_folder
    windowed manyup:rclone "$many_bytes" "$rclone_setup" up rclone_run copy "$work/local/many-src" ":sftp:$up/many"
}
manyup_mirror() {
    fresh_upload_folder
    windowed "manyup:lftp mirror -P8" "$many_bytes" "$lftp_setup" up lftp_run "mirror -R -P8 $work/local/many-src $up/many"
}
manyup_mscp() {
    fresh_upload_folder
    windowed "manyup:mscp -n 8" "$many_bytes" "$mscp_setup" up mscp_run -n 8 "$work/local/many-src" "$host:$up/"
}

# best_of ROUND ROW PEER...: the round's best of the peers, as the row's
# "best 8-connection peer".
best_of() {
    local round=$1 row=$2 peer best='' value
    shift 2
    for peer; do
        [ "$(values "$row:$peer" | wc -l)" = "$round" ] || continue
        value=$(values "$row:$peer" | tail -1)
        best=$(awk -v a="${best:-0}" -v b="$value" 'BEGIN {print (b > a) ? b : a}')
    done
    [ -z "$best" ] || record "$row:best 8-connection peer" "$best"
}

lossy_round() {
    local round=$1
    measure_setups
    lftp_setup=$(setup_seconds lftp_run "cls $work/remote/empty")
    mscp_setup=$(setup_seconds mscp_run -n 1 "$host:$work/remote/tiny.bin" "$got/tiny.bin")
    echo "round $round: set-up ssh $ssh_setup s, rclone $rclone_setup s, lftp $lftp_setup s, mscp $mscp_setup s" >&2
    if want down; then
        in_turn "$round" down_pelinor down_sftp down_ssh down_rclone down_rclone8 down_pget down_mscp
        best_of "$round" down "rclone, 8 streams" "lftp pget -n 8" "mscp -n 8"
    fi
    if want up; then
        cp "$src" "$work/local/up-src.bin"
        in_turn "$round" up_pelinor up_sftp up_ssh up_rclone up_mscp
        best_of "$round" up "mscp -n 8"
        rm -f "$work/local/up-src.bin"
    fi
    if want manydown; then
        in_turn "$round" manydown_pelinor manydown_sftp manydown_rclone manydown_mirror manydown_mscp
        best_of "$round" manydown "lftp mirror -P8" "mscp -n 8"
    fi
    if want manyup; then
        in_turn "$round" manyup_pelinor manyup_sftp manyup_rclone manyup_mirror manyup_mscp
        best_of "$round" manyup "lftp mirror -P8" "mscp -n 8"
    fi
    want load && listing_under_load "$round" load100 "$work/remote/list-100"
    fresh_local_folder
    fresh_upload_folder
}

# iperf FLOWS [-R]: the link's rate with that many TCP flows, up (or down
# with -R), in MiB/s, or n/a when two tries gave no figures; keeps iperf3's
# report.
iperf() {
    for _ in 1 2; do
        iperf3 -c "$host" -p "$iperf_port" -t "$iperf_seconds" -J -P "$@" > "$work/iperf.json" 2>"$work/err" &&
            /usr/bin/python3 -c 'import json, sys
total = json.load(open(sys.argv[1]))["end"]["sum_received"]["bits_per_second"]
print("%.2f" % (total / 8 / 1048576))' "$work/iperf.json" 2>/dev/null && return 0
    done
    echo n/a
}
# The senders' mean round trip in iperf3's last report, in ms.
iperf_round_trip() {
    /usr/bin/python3 -c 'import json, sys
streams = json.load(open(sys.argv[1]))["end"]["streams"]
print("%.0f" % (sum(s["sender"]["mean_rtt"] for s in streams) / len(streams) / 1000))' "$work/iperf.json" 2>/dev/null || echo n/a
}

# goal FIGURE: what a figure should reach in this profile, where one is set:
# down (Pelinor over the best peer with eight connections), up-share (of the
# link, with BBR), up-best (over that peer, without BBR), many (over lftp
# mirror -P8), load (round trips).
goal() {
    case "$1:$rtt:$loss" in
        down:*:0.5 | down:*:2) echo "goal >= 1.3" ;;
        up-share:200:0.5) echo "goal with BBR >= 0.7" ;;
        up-share:200:2) echo "goal with BBR >= 0.5" ;;
        up-share:50:0.5) echo "goal with BBR >= 0.8" ;;
        up-best:200:0.5) echo "goal without BBR >= 1.3" ;;
        many:*:0.5) echo "goal >= 2" ;;
        load:*:0.5) echo "goal <= 5" ;;
        *) echo ;;
    esac
}

for profile in $profiles; do
    IFS=: read -r rtt mbit loss <<<"$profile"
    stop_link
    start_link "$rtt" "$mbit" "$loss"
    link_mib=$(awk -v m="$mbit" 'BEGIN {printf "%.1f", m * 1e6 / 8 / 1048576}')
    buffer_kib=$(((mbit * 1000000 / 8 * rtt / 1000 + 262144) / 1024))
    echo "== profile $rtt ms, $mbit Mbit/s, $loss % loss: the link's ceiling (iperf3, $iperf_seconds s each)" >&2
    one_down=$(iperf 1 -R) one_up=$(iperf 1) eight_down=$(iperf 8 -R) eight_up=$(iperf 8)
    loaded_rtt=$(iperf_round_trip)
    ceiling="one flow $one_down down, $one_up up; eight flows $eight_down down, $eight_up up"
    echo "  $ceiling (MiB/s); round trip under load $loaded_rtt ms" >&2
    results=()
    notes=()
    : > "$work/rss"
    pelinor_congestion=
    for round in $(seq "$rounds"); do
        lossy_round "$round"
    done

    echo
    echo "== link: round trip $rtt ms, $mbit Mbit/s ($link_mib MiB/s), $loss % loss each way," \
        "bottleneck buffer $buffer_kib KiB; $rounds rounds"
    echo "ceiling (iperf3, cubic): $ceiling (MiB/s); round trip under load (eight flows up) $loaded_rtt ms"
    echo "congestion control: Pelinor ${pelinor_congestion:-unknown}, every other client and the server cubic"
    echo "large file: $size_mib MiB of random data; folder: $files files of 64 KiB;" \
        "copies stopped after $window s and counted by the bytes they moved"
    echo "rclone flags: ${rclone_options[*]:8:3}${rclone_note:+   (not run: $rclone_note)}"
    if show_row down "download, one large file (MiB/s)" "sftp -b" "ssh cat" rclone "rclone, 8 streams" \
        "lftp pget -n 8" "mscp -n 8"; then
        show_share down:Pelinor "$link_mib" ""
        show_ratio down "best 8-connection peer" "$(goal down)"
        for peer in "lftp pget -n 8" "rclone, 8 streams" "mscp -n 8" "sftp -b"; do show_ratio down "$peer" ""; done
    fi
    if show_row up "upload, one large file (MiB/s)" "sftp -b" "ssh cat" rclone "mscp -n 8"; then
        show_share up:Pelinor "$link_mib" "$(goal up-share)"
        show_ratio up "best 8-connection peer" "$(goal up-best)"
        show_ratio up "sftp -b" ""
    fi
    if show_row manydown "download, $files files of 64 KiB (MiB/s)" "Pelinor, copies alone" "sftp -b get -r" \
        rclone "lftp mirror -P8" "mscp -n 8"; then
        show_ratio manydown "lftp mirror -P8" "$(goal many)"
        for peer in "mscp -n 8" rclone; do show_ratio manydown "$peer" ""; done
    fi
    if show_row manyup "upload, $files files of 64 KiB (MiB/s)" "Pelinor, copies alone" "sftp -b put -r" \
        rclone "lftp mirror -P8" "mscp -n 8"; then
        show_ratio manyup "lftp mirror -P8" "$(goal many)"
        for peer in "mscp -n 8" rclone; do show_ratio manyup "$peer" ""; done
    fi
    show_rss
    if want load; then
        echo "a 100-entry listing while four downloads run (ms, per round; for $window s)"
        show_tool load100:p95 "ms p95"
        show_round_trips load100:p95 "$rtt" "$(goal load)"
    fi
done
