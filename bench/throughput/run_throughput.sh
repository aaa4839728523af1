#!/bin/bash
# zelwipe against fio at queue depth 32 on one loop device, in the same run.
#
#   bench/throughput/run_throughput.sh [--size SIZE] [--where ram|disk|both] [--rounds N]
#                                      [--zelwipe PATH] [--sweep]
#
# For each place (an image on /dev/shm, RAM; an image on the root file system, attached with
# the loop driver's direct I/O, disk) it creates the image, attaches it to a loop device of
# its own and runs, in each round and in this order:
#   fio --rw=write --bs=1M --direct=1 --ioengine=libaio --iodepth=32     the device's writes
#   zelwipe custom zeros, one pass (its default transfers)               target: >= 0.9 of fio
#   fio --rw=read, the same                                               the device's reads
#   zelwipe DSX (3 write passes, 3 read-back passes)                      target: >= 0.9 of fio
#   zelwipe custom random, one pass, the default generator
#   zelwipe custom random, one pass, --generator fast                     target: >= 0.9 of zeros
#   zelwipe custom zeros again (paired with the fast random pass)
# DSX is judged against the time fio's rates would give its six passes (three writes at the
# write rate, three reads at the read rate). A zelwipe run's time is the one its summary tells
# (its run: the log, the transfers and the flush at each pass's end, as fio's rate covers its
# transfers only); the wall clock of the whole program is shown beside it. Each zelwipe run is
# paired with fio right before it and the ratios are taken per round; medians over the rounds.
# MB/s are 10^6 bytes per second. --sweep also runs the zero pass at 1, 4 and 16 MiB transfers.
#
# Needs root (loop devices) and fio. Not part of ./test. The loop devices and images are
# removed on every exit path. The machine may be shared: compare the ratios of one run, not
# absolute rates of different runs.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SIZE=2G
WHERE=both
ROUNDS=3
SWEEP=0
ZELWIPE="$ROOT/build/bin/zelwipe"

usage() { sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
while [ $# -gt 0 ]; do
    case "$1" in
        --size) SIZE=$2; shift 2 ;;
        --where) WHERE=$2; shift 2 ;;
        --rounds) ROUNDS=$2; shift 2 ;;
        --zelwipe) ZELWIPE=$2; shift 2 ;;
        --sweep) SWEEP=1; shift ;;
        -h|--help) usage ;;
        *) echo "unknown option: $1" >&2; usage ;;
    esac
done
case "$WHERE" in ram|disk|both) ;; *) echo "--where: ram, disk or both" >&2; exit 2 ;; esac
[[ "$ROUNDS" =~ ^[1-9][0-9]*$ ]] || { echo "--rounds: a positive number" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "run_throughput: needs root for loop devices" >&2; exit 2; }
command -v fio >/dev/null || { echo "run_throughput: needs fio (tools/bootstrap)" >&2; exit 2; }
# shellcheck source=../loop_images.sh
. "$ROOT/bench/loop_images.sh"
bench_setup throughput
median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

# Seconds a command took; a failing tool ends the script.
timed() {
    local start end
    start=$(now)
    "$@" >>"$WORK/tools.out" 2>&1 || { echo "failed: $*" >&2; tail -20 "$WORK/tools.out" >&2; exit 1; }
    end=$(now)
    calc "$end - $start"
}

# fio's rate in MB/s: $1 write or read.
fio_rate() {
    fio --name=bench --filename="$DEV" --rw="$1" --bs=1M --direct=1 --ioengine=libaio \
        --iodepth=32 --size="$BYTES" --output-format=json 2>/dev/null |
        python3 -c "import json,sys; j=json.load(sys.stdin)['jobs'][0]; print(j['$1']['bw_bytes']/1e6)"
}

zelwipe_run() {
    "$ZELWIPE" erase "$DEV" --yes --progress none --report none --log "$WORK/ZelWipe.txt" \
        --clock 1700000000 "$@"
}

# A zelwipe run: prints the seconds of the run itself (from its summary's rate: the worker's
# run, log, transfers and flushes, without the program's start and its look at the machine's
# disks, as fio's rate leaves its own set-up out) and the wall clock of the whole program.
# $1: the passes the run visits.
zelwipe_timed() {
    local passes=$1 start end out speed
    shift
    start=$(now)
    out=$(zelwipe_run "$@" 2>>"$WORK/tools.out") || { echo "failed: zelwipe $*" >&2; tail -20 "$WORK/tools.out" >&2; exit 1; }
    end=$(now)
    speed=$(printf '%s\n' "$out" | awk '$1 == "speed" { print $2 }')
    echo "$(calc "$passes * $BYTES / ($speed * 1000000)") $(calc "$end - $start")"
}

run_place() {
    local place=$1 dir direct image r
    if [ "$place" = ram ]; then dir=/dev/shm; direct=off; else dir=/var/tmp; direct=on; fi
    image=$(mktemp "$dir/zel-throughput.XXXXXX.img")
    IMAGES+=("$image")
    fallocate -l "$SIZE" "$image"
    attach "$image" "$direct"
    DEV=$ATTACHED
    BYTES=$(blockdev --getsize64 "$DEV")

    # The first writes into a fresh image allocate it; they are not measured.
    dd if=/dev/zero of="$DEV" bs=1M count=$((BYTES / 1048576)) oflag=direct status=none

    local r
    declare -A RUN WALL RATIO
    RUN=() WALL=() RATIO=()
    # run KEY PASSES ARGS...: one round of a zelwipe run; its two times are kept under KEY and
    # LAST is its run time.
    run() {
        local key=$1 passes=$2 t
        shift 2
        t=$(zelwipe_timed "$passes" "$@")
        RUN[$key]+="${t% *} "
        WALL[$key]+="${t#* } "
        LAST=${t% *}
    }
    keep() { RATIO[$1]+="$(calc "$2") "; }
    # Each measurement is paired with fio's right before it, so that a device whose speed
    # drifts (a disk-backed image does, and a shared machine's load) is judged against itself;
    # the ratios are taken per round and their medians shown.
    local fw fr
    for ((r = 0; r < ROUNDS; r++)); do
        fw=$(fio_rate write)
        RUN[fw]+="$fw "
        run zero 1 --scheme custom --mode zeros --passes 1
        keep zero "$BYTES / $LAST / 1000000 / $fw"
        fw=$(fio_rate write)
        fr=$(fio_rate read)
        RUN[fr]+="$fr "
        run dsx 6 --scheme dsx
        keep dsx "(3 * $BYTES / ($fw * 1000000) + 3 * $BYTES / ($fr * 1000000)) / $LAST"
        run rnd 1 --scheme custom --mode random --passes 1
        local random=$LAST
        run fast 1 --scheme custom --mode random --passes 1 --generator fast
        local fast=$LAST
        run zero2 1 --scheme custom --mode zeros --passes 1
        keep rnd "$LAST / $random"
        keep fast "$LAST / $fast"
        if [ "$SWEEP" = 1 ]; then
            run t1 1 --scheme custom --mode zeros --transfer 1M
            run t4 1 --scheme custom --mode zeros --transfer 4M
            run t16 1 --scheme custom --mode zeros --transfer 16M
        fi
    done
    med() { printf '%s\n' $* | median; }
    # line LABEL KEY PASSES [NOTE]: the run's seconds, the wall clock and MB/s, medians; the
    # median ratio of KEY when there is one.
    line() {
        local t w ratio=""
        t=$(med ${RUN[$2]})
        w=$(med ${WALL[$2]})
        [ -n "${RATIO[$2]:-}" ] && ratio=$(printf '%.2f' "$(med ${RATIO[$2]})")
        printf '%-44s %8.3f %8.3f %8.0f %8s  %s\n' "$1" "$t" "$w" \
            "$(calc "$3 * $BYTES / $t / 1000000")" "$ratio" "${4:-}"
    }

    echo
    echo "== $place: $image on $DEV, $BYTES bytes, loop direct I/O $direct, $ROUNDS round(s) =="
    printf '%-44s %8s %8s %8s %8s\n' "" "run s" "wall s" "MB/s" "ratio"
    printf '%-44s %8s %8s %8.0f\n' "fio write, 1 MiB, queue depth 32" "" "" "$(med ${RUN[fw]})"
    printf '%-44s %8s %8s %8.0f\n' "fio read, 1 MiB, queue depth 32" "" "" "$(med ${RUN[fr]})"
    line "zelwipe zero pass" zero 1 "of fio's write rate right before"
    line "zelwipe DSX (3 writes, 3 read-backs)" dsx 6 "of the time fio's rates right before give"
    line "zelwipe random pass, default generator" rnd 1 "of the zero pass right after"
    line "zelwipe random pass, --generator fast" fast 1 "of the zero pass right after"
    line "zelwipe zero pass, after them" zero2 1
    if [ "$SWEEP" = 1 ]; then
        line "zelwipe zero pass, --transfer 1M" t1 1
        line "zelwipe zero pass, --transfer 4M" t4 1
        line "zelwipe zero pass, --transfer 16M" t16 1
    fi
    detach "$DEV"
    rm -f "$image"
}

echo "zelwipe: $ZELWIPE; $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
case "$WHERE" in
    ram) run_place ram ;;
    disk) run_place disk ;;
    both) run_place ram; run_place disk ;;
esac
