#!/bin/sh
# zelwipe.exe under Wine erases an image file exactly as the Linux build does: for every
# scheme (and each custom mode, and a read-back) the same bytes in the image, the same erase
# log and the same summary (but for its times and speeds and the console's CR LF line ends).
#   same_as_linux.sh LINUX_ZELWIPE WINDOWS_ZELWIPE RUNNER [RUNNER_ARGUMENT...]
# RUNNER runs a Windows program (cmake/wine-run with its prefix and Wine). Runner arguments
# contain no spaces.
set -eu
# The runs change into folders of their own: programs named relative to here are made absolute.
absolute() {
    case $1 in
    /*) echo "$1" ;;
    *) if [ -e "$1" ]; then echo "$PWD/$1"; else echo "$1"; fi ;;
    esac
}
linux=$(absolute "$1")
windows=$(absolute "$2")
runner=$(absolute "$3")
shift 3
runnerArgs=""
for argument in "$@"; do
    runnerArgs="$runnerArgs $(absolute "$argument")"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zel-same-XXXXXX")
trap 'rm -rf "$work"' EXIT

# name|sector size|sectors|options (split on spaces; texts without spaces)
cases='
custom-zeros|512|200|--scheme custom
custom-ones|512|200|--scheme custom --mode ones --passes 2
custom-random|512|200|--scheme custom --mode random --passes 3 --signature-at-end --sector-number
custom-text|512|200|--scheme custom --mode text --text Grüße:€. --signature Zél --signature-at-end --passes 2
custom-random-4k|4096|40|--scheme custom --mode random --passes 2 --sector-number
dod|512|200|--scheme dod
vsitr|512|200|--scheme vsitr
schneier|512|200|--scheme schneier
gutmann|512|200|--scheme gutmann
dsx|512|200|--scheme dsx
dsx-4k|4096|40|--scheme dsx
dod-single-sectors|512|200|--scheme dod --transfer sector
schneier-verified|512|200|--scheme schneier --verify all
'

# The summary without what depends on the run's speed, in LF line ends.
summary() {
    tr -d '\r' <"$1" | grep -v -e '^  time ' -e '^  speed ' | sed 's/ in [0-9.]* s ([0-9.]* MB\/s)$//'
}

run_case() {
    name=$1 size=$2 count=$3 options=$4
    dir="$work/$name"
    mkdir -p "$dir/linux" "$dir/windows"
    # Random content first, so that a run that writes nothing cannot pass.
    head -c $((size * count)) /dev/urandom >"$dir/before.img"
    cp "$dir/before.img" "$dir/linux/disk.img"
    cp "$dir/before.img" "$dir/windows/disk.img"
    # shellcheck disable=SC2086 # the options are words
    set -- erase disk.img $options --sector-size "$size" --clock 1000000000 --yes \
        --progress none --log erase.log --report none
    linuxCode=0
    (cd "$dir/linux" && TZ=UTC0 "$linux" "$@" >out.txt 2>err.txt) || linuxCode=$?
    windowsCode=0
    (cd "$dir/windows" && TZ=UTC0 "$runner" $runnerArgs "$windows" "$@" >out.txt 2>err.txt) ||
        windowsCode=$?

    problem=""
    [ "$linuxCode" -eq 0 ] || problem="$problem; Linux exit code $linuxCode: $(cat "$dir/linux/err.txt")"
    [ "$windowsCode" -eq 0 ] || problem="$problem; Windows exit code $windowsCode: $(tr -d '\r' <"$dir/windows/err.txt")"
    cmp -s "$dir/before.img" "$dir/linux/disk.img" && problem="$problem; the image was not written"
    cmp -s "$dir/linux/disk.img" "$dir/windows/disk.img" ||
        problem="$problem; the images differ: $(cmp "$dir/linux/disk.img" "$dir/windows/disk.img" 2>&1 | head -1)"
    cmp -s "$dir/linux/erase.log" "$dir/windows/erase.log" ||
        problem="$problem; the logs differ: $(diff "$dir/linux/erase.log" "$dir/windows/erase.log" 2>&1 | head -5)"
    if [ "$(summary "$dir/linux/out.txt")" != "$(summary "$dir/windows/out.txt")" ]; then
        problem="$problem; the summaries differ: $(summary "$dir/linux/out.txt" | tr '\n' '|') against $(summary "$dir/windows/out.txt" | tr '\n' '|')"
    fi
    if [ -n "$problem" ]; then
        echo "FAIL $name$problem"
    else
        echo "ok   $name"
    fi
}

echo "$cases" | while IFS='|' read -r name size count options; do
    [ -n "$name" ] || continue
    run_case "$name" "$size" "$count" "$options"
done >"$work/results.txt"
cat "$work/results.txt"
! grep -q '^FAIL' "$work/results.txt"
