// The erase log's path, its closing records, and WriteLog outside a run.
#include <gtest/gtest.h>

#include "case_name.h"
#include "engine/erase_log.h"
#include "worker_fixture.h"

namespace {

using zeltest::PrintTo;  // table rows print as their names

using namespace zeltest;

// The directory may be null, which the last row uses; logPath is the full expected path.
struct PathCase {
    const char* name;
    const char16_t* windowsDirectory;
    const char16_t* logPath;
};

class LogPath : public testing::TestWithParam<PathCase> {};

TEST_P(LogPath, FollowsTheWindowsDirectory) {
    EXPECT_EQ(LogPathFor(GetParam().windowsDirectory), GetParam().logPath);
}

// Only the root of the directory counts: a drive letter is kept in its own case, a path starting
// with a slash gives the POSIX root, and an empty or null directory falls back to drive C.
const PathCase kPathCases[] = {
    {.name = "DriveC", .windowsDirectory = u"C:\\WINDOWS", .logPath = u"C:\\ZelWipe.txt"},
    {.name = "DriveD", .windowsDirectory = u"D:\\WINNT", .logPath = u"D:\\ZelWipe.txt"},
    {.name = "LowerCase", .windowsDirectory = u"e:\\windows", .logPath = u"e:\\ZelWipe.txt"},
    {.name = "PosixRoot", .windowsDirectory = u"/", .logPath = u"/ZelWipe.txt"},
    {.name = "PosixFolder", .windowsDirectory = u"/usr/share", .logPath = u"/ZelWipe.txt"},
    {.name = "Empty", .windowsDirectory = u"", .logPath = u"C:\\ZelWipe.txt"},
    {.name = "Null", .windowsDirectory = nullptr, .logPath = u"C:\\ZelWipe.txt"},
};

INSTANTIATE_TEST_SUITE_P(All, LogPath, testing::ValuesIn(kPathCases), zeltest::CaseName());

TEST(LogPathOfTheMachine, ComesFromTheWindowsDirectoryOrFallsBackToC) {
    // The machine is declared before the installation that refers to it, so it is destroyed after
    // it.
    sim::SimMachine machine;
    sys::ScopedPlatform installed(machine);
    EXPECT_EQ(GetLogPath(), u"C:\\ZelWipe.txt");
    // Each later change must show in the next GetLogPath call, so the result cannot be cached. The
    // failing query comes last, after "/", so a leftover earlier directory would be noticed.
    machine.WindowsDirectory(u"F:\\WINDOWS");
    EXPECT_EQ(GetLogPath(), u"F:\\ZelWipe.txt");
    machine.WindowsDirectory(u"/");
    EXPECT_EQ(GetLogPath(), u"/ZelWipe.txt");
    machine.WindowsDirectoryFails();
    EXPECT_EQ(GetLogPath(), u"C:\\ZelWipe.txt");
}

// Sector and pass are given as the job counts them, from 0. The record prints the sector unchanged
// and the pass plus one, so pass 34 reads as Pass 35.
struct AbortCase {
    const char* name;
    SectorNumber sector;
    std::uint32_t pass;
    const char* record;
};

class AbortRecordText : public testing::TestWithParam<AbortCase> {};

TEST_P(AbortRecordText, NamesTheSectorAndThePassFromOne) {
    EXPECT_EQ(AbortRecord(GetParam().sector, GetParam().pass), GetParam().record);
}

// The large rows pin the number's width and sign: 2^32 + 5 cut to 32 bits would print 5, and
// UINT64_MAX taken as signed would print -1.
const AbortCase kAbortCases[] = {
    {.name = "Start", .sector = 0, .pass = 0, .record = "Erasure aborted at Secctor 0, Pass 1\r\n"},
    {.name = "SecondPass",
     .sector = 1001,
     .pass = 1,
     .record = "Erasure aborted at Secctor 1001, Pass 2\r\n"},
    // Above 2^31 the sector is not negative, above 2^32 not cut.
    {.name = "Above31Bits",
     .sector = 0x80000000u,
     .pass = 6,
     .record = "Erasure aborted at Secctor 2147483648, Pass 7\r\n"},
    {.name = "Above32Bits",
     .sector = (std::uint64_t{1} << 32) + 5,
     .pass = 34,
     .record = "Erasure aborted at Secctor 4294967301, Pass 35\r\n"},
    {.name = "Largest",
     .sector = UINT64_MAX,
     .pass = 0,
     .record = "Erasure aborted at Secctor 18446744073709551615, Pass 1\r\n"},
};

INSTANTIATE_TEST_SUITE_P(All, AbortRecordText, testing::ValuesIn(kAbortCases), zeltest::CaseName());

// The flag picks the record, and the job's position matters only for an abort: sector 77 and pass
// 2 become Sector 77's record with Pass 3.
TEST(ClosingRecordText, CompletedOrAbortedFromTheJob) {
    EraseJob job;
    job.sector = 77;
    job.pass = 2;
    EXPECT_EQ(ClosingRecord(job, true), "Deletion finished\r\n");
    EXPECT_EQ(ClosingRecord(job, false), "Erasure aborted at Secctor 77, Pass 3\r\n");
}

// Only logEnabled == 1 writes; any other value (a job that never ran, a log that failed)
// leaves the file alone and shows nothing.
TEST_F(WorkerTest, WriteLogWritesOnlyWhileLoggingIsEnabled) {
    // No worker runs here, so the test opens the log itself. It is open throughout the loop below,
    // which leaves logEnabled as the only thing holding the records back.
    ASSERT_TRUE(
        job.logFile.Open(u"C:\\ZelWipe.txt", sys::CFile::modeCreate | sys::CFile::modeWrite));
    for (int enabled : {0, 2, -1}) {
        job.logEnabled = enabled;
        WriteLog(&job, "x\r\n");
    }
    job.logEnabled = 1;
    // The explicit length carries the embedded NUL through; a plain literal would stop after the
    // first character.
    WriteLog(&job, std::string_view("a\0b\r\n", 5));
    WriteLog(&job, "", 0);
    FinishLog(&job, true);
    // The 24 bytes are the 5 of the first record and the 19 of the closing one. The empty write
    // adds nothing, and FinishLog writes its record before it closes the file.
    EXPECT_EQ(Log(), std::string("a\0b\r\nDeletion finished\r\n", 24));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(job.logFile.IsOpen());
    FinishLog(&job, false);  // a second end with the log closed: nothing, no box
    EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
