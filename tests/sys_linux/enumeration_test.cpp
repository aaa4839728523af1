// The disk interface set, device nodes, parents and descriptions on this machine.
// Read-only: nothing here opens a disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "disk_order.h"
#include "hardware_names.h"
#include "host_test_util.h"
#include "loop_disk.h"

namespace {

using namespace zeltest;

// Compares what the SetupDi and CM calls report about this machine's disks with what sysfs shows
// for the same names. A test takes a set from DiskSet and walks it by index: Interface fetches the
// record, DevInstOf turns it into a device node number, DeviceId turns that into a name, and
// Description opens the name in a set of its own to read its text. Index i of a set and entry i of
// its DiskPaths are taken as the same disk. SetGuard destroys a set at the end of its scope, also
// when a failed ASSERT returns early.
struct SetGuard {
    sys::HDEVINFO set;
    explicit SetGuard(sys::HDEVINFO s) : set(s) {}
    ~SetGuard() {
        if (set != sys::INVALID_HANDLE_VALUE)
            sys::SetupDiDestroyDeviceInfoList(set);
    }
};

// The record comes back even when the call failed, so a caller must look at ok before using it.
// cbSize is filled in first because a record of another size is refused.
sys::SP_DEVICE_INTERFACE_DATA Interface(sys::HDEVINFO set, sys::DWORD index, bool* ok) {
    sys::SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    *ok =
        sys::SetupDiEnumDeviceInterfaces(set, nullptr, &sys::GUID_DEVINTERFACE_DISK, index, &data);
    return data;
}

// Asks twice, first for the size and then for the data. Returns 0 on failure, which the CM calls
// refuse as a node, so a failure here also shows up in a caller that passes the result on.
sys::DEVINST DevInstOf(sys::HDEVINFO set, sys::DWORD index) {
    bool ok = false;
    sys::SP_DEVICE_INTERFACE_DATA data = Interface(set, index, &ok);
    if (!ok)
        return 0;
    sys::DWORD needed = 0;
    // Fails by design, having no buffer; only needed matters, so the result is not looked at.
    sys::SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &needed, nullptr);
    std::vector<std::uint8_t> buffer(needed);
    auto* detail = reinterpret_cast<sys::SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    // The size of the fixed part, not of the buffer: passing needed here would make the call fail.
    detail->cbSize = sys::SP_DEVICE_INTERFACE_DETAIL_DATA_W_CBSIZE;
    sys::SP_DEVINFO_DATA devInfo{};
    devInfo.cbSize = sizeof devInfo;
    if (!sys::SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed, nullptr, &devInfo))
        return 0;
    return devInfo.DevInst;
}

// An empty string stands for failure in either call.
std::string DeviceId(sys::DEVINST devInst) {
    sys::ULONG length = 0;
    if (sys::CM_Get_Device_ID_Size(&length, devInst, 0) != sys::CR_SUCCESS)
        return {};
    // The reported length leaves out the terminator. The extra zero unit gives c_str() an end to
    // stop at.
    std::u16string id(length + 1, u'\0');
    if (sys::CM_Get_Device_IDW(devInst, id.data(), length + 1, 0) != sys::CR_SUCCESS)
        return {};
    return N(id.c_str());
}

// The description of a device node read the way the adapter record reads it.
std::optional<std::u16string> Description(sys::DEVINST devInst, sys::DWORD* required = nullptr) {
    // The property call wants a record opened into a set, not a node number, so the number is
    // turned into its name and the name is opened again. If DeviceId failed, the empty name is
    // refused by the open and the result is nullopt.
    const std::u16string id = W(DeviceId(devInst));
    SetGuard set(sys::SetupDiCreateDeviceInfoList(nullptr, nullptr));
    sys::SP_DEVINFO_DATA devInfo{};
    devInfo.cbSize = sizeof devInfo;
    if (!sys::SetupDiOpenDeviceInfoW(set.set, id.c_str(), nullptr, 0, &devInfo))
        return std::nullopt;
    sys::DWORD bytes = 0;
    sys::SetupDiGetDeviceRegistryPropertyW(set.set, &devInfo, sys::SPDRP_DEVICEDESC, nullptr,
                                           nullptr, 0, &bytes);
    // Handed out before the second call, which stores into bytes again.
    if (required)
        *required = bytes;
    // The size is in bytes and includes the terminator: 26 bytes give 13 units, and the copy made
    // through c_str() at the end has 12.
    std::u16string text(bytes / 2, u'\0');
    if (!sys::SetupDiGetDeviceRegistryPropertyW(set.set, &devInfo, sys::SPDRP_DEVICEDESC, nullptr,
                                                reinterpret_cast<sys::BYTE*>(text.data()), bytes,
                                                &bytes))
        return std::nullopt;
    return std::u16string(text.c_str());
}

// A machine without disks passes, as the loop then has nothing to check.
TEST(DiskSet, ListsOnlyUsableDisksInNaturalOrderOfTheirNames) {
    SetGuard set(DiskSet());
    ASSERT_NE(set.set, sys::INVALID_HANDLE_VALUE);
    std::string previous;
    for (const std::string& path : DiskPaths(set.set)) {
        SCOPED_TRACE(path);
        // Must hold before the name is cut off: substr(5) drops exactly these five characters, so
        // /dev/sda becomes sda.
        ASSERT_EQ(path.rfind("/dev/", 0), 0u);
        const std::string name = path.substr(5);
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISBLK(st.st_mode));
        const std::string sysPath = Canonical("/sys/class/block/" + name);
        // Checking each name against the one before it is enough to show the order of the whole
        // list. The first has no predecessor.
        if (!previous.empty()) {
            EXPECT_TRUE(sys::host::NaturalNameLess(previous, name)) << "not in natural order";
        }
        previous = name;
        std::ifstream size(sysPath + "/size");
        // Stays 0 when the size file is missing or unreadable, so that fails the check as an empty
        // disk does.
        unsigned long long sectors = 0;
        size >> sectors;
        EXPECT_GT(sectors, 0u);
        // rfind with position 0 matches only at the start of the name, so the check for ram does
        // not cover zram0 and both are needed.
        EXPECT_NE(name.rfind("zram", 0), 0u);
        EXPECT_NE(name.rfind("ram", 0), 0u);
        // sysfs has this entry only for partitions. The call reuses st, so the block device check
        // has to come earlier.
        EXPECT_FALSE(::stat((sysPath + "/partition").c_str(), &st) == 0)
            << "a partition is no disk";
        if (name.rfind("loop", 0) == 0) {
            // The backing file is shown only while the loop device is attached. For an idle one
            // the open fails, getline reads nothing and file stays empty.
            std::ifstream backing(sysPath + "/loop/backing_file");
            std::string file;
            std::getline(backing, file);
            EXPECT_FALSE(file.empty()) << "an idle loop device is listed";
        }
    }
}

TEST(DiskSet, RecordSizesAndIndexesAreChecked) {
    SetGuard set(DiskSet());
    if (DiskPaths(set.set).empty())
        GTEST_SKIP() << "this machine shows no disk";
    const size_t count = DiskPaths(set.set).size();

    sys::SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data - 1;
    EXPECT_FALSE(
        sys::SetupDiEnumDeviceInterfaces(set.set, nullptr, &sys::GUID_DEVINTERFACE_DISK, 0, &data));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_USER_BUFFER);
    data.cbSize = sizeof data;
    // The count is the first index past the end: with three disks, 0 to 2 are valid and 3 must
    // report that there are no more.
    EXPECT_FALSE(sys::SetupDiEnumDeviceInterfaces(set.set, nullptr, &sys::GUID_DEVINTERFACE_DISK,
                                                  static_cast<sys::DWORD>(count), &data));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_NO_MORE_ITEMS);

    bool ok = false;
    data = Interface(set.set, 0, &ok);
    ASSERT_TRUE(ok);
    // Size query: no buffer, the size of the fixed part plus the terminated path.
    sys::DWORD needed = 0;
    EXPECT_FALSE(
        sys::SetupDiGetDeviceInterfaceDetailW(set.set, &data, nullptr, 0, &needed, nullptr));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_INSUFFICIENT_BUFFER);
    const std::string path = DiskPaths(set.set)[0];
    // Four bytes for cbSize, then two for each character and for the terminator: /dev/sda gives 4
    // + 9 * 2 = 22.
    EXPECT_EQ(needed, 4 + (path.size() + 1) * 2);

    // The 16 bytes beyond needed are a guard area. The pattern shows later whether a call wrote
    // where it should not.
    std::vector<std::uint8_t> buffer(needed + 16, 0xEE);
    auto* detail = reinterpret_cast<sys::SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sys::SP_DEVICE_INTERFACE_DETAIL_DATA_W_CBSIZE;
    // Two bytes less is one UTF-16 unit, so the path itself would fit and just its terminator
    // would not.
    EXPECT_FALSE(sys::SetupDiGetDeviceInterfaceDetailW(set.set, &data, detail, needed - 2, nullptr,
                                                       nullptr));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_INSUFFICIENT_BUFFER);
    // Byte 4 is the first of the path, right behind cbSize. A partly copied path would have put
    // its slash there.
    EXPECT_EQ(buffer[4], 0xEE) << "a short buffer was written";
    detail->cbSize = needed;  // the caller's mistake: the whole size instead of the fixed part
    EXPECT_FALSE(
        sys::SetupDiGetDeviceInterfaceDetailW(set.set, &data, detail, needed, nullptr, nullptr));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_USER_BUFFER);

    detail->cbSize = sys::SP_DEVICE_INTERFACE_DETAIL_DATA_W_CBSIZE;
    sys::SP_DEVINFO_DATA devInfo{};
    devInfo.cbSize = sizeof devInfo;
    ASSERT_TRUE(
        sys::SetupDiGetDeviceInterfaceDetailW(set.set, &data, detail, needed, nullptr, &devInfo));
    EXPECT_EQ(N(detail->DevicePath), path);
    EXPECT_EQ(buffer[needed], 0xEE) << "written past the reported size";
    EXPECT_NE(devInfo.DevInst, 0u);
}

// The address of a local variable is not null and can be read, yet it was never handed out as a
// set, so the call has to know its own handles. The real set has no SetGuard because the test
// destroys it itself and then uses the dead handle on purpose.
TEST(DiskSet, ForeignAndDestroyedSetsAreRefused) {
    sys::SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    int local = 0;
    EXPECT_FALSE(
        sys::SetupDiEnumDeviceInterfaces(&local, nullptr, &sys::GUID_DEVINTERFACE_DISK, 0, &data));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_HANDLE);
    sys::HDEVINFO set = DiskSet();
    ASSERT_TRUE(sys::SetupDiDestroyDeviceInfoList(set));
    EXPECT_FALSE(sys::SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_HANDLE);
    EXPECT_FALSE(
        sys::SetupDiEnumDeviceInterfaces(set, nullptr, &sys::GUID_DEVINTERFACE_DISK, 0, &data));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_HANDLE);
}

TEST(DeviceNodes, StableAcrossSetsWithBusParents) {
    SetGuard a(DiskSet()), b(DiskSet());
    const std::vector<std::string> paths = DiskPaths(a.set);
    if (paths.empty())
        GTEST_SKIP() << "this machine shows no disk";
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        const sys::DEVINST devInst = DevInstOf(a.set, static_cast<sys::DWORD>(i));
        // Two failures would compare equal as 0 and 0, but the parent query below then fails the
        // test. The comparison relies on no disk coming or going between the two sets.
        EXPECT_EQ(devInst, DevInstOf(b.set, static_cast<sys::DWORD>(i)));
        sys::DEVINST parent = 0;
        ASSERT_EQ(sys::CM_Get_Parent(&parent, devInst, 0), sys::CR_SUCCESS);
        const std::string id = DeviceId(parent);
        const std::string disk = Canonical("/sys/class/block/" + paths[i].substr(5));
        if (paths[i].rfind("/dev/loop", 0) == 0) {
            EXPECT_EQ(id, "virtual/loop");
        } else if (id.rfind("/sys/devices/", 0) == 0) {
            // A bus device above the disk.
            EXPECT_EQ(disk.rfind(id + "/", 0), 0u) << id << " is not above " << disk;
            // The link leads to the directory of the bus, so its last component is the name:
            // /sys/bus/pci gives pci.
            const std::string subsystem = Canonical(id + "/subsystem");
            const std::string bus = subsystem.substr(subsystem.rfind('/') + 1);
            EXPECT_TRUE(bus == "pci" || bus == "usb" || bus == "platform") << bus;
        } else {
            EXPECT_EQ(id, "virtual/block");
        }
        const auto description = Description(parent);
        ASSERT_TRUE(description.has_value());
        EXPECT_FALSE(description->empty());
    }
}

// Looks for the first disk whose parent has PCI numbers known to pci.ids, checks that one and
// returns. The skip at the end is reached only when no disk qualified.
TEST(DeviceNodes, PciAdapterDescriptionNamesItsVendor) {
    SetGuard set(DiskSet());
    const std::vector<std::string> paths = DiskPaths(set.set);
    for (size_t i = 0; i < paths.size(); ++i) {
        sys::DEVINST parent = 0;
        if (sys::CM_Get_Parent(&parent, DevInstOf(set.set, static_cast<sys::DWORD>(i)), 0) !=
            sys::CR_SUCCESS)
            continue;
        const std::string id = DeviceId(parent);
        std::ifstream vendorFile(id + "/vendor"), deviceFile(id + "/device");
        unsigned vendor = 0, device = 0;
        // Reading in hex accepts the 0x that sysfs puts in front. A parent such as virtual/loop is
        // no sysfs directory, so the streams fail and the disk is passed over.
        if (!(vendorFile >> std::hex >> vendor) || !(deviceFile >> std::hex >> device))
            continue;
        // Opened anew for each disk, since a lookup reads the stream forward.
        std::ifstream ids("/usr/share/misc/pci.ids");
        const auto name = sys::host::LookupPciIds(ids, static_cast<std::uint16_t>(vendor),
                                                  static_cast<std::uint16_t>(device));
        if (!name)
            continue;
        sys::DWORD required = 0;
        const auto description = Description(parent, &required);
        ASSERT_TRUE(description.has_value());
        EXPECT_NE(N(*description).find(name->vendor), std::string::npos)
            << N(*description) << " does not name " << name->vendor;
        EXPECT_EQ(required, (description->size() + 1) * 2);
        return;
    }
    GTEST_SKIP() << "no disk behind a PCI device listed in pci.ids";
}

TEST(DeviceNodes, IdAndPropertySizeProtocols) {
    sys::ULONG length = 0;
    // Zero is not a node number at all, while the number below has a valid form but belongs to no
    // node; the two errors keep these cases apart.
    EXPECT_EQ(sys::CM_Get_Device_ID_Size(&length, 0, 0), sys::CR_INVALID_DEVNODE);
    EXPECT_EQ(sys::CM_Get_Device_ID_Size(&length, 0x7FFFFFF0, 0), sys::CR_NO_SUCH_DEVNODE);
    sys::DEVINST parent = 0;
    EXPECT_NE(sys::CM_Get_Parent(&parent, 0, 0), sys::CR_SUCCESS);

    // The loop parent exists whether or not a loop device is attached.
    SetGuard set(sys::SetupDiCreateDeviceInfoList(nullptr, nullptr));
    sys::SP_DEVINFO_DATA devInfo{};
    devInfo.cbSize = sizeof devInfo;
    ASSERT_TRUE(sys::SetupDiOpenDeviceInfoW(set.set, u"virtual/loop", nullptr, 0, &devInfo));
    EXPECT_EQ(DeviceId(devInfo.DevInst), "virtual/loop");
    ASSERT_EQ(sys::CM_Get_Device_ID_Size(&length, devInfo.DevInst, 0), sys::CR_SUCCESS);
    EXPECT_EQ(length, 12u);
    std::u16string id(12, u'#');
    // One unit too few must leave the buffer untouched. Exactly 12 then succeeds with no room for
    // a terminator, so a caller who wants a terminated string must provide one more unit, as
    // DeviceId does.
    EXPECT_EQ(sys::CM_Get_Device_IDW(devInfo.DevInst, id.data(), 11, 0), sys::CR_BUFFER_SMALL);
    EXPECT_EQ(id, u"############");
    EXPECT_EQ(sys::CM_Get_Device_IDW(devInfo.DevInst, id.data(), 12, 0), sys::CR_SUCCESS);
    EXPECT_EQ(id, u"virtual/loop");

    // "Loop devices": 12 characters, 26 bytes with the terminator.
    sys::DWORD required = 0, type = 0;
    EXPECT_FALSE(sys::SetupDiGetDeviceRegistryPropertyW(set.set, &devInfo, sys::SPDRP_DEVICEDESC,
                                                        &type, nullptr, 0, &required));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(required, 26u);
    sys::WCHAR text[16];
    std::fill(std::begin(text), std::end(text), u'#');
    // One byte short of 26: nothing may be copied, not even the characters that would fit.
    EXPECT_FALSE(sys::SetupDiGetDeviceRegistryPropertyW(set.set, &devInfo, sys::SPDRP_DEVICEDESC,
                                                        &type, reinterpret_cast<sys::BYTE*>(text),
                                                        25, &required));
    EXPECT_EQ(text[0], u'#');
    ASSERT_TRUE(sys::SetupDiGetDeviceRegistryPropertyW(set.set, &devInfo, sys::SPDRP_DEVICEDESC,
                                                       &type, reinterpret_cast<sys::BYTE*>(text),
                                                       26, &required));
    EXPECT_EQ(std::u16string(text), u"Loop devices");
    EXPECT_EQ(type, sys::REG_SZ);
    // The text fills units 0 to 11 and the terminator unit 12, so unit 13 is the first that must
    // stay as it was.
    EXPECT_EQ(text[13], u'#');

    // A device record that was never opened into this set, and names that are no devices.
    sys::SP_DEVINFO_DATA stranger{};
    stranger.cbSize = sizeof stranger;
    // cbSize is right, so the refusal is about the record's membership in the set and not about
    // its size.
    EXPECT_FALSE(sys::SetupDiGetDeviceRegistryPropertyW(set.set, &stranger, sys::SPDRP_DEVICEDESC,
                                                        nullptr, nullptr, 0, &required));
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_NO_SUCH_DEVINST);
    // The second name begins like a real device path but climbs out of it, and the last has a
    // known prefix with no such node behind it.
    for (const char16_t* bad :
         {u"", u"/sys/devices/../../etc", u"/etc/passwd", u"virtual/nothing"}) {
        EXPECT_FALSE(sys::SetupDiOpenDeviceInfoW(set.set, bad, nullptr, 0, &stranger)) << N(bad);
        EXPECT_EQ(sys::GetLastError(), sys::ERROR_NO_SUCH_DEVINST);
    }
}

TEST(DiskSet, IsASnapshotOfAttachedLoopDevices) {
    if (const std::string why = LoopDevicesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    SetGuard before(DiskSet());
    std::string path;
    {
        // Attached only within this block, so that the last set is taken after its destructor has
        // run. The path is copied out because it is needed after that.
        LoopDisk loop;
        ASSERT_TRUE(loop.Error().empty()) << loop.Error();
        path = loop.Path();
        SetGuard during(DiskSet());
        const std::vector<std::string> now = DiskPaths(during.set);
        EXPECT_NE(std::find(now.begin(), now.end(), path), now.end());
        // Read again while the device is attached: a set that looked at the live system would show
        // it now.
        const std::vector<std::string> old = DiskPaths(before.set);
        EXPECT_EQ(std::find(old.begin(), old.end(), path), old.end()) << "the old set changed";
    }
    SetGuard after(DiskSet());
    const std::vector<std::string> later = DiskPaths(after.set);
    EXPECT_EQ(std::find(later.begin(), later.end(), path), later.end())
        << "a detached loop is listed";
}

}  // namespace
