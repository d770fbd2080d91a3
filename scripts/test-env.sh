# Sourced by the scripts that run Pelinor against real servers (tests,
# benchmarks, screenshots): the test account and a private desktop session.

# As root, the account the SSH servers log in as: the one named by
# PELINOR_TEST_USER / PELINOR_TEST_PASSWORD, or else an account of this run's
# own (pelinor-t-XXXXXX, with a random password), removed when the run ends,
# so that two runs on one machine never change each other's credentials.
# Without root nothing is set and the server tests skip.
pelinor_test_account() {
    if [ "$(id -u)" != 0 ]; then
        return 0
    fi
    if [ -z "${PELINOR_TEST_PASSWORD:-}" ]; then
        PELINOR_TEST_USER=pelinor-t-$(head -c 16 /dev/urandom | base64 | tr -dc 'a-z0-9' | head -c 6)
        useradd -m -s /bin/sh "$PELINOR_TEST_USER"
        pelinor_own_account=$PELINOR_TEST_USER
        PELINOR_TEST_PASSWORD=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
        echo "$PELINOR_TEST_USER:$PELINOR_TEST_PASSWORD" | chpasswd
        pelinor_on_exit
    fi
    export PELINOR_TEST_USER PELINOR_TEST_PASSWORD
    mkdir -p -m0755 /run/sshd
}

# Removes this run's account and its private home, whichever were made; the
# EXIT trap of any script that sources this file (a script with a trap of its
# own calls it from there).
pelinor_cleanup() {
    if [ -n "${pelinor_own_account:-}" ]; then
        userdel -f -r "$pelinor_own_account" >/dev/null 2>&1 || true
    fi
    if [ -n "${pelinor_scratch:-}" ]; then
        rm -rf "$pelinor_scratch"
    fi
}
pelinor_on_exit() {
    trap pelinor_cleanup EXIT
}

# A throwaway home (settings, keyring files, known hosts) removed on exit;
# exported before the bus starts so that the services it starts use it too.
pelinor_private_home() {
    pelinor_scratch=$(mktemp -d /tmp/pelinor-run.XXXXXX)
    pelinor_on_exit
    chmod 0755 "$pelinor_scratch"
    export HOME="$pelinor_scratch/home" XDG_CONFIG_HOME="$pelinor_scratch/home/.config" \
           XDG_DATA_HOME="$pelinor_scratch/home/.local/share" XDG_CACHE_HOME="$pelinor_scratch/home/.cache" \
           XDG_RUNTIME_DIR="$pelinor_scratch/runtime"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
    mkdir -m0700 "$XDG_RUNTIME_DIR"
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
    export QT_QPA_PLATFORM=offscreen
}

# Runs a command in a private D-Bus session with an unlocked keyring.
pelinor_with_keyring() {
    dbus-run-session -- sh -c '
        echo -n pelinor | gnome-keyring-daemon --unlock --components=secrets >/dev/null
        exec "$@"' sh "$@"
}
