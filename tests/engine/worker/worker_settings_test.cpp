// The job's settings for the headless front end: where the log goes, how often progress is
// reported, the count of error records, and runs of sectors per transfer at the edges (disks
// too small for a run, sectors past 32 bits, an abort while the next transfer is filled).
#include <gtest/gtest.h>

#include <algorithm>

#include "case_name.h"
#include "sys/error.h"
#include "worker_fixture.h"

namespace {

using zeltest::PrintTo;  // table rows print as their names

using namespace zeltest;
using Call = StampScheme::Call;

TEST_F(WorkerTest, TheLogGoesToTheJobsLogPathAndNothingToTheUsualOne) {
    std::filesystem::create_directory(root.Path() / "logs");
    AddDisk(4).FailWrite(2, sys::ERROR_CRC);
    job.logPath = u"C:\\logs\\run-1.txt";
    StampScheme scheme(1);
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);

    EXPECT_EQ(ReadFileBytes(root.Path() / "logs" / "run-1.txt"),
              Header() + "Write error\tSector 2\t(23)\r\nDeletion finished\r\n");
    EXPECT_FALSE(std::filesystem::exists(LogFile()));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(WorkerTest, AnUncreatableLogPathIsNamedInTheWarningAndTheErasureRuns) {
    AddDisk(4);
    job.logPath = u"C:\\missing\\run.txt";  // the folder does not exist
    job.transferSectors = 3;
    StampScheme scheme(1);
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);

    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(
        boxes.Texts()[0],
        "Not able to create C:\\missing\\run.txt . Data deletion will continue, without logging.");
    EXPECT_EQ(scheme.fills, AllSectors(1, 4));
    EXPECT_FALSE(std::filesystem::exists(LogFile()));
}

// Every error record counts, also once the log is off; a new run starts from 0.
struct ErrorCountCase {
    const char* name;
    std::uint32_t transferSectors;
    bool logFails;
};

class WorkerErrorCount : public WorkerTest, public testing::WithParamInterface<ErrorCountCase> {};

TEST_P(WorkerErrorCount, CountsWriteReadAndVerificationRecordsOfTheRun) {
    const ErrorCountCase& c = GetParam();
    sim::SimDisk disk = AddDisk(40);
    // Pass 0 writes (2 write errors), pass 1 reads back (the two unwritten sectors and one
    // that reads back wrong fail verification, one read fails).
    disk.FailWrite(3, sys::ERROR_IO_DEVICE).FailWrite(30, sys::ERROR_IO_DEVICE);
    disk.FailRead(10, sys::ERROR_CRC).CorruptRead(20);
    if (c.logFails)
        machine.FileCreateFails();
    job.transferSectors = c.transferSectors;
    job.sectorErrors = 99;
    StampScheme scheme(2, /*readPasses=*/0b10);
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);
    EXPECT_EQ(job.sectorErrors, 6u);

    disk.ClearFaults();
    StampScheme clean(1);
    Run(clean, window);
    EXPECT_EQ(job.sectorErrors, 0u) << "the count is the run's own";
}

const ErrorCountCase kErrorCountCases[] = {
    {.name = "OneSectorPerTransfer", .transferSectors = 1, .logFails = false},
    {.name = "EightSectorsPerTransfer", .transferSectors = 8, .logFails = false},
    {.name = "WithoutLog", .transferSectors = 8, .logFails = true},
};

INSTANTIATE_TEST_SUITE_P(All, WorkerErrorCount, testing::ValuesIn(kErrorCountCases),
                         zeltest::CaseName());

// Progress every `interval` visits, the counter running on across passes; each message
// shows the job after the visit's end-of-pass handling.
struct IntervalCase {
    const char* name;
    std::uint32_t interval;
    std::uint32_t transferSectors;
    std::uint64_t sectors;
    std::uint32_t passes;
    std::vector<std::pair<std::uint32_t, SectorNumber>> progress;  // pass, sector seen
};

class WorkerInterval : public WorkerTest, public testing::WithParamInterface<IntervalCase> {};

TEST_P(WorkerInterval, ReportsEveryIntervalVisits) {
    const IntervalCase& c = GetParam();
    AddDisk(c.sectors);
    job.progressInterval = c.interval;
    job.transferSectors = c.transferSectors;
    StampScheme scheme(c.passes);
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);

    std::vector<std::pair<std::uint32_t, SectorNumber>> seen;
    for (const auto& m : window.Window().Messages(WM_ERASE_PROGRESS))
        seen.push_back({m.pass, m.sector});
    EXPECT_EQ(seen, c.progress);
    EXPECT_EQ(scheme.fills, AllSectors(c.passes, c.sectors));
}

const IntervalCase kIntervalCases[] = {
    {.name = "ZeroCountsAsOne",
     .interval = 0,
     .transferSectors = 1,
     .sectors = 3,
     .passes = 1,
     .progress = {{0, 1}, {0, 2}, {1, 0}}},
    {.name = "TenAcrossPasses",
     .interval = 10,
     .transferSectors = 1,
     .sectors = 7,
     .passes = 3,
     .progress = {{1, 3}, {2, 6}}},
    {.name = "TenAcrossPassesInTransfersOfFour",
     .interval = 10,
     .transferSectors = 4,
     .sectors = 7,
     .passes = 3,
     .progress = {{1, 3}, {2, 6}}},
    // A transfer size above the period is cut at every progress point.
    {.name = "TransfersLargerThanThePeriod",
     .interval = 5,
     .transferSectors = 64,
     .sectors = 12,
     .passes = 1,
     .progress = {{0, 5}, {0, 10}}},
};

INSTANTIATE_TEST_SUITE_P(All, WorkerInterval, testing::ValuesIn(kIntervalCases),
                         zeltest::CaseName());

// Drives too small for a run of sectors take the sector-by-sector path: sector 0 is visited
// once per pass even when the drive reports no sectors.
struct SmallDiskCase {
    const char* name;
    std::uint64_t sectors;
    std::vector<std::uint64_t> written;
    const char* recordsPerPass;
};

class WorkerSmallDisk : public WorkerTest, public testing::WithParamInterface<SmallDiskCase> {};

TEST_P(WorkerSmallDisk, EveryPassVisitsWhatThereIs) {
    const SmallDiskCase& c = GetParam();
    sim::SimDisk disk = AddDisk(c.sectors);
    job.transferSectors = 2048;
    StampScheme scheme(2);
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);

    EXPECT_EQ(scheme.fills, AllSectors(2, c.sectors));
    EXPECT_EQ(disk.WrittenSectors(), c.written);
    EXPECT_EQ(Log(), Header() + c.recordsPerPass + NextPass(2) + c.recordsPerPass +
                         "Deletion finished\r\n");
    EXPECT_EQ(window.Window().Messages(WM_ERASE_DONE).at(0).wParam, 1u);
}

const SmallDiskCase kSmallDiskCases[] = {
    {.name = "NoSectors",
     .sectors = 0,
     .written = {},
     .recordsPerPass = "Write error\tSector 0\t(27)\r\n"},
    {.name = "OneSector", .sectors = 1, .written = {0, 0}, .recordsPerPass = ""},
    {.name = "TwoSectors", .sectors = 2, .written = {0, 1, 0, 1}, .recordsPerPass = ""},
};

INSTANTIATE_TEST_SUITE_P(All, WorkerSmallDisk, testing::ValuesIn(kSmallDiskCases),
                         zeltest::CaseName());

TEST_F(WorkerTest, TransfersCrossSector2To32AndEndAtTheLastSector) {
    constexpr std::uint64_t k2to32 = std::uint64_t{1} << 32;
    sim::SimDisk disk = AddDisk(k2to32 + 3);
    disk.FailWrite(k2to32 + 1, sys::ERROR_CRC);
    startSector = k2to32 - 4;
    job.transferSectors = 4;
    StampScheme scheme(1);
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);

    // One transfer of four below 2^32, one of three that fails and is done sector by sector.
    EXPECT_EQ(disk.WrittenSectors(), (std::vector<std::uint64_t>{k2to32 - 4, k2to32 - 3, k2to32 - 2,
                                                                 k2to32 - 1, k2to32, k2to32 + 2}));
    for (std::uint64_t s : {k2to32 - 1, k2to32, k2to32 + 2})
        EXPECT_EQ(disk.SectorBytes(s), StampScheme::Expected(0, s)) << s;
    EXPECT_EQ(Log(), Header() + "Write error\tSector 4294967297\t(23)\r\nDeletion finished\r\n");
}

// An abort while a transfer is being written: the transfer filled ahead is never written, the
// run ends between two transfers and says where the next one would have begun.
TEST_F(WorkerTest, AnAbortDuringATransferDropsTheTransferFilledAhead) {
    sim::SimDisk disk = AddDisk(100);
    job.transferSectors = 10;
    StampScheme scheme(1);
    scheme.onFill = [&](std::uint32_t, SectorNumber sector) {
        if (sector == 25)
            job.stop = 1;
    };
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);

    // The filling thread may reach sector 25 before the first transfer is written; then
    // nothing is written at all, which is as right as one or two whole transfers.
    const auto written = disk.WrittenSectors();
    ASSERT_EQ(written.size() % 10, 0u) << "whole transfers only";
    ASSERT_LE(written.size(), 30u);
    for (std::size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(written[i], i);
    EXPECT_EQ(Log(), Header() + "Erasure aborted at Secctor " + std::to_string(written.size()) +
                         ", Pass 1\r\n");
    EXPECT_EQ(window.Window().Messages(WM_ERASE_DONE).at(0).wParam, 0u);
}

// An abort with several transfers under way, on a disk that carries them out late and in
// reverse: no new transfer is begun, those under way are finished and counted, and the
// record names the first sector not written, with every sector before it written.
class WorkerAbortUnderWay : public WorkerTest, public testing::WithParamInterface<std::uint32_t> {};

TEST_P(WorkerAbortUnderWay, TheRecordNamesTheFirstSectorNotWritten) {
    machine.DeferOverlapped();
    sim::SimDisk disk = AddDisk(2000);
    job.transferSectors = 10;
    job.transfersInFlight = GetParam();
    job.progressInterval = 2000;
    StampScheme scheme(2);
    scheme.onFill = [&](std::uint32_t pass, SectorNumber sector) {
        if (pass == 0 && sector == 1234)
            job.stop = 1;
    };
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);

    std::vector<std::uint64_t> written = disk.WrittenSectors();
    std::sort(written.begin(), written.end());
    ASSERT_EQ(written.size() % 10, 0u) << "whole transfers only";
    ASSERT_LE(written.size(), 1240u);
    for (std::size_t i = 0; i < written.size(); ++i)
        ASSERT_EQ(written[i], i) << "a sector before the first unwritten one was left out";
    EXPECT_EQ(Log(), Header() + "Erasure aborted at Secctor " + std::to_string(written.size()) +
                         ", Pass 1\r\n");
    for (SectorNumber s = 0; s < written.size(); ++s)
        ASSERT_EQ(disk.SectorBytes(s), StampScheme::Expected(0, s)) << s;
    EXPECT_LE(machine.MostOverlappedInFlight(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(InFlight, WorkerAbortUnderWay, testing::Values(1u, 4u, 8u),
                         [](const testing::TestParamInfo<std::uint32_t>& info) {
                             return std::to_string(info.param) + "UnderWay";
                         });

}  // namespace
