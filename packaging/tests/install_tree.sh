#!/bin/bash
# Installs the build tree into an empty DESTDIR under PREFIX and compares what arrived with the
# expected list (paths below the prefix): nothing missing, nothing extra, nothing outside the
# prefix.
#   install_tree.sh BUILD_DIR DESTDIR PREFIX EXPECTED_LIST
set -euo pipefail
build=$1 destdir=$2 prefix=$3 expected=$4

rm -rf "$destdir"
mkdir -p "$destdir"
DESTDIR=$destdir cmake --install "$build" --prefix "$prefix" >"$destdir.log" 2>&1 || {
    cat "$destdir.log" >&2
    echo "FAIL: cmake --install into $destdir (prefix $prefix)" >&2
    exit 1
}

outside=$(cd "$destdir" && find . -mindepth 1 \( -type f -o -type l \) -printf '/%P\n' |
    grep -v "^$prefix/" || true)
if [ -n "$outside" ]; then
    echo "FAIL: installed outside the prefix $prefix:" >&2
    echo "$outside" >&2
    exit 1
fi

actual=$(cd "$destdir$prefix" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)
wanted=$(LC_ALL=C sort "$expected")
if [ "$actual" != "$wanted" ]; then
    echo "FAIL: the installed files differ from $expected (< missing, > not expected):" >&2
    diff <(echo "$wanted") <(echo "$actual") | grep '^[<>]' >&2 || true
    echo "(a new installed file belongs in packaging/tests/installed_files.txt.in)" >&2
    exit 1
fi

# Programs executable by everyone, data files not executable, nothing writable by others.
bad=$(cd "$destdir$prefix" && find . -type f \( -perm -o+w -o -perm -g+w \) -printf '%P\n')
if [ -n "$bad" ]; then
    echo "FAIL: writable by group or others: $bad" >&2
    exit 1
fi
for f in bin/ZEL_Quillane bin/zelwipe; do
    [ -x "$destdir$prefix/$f" ] || { echo "FAIL: $f is not executable" >&2; exit 1; }
done
bad=$(cd "$destdir$prefix" && find share -type f -perm /111 -printf '%P\n')
if [ -n "$bad" ]; then
    echo "FAIL: data files marked executable: $bad" >&2
    exit 1
fi
echo "installed $(echo "$actual" | wc -l) files under $destdir$prefix"
