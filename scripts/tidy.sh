#!/usr/bin/env bash
# Runs clang-tidy with the checks in .clang-tidy over Pelinor's sources,
# using a build tree's compile database (the plain build by default):
#   tidy.sh [BUILD_DIR]
# Any finding fails it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

# The sources checked: a regular expression over their paths in the compile
# database. The engine's connection loop, its transfer code and
# SFTPSession.cpp are left out for now; widen the expression to take them in.
files=${PELINOR_TIDY_FILES:-"^$root/src/(?!remote/connection/|remote/transfer/|remote/SFTPSession\.cpp)"}
# Headers whose findings count: those under the same folders.
headers="^$root/src/((model|state|ui|app|remote/ssh|remote/sftp|remote/session|remote/keyring)/|remote/[^/]+\.h$)"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
run-clang-tidy -quiet -p "$build" -j "${PELINOR_JOBS:-2}" -header-filter="$headers" "$files" >"$log" 2>&1 || status=$?
# Only the findings: not the commands run, nor the counts of warnings
# suppressed in system headers.
grep -vE '^[0-9]+ warnings? (generated|treated as errors?)\.?$|^Suppressed [0-9]+ warnings|^Use -header-filter=|^(/usr/bin/)?clang-tidy(-[0-9]+)? |^$' "$log" || true
echo "clang-tidy: $(grep -c '^\(/usr/bin/\)\?clang-tidy' "$log") files checked"
exit "$status"
