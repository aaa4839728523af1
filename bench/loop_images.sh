# What the benchmarks that erase loop devices of their own share; sourced, not run.
#
#   bench_setup NAME   builds $ZELWIPE when it is missing (in $ROOT/build), makes the work
#                      folder WORK (/tmp/zel-NAME.XXXXXX) and sets the EXIT trap that detaches
#                      every device in LOOPS and removes every image in IMAGES and WORK
#   attach IMAGE on|off  attaches IMAGE with the loop driver's direct I/O on or off and sets
#                      ATTACHED (not printed: a subshell would lose it from LOOPS); refuses
#                      anything that is not the loop device of that very image
#   detach DEVICE      detaches a device attached here and forgets it
#   now, calc EXPR     the clock in seconds; awk arithmetic

bench_setup() {
    if [ ! -x "$ZELWIPE" ]; then
        cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
        cmake --build "$ROOT/build" --target zelwipe >/dev/null
    fi
    WORK=$(mktemp -d "/tmp/zel-$1.XXXXXX")
    IMAGES=()
    LOOPS=()
    trap bench_cleanup EXIT
    trap 'exit 130' INT TERM
}

bench_cleanup() {
    for l in "${LOOPS[@]}"; do losetup -d "$l" 2>/dev/null || true; done
    for i in "${IMAGES[@]}"; do rm -f "$i"; done
    rm -rf "$WORK"
}

attach() {
    local image=$1 direct=$2 dev
    dev=$(losetup --find --show --direct-io="$direct" "$image")
    LOOPS+=("$dev")
    [[ "$dev" == /dev/loop* && -b "$dev" ]] || { echo "not a loop device: $dev" >&2; exit 1; }
    losetup -j "$image" | grep -q "^$dev:" || { echo "$dev is not $image" >&2; exit 1; }
    ATTACHED=$dev
}

detach() {
    losetup -d "$1"
    local kept=()
    for l in "${LOOPS[@]}"; do [ "$l" = "$1" ] || kept+=("$l"); done
    LOOPS=("${kept[@]}")
}

now() { date +%s.%N; }
calc() { awk "BEGIN { print $* }"; }
