#!/bin/bash
# Measures zelwipe against dd, nwipe and shred on one loop device, in the same run.
#
#   bench/compare/run_compare.sh [--size SIZE] [--where tmpfs|disk|both] [--quick]
#                                [--zelwipe PATH] [--rounds N]
#
# For each place (an image on tmpfs, an image on the root file system) it creates the image,
# attaches it to a loop device of its own and runs every tool on that device only:
#   dd if=/dev/zero bs=1M oflag=direct      the device's limit, run right before each tool
#   zelwipe, custom zeros / custom random / DoD, 1 MiB transfers, then with --transfer sector
#   nwipe --autonuke --nogui, zero / prng (isaac) / prng (its own choice) / dodshort (isaac),
#         verification and blanking off
#   shred -n 1, shred -n 0 -z
# and prints the time, MB/s (10^6 bytes per second) and the ratio to the dd runs paired with it
# (medians over --rounds; nwipe and the single-sector runs once). nwipe spends
# about two seconds starting and ending whatever the size; that is measured on a 1 MiB device
# and shown as "net" beside its wall-clock figure. The targets are judged against the net figure,
# the one more favourable to nwipe.
#
# Needs root (loop devices). Installs nwipe if missing. Not part of ./test. The loop devices and
# images are removed on every exit path.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SIZE=2G
WHERE=both
QUICK=0
ROUNDS=1
ZELWIPE="$ROOT/build/bin/zelwipe"

usage() { sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
while [ $# -gt 0 ]; do
    case "$1" in
        --size) SIZE=$2; shift 2 ;;
        --where) WHERE=$2; shift 2 ;;
        --quick) QUICK=1; shift ;;
        --zelwipe) ZELWIPE=$2; shift 2 ;;
        --rounds) ROUNDS=$2; shift 2 ;;
        -h|--help) usage ;;
        *) echo "unknown option: $1" >&2; usage ;;
    esac
done
case "$WHERE" in tmpfs|disk|both) ;; *) echo "--where: tmpfs, disk or both" >&2; exit 2 ;; esac
[[ "$ROUNDS" =~ ^[1-9][0-9]*$ ]] || { echo "--rounds: a positive number" >&2; exit 2; }

if [ "$(id -u)" -ne 0 ]; then
    echo "run_compare: needs root for loop devices" >&2
    exit 2
fi
if ! command -v nwipe >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y nwipe >/dev/null
fi
# shellcheck source=../loop_images.sh
. "$ROOT/bench/loop_images.sh"
bench_setup compare
# 1 when the awk condition holds, else 0.
holds() { awk "BEGIN { print ((($*)) ? 1 : 0) }"; }

# Runs a command (the device is its last word) and prints the seconds it took; a failing tool
# ends the script, so no figure is ever printed for a run that did not finish.
timed() {
    local start end
    start=$(now)
    "$@" >>"$WORK/tools.out" 2>&1 || { echo "failed: $*" >&2; tail -20 "$WORK/tools.out" >&2; exit 1; }
    end=$(now)
    calc "$end - $start"
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

# Runs a measurement ROUNDS times and prints the median seconds.
measure() {
    local r
    for ((r = 0; r < ROUNDS; r++)); do timed "$@"; done | median
}

nwipe_run() {
    local dev=$1; shift
    nwipe --autonuke --nogui --nowait --verify=off --noblank --nousb \
        --logfile="$WORK/nwipe.log" "$@" "$dev"
}

dd_run() { dd if=/dev/zero of="$DEV" bs=1M count="$MB" oflag=direct status=none; }

zelwipe_run() {
    local dev=$1; shift
    "$ZELWIPE" erase "$dev" --yes --progress none --log "$WORK/ZelWipe.txt" --clock 1700000000 "$@"
}

# Times one tool against the device's limit at that moment: each round runs dd, then the tool,
# and the medians of both go to T[key] and D[key]. Pairing keeps the ratios honest on a device
# whose speed drifts (a disk-backed image does, by a factor of 1.5 within minutes).
paired() {
    local key=$1 rounds=$2 r
    shift 2
    local tools=() dds=()
    for ((r = 0; r < rounds; r++)); do
        dds+=("$(timed dd_run)")
        tools+=("$(timed "$@")")
    done
    D[$key]=$(printf '%s\n' "${dds[@]}" | median)
    T[$key]=$(printf '%s\n' "${tools[@]}" | median)
}

run_place() {
    local place=$1 dir direct image
    if [ "$place" = tmpfs ]; then dir=/dev/shm; direct=off; else dir=/var/tmp; direct=on; fi
    image=$(mktemp "$dir/zel-compare.XXXXXX.img")
    IMAGES+=("$image")
    fallocate -l "$SIZE" "$image"
    attach "$image" "$direct"
    DEV=$ATTACHED
    BYTES=$(blockdev --getsize64 "$DEV")
    MB=$((BYTES / 1048576))

    # nwipe's fixed start and end cost, on a device too small to matter.
    local tiny tinydev overhead
    tiny=$(mktemp "$dir/zel-compare-tiny.XXXXXX.img")
    IMAGES+=("$tiny")
    fallocate -l 1M "$tiny"
    attach "$tiny" "$direct"
    tinydev=$ATTACHED
    overhead=$(measure nwipe_run "$tinydev" --method=zero)
    detach "$tinydev"

    # The first writes into a fresh image allocate it; they are not measured.
    timed dd_run >/dev/null

    echo
    echo "== $place: $image on $DEV, $BYTES bytes, loop direct I/O $direct, $ROUNDS round(s)" \
        "(nwipe: 1) =="
    printf '%-44s %9s %9s %7s %9s %7s\n' "tool" "seconds" "MB/s" "vs dd" "net MB/s" "net/dd"

    declare -gA T D
    T=() D=()
    paired z_zero "$ROUNDS" zelwipe_run "$DEV" --scheme custom --mode zeros --passes 1
    paired z_rand "$ROUNDS" zelwipe_run "$DEV" --scheme custom --mode random --passes 1
    paired z_dod "$ROUNDS" zelwipe_run "$DEV" --scheme dod
    if [ "$QUICK" = 0 ]; then
        # Slow (about 10-20 MB/s): one round.
        paired zs_zero 1 zelwipe_run "$DEV" --scheme custom --mode zeros --passes 1 --transfer sector
        paired zs_rand 1 zelwipe_run "$DEV" --scheme custom --mode random --passes 1 --transfer sector
        paired zs_dod 1 zelwipe_run "$DEV" --scheme dod --transfer sector
    fi
    # nwipe is 10 to 30 times slower than the device here: one round is plenty.
    paired n_zero 1 nwipe_run "$DEV" --method=zero
    paired n_isaac 1 nwipe_run "$DEV" --method=random --prng=isaac
    paired n_auto 1 nwipe_run "$DEV" --method=random
    local chosen
    chosen=$(grep -o 'prng *= *[A-Za-z0-9]*' "$WORK/nwipe.log" | tail -1 | sed 's/.*= *//')
    paired n_dod 1 nwipe_run "$DEV" --method=dodshort --prng=isaac
    paired s_rand "$ROUNDS" shred -n 1 "$DEV"
    paired s_zero "$ROUNDS" shred -n 0 -z "$DEV"

    # row KEY LABEL PASSES [nwipe]: the ratio is to the dd runs paired with the tool's.
    row() {
        local t=${T[$1]} dd=${D[$1]} passes=$3 rate ratio net="" netratio=""
        rate=$(calc "$BYTES * $passes / $t / 1000000")
        ratio=$(calc "$dd * $passes / $t")
        if [ "${4:-}" = nwipe ]; then
            net=$(printf '%.0f' "$(calc "$BYTES * $passes / ($t - $overhead) / 1000000")")
            netratio=$(printf '%.2f' "$(calc "$dd * $passes / ($t - $overhead)")")
        fi
        printf '%-44s %9.2f %9.0f %7.2f %9s %7s\n' "$2" "$t" "$rate" "$ratio" "$net" "$netratio"
    }
    row z_zero "zelwipe custom zeros, 1 MiB transfers" 1
    row z_rand "zelwipe custom random, 1 MiB transfers" 1
    row z_dod "zelwipe dod (3 passes), 1 MiB transfers" 3
    if [ "$QUICK" = 0 ]; then
        row zs_zero "zelwipe custom zeros, --transfer sector" 1
        row zs_rand "zelwipe custom random, --transfer sector" 1
        row zs_dod "zelwipe dod, --transfer sector" 3
    fi
    row n_zero "nwipe zero" 1 nwipe
    row n_isaac "nwipe prng --prng=isaac" 1 nwipe
    row n_auto "nwipe prng, own choice ($chosen)" 1 nwipe
    row n_dod "nwipe dodshort (3 passes) --prng=isaac" 3 nwipe
    row s_rand "shred -n 1" 1
    row s_zero "shred -n 0 -z" 1
    local dds
    dds=$(printf '%s\n' "${D[@]}" | sort -g | awk '{a[NR]=$1} END {printf "%.2f to %.2f", a[1], a[NR]}')
    echo "dd zero bs=1M direct, median of the runs paired with each tool: $dds s" \
        "($(printf '%.0f' "$(calc "$BYTES / ${D[z_zero]} / 1000000")") MB/s beside the zero pass)"
    echo "nwipe start and end cost: $(printf '%.2f' "$overhead") s (\"net\" leaves it out)"

    local nisaac_net
    nisaac_net=$(calc "${T[n_isaac]} - $overhead")
    verdict() { if [ "$(holds "$2")" = 1 ]; then echo "  met:    $1"; else echo "  missed: $1"; fi; }
    echo "targets:"
    verdict "zero pass >= 0.9 of dd ($(printf '%.2f' "$(calc "${D[z_zero]} / ${T[z_zero]}")"))" \
        "${D[z_zero]} / ${T[z_zero]} >= 0.9"
    verdict "random pass >= 1.5 x nwipe isaac, net ($(printf '%.2f' "$(calc "$nisaac_net / ${T[z_rand]}")") x)" \
        "$nisaac_net / ${T[z_rand]} >= 1.5"
    verdict "random pass faster than shred -n 1 ($(printf '%.2f' "$(calc "${T[s_rand]} / ${T[z_rand]}")") x)" \
        "${T[z_rand]} < ${T[s_rand]}"
    verdict "DoD in less time than nwipe dodshort isaac, net ($(printf '%.1f' "${T[z_dod]}") s vs $(printf '%.1f' "$(calc "${T[n_dod]} - $overhead")") s)" \
        "${T[z_dod]} < ${T[n_dod]} - $overhead"

    detach "$DEV"
    rm -f "$image" "$tiny"
}

echo "zelwipe: $ZELWIPE"
echo "nwipe: $(nwipe --version 2>&1 | head -1); shred: $(shred --version | head -1); kernel $(uname -r)"
[ "$WHERE" = disk ] || run_place tmpfs
[ "$WHERE" = tmpfs ] || run_place disk
