#!/bin/bash
# The main window's erasures against dd and zelwipe on one RAM-backed loop device, in the same
# run.
#
#   bench/mainwindow/run_main_window.sh [--size SIZE] [--rounds N] [--build DIR]
#
# Creates an image of SIZE (default 1G) on /dev/shm, attaches it to a loop device of its own
# and runs, in each round:
#   dd if=/dev/zero of=<loop> bs=1M oflag=direct                      the device's limit
#   the main window, offscreen, custom zeros, one pass                  target: >= 0.9 of dd
#   zelwipe erase <loop> --scheme dod (its run time)
#   the main window, offscreen, US DoD (3 passes)                       target: <= 1.1 x zelwipe
# The main window's time runs from the press of Start until its end is handled (the question
# and the end's message box answered by a script); zelwipe's is the run its summary reports.
# Medians over the rounds; MB/s are 10^6 bytes per second.
#
# Needs root. Not part of ./test. The loop device and the image are removed on every exit path.
# The machine may be shared: compare the ratios of one run, not rates of different runs.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SIZE=1G
ROUNDS=3
BUILD="$ROOT/build"

usage() { sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
while [ $# -gt 0 ]; do
    case "$1" in
        --size) SIZE=$2; shift 2 ;;
        --rounds) ROUNDS=$2; shift 2 ;;
        --build) BUILD=$2; shift 2 ;;
        -h|--help) usage ;;
        *) echo "unknown option: $1" >&2; usage ;;
    esac
done
[[ "$ROUNDS" =~ ^[1-9][0-9]*$ ]] || { echo "--rounds: a positive number" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "run_main_window: needs root for loop devices" >&2; exit 2; }
WINDOW="$BUILD/bin/main_window_bench"
ZELWIPE="$BUILD/bin/zelwipe"
if [ ! -x "$WINDOW" ] || [ ! -x "$ZELWIPE" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$BUILD" --target main_window_bench zelwipe >/dev/null
fi

WORK=$(mktemp -d /tmp/zel-window.XXXXXX)
IMAGE=""
DEV=""
cleanup() {
    [ -n "$DEV" ] && losetup -d "$DEV" 2>/dev/null || true
    [ -n "$IMAGE" ] && rm -f "$IMAGE"
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

IMAGE=$(mktemp /dev/shm/zel-window.XXXXXX.img)
fallocate -l "$SIZE" "$IMAGE"
DEV=$(losetup --find --show "$IMAGE")
[[ "$DEV" == /dev/loop* && -b "$DEV" ]] || { echo "not a loop device: $DEV" >&2; exit 1; }
losetup -j "$IMAGE" | grep -q "^$DEV:" || { echo "$DEV is not $IMAGE" >&2; exit 1; }
BYTES=$(blockdev --getsize64 "$DEV")
MB=$((BYTES / 1048576))

now() { date +%s.%N; }
calc() { awk "BEGIN { print $* }"; }
median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

dd_seconds() {
    local start end
    start=$(now)
    dd if=/dev/zero of="$DEV" bs=1M count="$MB" oflag=direct status=none
    end=$(now)
    calc "$end - $start"
}

# The main window's seconds for one scheme.
window_seconds() {
    "$WINDOW" "$DEV" "$1" 2>>"$WORK/errors" | awk '{ print $2 }'
}

# zelwipe's run seconds (from its summary's rate) for DoD: three passes.
zelwipe_dod_seconds() {
    local speed
    speed=$("$ZELWIPE" erase "$DEV" --scheme dod --yes --progress none --report none \
        --log "$WORK/ZelWipe.txt" 2>>"$WORK/errors" | awk '$1 == "speed" { print $2 }')
    calc "3 * $BYTES / ($speed * 1000000)"
}

# The first writes into a fresh image allocate it; they are not measured.
dd_seconds >/dev/null

dd=() zero=() zdod=() wdod=()
for ((r = 0; r < ROUNDS; r++)); do
    dd+=("$(dd_seconds)")
    zero+=("$(window_seconds custom-zeros)")
    zdod+=("$(zelwipe_dod_seconds)")
    wdod+=("$(window_seconds dod)")
done
for v in "${zero[@]}" "${wdod[@]}" "${zdod[@]}"; do
    [ -n "$v" ] || { echo "a run failed:" >&2; cat "$WORK/errors" >&2; exit 1; }
done
med() { printf '%s\n' "$@" | median; }
D=$(med "${dd[@]}"); Z=$(med "${zero[@]}"); ZD=$(med "${zdod[@]}"); WD=$(med "${wdod[@]}")

echo "$IMAGE on $DEV, $BYTES bytes, $ROUNDS round(s); $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-48s %9s %9s %8s\n' "" "seconds" "MB/s" "ratio"
printf '%-48s %9.3f %9.0f\n' "dd if=/dev/zero bs=1M oflag=direct" "$D" "$(calc "$BYTES / $D / 1000000")"
printf '%-48s %9.3f %9.0f %8.2f  of dd\n' "main window, custom zeros, one pass" "$Z" \
    "$(calc "$BYTES / $Z / 1000000")" "$(calc "$D / $Z")"
printf '%-48s %9.3f %9.0f\n' "zelwipe --scheme dod" "$ZD" "$(calc "3 * $BYTES / $ZD / 1000000")"
printf '%-48s %9.3f %9.0f %8.2f  x zelwipe\n' "main window, US DoD" "$WD" \
    "$(calc "3 * $BYTES / $WD / 1000000")" "$(calc "$WD / $ZD")"
