// The simulated machine where its behaviour is not obvious: builder errors,
// the system's buffer rules, handles, the Windows drive's folder, sparse disks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

#include "case_name.h"
#include "sim/sim_machine.h"
#include "sys/error.h"
#include "sys/fileapi.h"
#include "sys/platform.h"
#include "sys/setupapi.h"
#include "temp_dir.h"
#include "test_data.h"

using namespace sys;
namespace fs = std::filesystem;

namespace {

class SimTest : public ::testing::Test {
  protected:
    HANDLE Open(const std::u16string& path, DWORD access = GENERIC_READ | GENERIC_WRITE,
                DWORD disposition = OPEN_EXISTING) {
        return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           disposition, 0, nullptr);
    }

    sim::SimMachine m_machine;
    ScopedPlatform m_guard{m_machine};
};

// A folder of its own for the Windows drive's root, removed afterwards.
class TempFolder {
  public:
    const fs::path& Path() const { return m_dir.Path(); }
    std::string Read(const std::string& name) const {
        std::ifstream in(Path() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    zeltest::TempDir m_dir{"zelsim-"};
};

}  // namespace

// --- builder ---------------------------------------------------------------------------------

struct BuilderError {
    const char* name;
    void (*build)(sim::SimMachine&);
};

using zeltest::PrintTo;  // table rows print as their names

const BuilderError kBuilderErrors[] = {
    {.name = "ParentIsNotAnAdapter",
     .build = [](sim::SimMachine& m) { m.AddDisk(u"a").Parent(5); }},
    {.name = "AdapterInstanceZero", .build = [](sim::SimMachine& m) { m.AddAdapter(0); }},
    {.name = "DuplicateDevicePath",
     .build =
         [](sim::SimMachine& m) {
             m.AddDisk(u"/dev/simsda");
             m.AddDisk(u"/dev/simsda");
         }},
    {.name = "DuplicateInstance",
     .build =
         [](sim::SimMachine& m) {
             m.AddAdapter(7);
             m.AddDisk(u"a").Instance(7);
         }},
    {.name = "VolumeNameTooShort",
     .build = [](sim::SimMachine& m) { m.AddVolume(u"\\\\?\\Volume{1234}\\"); }},
    {.name = "VolumeNameWithoutBackslash",
     .build =
         [](sim::SimMachine& m) {
             m.AddVolume(u"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}x");
         }},
    {.name = "SectorSizeNotAPowerOfTwo",
     .build = [](sim::SimMachine& m) { m.AddDisk(u"a").Sectors(8, 1000); }},
    {.name = "DiskBeyond2To63Bytes",
     .build = [](sim::SimMachine& m) { m.AddDisk(u"a").Sectors(1ull << 60, 4096); }},
    {.name = "DescriptorStringAndRawOffset",
     .build =
         [](sim::SimMachine& m) {
             sim::DescriptorSpec spec;
             spec.vendor = "ZEL";
             spec.vendorOffset = 40;
             m.AddDisk(u"a").Descriptor(spec);
         }},
    {.name = "SeekBothFailsAndLandsElsewhere",
     .build = [](sim::SimMachine& m) { m.AddDisk(u"a").FailSeek(3).SeekLandsAt(3, 0); }},
    {.name = "FillOfWrongSize",
     .build = [](sim::SimMachine& m) { m.AddDisk(u"a").Fill(0, std::vector<BYTE>(100)); }},
    {.name = "FailureWithoutErrorCode",
     .build = [](sim::SimMachine& m) { m.AddDisk(u"a").FailWrite(1, 0); }},
    {.name = "IdentifyNot512Bytes",
     .build = [](sim::SimMachine&) { sim::IdentifyData(std::vector<BYTE>(511)); }},
    {.name = "IdentifyTextTooLong",
     .build = [](sim::SimMachine&) { sim::IdentifyData().Firmware("123456789"); }},
    {.name = "WindowsDriveRootMissing",
     .build = [](sim::SimMachine& m) { m.WindowsDriveRoot("/nonexistent/zel-folder"); }},
    {.name = "AtaModelOnADiskThatIsNotAta",
     .build = [](sim::SimMachine& m) { m.AddDisk(u"a").AtaSanitize({}); }},
    {.name = "ScsiModelOnAnAtaDisk",
     .build =
         [](sim::SimMachine& m) {
             m.AddDisk(u"a").Identify(testdata::TestDisk1000()).ScsiSanitize({});
         }},
    {.name = "NvmeOnAnAtaDisk",
     .build =
         [](sim::SimMachine& m) { m.AddDisk(u"a").Identify(testdata::TestDisk20()).Nvme({}); }},
    {.name = "HostProtectedAreaBeyondTheDisk",
     .build =
         [](sim::SimMachine& m) {
             m.AddDisk(u"a").Sectors(100).Identify(testdata::TestDisk20()).HostProtectedArea(101);
         }},
    {.name = "OverlaySmallerThanTheProtectedArea",
     .build =
         [](sim::SimMachine& m) {
             m.AddDisk(u"a")
                 .Sectors(100)
                 .Identify(testdata::TestDisk20())
                 .HostProtectedArea(80)
                 .DeviceConfigurationOverlay(50);
         }},
    {.name = "LockedWithoutAPassword",
     .build =
         [](sim::SimMachine& m) {
             m.AddDisk(u"a").Identify(testdata::TestDisk20()).AtaSecurity({.locked = true});
         }},
    {.name = "FailurePointBeyondTheEnd",
     .build =
         [](sim::SimMachine& m) {
             m.AddDisk(u"a").Identify(testdata::TestDisk20()).AtaSanitize({.failAt = 1.5});
         }},
    {.name = "NoNamespaces",
     .build = [](sim::SimMachine& m) { m.AddDisk(u"a").Nvme({.activeNamespaces = 0}); }},
    {.name = "ClockGoingBack", .build = [](sim::SimMachine& m) { m.AdvanceClock(-1); }},
    {.name = "NotAtaUnderAnAtaModel",
     .build =
         [](sim::SimMachine& m) {
             m.AddDisk(u"a").Identify(testdata::TestDisk20()).AtaSanitize({}).NotAta();
         }},
};

class BuilderErrorTest : public ::testing::TestWithParam<BuilderError> {};

TEST_P(BuilderErrorTest, Throws) {
    sim::SimMachine machine;
    EXPECT_THROW(GetParam().build(machine), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(Cases, BuilderErrorTest, ::testing::ValuesIn(kBuilderErrors),
                         zeltest::CaseName());

TEST(CannedData, BlocksLoadAndCarryTheirFields) {
    sim::IdentifyData big = testdata::TestDisk1000();
    EXPECT_EQ(big.GetWord(83) & 0x0400, 0x0400);
    // The integrity word: signature A5 and a checksum making all 512 bytes sum to 0.
    unsigned sum = 0;
    for (BYTE b : big.Bytes())
        sum += b;
    EXPECT_EQ(sum % 256, 0u);
    EXPECT_EQ(big.Bytes()[510], 0xA5);
    EXPECT_EQ(testdata::UsbStick().Bytes()[1] & 0x80, 0x80);
    EXPECT_THROW(testdata::LoadHex("no_such_block.hex"), std::runtime_error);
}

// --- handles and sets ----------------------------------------------------------------------

TEST_F(SimTest, GarbageHandlesAreRefused) {
    m_machine.AddDisk(u"/dev/simsda");
    HANDLE disk = Open(u"/dev/simsda");
    ASSERT_NE(disk, INVALID_HANDLE_VALUE);
    int local = 0;
    for (HANDLE h :
         {static_cast<HANDLE>(&local), static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE,
          reinterpret_cast<HANDLE>(reinterpret_cast<std::uintptr_t>(disk) + 4)}) {
        BYTE buffer[512];
        DWORD n = 0;
        SetLastError(0);
        EXPECT_FALSE(ReadFile(h, buffer, 512, &n, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(
            DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, buffer, 24, &n, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    EXPECT_TRUE(CloseHandle(disk));
    EXPECT_FALSE(CloseHandle(disk));  // closed twice
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(&local));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(SimTest, RecordSizesAreChecked) {
    m_machine.AddDisk(u"/dev/simsda");
    HDEVINFO set =
        SetupDiGetClassDevsExW(&GUID_DEVINTERFACE_DISK, nullptr, nullptr,
                               DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, nullptr, nullptr, nullptr);
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = 28 + 1;
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_DISK, 0, &iface));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    iface.cbSize = sizeof iface;
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_DISK, 0, &iface));

    DWORD required = 0;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &required, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(required, 4u + 12 * 2);  // "/dev/simsda" and its terminator after the size field
    std::vector<BYTE> buffer(required);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = required;  // the whole length instead of the fixed part: refused
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, required, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    detail->cbSize = SP_DEVICE_INTERFACE_DETAIL_DATA_W_CBSIZE;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, required, nullptr, &info));
    EXPECT_EQ(std::u16string(detail->DevicePath), u"/dev/simsda");
    EXPECT_NE(info.DevInst, 0u);
    SetupDiDestroyDeviceInfoList(set);
    EXPECT_EQ(m_machine.OpenSetCount(), 0);
}

// --- control requests as the system answers them ----------------------------------------------

TEST_F(SimTest, VolumeExtentsTooSmallBufferFillsTheCount) {
    sim::SimVolume volume = m_machine.AddVolume().Extent(3, 1024, 4096).Extent(5, 0, 8192);
    std::u16string device = volume.Name().substr(0, 48);
    HANDLE h = Open(device, GENERIC_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    BYTE out[8 + 2 * 24] = {};
    DWORD n = 0;
    EXPECT_FALSE(
        DeviceIoControl(h, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, out, 16, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(
        DeviceIoControl(h, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, out, 32, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    DWORD count = 0;
    std::memcpy(&count, out, 4);
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(DeviceIoControl(h, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, out,
                                sizeof out, &n, nullptr));
    DISK_EXTENT second;
    std::memcpy(&second, out + 8 + 24, sizeof second);
    EXPECT_EQ(second.DiskNumber, 5u);
    EXPECT_EQ(second.ExtentLength.QuadPart, 8192);
    CloseHandle(h);
    // With its trailing backslash the name is the volume's root folder, not its device.
    EXPECT_EQ(Open(volume.Name(), GENERIC_READ), INVALID_HANDLE_VALUE);
}

TEST_F(SimTest, VolumePathNamesSizeProtocol) {
    sim::SimVolume volume = m_machine.AddVolume().Path(u"E:\\").Path(u"C:\\mnt\\");
    sim::SimVolume bare = m_machine.AddVolume();
    WCHAR small[2] = {};
    DWORD needed = 100;
    EXPECT_FALSE(GetVolumePathNamesForVolumeNameW(volume.Name().c_str(), small, 2, &needed));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(needed, 4u + 8u + 1u);  // "E:\" NUL "C:\mnt\" NUL NUL
    std::vector<WCHAR> list(needed);
    EXPECT_TRUE(
        GetVolumePathNamesForVolumeNameW(volume.Name().c_str(), list.data(), needed, &needed));
    EXPECT_EQ(std::u16string(list.data(), list.size()), std::u16string(u"E:\\\0C:\\mnt\\\0\0", 13));

    EXPECT_TRUE(GetVolumePathNamesForVolumeNameW(bare.Name().c_str(), small, 2, &needed));
    EXPECT_EQ(needed, 1u);  // just the empty string that ends the list
    EXPECT_FALSE(
        GetVolumePathNamesForVolumeNameW(bare.Name().substr(0, 48).c_str(), small, 2, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST_F(SimTest, ScsiPassThroughChecksItsRecord) {
    m_machine.AddDisk(u"/dev/simsda").Sectors(1000);
    HANDLE h = Open(u"/dev/simsda");
    BYTE data[8] = {};
    SCSI_PASS_THROUGH_DIRECT request{};
    request.Length = 44;  // the 32-bit record in a 64-bit process: refused
    request.CdbLength = 10;
    request.DataIn = SCSI_IOCTL_DATA_IN;
    request.DataTransferLength = sizeof data;
    request.DataBuffer = data;
    request.Cdb[0] = 0x25;
    DWORD n = 0;
    if (sizeof(void*) == 8) {
        EXPECT_FALSE(DeviceIoControl(h, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request,
                                     &request, sizeof request, &n, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    request.Length = sizeof request;
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request,
                                &request, sizeof request, &n, nullptr));
    EXPECT_EQ(data[3], 999 & 0xFF);  // last LBA 999, big-endian
    EXPECT_EQ(data[2], 999 >> 8);
    EXPECT_EQ(data[6], 2);  // block length 512
    request.Cdb[0] = 0xA0;  // an operation code the disk does not know
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request,
                                &request, sizeof request, &n, nullptr));
    EXPECT_EQ(request.ScsiStatus, 0x02);  // CHECK CONDITION
    EXPECT_EQ(request.DataTransferLength, 0u);
    CloseHandle(h);
}

// --- disk content ----------------------------------------------------------------------------

TEST_F(SimTest, SparseDiskBeyond2To32Sectors) {
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsdz").Sectors((1ull << 32) + 3);
    HANDLE h = Open(u"/dev/simsdz");
    std::vector<BYTE> sector(512, 0xE5);
    LARGE_INTEGER pos;
    pos.QuadPart = static_cast<LONGLONG>(((1ull << 32) + 2) * 512);
    LARGE_INTEGER now{};
    ASSERT_TRUE(SetFilePointerEx(h, pos, &now, FILE_BEGIN));
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, sector.data(), 512, &n, nullptr));
    EXPECT_FALSE(WriteFile(h, sector.data(), 512, &n, nullptr));  // past the last sector
    EXPECT_EQ(GetLastError(), ERROR_SECTOR_NOT_FOUND);
    EXPECT_EQ(disk.SectorBytes((1ull << 32) + 2), sector);
    EXPECT_EQ(disk.SectorBytes(1ull << 32), std::vector<BYTE>(512, 0));
    EXPECT_EQ(disk.WrittenSectors(), std::vector<std::uint64_t>{(1ull << 32) + 2});
    pos.QuadPart = 100;  // not on a sector boundary
    ASSERT_TRUE(SetFilePointerEx(h, pos, nullptr, FILE_BEGIN));
    EXPECT_FALSE(ReadFile(h, sector.data(), 512, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(h);
}

TEST_F(SimTest, ImageBackedDisk) {
    TempFolder folder;
    fs::path image = folder.Path() / "disk.img";
    {
        std::ofstream out(image, std::ios::binary);
        out << std::string(8 * 512, '\x11');
    }
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simloop9").Image(image);
    EXPECT_EQ(disk.SectorCount(), 8u);
    EXPECT_THROW(disk.Sectors(9), std::invalid_argument);
    HANDLE h = Open(u"/dev/simloop9");
    LARGE_INTEGER pos;
    pos.QuadPart = 3 * 512;
    ASSERT_TRUE(SetFilePointerEx(h, pos, nullptr, FILE_BEGIN));
    std::vector<BYTE> sector(512, 0x22);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, sector.data(), 512, &n, nullptr));
    CloseHandle(h);
    std::string bytes = folder.Read("disk.img");
    EXPECT_EQ(bytes.substr(3 * 512, 512), std::string(512, '\x22'));
    EXPECT_EQ(bytes.substr(2 * 512, 512), std::string(512, '\x11'));
}

// --- files on the Windows drive --------------------------------------------------------------

TEST_F(SimTest, WindowsDriveRootIsAHostFolder) {
    TempFolder folder;
    m_machine.WindowsDriveRoot(folder.Path());
    HANDLE log = Open(u"C:\\ZelWipe.txt", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(log, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(log, "hello\r\n", 7, &n, nullptr));
    CloseHandle(log);
    EXPECT_EQ(folder.Read("ZelWipe.txt"), "hello\r\n");

    EXPECT_EQ(Open(u"D:\\ZelWipe.txt", GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Open(u"C:\\..\\escape.txt", GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(fs::exists(folder.Path().parent_path() / "escape.txt"));
    // Names reach the host folder in UTF-8; a name with a lone surrogate has no UTF-8 form.
    log = Open(u"C:\\L\u00F6schen.txt", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(log, INVALID_HANDLE_VALUE);
    CloseHandle(log);
    EXPECT_TRUE(fs::exists(folder.Path() / u8"L\u00F6schen.txt"));
    EXPECT_EQ(Open(u"C:\\lone\xD800.txt", GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);

    // A POSIX Windows directory puts the drive's root at "/".
    m_machine.WindowsDirectory(u"/");
    log = Open(u"/ZelWipe.txt", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(log, INVALID_HANDLE_VALUE);
    CloseHandle(log);
    EXPECT_EQ(folder.Read("ZelWipe.txt"), "");  // truncated
}

TEST_F(SimTest, FullWindowsDrive) {
    TempFolder folder;
    m_machine.WindowsDriveRoot(folder.Path()).FileWriteFailsAfter(10, ERROR_DISK_FULL);
    HANDLE log = Open(u"C:\\ZelWipe.txt", GENERIC_WRITE, CREATE_ALWAYS);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(log, "12345678", 8, &n, nullptr));
    EXPECT_FALSE(WriteFile(log, "abcd", 4, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(WriteFile(log, "ab", 2, &n, nullptr));  // what still fits
    CloseHandle(log);
    EXPECT_EQ(folder.Read("ZelWipe.txt"), "12345678ab");

    m_machine.FileCreateFails(ERROR_ACCESS_DENIED);
    EXPECT_EQ(Open(u"C:\\ZelWipe.txt", GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(SimTest, WindowsDirectorySizeProtocol) {
    WCHAR buffer[16] = {};
    EXPECT_EQ(GetWindowsDirectoryW(buffer, 5), 11u);  // "C:\WINDOWS" needs 11
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(GetWindowsDirectoryW(buffer, 16), 10u);
    EXPECT_EQ(std::u16string(buffer), u"C:\\WINDOWS");
    m_machine.WindowsDirectoryFails(ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetWindowsDirectoryW(buffer, 16), 0u);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// --- two threads at once -----------------------------------------------------------------------

TEST_F(SimTest, TwoThreadsOnTwoDisks) {
    sim::SimDisk a = m_machine.AddDisk(u"/dev/simsda").Sectors(4000);
    sim::SimDisk b = m_machine.AddDisk(u"/dev/simsdb").Sectors(4000);
    std::atomic<int> failures{0};
    auto writer = [&](const char16_t* path, BYTE value) {
        HANDLE h = Open(path);
        std::vector<BYTE> sector(512, value);
        for (LONGLONG s = 0; s < 4000; ++s) {
            LARGE_INTEGER pos;
            pos.QuadPart = s * 512;
            DWORD n = 0;
            if (!SetFilePointerEx(h, pos, nullptr, FILE_BEGIN) ||
                !WriteFile(h, sector.data(), 512, &n, nullptr))
                ++failures;
            // The other thread inspects and queries meanwhile.
            if (s % 100 == 0) {
                DISK_GEOMETRY g;
                if (!DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g, &n,
                                     nullptr))
                    ++failures;
            }
        }
        CloseHandle(h);
    };
    std::thread t1(writer, u"/dev/simsda", BYTE{0xAA});
    std::thread t2(writer, u"/dev/simsdb", BYTE{0xBB});
    t1.join();
    t2.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(a.WriteCount(), 4000u);
    EXPECT_EQ(b.WriteCount(), 4000u);
    EXPECT_EQ(a.SectorBytes(3999), std::vector<BYTE>(512, 0xAA));
    EXPECT_EQ(b.SectorBytes(0), std::vector<BYTE>(512, 0xBB));
    EXPECT_EQ(m_machine.OpenHandleCount(), 0);
}

// Exclusive use of a disk: refused while it is in use elsewhere or held exclusively already;
// shared opens never conflict, and the hold ends with its handle.
TEST_F(SimTest, ExclusiveOpensConflictWithUseAndWithEachOther) {
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsda");
    auto exclusive = [] {
        return CreateFileW(u"/dev/simsda", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
    };

    disk.InUse();
    SetLastError(0);
    EXPECT_EQ(exclusive(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    HANDLE shared = Open(u"/dev/simsda");
    ASSERT_NE(shared, INVALID_HANDLE_VALUE);
    EXPECT_EQ(disk.OpenHandles(), 1);
    EXPECT_EQ(disk.ExclusiveHandles(), 0);

    disk.InUse(false);
    HANDLE held = exclusive();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(disk.ExclusiveHandles(), 1);
    SetLastError(0);
    EXPECT_EQ(exclusive(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    HANDLE second = Open(u"/dev/simsda");  // shared use goes on beside the hold
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    CloseHandle(second);

    // The exclusive handle does sector I/O like any other.
    std::vector<BYTE> sector(512, 0x5A);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(held, sector.data(), 512, &n, nullptr));
    EXPECT_EQ(disk.SectorBytes(0), sector);

    CloseHandle(held);
    EXPECT_EQ(disk.ExclusiveHandles(), 0);
    HANDLE again = exclusive();
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
    CloseHandle(shared);
    EXPECT_EQ(disk.OpenHandles(), 0);
}
