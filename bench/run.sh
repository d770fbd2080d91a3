#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them. Not part of the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DPELINOR_BUILD_TESTS=OFF
export QT_QPA_PLATFORM=offscreen
"$root/build-bench/bench/bench_locallist" "${PELINOR_BENCH_LOCAL_ENTRIES:-100000}"
for script in "$root"/bench/*.sh; do
    [ "$(basename "$script")" = run.sh ] || bash "$script"
done
