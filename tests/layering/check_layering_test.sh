#!/bin/sh
# The layering check on made-up dependency and symbol listings: it names every kind of
# violation, and only those; allowed includes (public headers, white-box suites, the backends'
# own files, the GUI's Qt), leftovers of moved files and generated files pass.
#
#   check_layering_test.sh CHECK_LAYERING_SCRIPT
set -eu
check=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/src
build=$root/build
qt=/usr/include/x86_64-linux-gnu/qt6

for f in engine/worker.cpp cli/erase.cpp disklib/drive.cpp tests/sys_linux/bus_test.cpp \
         tests/disklib/drive_test.cpp sys/linux/disk.cpp app/main_dlg.cpp bench/fuzz/fuzz.cpp; do
    mkdir -p "$root/$(dirname "$f")"
    : >"$root/$f"
done
mkdir -p "$build/app"
: >"$build/app/mocs_compilation.cpp"

# One record per object, in the format of `ninja -t deps`: the source first, then every
# header the compiler read.
cat >"$tmp/deps" <<DEPS
engine/CMakeFiles/e.dir/worker.cpp.o: #deps 5, deps mtime 1 (VALID)
    $root/engine/worker.cpp
    $root/engine/include/engine/erase_job.h
    /usr/include/c++/12/string
    $qt/QtCore/qstring.h
    $root/app/include/app/main_dlg.h
cli/CMakeFiles/c.dir/erase.cpp.o: #deps 6, deps mtime 1 (VALID)
    $root/cli/erase.cpp
    $root/sys/include/sys/types.h
    $root/sys/sim/include/sim/sim_machine.h
    $root/sys/linux/text.h
    $root/sys/emulation/scsi_emulation.h
    $root/sys/qt/include/sys_qt/template_dialog.h
disklib/CMakeFiles/d.dir/drive.cpp.o: #deps 3, deps mtime 1 (VALID)
    $root/disklib/drive.cpp
    $root/disklib/../sys/sim/sim_state.h
    $root/diskdlg/include/diskdlg/czeldiskdlg.h
tests/sys_linux/CMakeFiles/t.dir/bus_test.cpp.o: #deps 2, deps mtime 1 (VALID)
    $root/tests/sys_linux/bus_test.cpp
    $root/sys/linux/bus_type.h
tests/disklib/CMakeFiles/t.dir/drive_test.cpp.o: #deps 3, deps mtime 1 (VALID)
    $root/tests/disklib/drive_test.cpp
    $root/sys/sim/include/sim/sim_machine.h
    $root/sys/sim/sim_state.h
sys/CMakeFiles/s.dir/linux/disk.cpp.o: #deps 3, deps mtime 1 (VALID)
    $root/sys/linux/disk.cpp
    $root/sys/linux/text.h
    $root/sys/emulation/scsi_emulation.h
app/CMakeFiles/a.dir/main_dlg.cpp.o: #deps 3, deps mtime 1 (VALID)
    $root/app/main_dlg.cpp
    $qt/QtWidgets/qdialog.h
    $root/diskdlg/include/diskdlg/czeldiskdlg.h
app/CMakeFiles/a.dir/mocs_compilation.cpp.o: #deps 2, deps mtime 1 (VALID)
    $build/app/mocs_compilation.cpp
    $root/sys/linux/text.h
cli/CMakeFiles/c.dir/moved_away.cpp.o: #deps 2, deps mtime 1 (VALID)
    $root/cli/moved_away.cpp
    $root/sys/linux/text.h
bench/CMakeFiles/f.dir/fuzz/fuzz.cpp.o: #deps 2, deps mtime 1 (VALID)
    $root/bench/fuzz/fuzz.cpp
    $root/sys/image/image_file.h
DEPS

cat >"$tmp/symbols" <<'SYMS'
0000000000014f80 T sys::CreateFileW(char16_t const*, unsigned int, unsigned int, sys::SECURITY_ATTRIBUTES*, unsigned int, unsigned int, void*)
0000000000015a10 T sys::host::Trim[abi:cxx11](std::basic_string_view<char, std::char_traits<char> >)
0000000000038af0 V typeinfo for std::_Sp_counted_ptr_inplace<sys::emulation::EmulatedDisk, std::allocator<void>, (__gnu_cxx::_Lock_policy)2>
0000000000016950 W std::_Hashtable<unsigned long, std::pair<unsigned long const, std::shared_ptr<sys::WindowTarget> > >::find(unsigned long const&)
SYMS

cat >"$tmp/expected" <<EXPECTED
bench/fuzz/fuzz.cpp: includes a private header of the platform layer: sys/image/image_file.h
cli/erase.cpp: includes a private header of the platform layer: sys/emulation/scsi_emulation.h
cli/erase.cpp: includes a private header of the platform layer: sys/linux/text.h
cli/erase.cpp: includes the Qt bridge: sys/qt/include/sys_qt/template_dialog.h
disklib/drive.cpp: includes a header of the GUI: diskdlg/include/diskdlg/czeldiskdlg.h
disklib/drive.cpp: includes a private header of the platform layer: sys/sim/sim_state.h
engine/worker.cpp: includes a Qt header: $qt/QtCore/qstring.h
engine/worker.cpp: includes a header of the GUI: app/include/app/main_dlg.h
libzelsys exports an internal symbol: sys::host::Trim[abi:cxx11](std::basic_string_view<char, std::char_traits<char> >)
libzelsys exports an internal symbol: typeinfo for std::_Sp_counted_ptr_inplace<sys::emulation::EmulatedDisk, std::allocator<void>, (__gnu_cxx::_Lock_policy)2>
tests/disklib/drive_test.cpp: includes a private header of the platform layer: sys/sim/sim_state.h
EXPECTED

status=0
sh "$check" --root "$root" --build "$build" --deps "$tmp/deps" --symbols "$tmp/symbols" >"$tmp/out" || status=$?
fail=0
if [ "$status" -ne 1 ]; then
    echo "FAIL: exit status $status with violations, expected 1"
    fail=1
fi
LC_ALL=C sort "$tmp/out" >"$tmp/got"
LC_ALL=C sort "$tmp/expected" >"$tmp/want"
if ! diff -u "$tmp/want" "$tmp/got"; then
    echo "FAIL: the violations reported differ from the expected ones (- expected, + reported)"
    fail=1
fi

# Only the allowed records and exports: no output, exit status 0.
awk '/^[^ ]/ { keep = ($0 ~ /^(tests\/sys_linux|sys|app)\//) } keep' "$tmp/deps" >"$tmp/clean_deps"
grep -v 'sys::host::\|sys::emulation::' "$tmp/symbols" >"$tmp/clean_symbols"
status=0
sh "$check" --root "$root" --build "$build" --deps "$tmp/clean_deps" --symbols "$tmp/clean_symbols" >"$tmp/out" || status=$?
if [ "$status" -ne 0 ] || [ -s "$tmp/out" ]; then
    echo "FAIL: allowed includes and exports were reported (exit status $status):"
    cat "$tmp/out"
    fail=1
fi
exit $fail
