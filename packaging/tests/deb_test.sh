#!/bin/bash
# Builds the Debian package with cpack and checks it: its name, its control fields (Depends
# from dpkg-shlibdeps, section admin, a description), its files (the install list under
# /usr), the paths in its desktop entry and polkit action, stripped programs that run from
# the unpacked tree, and lintian (when installed) with no error or warning.
#   deb_test.sh BUILD_DIR WORK_DIR VERSION EXPECTED_LIST
set -euo pipefail
build=$1 work=$2 version=$3 expected=$4

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
if ! cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack -G DEB" >&2
    exit 1
fi
arch=$(dpkg --print-architecture)
deb=$work/zel-quillane_${version}_${arch}.deb
debs=$(find "$work" -maxdepth 1 -name '*.deb')
if [ "$debs" != "$deb" ]; then
    echo "FAIL: cpack made '$debs', not $deb" >&2
    exit 1
fi

# --- control fields ---
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zel-quillane ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = admin ] || fail "Section is '$(field Section)', not admin"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
# From dpkg-shlibdeps: the C and C++ run-time, Qt, udev and libmount, each with a version.
for package in libc6 libstdc++6 libqt6widgets6 libqt6core6 libudev1 libmount1; do
    grep -qE "(^|, )${package//+/\\+} \(>= [^)]+\)" <<<"$depends" ||
        fail "Depends lacks '$package (>= ...)': $depends"
done
grep -qE '(^|, )pkexec(,|$)' <<<"$depends" || fail "Depends lacks pkexec: $depends"
if grep -qiE 'zel' <<<"$depends"; then fail "Depends names the package's own libraries: $depends"; fi
description=$(field Description)
[ "$(head -n 1 <<<"$description")" = "whole-disk eraser with six overwrite methods" ] ||
    fail "the description's summary is '$(head -n 1 <<<"$description")'"
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "the description has no long text"
# (Outputs are taken whole before grep looks at them: grep -q ending a pipe early would fail
# the writer with SIGPIPE, which pipefail counts.)
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t)
grep -qx './md5sums' <<<"$control" || fail "no md5sums in the control part"

# --- files ---
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | LC_ALL=C sort)
wanted=$(LC_ALL=C sort "$expected")
if [ "$actual" != "$wanted" ]; then
    fail "the package's files differ from $expected (< missing, > not expected):"$'\n'"$(
        diff <(echo "$wanted") <(echo "$actual") | grep '^[<>]')"
fi
outside=$(dpkg-deb -c "$deb" | awk '$6 != "./" && $6 !~ /^\.\/usr\// { print $6 }')
[ -z "$outside" ] || fail "files outside /usr: $outside"
root=$work/root
dpkg-deb -x "$deb" "$root"
grep -qx 'Exec=pkexec /usr/bin/ZEL_Quillane' "$root/usr/share/applications/zel-quillane.desktop" ||
    fail "the desktop entry does not start pkexec /usr/bin/ZEL_Quillane"
grep -q '"org.freedesktop.policykit.exec.path">/usr/bin/ZEL_Quillane<' \
    "$root/usr/share/polkit-1/actions/zel-quillane.policy" ||
    fail "the polkit action does not name /usr/bin/ZEL_Quillane"
grep -q '^Copyright: ' "$root/usr/share/doc/zel-quillane/copyright" || fail "no copyright file"
changelog=$(zcat "$root/usr/share/doc/zel-quillane/changelog.gz")
grep -qF "zel-quillane ($version)" <<<"${changelog%%$'\n'*}" ||
    fail "the changelog's first entry is not version $version"
for program in ZEL_Quillane zelwipe; do
    sections=$(readelf -S "$root/usr/bin/$program")
    if grep -qE '\.debug_|\.symtab' <<<"$sections"; then
        fail "/usr/bin/$program is not stripped"
    fi
done
out=$("$root/usr/bin/zelwipe" --version 2>&1) || true
[ "$out" = "zelwipe (ZEL Quillane) $version" ] || fail "the unpacked zelwipe --version says '$out'"

# --- lintian ---
if command -v lintian >/dev/null; then
    tags=$(lintian --display-info --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
    echo "lintian:"
    echo "${tags:-(no tags)}"
    if grep -E '^[EW]: ' <<<"$tags" >/dev/null; then
        fail "lintian reports errors or warnings (above); mend them, or override one in packaging/lintian-overrides with the reason"
    fi
else
    echo "lintian is not installed: the package was not checked with it"
fi

if [ $failures -ne 0 ]; then
    echo "deb: $failures failure(s)" >&2
    exit 1
fi
echo "deb: $deb is good"
