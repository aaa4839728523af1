#!/bin/bash
# Measures zelwipe erasing several disks at once against dd on the same disks, in one run.
#
#   bench/shelf/run_shelf.sh [--disks N] [--size SIZE] [--rounds N] [--zelwipe PATH]
#
# Makes N (default 4) images of SIZE (default 1G) in /dev/shm, attaches each to a loop device
# of its own and writes them through once (so that tmpfs holds their pages before anything is
# timed). Then, in every round:
#   dd if=/dev/zero bs=1M oflag=direct   on all N devices at once
#   zelwipe custom zeros, 1 pass         on all N devices at once (one zelwipe, N TARGETs)
#   zelwipe DoD, 3 passes                on all N devices at once
#   zelwipe custom random, 1 pass        on the first device alone, then on all N at once,
#                                        and as N separate zelwipe processes at once (the
#                                        control: what the machine gives N runs that share
#                                        nothing, not even the process)
# and prints the aggregate rate of each (the N disks' bytes over the time until the last of
# them was done; MB/s = 10^6 bytes per second), the medians over the rounds, and the two
# targets: zelwipe's aggregate zero pass at least 0.9 of the N dd's, and N random passes at
# once at least 3.5 times one alone (for N = 4; 0.875 N in general).
#
# zelwipe's times are its runs' own (from the JSON progress: the first "start" to the last
# "done"); its wall-clock time, which adds finding and checking the disks, is shown beside.
# Needs root (loop devices). Not part of ./test. The loop devices and images are removed on
# every exit path.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
DISKS=4
SIZE=1G
ROUNDS=3
ZELWIPE="$ROOT/build/bin/zelwipe"

usage() { sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
while [ $# -gt 0 ]; do
    case "$1" in
        --disks) DISKS=$2; shift 2 ;;
        --size) SIZE=$2; shift 2 ;;
        --rounds) ROUNDS=$2; shift 2 ;;
        --zelwipe) ZELWIPE=$2; shift 2 ;;
        -h|--help) usage ;;
        *) echo "unknown option: $1" >&2; usage ;;
    esac
done
[[ "$DISKS" =~ ^[1-9][0-9]*$ ]] || { echo "--disks: a positive number" >&2; exit 2; }
[[ "$ROUNDS" =~ ^[1-9][0-9]*$ ]] || { echo "--rounds: a positive number" >&2; exit 2; }
if [ "$(id -u)" -ne 0 ]; then
    echo "run_shelf: needs root for loop devices" >&2
    exit 2
fi
command -v python3 >/dev/null || { echo "run_shelf: needs python3 to read the JSON progress" >&2; exit 2; }
if [ ! -x "$ZELWIPE" ]; then
    cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$ROOT/build" --target zelwipe >/dev/null
fi

WORK=$(mktemp -d /tmp/zel-shelf.XXXXXX)
SHM=$(mktemp -d /dev/shm/zel-shelf.XXXXXX)
LOOPS=()
cleanup() {
    for l in "${LOOPS[@]}"; do losetup -d "$l" 2>/dev/null || true; done
    rm -rf "$SHM" "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

BYTES=$(numfmt --from=iec "$SIZE")
for i in $(seq 1 "$DISKS"); do
    image="$SHM/disk$i.img"
    truncate -s "$BYTES" "$image"
    dev=$(losetup --find --show "$image")
    LOOPS+=("$dev")
    # Only the loop device of that very image is ever written.
    [[ "$dev" == /dev/loop* && -b "$dev" ]] || { echo "not a loop device: $dev" >&2; exit 1; }
    losetup -j "$image" | grep -q "^$dev:" || { echo "$dev is not $image" >&2; exit 1; }
done
for dev in "${LOOPS[@]}"; do
    dd if=/dev/zero of="$dev" bs=1M oflag=direct status=none &
done
wait

now() { date +%s.%N; }
rate() { python3 -c "import sys; print('%.1f' % (float(sys.argv[1]) / float(sys.argv[2]) / 1e6))" "$@"; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# dd on every device at once; prints the seconds until the last was done.
dd_all() {
    local start end
    start=$(now)
    for dev in "${LOOPS[@]}"; do
        dd if=/dev/zero of="$dev" bs=1M oflag=direct status=none &
    done
    wait
    end=$(now)
    python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$start" "$end"
}

# zelwipe on the given devices with the given scheme options; prints "run-seconds wall-seconds".
zel() {
    local log="$WORK/progress.json" start end
    rm -rf "$WORK/logs"
    start=$(now)
    "$ZELWIPE" erase "$@" --yes --progress json --report none --log "$WORK/logs" \
        >"$WORK/summary.txt" 2>"$log" || { cat "$WORK/summary.txt" "$log" >&2; exit 1; }
    end=$(now)
    python3 - "$log" "$start" "$end" <<'EOF'
import json, sys, time
starts, dones = {}, {}
first = last = None
for line in open(sys.argv[1]):
    e = json.loads(line)
    if e["event"] == "done":
        dones[e["disk"]] = e
        if e["result"] != "completed":
            sys.exit("not completed: " + line)
# The runs all start together; the set is done when its slowest run is.
run = max(d["seconds"] for d in dones.values())
print(run, float(sys.argv[3]) - float(sys.argv[2]))
EOF
}

# N zelwipe processes at once, one device each; prints the seconds until the last run ended
# (each process's own run time, as above, the slowest of them).
zel_apart() {
    local pids=() i=0
    for dev in "${LOOPS[@]}"; do
        i=$((i + 1))
        (
            "$ZELWIPE" erase "$dev" "$@" --yes --progress json --report none \
                --log "$WORK/apart$i.txt" >/dev/null 2>"$WORK/apart$i.json"
        ) &
        pids+=($!)
    done
    for p in "${pids[@]}"; do wait "$p" || { echo "a separate run failed" >&2; exit 1; }; done
    python3 - "$WORK"/apart*.json <<'EOF2'
import json, sys
print(max(json.loads(l)["seconds"] for f in sys.argv[1:] for l in open(f) if '"done"' in l))
EOF2
}

declare -a DD ZERO ZEROWALL DOD DODWALL ONE ONEWALL ALL ALLWALL APART
for round in $(seq 1 "$ROUNDS"); do
    DD+=("$(dd_all)")
    read -r r w < <(zel "${LOOPS[@]}" --scheme custom --mode zeros); ZERO+=("$r"); ZEROWALL+=("$w")
    read -r r w < <(zel "${LOOPS[@]}" --scheme dod); DOD+=("$r"); DODWALL+=("$w")
    read -r r w < <(zel "${LOOPS[0]}" --scheme custom --mode random); ONE+=("$r"); ONEWALL+=("$w")
    read -r r w < <(zel "${LOOPS[@]}" --scheme custom --mode random); ALL+=("$r"); ALLWALL+=("$w")
    APART+=("$(zel_apart --scheme custom --mode random)")
    echo "round $round: dd ${DD[-1]} s, zeros ${ZERO[-1]} s, dod ${DOD[-1]} s, random alone ${ONE[-1]} s, random x$DISKS ${ALL[-1]} s, random in $DISKS processes ${APART[-1]} s" >&2
done

TOTAL=$((BYTES * DISKS))
dd_s=$(median "${DD[@]}")
zero_s=$(median "${ZERO[@]}")
dod_s=$(median "${DOD[@]}")
one_s=$(median "${ONE[@]}")
all_s=$(median "${ALL[@]}")
dd_rate=$(rate "$TOTAL" "$dd_s")
zero_rate=$(rate "$TOTAL" "$zero_s")
dod_rate=$(rate $((TOTAL * 3)) "$dod_s")
one_rate=$(rate "$BYTES" "$one_s")
all_rate=$(rate "$TOTAL" "$all_s")
apart_s=$(median "${APART[@]}")
apart_rate=$(rate "$TOTAL" "$apart_s")

echo "$DISKS loop devices of $SIZE on /dev/shm, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), medians of $ROUNDS rounds"
printf '%-44s %10s %14s %12s\n' "" "seconds" "aggregate MB/s" "wall s"
printf '%-44s %10.2f %14s %12s\n' "dd bs=1M oflag=direct, $DISKS at once" "$dd_s" "$dd_rate" "-"
printf '%-44s %10.2f %14s %12.2f\n' "zelwipe custom zeros, $DISKS at once" "$zero_s" "$zero_rate" "$(median "${ZEROWALL[@]}")"
printf '%-44s %10.2f %14s %12.2f\n' "zelwipe DoD (3 passes), $DISKS at once" "$dod_s" "$dod_rate" "$(median "${DODWALL[@]}")"
printf '%-44s %10.2f %14s %12.2f\n' "zelwipe custom random, 1 alone" "$one_s" "$one_rate" "$(median "${ONEWALL[@]}")"
printf '%-44s %10.2f %14s %12.2f\n' "zelwipe custom random, $DISKS at once" "$all_s" "$all_rate" "$(median "${ALLWALL[@]}")"
printf '%-44s %10.2f %14s %12s\n' "zelwipe custom random, $DISKS processes" "$apart_s" "$apart_rate" "-"
python3 - "$zero_rate" "$dd_rate" "$all_rate" "$one_rate" "$DISKS" "$apart_rate" <<'EOF'
import sys
zero, dd, many, one, n, apart = map(float, sys.argv[1:])
need = 0.875 * n
print("zero pass vs dd: %.2f (target >= 0.9): %s" % (zero / dd, "met" if zero >= 0.9 * dd else "NOT met"))
print("random x%d vs one alone: %.2f (target >= %.1f): %s"
      % (n, many / one, need, "met" if many >= need * one else "NOT met"))
print("random x%d in one process vs in %d processes: %.2f (1.0: nothing in the process holds "
      "the runs back)" % (n, int(n), many / apart))
EOF
