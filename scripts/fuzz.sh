#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the fuzz preset) and runs each for
# a bounded time on a copy of its seed corpus: fuzz.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
# Only the fuzz targets: they need the model library and a few engine files.
targets=(sftp_decoder site known_hosts)
PELINOR_TARGETS="${targets[*]/#/fuzz_}" "$root/scripts/build.sh" fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in "${targets[@]}"; do
    echo "== fuzzing $target for ${seconds}s"
    mkdir -p "$work/$target"
    cp -r "$root/fuzz/corpus/$target/." "$work/$target/" 2>/dev/null || true
    "$root/build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -print_final_stats=1 "$work/$target" 2>&1 | tail -n 12
done
