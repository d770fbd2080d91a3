#!/usr/bin/env bash
# Configures and builds one build tree named in CMakePresets.json:
#   build.sh TREE [cmake options...]
# TREE is a preset (plain, asan, tsan, fuzz, release) or its folder in the
# source tree (build, build-asan, build-tsan, build-fuzz, build-release); any
# other folder is configured without a preset. PELINOR_TARGETS (names
# separated by spaces) builds only those targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=$1
shift

preset=
case "$(basename "$tree")" in
    plain | build) preset=plain ;;
    asan | build-asan) preset=asan ;;
    tsan | build-tsan) preset=tsan ;;
    fuzz | build-fuzz) preset=fuzz ;;
    release | build-release) preset=release ;;
esac
if [ -n "$preset" ] && [ "$tree" != "$preset" ] && [ "$(cd "$(dirname "$tree")" && pwd)" != "$root" ]; then
    preset= # a folder of that name outside the source tree
fi

# ccache, where installed, makes rebuilds of other trees of the same source cheap.
launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$root"
    # The same sources in another clone hit the cache too (debug info then
    # names the folder that filled it).
    export CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
targets=()
for target in ${PELINOR_TARGETS:-}; do
    targets+=(--target "$target")
done

[ -n "$preset" ] || tree=$(realpath -m "$tree")
cd "$root"
if [ -n "$preset" ]; then
    cmake --preset "$preset" "${launcher[@]}" "$@" >/dev/null
    cmake --build --preset "$preset" -j "${PELINOR_JOBS:-$(nproc)}" "${targets[@]}"
else
    cmake -S "$root" -B "$tree" -G Ninja "${launcher[@]}" "$@" >/dev/null
    cmake --build "$tree" -j "${PELINOR_JOBS:-$(nproc)}" "${targets[@]}"
fi
