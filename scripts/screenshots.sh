#!/usr/bin/env bash
# Builds Pelinor's window and saves PNG screenshots of it, drawn offscreen:
# the first start, the minimum size, 1600 by 1000, the editor sheet for a new
# site and with its validation showing, the folder chooser, a toast and, when
# run as root (an SSH server on loopback and a test account are needed), a
# session connected with a listing, a selection and three transfers. The
# first start, the minimum size and the editor are drawn again at a device
# pixel ratio of 2 (files named "…@2x.png").
#   screenshots.sh [OUTPUT_DIR]    (default: build-screenshots/png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELINOR_SCREENSHOT_BUILD:-$root/build-screenshots}
out=$(mkdir -p "${1:-$build/png}" && cd "${1:-$build/png}" && pwd)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELINOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${PELINOR_JOBS:-$(nproc)}" --target pelinor_screenshots

# The connected session logs in with a password to a real sshd as the test
# account (root only); settings and keyring live in a throwaway home.
source "$root/scripts/test-env.sh"
pelinor_test_account
pelinor_private_home
export TZ=Asia/Shanghai PELINOR_SCREENSHOTS="$out"

export QT_QPA_PLATFORM=offscreen
pelinor_with_keyring "$build/tools/pelinor_screenshots"
QT_SCALE_FACTOR=2 pelinor_with_keyring "$build/tools/pelinor_screenshots" \
    firstStart minimumSize newSiteEditor editorValidation
echo "screenshots in $out:"
ls "$out"
