#!/bin/bash
# The read-back of `zelwipe erase --verify last` against fio's direct reads on the same
# RAM-backed loop device, in one run: fio --rw=read --bs=1M --direct=1 --ioengine=libaio
# --iodepth=32 is the device's read limit, and the read-back should reach 0.9 of it.
# Needs root, fio and a built tree (build/bin/zelwipe). Makes, and removes, its own image
# and loop device; touches no other device.
set -euo pipefail
cd "$(dirname "$0")/../.."
size_mib=${SIZE_MIB:-2048}
rounds=${ROUNDS:-3}
zelwipe=${ZELWIPE:-build/bin/zelwipe}
[ "$(id -u)" -eq 0 ] || { echo "run as root (it attaches a loop device)" >&2; exit 1; }
command -v fio >/dev/null || { echo "fio is missing (apt-get install fio)" >&2; exit 1; }

work=$(mktemp -d /dev/shm/zel-verify-XXXXXX)
dev=""
cleanup() {
    [ -n "$dev" ] && losetup -d "$dev" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
truncate -s "${size_mib}M" "$work/disk.img"
dev=$(losetup --find --show "$work/disk.img")
echo "device $dev: ${size_mib} MiB on tmpfs"

fio_read() {
    fio --name=read --filename="$dev" --rw=read --bs=1M --direct=1 --ioengine=libaio \
        --iodepth=32 --size="${size_mib}M" --output-format=json 2>/dev/null |
        python3 -c 'import json,sys; j=json.load(sys.stdin); print("%.1f" % (j["jobs"][0]["read"]["bw_bytes"]/1e6))'
}
zel_verify() {
    "$zelwipe" erase "$dev" --scheme custom --yes --progress none --verify last --report none \
        --log "$work/log.txt" | sed -n 's/.*in [0-9.]* s (\([0-9.]*\) MB\/s).*/\1/p'
}

printf '%-6s %12s %16s %8s\n' round "fio MB/s" "read-back MB/s" ratio
for r in $(seq 1 "$rounds"); do
    f=$(fio_read)
    z=$(zel_verify)
    printf '%-6s %12s %16s %8.2f\n' "$r" "$f" "$z" "$(python3 -c "print($z/$f)")"
done
