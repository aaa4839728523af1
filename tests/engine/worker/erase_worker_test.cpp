// The erase worker against the simulated machine: sector visits, passes, progress,
// completion and abort, the log's records, and the failures of disk and log.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "case_name.h"
#include "sys/error.h"
#include "worker_fixture.h"

namespace {

using zeltest::PrintTo;  // table rows print as their names

using namespace zeltest;
using Call = StampScheme::Call;
using namespace std::chrono_literals;

constexpr sys::UINT kBoxType = sys::MB_OK | sys::MB_ICONEXCLAMATION;

TEST_F(WorkerTest, OnePassWritesEverySectorOnceAndLogsExactly) {
    sim::SimDisk disk = AddDisk(10);
    StampScheme scheme(1);
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);

    EXPECT_EQ(scheme.fills, AllSectors(1, 10));
    EXPECT_EQ(disk.WrittenSectors(), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (SectorNumber s = 0; s < 10; ++s)
        EXPECT_EQ(disk.SectorBytes(s), StampScheme::Expected(0, s));
    EXPECT_EQ(disk.ReadCount(), 0u);

    EXPECT_EQ(Log(), Header() + "Deletion finished\r\n");
    const auto messages = window.Window().Messages();
    ASSERT_EQ(messages.size(), 1u) << "no progress under 256 visits";
    EXPECT_EQ(messages[0].message, WM_ERASE_DONE);
    EXPECT_EQ(messages[0].wParam, 1u);
    EXPECT_EQ(messages[0].lParam, reinterpret_cast<sys::LPARAM>(&job));
    EXPECT_EQ(messages[0].pass, 1u);
    EXPECT_EQ(messages[0].sector, 0u);
    EXPECT_EQ(messages[0].stop, 1);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(job.logFile.IsOpen());
}

// Sector visits, pass records and progress messages for drives and pass counts around the
// 256-visit period. A progress message shows the job after the visit's end-of-pass handling.
struct VisitCase {
    const char* name;
    std::uint64_t sectors;
    std::uint32_t passes;
    std::vector<std::pair<std::uint32_t, SectorNumber>> progress;  // pass, sector seen
    const char* recordsPerPass = "";
};

class WorkerVisits : public WorkerTest, public testing::WithParamInterface<VisitCase> {};

TEST_P(WorkerVisits, VisitEverySectorOfEveryPassAndReportEvery256) {
    const VisitCase& c = GetParam();
    sim::SimDisk disk = AddDisk(c.sectors);
    StampScheme scheme(c.passes);
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);

    EXPECT_EQ(scheme.fills, AllSectors(c.passes, c.sectors));
    std::vector<std::pair<std::uint32_t, SectorNumber>> seen;
    for (const auto& m : window.Window().Messages(WM_ERASE_PROGRESS)) {
        seen.push_back({m.pass, m.sector});
        EXPECT_EQ(m.passCount, c.passes);
        EXPECT_EQ(m.wParam, 0u);
    }
    EXPECT_EQ(seen, c.progress);

    std::string expected = Header() + c.recordsPerPass;
    for (std::uint32_t p = 2; p <= c.passes; ++p)
        expected += NextPass(p) + c.recordsPerPass;
    EXPECT_EQ(Log(), expected + "Deletion finished\r\n");
    ASSERT_EQ(window.Window().Messages(WM_ERASE_DONE).size(), 1u);
    EXPECT_EQ(window.Window().Messages().back().message, WM_ERASE_DONE);
    EXPECT_EQ(window.Window().Messages().back().wParam, 1u);
    if (c.sectors) {
        // The last sector of the last pass holds the last pass's pattern.
        EXPECT_EQ(disk.SectorBytes(c.sectors - 1),
                  StampScheme::Expected(c.passes - 1, c.sectors - 1));
    }
}

const VisitCase kVisitCases[] = {
    // Sector 0 is still visited once in every pass: exactly passCount visits.
    // (The disk refuses a sector it does not have, which shows the visit.)
    {.name = "ZeroSectorsThreePasses",
     .sectors = 0,
     .passes = 3,
     .progress = {},
     .recordsPerPass = "Write error\tSector 0\t(27)\r\n"},
    {.name = "OneSectorOnePass", .sectors = 1, .passes = 1, .progress = {}},
    {.name = "Visits255NoProgress", .sectors = 255, .passes = 1, .progress = {}},
    // The 256th visit ends the only pass: its message already shows the end.
    {.name = "Visits256EndOfRun", .sectors = 256, .passes = 1, .progress = {{1, 0}}},
    // Visit 256 is the 56th sector of pass 3 (index 55): the job then says pass 2, sector 56.
    {.name = "HundredSectorsThreePasses", .sectors = 100, .passes = 3, .progress = {{2, 56}}},
    {.name = "CounterRunsAcrossPasses",
     .sectors = 200,
     .passes = 3,
     .progress = {{1, 56}, {2, 112}}},
    {.name = "Visits512TwoPasses", .sectors = 256, .passes = 2, .progress = {{1, 0}, {2, 0}}},
};

INSTANTIATE_TEST_SUITE_P(All, WorkerVisits, testing::ValuesIn(kVisitCases), zeltest::CaseName());

// Whoever sets stop, the run is complete exactly when pass reached passCount; an abort is
// logged with the sector that would have come next and the pass counted from 1.
struct StopCase {
    const char* name;
    std::uint64_t sectors;
    std::uint32_t passes;
    bool stopBeforeStart;
    Call stopDuring;  // stop set while this sector is being written (unless before start)
    bool completed;
    std::uint32_t passesBegun;  // passes whose start was logged
    const char* closing;
    std::size_t visits;
};

class WorkerStop : public WorkerTest, public testing::WithParamInterface<StopCase> {};

TEST_P(WorkerStop, CompletionDependsOnlyOnThePassReached) {
    const StopCase& c = GetParam();
    AddDisk(c.sectors);
    StampScheme scheme(c.passes);
    scheme.onFill = [&](std::uint32_t pass, SectorNumber sector) {
        if (!c.stopBeforeStart && Call{pass, sector} == c.stopDuring)
            job.stop = 1;  // as an abort on the GUI thread would
    };
    RegisteredWindow window(FinishRunLikeMainWindow);
    if (c.stopBeforeStart) {
        // Prepared as for a run, but stop is still set when the worker starts.
        drive = std::make_unique<FirstDrive>();
        job.drive = drive->Get();
        job.window = window.Handle();
        job.scheme = &scheme;
        job.passCount = c.passes;
        job.stop = 1;
        EXPECT_EQ(EraseWorker(&job), 0u);
    } else {
        Run(scheme, window);
    }

    EXPECT_EQ(scheme.fills.size(), c.visits);
    const auto done = window.Window().Messages(WM_ERASE_DONE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].wParam, c.completed ? 1u : 0u);
    std::string expected = Header();
    for (std::uint32_t p = 2; p <= c.passesBegun; ++p)
        expected += NextPass(p);
    EXPECT_EQ(Log(), expected + c.closing);
}

const StopCase kStopCases[] = {
    {.name = "AbortInSecondPass",
     .sectors = 2000,
     .passes = 2,
     .stopBeforeStart = false,
     .stopDuring = {1, 1000},
     .completed = false,
     .passesBegun = 2,
     .closing = "Erasure aborted at Secctor 1001, Pass 2\r\n",
     .visits = 2000 + 1001},
    {.name = "StopAtTheLastSectorStillCompletes",
     .sectors = 300,
     .passes = 2,
     .stopBeforeStart = false,
     .stopDuring = {1, 299},
     .completed = true,
     .passesBegun = 2,
     .closing = "Deletion finished\r\n",
     .visits = 600},
    {.name = "StopAtTheLastSectorOfAnEarlierPassAborts",
     .sectors = 300,
     .passes = 2,
     .stopBeforeStart = false,
     .stopDuring = {0, 299},
     .completed = false,
     .passesBegun = 2,
     .closing = "Erasure aborted at Secctor 0, Pass 2\r\n",
     .visits = 300},
    {.name = "StoppedBeforeTheFirstSector",
     .sectors = 300,
     .passes = 2,
     .stopBeforeStart = true,
     .stopDuring = {},
     .completed = false,
     .passesBegun = 1,
     .closing = "Erasure aborted at Secctor 0, Pass 1\r\n",
     .visits = 0},
};

INSTANTIATE_TEST_SUITE_P(All, WorkerStop, testing::ValuesIn(kStopCases), zeltest::CaseName());

TEST_F(WorkerTest, AbortFromAProgressHandlerNamesTheNextSectorAndPass) {
    AddDisk(1000);
    StampScheme scheme(3);
    RegisteredWindow window([](const ReceivedMessage& m, std::size_t index, EraseJob* j) {
        if (m.message == WM_ERASE_PROGRESS && index == 2)
            j->stop = 1;
        FinishRunLikeMainWindow(m, index, j);
    });
    Run(scheme, window);

    // Visit 768 is sector 767 of pass 0; the run stops before sector 768.
    EXPECT_EQ(scheme.fills.size(), 768u);
    EXPECT_EQ(window.Window().Messages(WM_ERASE_PROGRESS).size(), 3u);
    const auto done = window.Window().Messages(WM_ERASE_DONE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].wParam, 0u);
    EXPECT_EQ(done[0].sector, 768u);
    EXPECT_EQ(Log(), Header() + "Erasure aborted at Secctor 768, Pass 1\r\n");
    EXPECT_EQ(job.running, 0);
}

// Sector faults become records, in the order of the events, with the sector and the code the
// failing call left; the run goes on.
TEST_F(WorkerTest, WriteFaultsAreLoggedWithSectorAndCodeInEventOrder) {
    sim::SimDisk disk = AddDisk(10);
    disk.FailWrite(7, sys::ERROR_SECTOR_NOT_FOUND).FailWrite(3, sys::ERROR_IO_DEVICE);
    StampScheme scheme(2);
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);

    const std::string faults =
        "Write error\tSector 3\t(1117)\r\n"
        "Write error\tSector 7\t(27)\r\n";
    EXPECT_EQ(Log(), Header() + faults + NextPass(2) + faults + "Deletion finished\r\n");
    EXPECT_EQ(scheme.fills, AllSectors(2, 10)) << "no retry, no sector skipped";
    EXPECT_EQ(disk.SectorBytes(9), StampScheme::Expected(1, 9));
}

struct ReadCase {
    const char* name;
    std::uint64_t sectors;
    std::uint32_t readStep;
    std::vector<SectorNumber> verified;  // sectors that reach Verify in the read pass
    std::string records;                 // records of the read pass
};

class WorkerReadPass : public WorkerTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(WorkerReadPass, ReadsBackVerifiesAndLogsReadAndVerificationErrors) {
    const ReadCase& c = GetParam();
    sim::SimDisk disk = AddDisk(c.sectors);
    disk.FailRead(4, sys::ERROR_CRC).CorruptRead(6);
    StampScheme scheme(2, /*readPasses=*/0b10, c.readStep);
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);

    std::vector<Call> expectedVerifies;
    for (SectorNumber s : c.verified)
        expectedVerifies.push_back({1, s});
    EXPECT_EQ(scheme.verifies, expectedVerifies);
    EXPECT_EQ(scheme.fills, AllSectors(1, c.sectors)) << "a read pass fills nothing";
    EXPECT_EQ(disk.WriteCount(), c.sectors);
    EXPECT_EQ(Log(), Header() + NextPass(2) + c.records + "Deletion finished\r\n");
    EXPECT_EQ(window.Window().Messages(WM_ERASE_DONE).at(0).wParam, 1u);
}

const ReadCase kReadCases[] = {
    {.name = "StepOne",
     .sectors = 8,
     .readStep = 1,
     .verified = {0, 1, 2, 3, 5, 6, 7},
     .records = "Read error\tSector 4\t(23)\r\nVerification Error\tSector 6\r\n"},
    // Every other sector; the pass ends once the step passes the last sector.
    {.name = "StepTwoOddCount",
     .sectors = 9,
     .readStep = 2,
     .verified = {0, 2, 6, 8},
     .records = "Read error\tSector 4\t(23)\r\nVerification Error\tSector 6\r\n"},
    {.name = "StepThreeSkipsTheReadFault",
     .sectors = 8,
     .readStep = 3,
     .verified = {0, 3, 6},
     .records = "Verification Error\tSector 6\r\n"},
};

INSTANTIATE_TEST_SUITE_P(All, WorkerReadPass, testing::ValuesIn(kReadCases), zeltest::CaseName());

TEST_F(WorkerTest, UncreatableLogWarnsOnceAndTheErasureStillRunsWithoutRecords) {
    sim::SimDisk disk = AddDisk(20);
    disk.FailWrite(5, sys::ERROR_IO_DEVICE);
    machine.FileCreateFails(sys::ERROR_ACCESS_DENIED);
    StampScheme scheme(2);
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);

    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(
        shown[0].text,
        u"Not able to create C:\\ZelWipe.txt . Data deletion will continue, without logging.");
    EXPECT_EQ(shown[0].caption, u"ZEL Quillane");
    EXPECT_EQ(shown[0].type, kBoxType);
    EXPECT_EQ(job.logEnabled, 0);
    EXPECT_EQ(scheme.fills, AllSectors(2, 20));
    EXPECT_EQ(disk.SectorBytes(19), StampScheme::Expected(1, 19));
    EXPECT_TRUE(std::filesystem::is_empty(root.Path())) << "a record reached some file";
}

TEST_F(WorkerTest, FailingLogWriteWarnsOnceAndLoggingStaysOff) {
    sim::SimDisk disk = AddDisk(20);
    disk.FailWrite(2, sys::ERROR_IO_DEVICE).FailWrite(3, sys::ERROR_IO_DEVICE);
    const std::string header = Header();
    const std::string firstTwo = header.substr(0, header.size() - (sizeof kFirstPass - 1));
    machine.FileWriteFailsAfter(firstTwo.size(), sys::ERROR_DISK_FULL);
    StampScheme scheme(2);
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);

    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u) << "the message once, whatever came later";
    EXPECT_EQ(shown[0].text,
              u"Could not write to C:\\ZelWipe.txt. Erasure will continue without logging.");
    EXPECT_EQ(shown[0].caption, u"ZEL Quillane");
    EXPECT_EQ(shown[0].type, kBoxType);
    EXPECT_EQ(Log(), firstTwo);
    EXPECT_EQ(job.logEnabled, 0);
    EXPECT_EQ(scheme.fills, AllSectors(2, 20));
    EXPECT_FALSE(job.logFile.IsOpen()) << "closed at the end all the same";
}

TEST_F(WorkerTest, ASecondRunTruncatesTheFirstLogAndLogsAgain) {
    sim::SimDisk disk = AddDisk(6);
    disk.FailWrite(1, sys::ERROR_IO_DEVICE).FailWrite(2, sys::ERROR_IO_DEVICE);
    RegisteredWindow window(FinishRunLikeMainWindow);
    StampScheme first(3);
    Run(first, window);
    const std::string firstLog = Log();

    disk.ClearFaults();
    machine.FileWriteFailsAfter(UINT64_MAX);  // no limit that matters
    StampScheme second(1);
    Run(second, window);
    EXPECT_EQ(Log(), Header() + "Deletion finished\r\n");
    EXPECT_GT(firstLog.size(), Log().size());
}

// Disks of 2^32 sectors and more are erased to their last sector.
TEST_F(WorkerTest, SectorsBeyond32BitsAreWrittenAndThePassEndsAtTheLast) {
    constexpr std::uint64_t k2to32 = std::uint64_t{1} << 32;
    sim::SimDisk disk = AddDisk(k2to32 + 3);
    startSector = k2to32 - 2;
    StampScheme scheme(1);
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);

    EXPECT_EQ(disk.WrittenSectors(),
              (std::vector<std::uint64_t>{k2to32 - 2, k2to32 - 1, k2to32, k2to32 + 1, k2to32 + 2}));
    for (std::uint64_t s : {k2to32 - 1, k2to32, k2to32 + 2})
        EXPECT_EQ(disk.SectorBytes(s), StampScheme::Expected(0, s)) << s;
    EXPECT_EQ(disk.SectorBytes(0), std::vector<unsigned char>(512, 0)) << "sector 2^32 wrapped";
    EXPECT_EQ(window.Window().Messages(WM_ERASE_DONE).at(0).wParam, 1u);
}

TEST_F(WorkerTest, ErrorRecordsPrintSectorsBeyond32Bits) {
    constexpr std::uint64_t k2to32 = std::uint64_t{1} << 32;
    sim::SimDisk disk = AddDisk(k2to32 + 2);
    disk.FailWrite(k2to32 + 1, sys::ERROR_CRC);
    startSector = k2to32;
    StampScheme scheme(1);
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);
    EXPECT_EQ(Log(), Header() + "Write error\tSector 4294967297\t(23)\r\nDeletion finished\r\n");
}

TEST_F(WorkerTest, OtherSectorSizesAreTheBufferAndFillLength) {
    sim::SimDisk disk = AddDisk(4, 4096);
    StampScheme scheme(1);
    RegisteredWindow window;
    Run(scheme, window);
    EXPECT_EQ(disk.SectorBytes(3), StampScheme::Expected(0, 3, 4096));
}

// A window that is gone gets nothing and holds nothing up: the worker ends by itself and
// finishes the log, which nobody else will.
TEST_F(WorkerTest, AWindowClosedBeforeTheEndIsNotTouchedAndTheLogIsFinished) {
    AddDisk(600);
    StampScheme scheme(1);
    RegisteredWindow* self = nullptr;
    RegisteredWindow window([&](const ReceivedMessage& m, std::size_t, EraseJob*) {
        if (m.message == WM_ERASE_PROGRESS)
            self->Close();
    });
    self = &window;
    Run(scheme, window);

    EXPECT_EQ(window.Window().Messages().size(), 1u) << "only the first progress was delivered";
    EXPECT_EQ(scheme.fills.size(), 600u);
    EXPECT_EQ(Log(), Header() + "Deletion finished\r\n");
    EXPECT_FALSE(job.logFile.IsOpen());
}

TEST_F(WorkerTest, AWindowGoneBeforeAnAbortedRunEndsGetsTheAbortLogged) {
    AddDisk(600);
    StampScheme scheme(2);
    scheme.onFill = [&](std::uint32_t pass, SectorNumber sector) {
        if (pass == 0 && sector == 99)
            job.stop = 1;
    };
    RegisteredWindow window;
    window.Close();
    Run(scheme, window);
    EXPECT_EQ(Log(), Header() + "Erasure aborted at Secctor 100, Pass 1\r\n");
    EXPECT_FALSE(job.logFile.IsOpen());
}

// The way the main window runs it: on a thread of its own, with an abort from the GUI
// thread that the worker sees at its next sector.
TEST_F(WorkerTest, RunsOnItsOwnThreadAndSeesAnAbortFromAnotherThread) {
    AddDisk(5000);
    StampScheme scheme(1);
    std::promise<void> firstProgress;
    std::promise<void> stopSet;
    std::shared_future<void> resume = stopSet.get_future().share();
    RegisteredWindow window([&](const ReceivedMessage& m, std::size_t index, EraseJob* j) {
        if (m.message == WM_ERASE_PROGRESS && index == 0) {
            firstProgress.set_value();
            resume.wait();
        }
        FinishRunLikeMainWindow(m, index, j);
    });
    drive = std::make_unique<FirstDrive>();
    job.drive = drive->Get();
    job.window = window.Handle();
    job.scheme = &scheme;
    job.passCount = 1;
    job.pass = 0;
    job.sector = 0;
    job.stop = 0;
    job.running = 1;
    ASSERT_TRUE(sys::StartThread(EraseWorker, &job));
    ASSERT_EQ(firstProgress.get_future().wait_for(30s), std::future_status::ready);
    job.stop = 1;  // the operator's confirmed abort
    stopSet.set_value();
    ASSERT_TRUE(window.Window().WaitForDone(30s));

    EXPECT_EQ(Log(), Header() + "Erasure aborted at Secctor 256, Pass 1\r\n");
    EXPECT_EQ(scheme.fills.size(), 256u);
    EXPECT_EQ(job.running, 0);
}

// The log lies in the root of the drive that holds the Windows directory.
TEST_F(WorkerTest, TheLogLiesOnTheWindowsDrive) {
    machine.WindowsDirectory(u"E:\\WINNT");
    machine.FileCreateFails(sys::ERROR_PATH_NOT_FOUND);
    AddDisk(1);
    StampScheme scheme(1);
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0],
              "Not able to create E:\\ZelWipe.txt . Data deletion will continue, without logging.");
}

TEST_F(WorkerTest, APosixWindowsDirectoryPutsTheLogAtTheRoot) {
    machine.WindowsDirectory(u"/");
    AddDisk(3);
    StampScheme scheme(1);
    RegisteredWindow window(FinishRunLikeMainWindow);
    Run(scheme, window);
    EXPECT_EQ(job.logFile.GetFilePath(), u"/ZelWipe.txt");
    EXPECT_EQ(Log(), Header() + "Deletion finished\r\n");
}

}  // namespace

namespace {

// A program closed during an erasure ends while the worker still runs: the worker keeps
// using the window registry and the backend while the static objects are destroyed.
TEST(WorkerAtProgramExit, AWorkerStillRunningWhenTheProgramEndsDoesNotCrashIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Leaked like the main window's objects at exit: nothing on this stack is unwound.
            auto* machine = new sim::SimMachine;
            machine->FileCreateFails();  // no log: nothing is left behind on the host
            machine->AddDisk(u"\\\\.\\PhysicalDrive1").Sectors(std::uint64_t{1} << 24);
            sys::InstallPlatform(machine);
            auto* drive = new FirstDrive;
            auto* scheme = new StampScheme(1);
            auto* started = new std::promise<void>;
            auto* window =
                new RegisteredWindow([started](const ReceivedMessage& m, std::size_t i, EraseJob*) {
                    if (m.message == WM_ERASE_PROGRESS && i == 0)
                        started->set_value();
                });
            auto* job = new EraseJob;
            job->drive = drive->Get();
            job->scheme = scheme;
            job->passCount = 1;
            job->window = window->Handle();
            job->stop = 0;
            job->running = 1;
            if (!sys::StartThread(EraseWorker, job))
                std::exit(3);
            started->get_future().wait();
            window->Close();  // the main window is gone; the worker goes on sending
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
