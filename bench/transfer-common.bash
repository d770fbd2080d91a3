# Sourced by bench/transfer.sh and bench/longlink.sh: the server, the
# clients and the rows both run, and the helpers that print them.
#
# The caller sets root, build, rounds, size_mib, files, entries, rows (" a b ")
# and wrap (an array) first; it may set host, the server's address (by
# default 127.0.0.1), and on_server, an array that runs sshd where that
# address is (by default empty). This sets up, as root: the test account with a
# private home, bench_transfer (built in build when missing), one sshd that
# offers only aes128-gcm@openssh.com (so every client uses it) with key login
# for every client, and the files, all in /dev/shm ($work). Times of sftp,
# ssh and rclone exclude their connection set-up, measured in the same round
# (`ssh true`; `rclone lsf` of an empty folder) and subtracted; Pelinor's
# exclude its connect.
want() { [[ $rows == *" $1 "* ]]; }
cipher=aes128-gcm@openssh.com
host=${host:-127.0.0.1}
[ -n "${on_server+set}" ] || on_server=()

[ "$(id -u)" = 0 ] || { echo "run as root (sshd with password login of a test account)" >&2; exit 1; }
source "$root/scripts/test-env.sh"
pelinor_test_account
pelinor_private_home
user=$PELINOR_TEST_USER

bench=$build/bench/bench_transfer
if [ ! -x "$bench" ]; then
    echo "== building bench_transfer: preset release, in ${build#$root/}"
    PELINOR_TARGETS=bench_transfer "$root/scripts/build.sh" "$build"
fi

work=$(mktemp -d /dev/shm/pelinor-bench.XXXXXX)
sshd_pid=
# Other background programs of the run, ended with it (the caller's too,
# where it started some first).
[ -n "${helper_pids+set}" ] || helper_pids=()
cleanup() {
    for pid in $sshd_pid "${helper_pids[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
    pelinor_cleanup
}
trap cleanup EXIT
chmod 0755 "$work"
mkdir -p "$work/remote/many" "$work/remote/big" "$work/remote/empty" "$work/remote/up" "$work/local"
chown -R "$user" "$work/remote"

# Server: its own host key, key login for the test account (every client).
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key"
cp "$work/client_key.pub" "$work/authorized_keys"
# Pelinor logs in with the same key, as OpenSSH's default identity.
mkdir -p -m0700 "$HOME/.ssh"
cp "$work/client_key" "$HOME/.ssh/id_ed25519"
chmod 0644 "$work/authorized_keys"
sshd_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/sshd_config" <<CONFIG
ListenAddress $host
Port $sshd_port
HostKey $work/host_key
PidFile $work/sshd.pid
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication yes
AuthorizedKeysFile $work/authorized_keys
StrictModes no
UsePAM no
AllowUsers $user
Ciphers $cipher
Subsystem sftp internal-sftp
${SSHD_LINES:-}
CONFIG
"${on_server[@]}" /usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!
for _ in $(seq 100); do grep -q "Server listening" "$work/sshd.log" && break; sleep 0.1; done

src=$work/remote/source.bin
head -c "${size_mib}M" /dev/urandom > "$src"
bytes=$(stat -c %s "$src")
# FILES files of 64 KiB, and ENTRIES empty ones.
mkdir -p "$work/local/many-src"
head -c $((files * 65536)) /dev/urandom | (cd "$work/local/many-src" && split -b 65536 -a 6 -d - f)
cp "$work/local/many-src"/* "$work/remote/many/"
many_bytes=$((files * 65536))
want list && (cd "$work/remote/big" && seq -f 'entry-%07g' "$entries" | xargs touch)
chown -R "$user" "$work/remote"

ssh_options=(-i "$work/client_key" -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null
             -o LogLevel=ERROR -o Ciphers=$cipher)
export PELINOR_BENCH_HOST=$host PELINOR_BENCH_USER=$user
: > "$work/rclone.conf"
export RCLONE_CONFIG=$work/rclone.conf
# use_port PORT: every client connects there from now on (sshd's own port,
# or a link emulator in front of it); rclone_note says why rclone cannot run.
use_port() {
    port=$1
    export PELINOR_BENCH_PORT=$port
    rclone_options=(--sftp-host "$host" --sftp-port "$port" --sftp-user "$user" --sftp-key-file "$work/client_key"
                    --sftp-disable-hashcheck --sftp-concurrency 64 -q)
    rclone_note=
    if ! command -v rclone >/dev/null; then
        rclone_note="rclone is not installed"
    elif ! out=$(rclone lsf "${rclone_options[@]}" ":sftp:$work/remote/empty" 2>&1); then
        rclone_note="rclone could not log in: $(echo "$out" | tail -1)"
    fi
}
use_port "$sshd_port"

now() { date +%s.%N; }
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
per_second() { awk -v b="$1" -v s="$2" 'BEGIN {if (s <= 0) print "n/a"; else printf "%.2f", b / 1048576 / s}'; }
# seconds of a command, less set-up seconds; fails with the command
timed() {
    local setup=$1 t0 t1
    shift
    t0=$(now)
    "$@" >/dev/null 2>"$work/err" || return 1
    t1=$(now)
    awk -v a="$t0" -v b="$t1" -v s="$setup" 'BEGIN {printf "%.4f", b - a - s}'
}
declare -A results notes
record() { results[$1]="${results[$1]:-} $2"; } # key value
note() { notes[$1]=$2; }

sftp_run() { # batch-line...
    printf '%s\n' "$@" > "$work/batch"
    sftp -q -b "$work/batch" "${ssh_options[@]}" -P "$port" "$user@$host"
}
rclone_run() { rclone "$@" "${rclone_options[@]}"; }
# Prints Pelinor's MiB/s; keeps its peak RSS per mode in $work/rss.
pelinor_speed() {
    "${wrap[@]}" "$bench" "$@" > "$work/pelinor.out"
    sed -nE "/^copies alone/! s/.*peak RSS ([0-9.]+) MiB.*/$1 \1/p" "$work/pelinor.out" >> "$work/rss"
    sed -nE '/^copies alone/! s/.*: ([0-9.]+) MiB\/s.*/\1/p' "$work/pelinor.out"
}
# The second line of the last folder copy: its copies alone, in MiB/s.
pelinor_copies_alone() { sed -nE 's/^copies alone .*: ([0-9.]+) MiB\/s.*/\1/p' "$work/pelinor.out"; }
same_tree() { diff -rq "$1" "$2" >/dev/null || { echo "$3: copy differs from its source" >&2; exit 1; }; }

# Runs one peer's measurement; on failure the row notes why.
peer() { # key bytes setup command...
    local key=$1 amount=$2 setup=$3 seconds
    shift 3
    if seconds=$(timed "$setup" "$@"); then
        if [ "$amount" = time ]; then record "$key" "$seconds"; else record "$key" "$(per_second "$amount" "$seconds")"; fi
    else
        note "$key" "failed: $(tail -1 "$work/err")"
    fi
}

# in_turn ROUND STEP...: runs the steps (commands without arguments) in
# turn, starting one further along each round, so that no tool always runs
# first (just after the files were written) or last.
in_turn() {
    local round=$1 count i
    shift
    count=$#
    local steps=("$@")
    for ((i = 0; i < count; i++)); do
        ${steps[$(((round - 1 + i) % count))]}
    done
}

# One large file, down.
down_pelinor() {
    record down:Pelinor "$(pelinor_speed download "$src" "$work/local/down.bin")"
    cmp -s "$src" "$work/local/down.bin" || { echo "Pelinor's download differs from the source" >&2; exit 1; }
    rm -f "$work/local/down.bin"
}
down_sftp() {
    peer "down:sftp -b get" "$bytes" "$ssh_setup" sftp_run "get $src $work/local/sftp.bin"
    rm -f "$work/local/sftp.bin"
}
down_ssh() {
    peer "down:ssh cat" "$bytes" "$ssh_setup" sh -c "ssh ${ssh_options[*]} -p $port $user@$host cat $src > /dev/null"
}
down_rclone() {
    [ -z "$rclone_note" ] || return 0
    peer "down:rclone" "$bytes" "$rclone_setup" rclone_run copyto ":sftp:$src" "$work/local/rclone.bin"
    rm -f "$work/local/rclone.bin"
}

# One large file, up.
up_pelinor() {
    record up:Pelinor "$(pelinor_speed upload "$work/local/up-src.bin" "$work/remote/up.bin")"
    cmp -s "$src" "$work/remote/up.bin" || { echo "Pelinor's upload differs from the source" >&2; exit 1; }
    rm -f "$work/remote/up.bin"
}
up_sftp() {
    peer "up:sftp -b put" "$bytes" "$ssh_setup" sftp_run "put $work/local/up-src.bin $work/remote/up.bin"
    rm -f "$work/remote/up.bin"
}
up_ssh() {
    peer "up:ssh cat" "$bytes" "$ssh_setup" sh -c "ssh ${ssh_options[*]} -p $port $user@$host 'cat > /dev/null' < $src"
}
up_rclone() {
    [ -z "$rclone_note" ] || return 0
    peer "up:rclone" "$bytes" "$rclone_setup" rclone_run copyto "$work/local/up-src.bin" ":sftp:$work/remote/up.bin"
    rm -f "$work/remote/up.bin"
}

# Many small files, down.
manydown_pelinor() {
    mkdir -p "$work/local/many"
    record manydown:Pelinor "$(pelinor_speed download-all "$work/remote/many" "$work/local/many")"
    record "manydown:Pelinor, copies alone" "$(pelinor_copies_alone)"
    same_tree "$work/remote/many" "$work/local/many" Pelinor
    rm -rf "$work/local/many"
}
manydown_sftp() {
    peer "manydown:sftp -b get -r" "$many_bytes" "$ssh_setup" sftp_run "get -r $work/remote/many $work/local/many"
    rm -rf "$work/local/many"
}
manydown_rclone() {
    [ -z "$rclone_note" ] || return 0
    peer "manydown:rclone" "$many_bytes" "$rclone_setup" rclone_run copy ":sftp:$work/remote/many" "$work/local/many"
    rm -rf "$work/local/many"
}

# Many small files, up, each into a fresh folder.
fresh_upload_folder() { rm -rf "$work/remote/up" && mkdir "$work/remote/up" && chown "$user" "$work/remote/up"; }
manyup_pelinor() {
    fresh_upload_folder
    record manyup:Pelinor "$(pelinor_speed upload-all "$work/local/many-src" "$work/remote/up")"
    record "manyup:Pelinor, copies alone" "$(pelinor_copies_alone)"
    same_tree "$work/local/many-src" "$work/remote/up" Pelinor
}
manyup_sftp() {
    rm -rf "$work/remote/up" # put -r makes it
    peer "manyup:sftp -b put -r" "$many_bytes" "$ssh_setup" sftp_run "put -r $work/local/many-src $work/remote/up"
}
manyup_rclone() {
    [ -z "$rclone_note" ] || return 0
    fresh_upload_folder
    peer "manyup:rclone" "$many_bytes" "$rclone_setup" rclone_run copy "$work/local/many-src" ":sftp:$work/remote/up"
}

# A large listing.
list_pelinor() {
    record list:Pelinor "$("${wrap[@]}" "$bench" list "$work/remote/big" | sed -nE 's/.* in ([0-9.]+) s/\1/p')"
}
list_sftp() { peer "list:sftp -b ls -1" time "$ssh_setup" sftp_run "cd $work/remote/big" "ls -1"; }
list_rclone() {
    [ -z "$rclone_note" ] || return 0
    peer "list:rclone lsf" time "$rclone_setup" rclone_run lsf ":sftp:$work/remote/big"
}


# measure_setups: the seconds a connection takes, subtracted from the
# peers' times: ssh_setup (`ssh true`), rclone_setup (`rclone lsf` of an
# empty folder); the median of three.
setup_seconds() { for _ in 1 2 3; do timed 0 "$@"; echo; done | median; }
measure_setups() {
    ssh_setup=$(setup_seconds ssh "${ssh_options[@]}" -p "$port" "$user@$host" true)
    rclone_setup=0
    [ -z "$rclone_note" ] && rclone_setup=$(setup_seconds rclone_run lsf ":sftp:$work/remote/empty")
    return 0
}

# run_round ROUND: the rows wanted, each tool in turn (see in_turn).
run_round() {
    local round=$1
    measure_setups
    echo "round $round: set-up ssh $ssh_setup s, rclone $rclone_setup s" >&2

    want down && in_turn "$round" down_pelinor down_sftp down_ssh down_rclone
    if want up; then
        cp "$src" "$work/local/up-src.bin"
        in_turn "$round" up_pelinor up_sftp up_ssh up_rclone
        rm -f "$work/local/up-src.bin"
    fi
    want manydown && in_turn "$round" manydown_pelinor manydown_sftp manydown_rclone
    if want manyup; then
        in_turn "$round" manyup_pelinor manyup_sftp manyup_rclone
        rm -rf "$work/remote/up"
    fi
    want list && in_turn "$round" list_pelinor list_sftp list_rclone
    return 0
}

# listing_under_load ROUND KEY FOLDER: listings of FOLDER repeated while four
# downloads of the large file run; records their p95 and median (ms) as KEY.
listing_under_load() {
    local round=$1 key=$2 folder=$3 under_load
    under_load=$("$bench" listing-under-load "$src" "$work/local" "$folder")
    rm -f "$work"/local/load-*
    echo "  round $round: $under_load" >&2
    record "$key:p95" "$(echo "$under_load" | sed -nE 's/.*p95 ([0-9.]+) ms.*/\1/p')"
    record "$key:median" "$(echo "$under_load" | sed -nE 's/.*median ([0-9.]+) ms.*/\1/p')"
}

values() { echo "${results[$1]:-}" | tr ' ' '\n' | grep -v '^$' || true; }
show_tool() { # key label unit
    local key=$1
    if [ -n "${notes[$key]:-}" ] && [ -z "${results[$key]:-}" ]; then
        printf '  %-22s %s\n' "${key#*:}" "${notes[$key]}"
        return
    fi
    printf '  %-22s %10s %s   (rounds:%s)\n' "${key#*:}" "$(values "$key" | median)" "$2" "${results[$key]}"
}
# Per-round ratios Pelinor/peer (or peer/Pelinor for times): median (min-max).
show_ratio() { # row peer goal times?
    local row=$1 peer=$2 goal=$3 invert=${4:-} mine theirs
    mine=($(values "$row:Pelinor")) theirs=($(values "$row:$peer"))
    if [ "${#theirs[@]}" -ne "${#mine[@]}" ] || [ "${#mine[@]}" -eq 0 ]; then
        printf '  Pelinor/%-14s not measured in every round%s\n' "$peer" "${notes[$row:$peer]:+: ${notes[$row:$peer]}}"
        return
    fi
    for i in "${!mine[@]}"; do
        awk -v a="${mine[$i]}" -v b="${theirs[$i]}" 'BEGIN {printf "%.3f\n", a / b}'
    done | sort -g | awk -v peer="$peer" -v goal="$goal" '{v[NR]=$1} END {
        printf "  Pelinor/%-14s median %.2f  (min-max %.2f-%.2f)   %s\n", peer, v[int((NR+1)/2)], v[1], v[NR], goal}'
}
# Pelinor's share of a link per round: median (min-max).
show_share() { # key link_mib goal
    values "$1" | sort -g | awk -v link="$2" -v goal="$3" '{v[NR]=$1 / link} END {
        printf "  Pelinor/link           median %.2f  (min-max %.2f-%.2f)   %s\n", v[int((NR+1)/2)], v[1], v[NR], goal}'
}
# A listing's latency in round trips, from a key holding milliseconds.
show_round_trips() { # key rtt_ms goal
    printf '  %-22s %10s round trips   %s\n' "$1" \
        "$(values "$1" | median | awk -v r="$2" '{printf "%.1f", $1 / r}')" "$3"
}
# show_row ROW TITLE PEER...: the row's title and MiB/s per tool, if the row
# ran (false otherwise, so that the caller skips its ratios).
show_row() {
    local row=$1 title=$2 tool
    shift 2
    want "$row" || return 1
    echo "$title"
    for tool in Pelinor "$@"; do show_tool "$row:$tool" MiB/s; done
}
show_rss() {
    [ -s "$work/rss" ] || return 0
    echo "Pelinor's peak RSS (MiB, highest of the rounds; goal <= 64)"
    sort -k2 -g "$work/rss" | awk '{peak[$1]=$2} END {for (mode in peak) printf "  %-22s %10s MiB\n", mode, peak[mode]}' | sort
}
