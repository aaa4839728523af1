#!/bin/sh
# Builds the identity fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) straight from the disk library and simulated
# machine sources, and runs it for a bounded time.
#
#   bench/fuzz/run_identity_fuzz.sh [seconds] [build folder]
#
# Not part of ./test: it needs clang and takes a while. Exit status is the fuzzer's.
set -eu

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SECONDS_TO_RUN=${1:-60}
OUT=${2:-"$ROOT/build-disklib/fuzz"}
CXX=${CXX:-clang++}

mkdir -p "$OUT/corpus"
"$CXX" -std=c++20 -g -O1 -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$ROOT" -I"$ROOT/disklib" -I"$ROOT/sys/include" -I"$ROOT/sys/sim/include" \
    "$ROOT/bench/fuzz/identity_fuzz.cpp" \
    "$ROOT"/disklib/*.cpp "$ROOT"/sys/sim/*.cpp \
    "$ROOT/sys/common/error.cpp" "$ROOT/sys/common/platform.cpp" \
    -o "$OUT/identity_fuzz"

exec "$OUT/identity_fuzz" -max_total_time="$SECONDS_TO_RUN" -max_len=2048 \
    -print_final_stats=1 -artifact_prefix="$OUT/" "$OUT/corpus"
