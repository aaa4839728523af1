// The exclusive hold of a disk: taken only while nobody else uses the disk, sector transfers
// go through it while it is held, it is the only handle open for writing, and it ends with
// ReleaseExclusive or the Drive.
#include <vector>

#include "drive_fixture.h"
#include "forwarding_platform.h"
#include "sys/error.h"

namespace {

// Remembers which handle every sector transfer went through.
class TransferWatch : public zeltest::ForwardingPlatform {
  public:
    using ForwardingPlatform::ForwardingPlatform;
    sys::BOOL ReadFile(sys::HANDLE file, sys::LPVOID buffer, sys::DWORD bytes,
                       sys::DWORD* done) override {
        handles.push_back(file);
        return ForwardingPlatform::ReadFile(file, buffer, bytes, done);
    }
    sys::BOOL WriteFile(sys::HANDLE file, sys::LPCVOID buffer, sys::DWORD bytes,
                        sys::DWORD* done) override {
        handles.push_back(file);
        return ForwardingPlatform::WriteFile(file, buffer, bytes, done);
    }
    sys::BOOL ReadFileOverlapped(sys::HANDLE file, sys::LPVOID buffer, sys::DWORD bytes,
                                 sys::OVERLAPPED* overlapped) override {
        handles.push_back(file);
        return ForwardingPlatform::ReadFileOverlapped(file, buffer, bytes, overlapped);
    }
    sys::BOOL WriteFileOverlapped(sys::HANDLE file, sys::LPCVOID buffer, sys::DWORD bytes,
                                  sys::OVERLAPPED* overlapped) override {
        handles.push_back(file);
        return ForwardingPlatform::WriteFileOverlapped(file, buffer, bytes, overlapped);
    }
    // Every open, with the access and share mode it asked for.
    sys::HANDLE CreateFile(sys::LPCWSTR path, sys::DWORD access, sys::DWORD share,
                           sys::DWORD disposition, sys::DWORD attributes) override {
        opens.push_back({access, share});
        return ForwardingPlatform::CreateFile(path, access, share, disposition, attributes);
    }
    std::vector<sys::HANDLE> handles;
    struct Open {
        sys::DWORD access, share;
        bool operator==(const Open&) const = default;
    };
    std::vector<Open> opens;
};

class DriveExclusiveTest : public DriveTest {
  protected:
    DriveExclusiveTest() : disk(m_machine.AddDisk(u"/dev/simsdb").Sectors(64)) {}
    sim::SimDisk disk;
    std::vector<unsigned char> sector = std::vector<unsigned char>(512, 0x3C);
};

TEST_F(DriveExclusiveTest, HoldCarriesTheTransfersUntilReleased) {
    Drive& drive = First();
    ASSERT_EQ(disk.OpenHandles(), 1);
    EXPECT_EQ(drive.HoldsExclusive(), 0);

    ASSERT_EQ(drive.AcquireExclusive(), 1);
    EXPECT_EQ(drive.HoldsExclusive(), 1);
    EXPECT_EQ(disk.OpenHandles(), 2);
    EXPECT_EQ(disk.ExclusiveHandles(), 1);
    EXPECT_EQ(drive.AcquireExclusive(), 1);  // taken already: no second handle
    EXPECT_EQ(disk.OpenHandles(), 2);

    // Held, the transfers use the exclusive handle; released, reads take the shared one again,
    // which is open for reading only: a write without the hold is refused.
    TransferWatch watch(m_machine);
    std::vector<sys::HANDLE> held, shared;
    {
        sys::ScopedPlatform guard(watch);
        EXPECT_EQ(drive.WriteSector(5, sector.data()), 1);
        std::vector<unsigned char> back(512);
        EXPECT_EQ(drive.ReadSector(5, back.data()), 1);
        EXPECT_EQ(back, sector);
        DriveTransfer begun;
        EXPECT_EQ(drive.BeginWriteSectors(7, 1, sector.data(), &begun), 1);
        EXPECT_EQ(drive.FinishTransfer(&begun), 1);
        held = watch.handles;
        watch.handles.clear();

        drive.ReleaseExclusive();
        EXPECT_EQ(drive.ReadSector(5, back.data()), 1);
        sys::SetLastError(0);
        EXPECT_EQ(drive.WriteSector(6, sector.data()), 0);
        EXPECT_EQ(sys::GetLastError(), sys::ERROR_ACCESS_DENIED);
        shared = watch.handles;
    }
    ASSERT_EQ(held.size(), 3u);
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(held[0], held[1]);
    EXPECT_EQ(held[0], held[2]);
    EXPECT_NE(held[0], shared[0]);
    EXPECT_EQ(shared[0], shared[1]);
    EXPECT_EQ(disk.SectorBytes(5), std::vector<sys::BYTE>(sector.begin(), sector.end()));
    EXPECT_EQ(disk.SectorBytes(6), std::vector<sys::BYTE>(512, 0));

    EXPECT_EQ(drive.HoldsExclusive(), 0);
    EXPECT_EQ(disk.OpenHandles(), 1);
    EXPECT_EQ(disk.ExclusiveHandles(), 0);
    drive.ReleaseExclusive();  // nothing held: harmless
    EXPECT_EQ(disk.OpenHandles(), 1);
    // Free again for the next hold.
    EXPECT_EQ(drive.AcquireExclusive(), 1);
    drive.ReleaseExclusive();
}

TEST_F(DriveExclusiveTest, DiskInUseIsRefusedAndTheDriveStaysAsItWas) {
    disk.InUse();
    Drive& drive = First();
    sys::SetLastError(0);
    EXPECT_EQ(drive.AcquireExclusive(), 0);
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_SHARING_VIOLATION);
    EXPECT_EQ(drive.HoldsExclusive(), 0);
    EXPECT_EQ(disk.OpenHandles(), 1);
    std::vector<unsigned char> back(512);
    EXPECT_EQ(drive.ReadSector(1, back.data()), 1);     // the shared handle still reads
    EXPECT_EQ(drive.WriteSector(1, sector.data()), 0);  // and never writes
    EXPECT_EQ(disk.WriteCount(), 0u);

    // Another Drive of the same disk cannot take a hold that this one has.
    disk.InUse(false);
    ASSERT_EQ(drive.AcquireExclusive(), 1);
    std::unique_ptr<Drive> other = Fresh(0);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->AcquireExclusive(), 0);
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_SHARING_VIOLATION);
}

TEST_F(DriveExclusiveTest, EnumerationOpensForReadingOnlyAndOnlyTheHoldForWriting) {
    TransferWatch watch(m_machine);
    sys::ScopedPlatform guard(watch);
    std::unique_ptr<Drive> drive = Fresh(0);
    ASSERT_TRUE(drive);
    using Open = TransferWatch::Open;
    const Open shared{sys::GENERIC_READ, sys::FILE_SHARE_READ | sys::FILE_SHARE_WRITE};
    EXPECT_EQ(watch.opens, std::vector<Open>{shared});
    ASSERT_EQ(drive->AcquireExclusive(), 1);
    EXPECT_EQ(watch.opens,
              (std::vector<Open>{shared, {sys::GENERIC_READ | sys::GENERIC_WRITE, 0}}));
}

TEST_F(DriveExclusiveTest, DestroyingTheDriveReleasesTheHold) {
    {
        std::unique_ptr<Drive> drive = Fresh(0);
        ASSERT_EQ(drive->AcquireExclusive(), 1);
        EXPECT_EQ(disk.OpenHandles(), 2);
    }
    EXPECT_EQ(disk.OpenHandles(), 0);
    EXPECT_EQ(disk.ExclusiveHandles(), 0);
}

TEST_F(DriveExclusiveTest, UnopenableDiskGivesTheOpensError) {
    disk.OpenFails(sys::ERROR_ACCESS_DENIED);
    Drive& drive = First();
    EXPECT_EQ(drive.AcquireExclusive(), 0);
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_ACCESS_DENIED);
    EXPECT_EQ(drive.HoldsExclusive(), 0);
}

}  // namespace
