// The end of a run as the disk really is: every pass that wrote is flushed from the disk's
// cache (a failed flush is an error of the run), and a drive that stops responding ends the
// run as failed instead of filling the log with a record per remaining sector.
#include <string>
#include <vector>

#include "case_name.h"
#include "sys/error.h"
#include "worker_fixture.h"

namespace {

using namespace zeltest;
using zeltest::PrintTo;

// --- flush ---------------------------------------------------------------------------------

struct FlushCase {
    const char* name;
    std::uint32_t passes;
    std::uint32_t readPasses;  // bit mask of passes that read back
    std::uint32_t transferSectors;
    std::vector<std::uint64_t> flushes;  // sectors written before each flush
};

const FlushCase kFlushCases[] = {
    {.name = "OnePass", .passes = 1, .readPasses = 0, .transferSectors = 1, .flushes = {40}},
    {.name = "ThreePasses",
     .passes = 3,
     .readPasses = 0,
     .transferSectors = 1,
     .flushes = {40, 80, 120}},
    {.name = "ThreePassesBatched",
     .passes = 3,
     .readPasses = 0,
     .transferSectors = 16,
     .flushes = {40, 80, 120}},
    // A pass that only reads has nothing to flush: only the passes before it are.
    {.name = "ReadPassesAreNotFlushed",
     .passes = 4,
     .readPasses = 0b1010,
     .transferSectors = 8,
     .flushes = {40, 80}},
};

class WorkerFlush : public WorkerTest, public testing::WithParamInterface<FlushCase> {};

TEST_P(WorkerFlush, EveryPassThatWroteIsFlushedOnceItsLastSectorIsWritten) {
    const FlushCase& c = GetParam();
    sim::SimDisk disk = AddDisk(40);
    job.transferSectors = c.transferSectors;
    StampScheme scheme(c.passes, c.readPasses);
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);
    EXPECT_EQ(disk.Flushes(), c.flushes);
    EXPECT_EQ(job.sectorErrors, 0u);
    EXPECT_EQ(window.Window().Messages(WM_ERASE_DONE).at(0).wParam, 1u);
}

INSTANTIATE_TEST_SUITE_P(All, WorkerFlush, testing::ValuesIn(kFlushCases), zeltest::CaseName());

TEST_F(WorkerTest, AFailedFlushIsRecordedAfterItsPassAndCountsAsAnError) {
    sim::SimDisk disk = AddDisk(16);
    disk.FlushFails(sys::ERROR_IO_DEVICE);
    StampScheme scheme(2);
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);
    EXPECT_EQ(Log(), Header() + "Flush error\tPass 1\t(1117)\r\n" + NextPass(2) +
                         "Flush error\tPass 2\t(1117)\r\nDeletion finished\r\n");
    EXPECT_EQ(job.sectorErrors, 2u);
    EXPECT_EQ(job.failed, 0);
}

TEST_F(WorkerTest, AnAbortedRunFlushesWhatItWroteOfItsPass) {
    sim::SimDisk disk = AddDisk(64);
    StampScheme scheme(2);
    scheme.onFill = [&](std::uint32_t pass, SectorNumber sector) {
        if (pass == 1 && sector == 9)
            job.stop = 1;
    };
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);
    EXPECT_EQ(disk.Flushes(), (std::vector<std::uint64_t>{64, 74}));
    EXPECT_EQ(Log(), Header() + NextPass(2) + "Erasure aborted at Secctor 10, Pass 2\r\n");
}

// --- a drive that stops responding ---------------------------------------------------------

struct GoneCase {
    const char* name;
    std::uint64_t sectors;
    std::uint64_t failFrom;  // every write from this sector on fails ...
    std::uint64_t failTo;    // ... up to (not including) this one
    sys::DWORD error;
    std::uint32_t transferSectors;
    bool failed;                 // the run ends as failed
    std::uint64_t lastWritten;   // sectors written, in order 0, 1, ... (before any failure)
    std::uint64_t errorRecords;  // "Write error" records
};

const GoneCase kGoneCases[] = {
    // Removed: the first failure says so, and nothing more is tried.
    {.name = "RemovedMidPass",
     .sectors = 64,
     .failFrom = 20,
     .failTo = 64,
     .error = sys::ERROR_DEVICE_NOT_CONNECTED,
     .transferSectors = 1,
     .failed = true,
     .lastWritten = 20,
     .errorRecords = 1},
    {.name = "RemovedMidPassBatched",
     .sectors = 64,
     .failFrom = 20,
     .failTo = 64,
     .error = sys::ERROR_DEVICE_NOT_CONNECTED,
     .transferSectors = 8,
     .failed = true,
     .lastWritten = 20,
     .errorRecords = 1},
    {.name = "TurnedReadOnly",
     .sectors = 64,
     .failFrom = 5,
     .failTo = 64,
     .error = sys::ERROR_WRITE_PROTECT,
     .transferSectors = 1,
     .failed = true,
     .lastWritten = 5,
     .errorRecords = 1},
    {.name = "MediumGone",
     .sectors = 64,
     .failFrom = 0,
     .failTo = 64,
     .error = sys::ERROR_NOT_READY,
     .transferSectors = 4,
     .failed = true,
     .lastWritten = 0,
     .errorRecords = 1},
    // Plain I/O errors end the run only after kFailedSectorsInARow of them in a row ...
    {.name = "BoundReached",
     .sectors = 6000,
     .failFrom = 100,
     .failTo = 6000,
     .error = sys::ERROR_IO_DEVICE,
     .transferSectors = 1,
     .failed = true,
     .lastWritten = 100,
     .errorRecords = kFailedSectorsInARow},
    {.name = "BoundReachedBatched",
     .sectors = 6000,
     .failFrom = 100,
     .failTo = 6000,
     .error = sys::ERROR_IO_DEVICE,
     .transferSectors = 64,
     .failed = true,
     .lastWritten = 100,
     .errorRecords = kFailedSectorsInARow},
    // ... and one sector fewer is a bad region, recorded sector by sector, after which the
    // run goes on to the end.
    {.name = "OneShortOfTheBound",
     .sectors = 6000,
     .failFrom = 100,
     .failTo = 100 + kFailedSectorsInARow - 1,
     .error = sys::ERROR_IO_DEVICE,
     .transferSectors = 64,
     .failed = false,
     .lastWritten = 100,
     .errorRecords = kFailedSectorsInARow - 1},
};

class WorkerDriveGone : public WorkerTest, public testing::WithParamInterface<GoneCase> {};

TEST_P(WorkerDriveGone, EndsTheRunAsFailedWithOneClosingRecord) {
    const GoneCase& c = GetParam();
    sim::SimDisk disk = AddDisk(c.sectors);
    for (std::uint64_t s = c.failFrom; s < c.failTo; ++s)
        disk.FailWrite(s, c.error);
    job.transferSectors = c.transferSectors;
    StampScheme scheme(2);
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);

    std::string expected = Header();
    for (std::uint64_t i = 0; i < c.errorRecords; ++i)
        expected += "Write error\tSector " + std::to_string(c.failFrom + i) + "\t(" +
                    std::to_string(c.error) + ")\r\n";
    const auto written = disk.WrittenSectors();
    if (c.failed) {
        expected += "Erasure failed at Secctor " + std::to_string(c.failFrom) +
                    ", Pass 1: the drive stopped responding\r\n";
        EXPECT_EQ(Log(), expected);
        EXPECT_EQ(job.failed, 1);
        EXPECT_EQ(job.failedSector, c.failFrom);
        EXPECT_EQ(job.failedCode, c.error);
        EXPECT_EQ(window.Window().Messages(WM_ERASE_DONE).at(0).wParam, 0u);
        // Nothing was written after the drive stopped responding, and nothing flushed.
        ASSERT_EQ(written.size(), c.lastWritten);
        EXPECT_TRUE(disk.Flushes().empty());
    } else {
        EXPECT_EQ(Log().substr(0, expected.size()), expected);
        EXPECT_EQ(Log().substr(Log().size() - 19), "Deletion finished\r\n");
        EXPECT_EQ(job.failed, 0);
        EXPECT_EQ(job.sectorErrors, 2 * c.errorRecords);  // the region fails in both passes
        EXPECT_EQ(written.size(), 2 * (c.sectors - c.errorRecords));
    }
    for (std::uint64_t i = 0; i < c.lastWritten; ++i)
        EXPECT_EQ(written[i], i);
    EXPECT_EQ(job.sectorErrors, c.failed ? c.errorRecords : 2 * c.errorRecords);
}

INSTANTIATE_TEST_SUITE_P(All, WorkerDriveGone, testing::ValuesIn(kGoneCases), zeltest::CaseName());

TEST_F(WorkerTest, FailedReadsOfAReadPassCountTowardsTheBoundToo) {
    sim::SimDisk disk = AddDisk(kFailedSectorsInARow + 200);
    for (std::uint64_t s = 50; s < kFailedSectorsInARow + 200; ++s)
        disk.FailRead(s, sys::ERROR_CRC);
    job.transferSectors = 32;
    StampScheme scheme(2, /*readPasses=*/0b10);
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);
    EXPECT_EQ(job.failed, 1);
    EXPECT_EQ(job.failedSector, 50u);
    EXPECT_EQ(job.pass, 1u);
    const std::string log = Log();
    EXPECT_EQ(log.substr(log.rfind("Erasure failed")),
              "Erasure failed at Secctor 50, Pass 2: the drive stopped responding\r\n");
    EXPECT_EQ(job.sectorErrors, kFailedSectorsInARow);
}

}  // namespace
