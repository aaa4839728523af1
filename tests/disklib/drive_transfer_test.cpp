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
    Drive& drive = First();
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
    Drive& drive = First();
    // Only the first sectors are ever touched; the four-gigabyte case never gets to move any.
    std::vector<std::uint8_t> buffer(16 * 512, 0x77);
    sys::SetLastError(0x00C0FFEE);
    const int ok = c.write ? drive.WriteSectors(c.first, c.count, buffer.data())
                           : drive.ReadSectors(c.first, c.count, buffer.data());
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(sys::GetLastError(), c.expectedError);
    EXPECT_EQ(disk.WriteCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunFaultTest, ::testing::ValuesIn(kRunFaults), zeltest::CaseName());

TEST_F(DriveTest, SingleSectorCallsAreRunsOfOne) {
    sim::SimDisk disk = m_machine.AddDisk(u"/dev/simsdb").Sectors(8);
    Drive& drive = First();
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
