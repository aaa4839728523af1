// Drive: runs of consecutive sectors in one transfer (ReadSectors, WriteSectors).
#include <cstdlib>
#include <cstring>
#include <new>

#include "case_name.h"
#include "drive_fixture.h"
#include "sys/error.h"

using sys::DWORD;

namespace {

using zeltest::PrintTo;  // table rows print as their names

// `count` sectors, each of its own bytes, so a sector at the wrong place is seen.
std::vector<std::uint8_t> Sectors(std::uint32_t count, std::uint32_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(std::size_t{count} * size);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i / size * 31 + i * 7);
    return bytes;
}

std::vector<std::uint8_t> SectorOf(const std::vector<std::uint8_t>& run, std::uint32_t index,
                                   std::uint32_t size) {
    const auto from = run.begin() + static_cast<std::ptrdiff_t>(std::size_t{index} * size);
    return {from, from + size};
}

struct RunCase {
    const char* name;
    std::uint64_t diskSectors;
    DWORD sectorSize;
    std::uint64_t first;
    std::uint32_t count;
};

class RunTransferTest : public DriveTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunTransferTest, OneTransferWritesAndReadsBackEverySectorInPlace) {
    const RunCase& c = GetParam();
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsdb").Sectors(c.diskSectors, c.sectorSize);
    Drive& drive = Writable();
    const auto run = Sectors(c.count, c.sectorSize, 9);
    ASSERT_EQ(drive.WriteSectors(c.first, c.count, run.data()), 1);

    std::vector<std::uint64_t> written;
    for (std::uint32_t i = 0; i < c.count; ++i) {
        written.push_back(c.first + i);
        EXPECT_EQ(disk.SectorBytes(c.first + i), SectorOf(run, i, c.sectorSize)) << i;
    }
    EXPECT_EQ(disk.WrittenSectors(), written);
    if (c.first > 0) {
        EXPECT_EQ(disk.SectorBytes(c.first - 1), std::vector<std::uint8_t>(c.sectorSize, 0));
    }
    if (c.first + c.count < c.diskSectors) {
        EXPECT_EQ(disk.SectorBytes(c.first + c.count), std::vector<std::uint8_t>(c.sectorSize, 0));
    }

    // Into a buffer aligned for direct transfers, as the erase worker hands them.
    auto* aligned = static_cast<std::uint8_t*>(::operator new (run.size(), std::align_val_t{4096}));
    std::memset(aligned, 0xEE, run.size());
    EXPECT_EQ(drive.ReadSectors(c.first, c.count, aligned), 1);
    EXPECT_EQ(std::memcmp(aligned, run.data(), run.size()), 0);
    ::operator delete (aligned, std::align_val_t{4096});

    EXPECT_EQ(disk.ReadCount(), c.count);
    // One positioning per transfer, at the first sector's byte offset.
    const auto at = static_cast<std::int64_t>(c.first * c.sectorSize);
    EXPECT_EQ(disk.SeekPositions(), (std::vector<std::int64_t>{at, at}));
}

const RunCase kRunCases[] = {
    {.name = "WholeDisk", .diskSectors = 16, .sectorSize = 512, .first = 0, .count = 16},
    {.name = "InTheMiddle", .diskSectors = 64, .sectorSize = 512, .first = 5, .count = 7},
    {.name = "EndsAtTheLastSector", .diskSectors = 20, .sectorSize = 4096, .first = 17, .count = 3},
    {.name = "Across2To32",
     .diskSectors = (1ull << 32) + 4,
     .sectorSize = 512,
     .first = (1ull << 32) - 2,
     .count = 5},
};

INSTANTIATE_TEST_SUITE_P(Cases, RunTransferTest, ::testing::ValuesIn(kRunCases),
                         zeltest::CaseName());

// A failed run moves nothing the caller can rely on and names the cause in the last error.
struct RunFault {
    const char* name;
    void (*setup)(sim::SimDisk&);
    bool write;
    std::uint64_t first;
    std::uint32_t count;
    DWORD expectedError;
};

const RunFault kRunFaults[] = {
    {.name = "WriteOfNothing",
     .setup = [](sim::SimDisk&) {},
     .write = true,
     .first = 2,
     .count = 0,
     .expectedError = sys::ERROR_INVALID_PARAMETER},
    {.name = "ReadOfNothing",
     .setup = [](sim::SimDisk&) {},
     .write = false,
     .first = 2,
     .count = 0,
     .expectedError = sys::ERROR_INVALID_PARAMETER},
    // 2^23 sectors of 512 bytes are 4 GiB: one byte past what a transfer can ask for.
    {.name = "FourGiB",
     .setup = [](sim::SimDisk&) {},
     .write = true,
     .first = 0,
     .count = 1u << 23,
     .expectedError = sys::ERROR_INVALID_PARAMETER},
    {.name = "WriteFaultInside",
     .setup = [](sim::SimDisk& d) { d.FailWrite(6, sys::ERROR_CRC); },
     .write = true,
     .first = 4,
     .count = 4,
     .expectedError = sys::ERROR_CRC},
    {.name = "ReadFaultAtTheLast",
     .setup = [](sim::SimDisk& d) { d.FailRead(7, sys::ERROR_IO_DEVICE); },
     .write = false,
     .first = 4,
     .count = 4,
     .expectedError = sys::ERROR_IO_DEVICE},
    {.name = "ZeroByteWrite",
     .setup = [](sim::SimDisk& d) { d.ShortTransfer(5); },
     .write = true,
     .first = 4,
     .count = 4,
     .expectedError = sys::ERROR_HANDLE_DISK_FULL},
    {.name = "ZeroByteRead",
     .setup = [](sim::SimDisk& d) { d.ShortTransfer(5); },
     .write = false,
     .first = 4,
     .count = 4,
     .expectedError = sys::ERROR_HANDLE_EOF},
    {.name = "StraddlesTheEnd",
     .setup = [](sim::SimDisk& d) { d.Sectors(10); },
     .write = true,
     .first = 8,
     .count = 3,
     .expectedError = sys::ERROR_SECTOR_NOT_FOUND},
    {.name = "PositioningFails",
     .setup = [](sim::SimDisk& d) { d.FailSeek(4, sys::ERROR_INVALID_PARAMETER); },
     .write = false,
     .first = 4,
     .count = 2,
     .expectedError = sys::ERROR_INVALID_PARAMETER},
    {.name = "UnknownGeometry",
     .setup = [](sim::SimDisk& d) { d.GeometryFails(); },
     .write = true,
     .first = 0,
     .count = 2,
     .expectedError = sys::ERROR_INVALID_PARAMETER},
};

class RunFaultTest : public DriveTest, public ::testing::WithParamInterface<RunFault> {};

TEST_P(RunFaultTest, FailsWithTheCauseAndWritesNothing) {
    const RunFault& c = GetParam();
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsdb").Sectors(16);
    c.setup(disk);
    Drive& drive = Writable();
    // Only the first sectors are ever touched; the four-gigabyte case never gets to move any.
    std::vector<std::uint8_t> buffer(16 * 512, 0x77);
    sys::SetLastError(0x00C0FFEE);
    const int ok = c.write ? drive.WriteSectors(c.first, c.count, buffer.data())
                           : drive.ReadSectors(c.first, c.count, buffer.data());
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(sys::GetLastError(), c.expectedError);
    EXPECT_EQ(disk.WriteCount(), 0u);
}

// Begun and finished later, a transfer fails the same way, and the failure is told by
// FinishTransfer whether it came at once or from the device; with the machine holding
// transfers back, too.
TEST_P(RunFaultTest, BegunTransfersFailTheSameWay) {
    const RunFault& c = GetParam();
    for (const bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "held back" : "at once");
        sim::SimMachine machine;
        machine.DeferOverlapped(deferred);
        sim::SimDisk disk = machine.AddDisk(u"/dev/simsdb").Sectors(16);
        c.setup(disk);
        sys::ScopedPlatform guard(machine);
        void* set = Drive::GetDeviceInfoSet();
        std::unique_ptr<Drive> drive(Drive::GetDrive(set, 0));
        ASSERT_TRUE(drive);
        ASSERT_EQ(drive->AcquireExclusive(), 1);  // only the hold writes
        std::vector<std::uint8_t> buffer(16 * 512, 0x77);
        DriveTransfer transfer;
        sys::SetLastError(0x00C0FFEE);
        const int begun = c.write
                              ? drive->BeginWriteSectors(c.first, c.count, buffer.data(), &transfer)
                              : drive->BeginReadSectors(c.first, c.count, buffer.data(), &transfer);
        if (!begun) {
            EXPECT_EQ(sys::GetLastError(), c.expectedError);
        }
        sys::SetLastError(0x00C0FFEE);
        EXPECT_EQ(drive->FinishTransfer(&transfer), 0);
        EXPECT_EQ(sys::GetLastError(), c.expectedError);
        EXPECT_EQ(disk.WriteCount(), 0u);
        drive.reset();
        sys::SetupDiDestroyDeviceInfoList(set);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RunFaultTest, ::testing::ValuesIn(kRunFaults), zeltest::CaseName());

// Several transfers in flight at once, each at its own place, ended in any order.
TEST_F(DriveTest, BegunTransfersLandInPlaceWhicheverEndsFirst) {
    m_machine.DeferOverlapped();
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsdb").Sectors(64, 4096);
    Drive& drive = Writable();
    const std::uint32_t size = 4096;
    constexpr int kRuns = 5;
    std::vector<std::vector<std::uint8_t>> runs;
    DriveTransfer transfers[kRuns];
    for (int i = 0; i < kRuns; ++i) {
        runs.push_back(Sectors(3, size, static_cast<std::uint8_t>(40 + i)));
        ASSERT_EQ(drive.BeginWriteSectors(1 + 4 * i, 3, runs.back().data(), &transfers[i]), 1);
    }
    EXPECT_EQ(disk.WriteCount(), 0u) << "held back until one is asked for";
    for (int i = kRuns - 1; i >= 0; --i)
        EXPECT_EQ(drive.FinishTransfer(&transfers[i]), 1) << i;
    EXPECT_EQ(m_machine.MostOverlappedInFlight(), std::size_t{kRuns});
    for (int i = 0; i < kRuns; ++i)
        for (std::uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(disk.SectorBytes(1 + 4 * i + k), SectorOf(runs[i], k, size)) << i << k;
    EXPECT_EQ(disk.SectorBytes(0), std::vector<std::uint8_t>(size, 0));

    // Read back the same way, into buffers that stay put until each is finished.
    std::vector<std::vector<std::uint8_t>> back(kRuns, std::vector<std::uint8_t>(3 * size));
    for (int i = 0; i < kRuns; ++i)
        ASSERT_EQ(drive.BeginReadSectors(1 + 4 * i, 3, back[i].data(), &transfers[i]), 1);
    for (int i = 0; i < kRuns; ++i) {
        EXPECT_EQ(drive.FinishTransfer(&transfers[i]), 1) << i;
        EXPECT_EQ(back[i], runs[i]) << i;
    }
    // A record whose end was told already tells nothing more.
    sys::SetLastError(0);
    EXPECT_EQ(drive.FinishTransfer(&transfers[0]), 0);
    EXPECT_EQ(sys::GetLastError(), sys::ERROR_INVALID_PARAMETER);
}

// The worker's buffers must stay untouched while a transfer runs: the machine takes the bytes
// when it carries the transfer out, not when it is begun.
TEST_F(DriveTest, HeldBackWritesTakeTheBytesTheBufferHoldsWhenCarriedOut) {
    m_machine.DeferOverlapped();
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsdb").Sectors(8);
    Drive& drive = Writable();
    std::vector<std::uint8_t> buffer(512, 0x11);
    DriveTransfer transfer;
    ASSERT_EQ(drive.BeginWriteSectors(2, 1, buffer.data(), &transfer), 1);
    std::fill(buffer.begin(), buffer.end(), 0x22);
    ASSERT_EQ(drive.FinishTransfer(&transfer), 1);
    EXPECT_EQ(disk.SectorBytes(2), std::vector<std::uint8_t>(512, 0x22));
}

TEST_F(DriveTest, SingleSectorCallsAreRunsOfOne) {
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsdb").Sectors(8);
    Drive& drive = Writable();
    const auto bytes = Sectors(1, 512, 3);
    ASSERT_EQ(drive.WriteSector(6, bytes.data()), 1);
    std::vector<std::uint8_t> back(512);
    ASSERT_EQ(drive.ReadSectors(6, 1, back.data()), 1);
    EXPECT_EQ(back, bytes);
    ASSERT_EQ(drive.WriteSectors(2, 1, bytes.data()), 1);
    ASSERT_EQ(drive.ReadSector(2, back.data()), 1);
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(disk.WrittenSectors(), (std::vector<std::uint64_t>{6, 2}));
}

}  // namespace
