#!/usr/bin/env bash
# Transfer benchmark on loopback: Pelinor's session against OpenSSH's sftp
# and the `ssh cat` transport ceiling, one sshd with aes128-gcm@openssh.com,
# a 1 GiB file of random data in /dev/shm. Prints MiB/s for each (median of
# RUNS runs), the ratios Pelinor/sftp and Pelinor/ssh-cat, Pelinor's peak
# resident memory, and how long a listing takes while four downloads run.
#
#   bench/transfer.sh [build-folder]        (as root; RUNS=3 SIZE_MIB=1024)
#
# The build folder defaults to the release preset's tree, built here when
# bench_transfer is missing; the account is scripts/test-env.sh's test
# account, and the run has its own private home.
#
# Times of sftp and ssh exclude their connection set-up (measured with
# `ssh true` and subtracted); Pelinor's exclude its connect as well. The
# ceiling `ssh cat` runs downwards; the same pipe upwards is printed too, as
# the fair ceiling for uploads.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-release}
runs=${RUNS:-3}
size_mib=${SIZE_MIB:-1024}
cipher=aes128-gcm@openssh.com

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
cleanup() {
    [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null && wait "$sshd_pid" 2>/dev/null || true
    rm -rf "$work" "$pelinor_scratch"
}
trap cleanup EXIT
chmod 0755 "$work"
mkdir -p "$work/remote" "$work/local"
chown "$user" "$work/remote"

# Server: its own host key, password and key login for the test account.
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key"
cp "$work/client_key.pub" "$work/authorized_keys"
chmod 0644 "$work/authorized_keys"
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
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
CONFIG
/usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!
for _ in $(seq 100); do grep -q "Server listening" "$work/sshd.log" && break; sleep 0.1; done

src=$work/remote/source.bin
head -c "${size_mib}M" /dev/urandom > "$src"
chown "$user" "$src"
bytes=$(stat -c %s "$src")

ssh_options=(-i "$work/client_key" -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null
             -o LogLevel=ERROR -o Ciphers=$cipher)
export PELINOR_BENCH_HOST=127.0.0.1 PELINOR_BENCH_PORT=$port PELINOR_BENCH_USER=$user
export PELINOR_BENCH_PASSWORD=$PELINOR_TEST_PASSWORD

now() { date +%s.%N; }
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
mibs() { awk -v b="$bytes" -v s="$1" 'BEGIN {printf "%.1f", b / 1048576 / s}'; }

# Connection set-up of OpenSSH's client, taken off its transfer times.
setup=$(for _ in $(seq "$runs"); do
    t0=$(now); ssh "${ssh_options[@]}" -p "$port" "$user@127.0.0.1" true; t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}'; done | median)

pelinor() { # mode from to -> prints "MiB/s peakMiB"
    "$bench" "$1" "$2" "$3" | sed -E 's/.*: ([0-9.]+) MiB\/s, peak RSS ([0-9.]+) MiB/\1 \2/'
}
pelinor_down=() pelinor_up=() rss_down=() rss_up=()
for _ in $(seq "$runs"); do
    read -r speed rss < <(pelinor download "$src" "$work/local/down.bin")
    cmp -s "$src" "$work/local/down.bin" || { echo "Pelinor's download differs from the source" >&2; exit 1; }
    pelinor_down+=("$speed") rss_down+=("$rss")
    rm -f "$work/local/down.bin"
    read -r speed rss < <(pelinor upload "$src" "$work/remote/up.bin")
    cmp -s "$src" "$work/remote/up.bin" || { echo "Pelinor's upload differs from the source" >&2; exit 1; }
    pelinor_up+=("$speed") rss_up+=("$rss")
    rm -f "$work/remote/up.bin"
done

timed() { # command... -> seconds without connection set-up
    local t0 t1; t0=$(now); "$@" >/dev/null; t1=$(now)
    awk -v a="$t0" -v b="$t1" -v s="$setup" 'BEGIN {print b - a - s}'
}
sftp_down=() sftp_up=() cat_speed=() cat_up=()
for _ in $(seq "$runs"); do
    echo "get $src $work/local/sftp.bin" > "$work/get.batch"
    sftp_down+=("$(mibs "$(timed sftp -q -b "$work/get.batch" "${ssh_options[@]}" -P "$port" "$user@127.0.0.1")")")
    echo "put $work/local/sftp.bin $work/remote/sftp-up.bin" > "$work/put.batch"
    sftp_up+=("$(mibs "$(timed sftp -q -b "$work/put.batch" "${ssh_options[@]}" -P "$port" "$user@127.0.0.1")")")
    rm -f "$work/local/sftp.bin" "$work/remote/sftp-up.bin"
    cat_speed+=("$(mibs "$(timed sh -c "ssh ${ssh_options[*]} -p $port $user@127.0.0.1 cat $src > /dev/null")")")
    cat_up+=("$(mibs "$(timed sh -c "ssh ${ssh_options[*]} -p $port $user@127.0.0.1 'cat > /dev/null' < $src")")")
done

listing=$("$bench" listing-under-load "$src" "$work/local" "$work/remote")
rm -f "$work"/local/load-*

pd=$(printf '%s\n' "${pelinor_down[@]}" | median) pu=$(printf '%s\n' "${pelinor_up[@]}" | median)
sd=$(printf '%s\n' "${sftp_down[@]}" | median) su=$(printf '%s\n' "${sftp_up[@]}" | median)
sc=$(printf '%s\n' "${cat_speed[@]}" | median) scu=$(printf '%s\n' "${cat_up[@]}" | median)
rd=$(printf '%s\n' "${rss_down[@]}" | sort -g | tail -1) ru=$(printf '%s\n' "${rss_up[@]}" | sort -g | tail -1)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

echo "file: $size_mib MiB of random data in /dev/shm; cipher $cipher; median of $runs runs"
echo "OpenSSH connection set-up (subtracted from sftp and ssh cat): $(printf '%.3f' "$setup") s"
printf '%-26s %10s\n' "" "MiB/s"
printf '%-26s %10s   (runs: %s)\n' "Pelinor download" "$pd" "${pelinor_down[*]}"
printf '%-26s %10s   (runs: %s)\n' "Pelinor upload" "$pu" "${pelinor_up[*]}"
printf '%-26s %10s   (runs: %s)\n' "sftp -b get" "$sd" "${sftp_down[*]}"
printf '%-26s %10s   (runs: %s)\n' "sftp -b put" "$su" "${sftp_up[*]}"
printf '%-26s %10s   (runs: %s)\n' "ssh cat > /dev/null" "$sc" "${cat_speed[*]}"
printf '%-26s %10s   (runs: %s; the same ceiling upwards, for reference)\n' "ssh 'cat > /dev/null' <" "$scu" "${cat_up[*]}"
echo "Pelinor/sftp:    download $(ratio "$pd" "$sd"), upload $(ratio "$pu" "$su")   (goal >= 1.10)"
echo "Pelinor/ssh-cat: download $(ratio "$pd" "$sc"), upload $(ratio "$pu" "$sc")   (goal >= 0.90)"
echo "Pelinor upload / upward ssh cat: $(ratio "$pu" "$scu")"
echo "Pelinor peak RSS: download $rd MiB, upload $ru MiB   (goal <= 64)"
echo "$listing"
