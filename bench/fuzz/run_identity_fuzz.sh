#!/bin/sh
# Builds the identity fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) from the tree's CMake build with -DZEL_FUZZ=ON, and
# runs it for a bounded time.
#
#   bench/fuzz/run_identity_fuzz.sh [seconds] [build folder]
#
# Not part of ./test: it needs clang and takes a while. Exit status is the fuzzer's.
set -eu

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SECONDS_TO_RUN=${1:-60}
OUT=${2:-"$ROOT/build-fuzz"}

cmake -S "$ROOT" -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="${CC:-clang}" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" \
    -DZEL_FUZZ=ON -DZEL_BUILD_GUI=OFF -DZEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$OUT" --target identity_fuzz

mkdir -p "$OUT/fuzz/corpus"
exec "$OUT/bin/identity_fuzz" -max_total_time="$SECONDS_TO_RUN" -max_len=2048 \
    -print_final_stats=1 -artifact_prefix="$OUT/fuzz/" "$OUT/fuzz/corpus"
