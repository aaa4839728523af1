// What an erasure asks of a drive before and after it writes: whether the disk is in use
// (found without claiming it), whether it is write-protected, the flush of what the disk may
// still cache, and the device number of a disk this program may not open.
#include <vector>

#include "case_name.h"
#include "drive_fixture.h"
#include "forwarding_platform.h"
#include "sys/error.h"
#include "sys/fileapi.h"

namespace {

// Records every open and every flush on the way to the machine.
class Watch : public zeltest::ForwardingPlatform {
  public:
    using ForwardingPlatform::ForwardingPlatform;
    sys::HANDLE CreateFile(sys::LPCWSTR path, sys::DWORD access, sys::DWORD share,
                           sys::DWORD disposition, sys::DWORD attributes) override {
        opens.push_back({access, share});
        return ForwardingPlatform::CreateFile(path, access, share, disposition, attributes);
    }
    sys::BOOL WriteFile(sys::HANDLE file, sys::LPCVOID buffer, sys::DWORD bytes,
                        sys::DWORD* done) override {
        writes.push_back(file);
        return ForwardingPlatform::WriteFile(file, buffer, bytes, done);
    }
    sys::BOOL FlushFileBuffers(sys::HANDLE file) override {
        flushes.push_back(file);
        return ForwardingPlatform::FlushFileBuffers(file);
    }
    struct Open {
        sys::DWORD access, share;
    };
    std::vector<Open> opens;
    std::vector<sys::HANDLE> writes, flushes;
};

// --- in use --------------------------------------------------------------------------------

struct InUseCase {
    const char* name;
    void (*setup)(sim::SimMachine&);  // disk 1 is the one asked about
    int inUse;
};

using zeltest::PrintTo;

const InUseCase kInUseCases[] = {
    {.name = "NoVolumes", .setup = [](sim::SimMachine&) {}, .inUse = 0},
    {.name = "MountedFileSystem",
     .setup = [](sim::SimMachine& m) { m.AddVolume().Extent(1, 1 << 20).Path(u"/srv/"); },
     .inUse = 1},
    // Active swap and a device built on the disk have no paths and still hold it.
    {.name = "VolumeWithoutPaths",
     .setup = [](sim::SimMachine& m) { m.AddVolume().Extent(1); },
     .inUse = 1},
    {.name = "VolumeSpanningTwoDisks",
     .setup = [](sim::SimMachine& m) { m.AddVolume().Extent(0).Extent(1).Path(u"/data/"); },
     .inUse = 1},
    {.name = "OnlyAnotherDisksVolumes",
     .setup = [](sim::SimMachine& m) { m.AddVolume().Extent(0).Path(u"/"); },
     .inUse = 0},
};

class InUseTest : public DriveTest, public ::testing::WithParamInterface<InUseCase> {};

TEST_P(InUseTest, FoundFromTheVolumesWithoutClaimingTheDisk) {
    m_machine.AddDisk(u"/dev/simsda");
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsdb");
    GetParam().setup(m_machine);
    Watch watch(m_machine);
    sys::ScopedPlatform guard(watch);
    std::unique_ptr<Drive> drive = Fresh(1);
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->IsInUse(), GetParam().inUse);
    // Nothing was opened for writing or for exclusive use: a mount or mkfs running at the same
    // moment is not disturbed.
    for (const Watch::Open& open : watch.opens) {
        EXPECT_EQ(open.access & sys::GENERIC_WRITE, 0u);
        EXPECT_NE(open.share, 0u);
    }
    EXPECT_EQ(disk.ExclusiveHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, InUseTest, ::testing::ValuesIn(kInUseCases), zeltest::CaseName());

// --- write protection ----------------------------------------------------------------------

TEST_F(DriveTest, AWriteProtectedDiskSaysSoAndRefusesWrites) {
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsda").Sectors(16).ReadOnly();
    Drive& drive = Writable();
    EXPECT_EQ(drive.IsWriteProtected(), 1);
    std::vector<unsigned char> sector(512, 0x11);
    EXPECT_EQ(drive.WriteSector(3, sector.data()), 0);
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_WRITE_PROTECT);
    EXPECT_EQ(disk.WriteCount(), 0u);

    disk.ReadOnly(false);
    EXPECT_EQ(drive.IsWriteProtected(), 0);
    EXPECT_EQ(drive.WriteSector(3, sector.data()), 1);
}

TEST_F(DriveTest, ADiskThatCannotTellIsNotCalledWriteProtected) {
    m_machine.AddDisk(u"/dev/simsda").OpenFails();
    EXPECT_EQ(First().IsWriteProtected(), 0);
}

// --- flush ---------------------------------------------------------------------------------

TEST_F(DriveTest, FlushGoesThroughTheHandleThatWroteAndReportsItsFailure) {
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsda").Sectors(16);
    Drive& drive = Writable();
    Watch watch(m_machine);
    {
        sys::ScopedPlatform guard(watch);
        std::vector<unsigned char> sector(512, 0x22);
        ASSERT_EQ(drive.WriteSector(4, sector.data()), 1);
        EXPECT_EQ(drive.FlushBuffers(), 1);
        disk.FlushFails(sys::ERROR_IO_DEVICE);
        sys::SetLastError(0);
        EXPECT_EQ(drive.FlushBuffers(), 0);
        EXPECT_EQ(sys::GetLastError(), sys::ERROR_IO_DEVICE);
    }
    ASSERT_EQ(watch.writes.size(), 1u);
    EXPECT_EQ(watch.flushes, (std::vector<sys::HANDLE>{watch.writes[0], watch.writes[0]}));
    EXPECT_EQ(disk.Flushes(), (std::vector<std::uint64_t>{1, 1}));
}

// --- device number of a disk that does not open ----------------------------------------------

TEST_F(DriveTest, AnUnopenedDiskAsksItsNumberThroughAQueryOnlyHandle) {
    m_machine.AddDisk(u"/dev/simsda").DeviceNumber(40);
    m_machine.AddDisk(u"/dev/simsdb").DeviceNumber(41);
    m_machine.AddVolume().Extent(41).Path(u"/");
    m_machine.WindowsDirectory(u"/");
    // The disk's own handle cannot be had (as for a disk this user may not read); a handle of
    // no access still is.
    class NoReading : public zeltest::ForwardingPlatform {
      public:
        using ForwardingPlatform::ForwardingPlatform;
        sys::HANDLE CreateFile(sys::LPCWSTR path, sys::DWORD access, sys::DWORD share,
                               sys::DWORD disposition, sys::DWORD attributes) override {
            if (std::u16string_view(path) == u"/dev/simsdb" && access != 0) {
                sys::SetLastError(sys::ERROR_ACCESS_DENIED);
                return sys::INVALID_HANDLE_VALUE;
            }
            return ForwardingPlatform::CreateFile(path, access, share, disposition, attributes);
        }
    } noReading(m_machine);
    sys::ScopedPlatform guard(noReading);
    std::unique_ptr<Drive> unreadable = Fresh(1);
    std::unique_ptr<Drive> other = Fresh(0);
    ASSERT_TRUE(unreadable && other);
    EXPECT_EQ(unreadable->GetBytesPerSector(), 0u);
    EXPECT_EQ(unreadable->GetDriveNumber(), 41u);
    EXPECT_EQ(unreadable->ContainsWindowsBootPartition(), 1);
    EXPECT_EQ(unreadable->IsInUse(), 1);
    EXPECT_EQ(other->ContainsWindowsBootPartition(), 0);
    EXPECT_EQ(m_machine.OpenHandleCount(), 1) << "the query handle is closed again";
}

TEST_F(DriveTest, ADiskWhoseNumberIsUnknownMayHoldTheSystem) {
    m_machine.AddDisk(u"/dev/simsda").DeviceNumberFails();
    m_machine.AddDisk(u"/dev/simsdb");
    m_machine.AddVolume().Extent(1).Path(u"/");
    m_machine.WindowsDirectory(u"/");
    EXPECT_EQ(Drives().at(0)->ContainsWindowsBootPartition(), 1);
    EXPECT_EQ(Drives().at(1)->ContainsWindowsBootPartition(), 1);
}

}  // namespace
