#!/bin/sh
# Checks the layering rules on what the compiler really read and what the platform library
# really exports:
#   1. outside sys/, only the platform layer's public headers are included (sys/include,
#      sys/sim/include, sys/qt/include); the insides of its backends (sys/linux, sys/sim,
#      sys/emulation, sys/image, ...) are theirs alone. The backends' own white-box suites
#      (tests/sys_*/) may look inside;
#   2. nothing compiled in engine/, disklib/ or cli/ includes a Qt header (directly or
#      through another header), the Qt bridge sys/qt, or a header of app/ or diskdlg/;
#   3. the platform library exports no symbol of its internal namespaces (sys::host::,
#      sys::emulation::).
#
#   check_layering.sh --root SRC --build BUILD --ninja NINJA --library LIBZELSYS
#   check_layering.sh --root SRC [--build BUILD] --deps DEPS_LISTING --symbols NM_LISTING
#
# The first form reads the includes from ninja's dependency log of the build (`ninja -t deps`)
# and the exports with `nm -DC --defined-only`; the second reads listings in those formats
# (used by the check's own test). Files in the build folder (generated ones) are not checked. Prints one line per violation; exit status 1 when there is
# any, 2 on a usage error.
set -eu
export LC_ALL=C

root= build= ninja= library= deps= symbols=
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || { echo "check_layering: $1 needs a value" >&2; exit 2; }
    case $1 in
        --root) root=$2 ;;
        --build) build=$2 ;;
        --ninja) ninja=$2 ;;
        --library) library=$2 ;;
        --deps) deps=$2 ;;
        --symbols) symbols=$2 ;;
        *) echo "check_layering: unknown argument: $1" >&2; exit 2 ;;
    esac
    shift 2
done
if [ -z "$root" ] || { [ -z "$build" ] && [ -z "$deps" ]; } || { [ -z "$library" ] && [ -z "$symbols" ]; }; then
    echo "usage: check_layering.sh --root SRC (--build BUILD --ninja NINJA | --deps FILE) (--library LIB | --symbols FILE)" >&2
    exit 2
fi
root=$(cd "$root" && pwd)
[ -z "$build" ] || build=$(cd "$build" && pwd)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [ -z "$deps" ]; then
    deps=$tmp/deps
    "${ninja:-ninja}" -C "$build" -t deps >"$deps"
    if ! grep -q '^[^ ]' "$deps"; then
        echo "check_layering: ninja's dependency log of $build is empty: build first" >&2
        exit 2
    fi
fi
if [ -z "$symbols" ]; then
    symbols=$tmp/symbols
    nm -DC --defined-only "$library" >"$symbols"
fi

# Rules 1 and 2: one line "source<TAB>header<TAB>rule" per offending include.
awk -v root="$root/" -v build="${build:+$build/}" '
function normal(path,    n, parts, out, i, k) {
    if (substr(path, 1, 1) != "/")
        path = (build != "" ? build : root) path
    n = split(path, parts, "/")
    k = 0
    for (i = 1; i <= n; i++) {
        if (parts[i] == "" || parts[i] == ".")
            continue
        if (parts[i] == ".." && k > 0) { k--; continue }
        out[++k] = parts[i]
    }
    path = ""
    for (i = 1; i <= k; i++)
        path = path "/" out[i]
    return path
}
# The path inside the source tree, or "" for a file outside it or in the build folder.
function inside(path) {
    if (build != "" && index(path, build) == 1)
        return ""
    if (index(path, root) != 1)
        return ""
    return substr(path, length(root) + 1)
}
function check(src, header,    s, h) {
    s = inside(src)
    if (s == "")
        return
    h = inside(header)
    if (s !~ /^sys\// && s !~ /^tests\/sys_[^\/]+\// && h ~ /^sys\// &&
        h !~ /^sys\/include\// && h !~ /^sys\/sim\/include\// && h !~ /^sys\/qt\/include\//)
        print s "\t" h "\tincludes a private header of the platform layer"
    if (s ~ /^(engine|disklib|cli)\//) {
        if (h ~ /^(app|diskdlg)\//)
            print s "\t" h "\tincludes a header of the GUI"
        else if (h ~ /^sys\/qt\//)
            print s "\t" h "\tincludes the Qt bridge"
        else if (header ~ /\/qt[56]\// || header ~ /\/Qt[A-Za-z]+\//)
            print s "\t" header "\tincludes a Qt header"
    }
}
/^[^ \t]/ { src = ""; next }
/^[ \t]+[^ \t]/ {
    sub(/^[ \t]+/, "")
    path = normal($0)
    if (src == "") { src = path; next }
    check(src, path)
}
' "$deps" | sort -u >"$tmp/includes"

# A record whose source no longer exists is a leftover of a file moved away.
found=0
while IFS='	' read -r src header rule; do
    [ -e "$root/$src" ] || continue
    echo "$src: $rule: $header"
    found=1
done <"$tmp/includes"

# Rule 3.
if grep -E 'sys::(host|emulation)::' "$symbols" >"$tmp/exported"; then
    while IFS= read -r line; do
        echo "libzelsys exports an internal symbol: ${line#* [A-Za-z] }"
    done <"$tmp/exported"
    found=1
fi

exit $found
