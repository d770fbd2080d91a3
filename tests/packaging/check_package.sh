#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a temporary
# root and checks that the launcher, the icon and the metadata are where the
# launcher says, and that they validate.
set -euo pipefail
build=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/pelinor_*.deb)
dpkg-deb -x "$deb" "$work/root"
root=$work/root

fail() { echo "FAIL: $*" >&2; exit 1; }
launcher=$root/usr/share/applications/org.pelinor.Pelinor.desktop
[ -f "$launcher" ] || fail "no launcher"
exec_name=$(sed -n 's/^Exec=//p' "$launcher" | cut -d' ' -f1)
icon_name=$(sed -n 's/^Icon=//p' "$launcher")
[ -x "$root/usr/bin/$exec_name" ] || fail "launcher runs $exec_name, which is not in usr/bin"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon_name.svg" ] || fail "no icon $icon_name"
[ -f "$root/usr/share/metainfo/org.pelinor.Pelinor.metainfo.xml" ] || fail "no metainfo"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libssh-4 libsecret-1-0 qt6-qpa-plugins qt6-translations-l10n; do
    [[ $depends == *"$lib"* ]] || fail "package does not depend on $lib ($depends)"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
for wanted in fonts-noto-cjk gnome-keyring "fcitx5-frontend-qt6 | ibus" qt6-wayland; do
    [[ ", $recommends," == *", $wanted,"* ]] || fail "package does not recommend $wanted ($recommends)"
done

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$launcher"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$root/usr/share/metainfo/org.pelinor.Pelinor.metainfo.xml" >/dev/null
fi
echo "package $(basename "$deb") checked"
