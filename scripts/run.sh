#!/usr/bin/env bash
# Installs what is missing, builds Pelinor and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build-release" -DCMAKE_BUILD_TYPE=Release \
    -DPELINOR_BUILD_TESTS=OFF -DPELINOR_BUILD_BENCH=OFF
exec "$root/build-release/src/pelinor" "$@"
