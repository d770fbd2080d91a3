#!/usr/bin/env bash
# Installs what Pelinor needs to build, run and test on Debian 12.
# Runs as root; installs only what is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev
    libssh-dev libsecret-1-dev fonts-noto-cjk
    # Qt's own texts (standard dialogs, text field menus) in Chinese
    qt6-translations-l10n
    # tests: keyring daemon, SSH servers, fuzzing, desktop file checks
    dbus gnome-keyring libsecret-tools openssh-server openssh-client sshpass
    python3-asyncssh python3-fusepy clang libclang-rt-14-dev desktop-file-utils appstream
    # tests: other SFTP servers (ProFTPD with mod_sftp, rclone)
    proftpd-core proftpd-mod-crypto rclone
    # the window under a headless Wayland compositor (scripts/wayland-check.sh)
    weston qt6-wayland
    # formatting and static checks, faster rebuilds
    clang-format clang-tidy ccache git
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    if [ "$(id -u)" != 0 ]; then
        echo "missing packages (run as root to install): ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
