#!/usr/bin/env bash
# Builds Pelinor's window and saves PNG screenshots of it, drawn offscreen:
# the first start, the minimum size, 1600 by 1000, the editor sheet for a new
# site and with its validation showing, the folder chooser, a toast, the
# window opened on a 1280 by 720 screen and, when run as root (an SSH server
# on loopback and a test account are needed), a session connected with a
# listing, a selection and three transfers. At each further scale the first
# start, the minimum size, the editor, the small screen and the connected
# session are drawn again (files named "…@1.5x.png", "…@2x.png").
#   screenshots.sh [--scales "1 1.5 2"] [OUTPUT_DIR]
#       (default: the scales 1 and 2, into build-screenshots/png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELINOR_SCREENSHOT_BUILD:-$root/build-screenshots}
scales="1 2"
if [ "${1:-}" = --scales ]; then
    scales=$2
    shift 2
fi
out=$(mkdir -p "${1:-$build/png}" && cd "${1:-$build/png}" && pwd)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELINOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${PELINOR_JOBS:-$(nproc)}" --target pelinor_screenshots

# The connected session logs in with a password to a real sshd as the test
# account (root only); settings and keyring live in a throwaway home.
source "$root/scripts/test-env.sh"
pelinor_test_account
pelinor_private_home
export TZ=Asia/Shanghai PELINOR_SCREENSHOTS="$out"

export QT_QPA_PLATFORM=offscreen:configfile=$root/tools/screenshots/screens.json
for scale in $scales; do
    if [ "$scale" = 1 ]; then
        QT_SCALE_FACTOR=1 pelinor_with_keyring "$build/tools/pelinor_screenshots"
    else
        QT_SCALE_FACTOR=$scale pelinor_with_keyring "$build/tools/pelinor_screenshots" \
            firstStart minimumSize newSiteEditor editorValidation smallScreen connectedSession
    fi
done
echo "screenshots in $out:"
ls "$out"
