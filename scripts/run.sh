#!/usr/bin/env bash
# Installs what is missing, builds Pelinor (the release preset, the
# application only) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
PELINOR_TARGETS=pelinor "$root/scripts/build.sh" release
exec "$root/build-release/src/pelinor" "$@"
