#!/usr/bin/env bash
# Runs clang-tidy with the checks in .clang-tidy over Pelinor's sources,
# using a build tree's compile database (the plain build by default):
#   tidy.sh [BUILD_DIR]
# Any finding fails it. Files unchanged since their last clean run on this
# machine are not checked again (scripts/tidy.py says how that is told).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

# The sources checked: a regular expression over their paths in the compile
# database. The engine's connection loop and its transfer code are left out
# for now; widen the expression to take them in.
files=${PELINOR_TIDY_FILES:-"^$root/src/(?!remote/connection/|remote/transfer/)"}
# Headers whose findings count: those under the same folders.
headers="^$root/src/((model|state|ui|app|remote/ssh|remote/sftp|remote/session|remote/keyring)/|remote/[^/]+\.h$)"

exec python3 "$root/scripts/tidy.py" "$build" "$files" "$headers"
