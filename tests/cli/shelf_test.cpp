// zelwipe erase of several disks at once, in-process: --all on a simulated machine choosing
// exactly the disks that may be erased, refusals and failing disks that stop none of the
// others, a log of its own for every disk, one confirmation for the set, the exit code of the
// set, and the progress of several disks as lines, JSON and redrawn bar lines.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "case_name.h"
#include "cli/disk_listing.h"
#include "cli/multi_progress.h"
#include "cli/shelf_command.h"
#include "cli/shelf_summary.h"
#include "sim/sim_machine.h"
#include "sys/utf.h"
#include "temp_dir.h"
#include "zelwipe_test_util.h"

namespace {

using zeltest::PrintTo;

const std::vector<sys::BYTE> kVsitrLastPass(512, 0xAA);

// --- the exit code of a set -----------------------------------------------------------------

struct SetCase {
    const char* name;
    std::vector<int> codes;
    int expected;
};

const SetCase kSetCases[] = {
    {.name = "AllCompleted", .codes = {0, 0, 0}, .expected = 0},
    {.name = "OneWithSectorErrors", .codes = {0, 1, 0}, .expected = 1},
    {.name = "AbortedOverSectorErrors", .codes = {1, 3, 0}, .expected = 3},
    {.name = "RefusedOverAborted", .codes = {3, 2, 1}, .expected = 2},
    {.name = "RefusedFirst", .codes = {2, 0}, .expected = 2},
    {.name = "UnknownCodeIsGravest", .codes = {2, 77, 3}, .expected = 77},
    {.name = "NoDisk", .codes = {}, .expected = 2},
};

class SetExitCode : public testing::TestWithParam<SetCase> {};

TEST_P(SetExitCode, IsTheGravestDisksCode) {
    EXPECT_EQ(zelwipe::SetExitCode(GetParam().codes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetExitCode, testing::ValuesIn(kSetCases), zeltest::CaseName{});

TEST(LogName, FromTheDeviceAndHarmless) {
    EXPECT_EQ(zelwipe::LogNameFor("/dev/simsdb"), "ZelWipe-simsdb.txt");
    EXPECT_EQ(zelwipe::LogNameFor("\\\\.\\PhysicalDrive1"), "ZelWipe-PhysicalDrive1.txt");
    EXPECT_EQ(zelwipe::LogNameFor("/tmp/a b/x$y.img"), "ZelWipe-x_y.img.txt");
    EXPECT_EQ(zelwipe::LogNameFor("/tmp/.."), "ZelWipe-disk.txt");
}

// --- --all on a simulated machine ------------------------------------------------------------

// Seven disks, of which only simsd4 and simsd5 (and the loop device, when asked for) may be
// erased.
struct Shelf {
    zeltest::TempDir root;
    sim::SimMachine machine;
    Shelf() {
        machine.WindowsDriveRoot(root.Path());
        machine.AddDisk(u"/dev/simsd0").Sectors(64);  // holds the system
        machine.AddVolume().Extent(0).Path(u"C:\\");
        machine.AddDisk(u"/dev/simsd1").Sectors(64).InUse();
        machine.AddDisk(u"/dev/simsd2").Sectors(64).OpenFails(sys::ERROR_ACCESS_DENIED);
        machine.AddDisk(u"/dev/simsd3").Sectors(64).BusType(sys::BusTypeFileBackedVirtual);
        machine.AddDisk(u"/dev/simsd4").Sectors(64);
        machine.AddDisk(u"/dev/simsd5").Sectors(96);
        machine.AddDisk(u"/dev/simsd6").Sectors(64).ReadOnly();
    }
    std::filesystem::path Log(int disk) const {
        return root.Path() / ("ZelWipe-simsd" + std::to_string(disk) + ".txt");
    }
};

struct AllCase {
    const char* name;
    std::vector<std::string> extra;
    std::vector<int> chosen;
};

const AllCase kAllCases[] = {
    {.name = "WithoutLoopDevices", .extra = {}, .chosen = {4, 5}},
    {.name = "WithLoopDevices", .extra = {"--include-loop"}, .chosen = {3, 4, 5}},
};

class EraseAll : public testing::TestWithParam<AllCase> {};

TEST_P(EraseAll, ChoosesExactlyTheDisksThatMayBeErased) {
    const AllCase& c = GetParam();
    Shelf shelf;
    std::vector<std::string> args = {"erase", "--all",      "--scheme", "vsitr",
                                     "--yes", "--progress", "none"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const zeltest::RunResult r = zeltest::RunZelwipe(args, &shelf.machine);
    ASSERT_EQ(r.code, zelwipe::kExitCompleted) << r.out << r.err;

    // The choice is told before anything else, every chosen disk by name.
    const std::size_t chose =
        r.err.find("--all chose " + std::to_string(c.chosen.size()) + " disks:\n");
    const std::size_t leftOut = r.err.find("--all left out:\n");
    ASSERT_NE(chose, std::string::npos) << r.err;
    ASSERT_NE(leftOut, std::string::npos) << r.err;
    const std::string chosenPart = r.err.substr(chose, leftOut - chose);
    for (int disk = 0; disk < 7; ++disk) {
        SCOPED_TRACE("simsd" + std::to_string(disk));
        const std::string path = "/dev/simsd" + std::to_string(disk);
        const bool chosen = std::find(c.chosen.begin(), c.chosen.end(), disk) != c.chosen.end();
        EXPECT_EQ(chosenPart.find(path) != std::string::npos, chosen) << r.err;
        EXPECT_NE(r.err.find(path, chosen ? chose : leftOut), std::string::npos) << r.err;
        sim::SimDisk d = shelf.machine.Disk(static_cast<std::size_t>(disk));
        EXPECT_EQ(d.ExclusiveHandles(), 0);
        if (chosen) {
            EXPECT_EQ(d.SectorBytes(63), kVsitrLastPass);
            EXPECT_EQ(zeltest::ReadText(shelf.Log(disk)), zeltest::CompletedLog(path, 7));
            EXPECT_NE(r.out.find(path), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(d.WriteCount(), 0u);
            EXPECT_FALSE(std::filesystem::exists(shelf.Log(disk)));
            EXPECT_EQ(r.out.find(path), std::string::npos) << r.out;
        }
    }
    // The reasons of the disks left out.
    EXPECT_NE(r.err.find("/dev/simsd0: Drive cannot be erased if it contains an active Windows "
                         "installation."),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("/dev/simsd1: The drive is in use"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("/dev/simsd6: The drive is write-protected"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("/dev/simsd3: a loop device") != std::string::npos, c.extra.empty())
        << r.err;
    EXPECT_NE(r.out.find("Erased " + std::to_string(c.chosen.size()) + " of " +
                         std::to_string(c.chosen.size()) + " disks."),
              std::string::npos)
        << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, EraseAll, testing::ValuesIn(kAllCases), zeltest::CaseName{});

// With JSON progress the choice comes as JSON too: every line a program reads is an object.
TEST(EraseAll, JsonTellsTheChoiceAsObjects) {
    Shelf shelf;
    const zeltest::RunResult r = zeltest::RunZelwipe(
        {"erase", "--all", "--scheme", "dod", "--yes", "--progress", "json"}, &shelf.machine);
    ASSERT_EQ(r.code, zelwipe::kExitCompleted) << r.err;
    for (std::size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_EQ(r.err.compare(at, 11, "{\"event\": \""), 0) << r.err.substr(at, end - at);
    for (const char* part : {"{\"event\": \"chosen\", \"disk\": \"/dev/simsd4\"}",
                             "{\"event\": \"chosen\", \"disk\": \"/dev/simsd5\"}",
                             "{\"event\": \"left_out\", \"reason\": \"/dev/simsd1: "})
        EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
    EXPECT_EQ(r.err.find("\"chosen\", \"disk\": \"/dev/simsd0\""), std::string::npos) << r.err;
}

TEST(EraseAll, NothingToEraseIsRefused) {
    zeltest::TempDir root;
    sim::SimMachine machine;
    machine.WindowsDriveRoot(root.Path());
    machine.AddDisk(u"/dev/simsd0").Sectors(64);
    machine.AddVolume().Extent(0).Path(u"C:\\");
    machine.AddDisk(u"/dev/simsd1").Sectors(64).BusType(sys::BusTypeFileBackedVirtual);
    const zeltest::RunResult r = zeltest::RunZelwipe(
        {"erase", "--all", "--scheme", "dod", "--yes", "--progress", "none"}, &machine);
    EXPECT_EQ(r.code, zelwipe::kExitRefused);
    EXPECT_NE(r.err.find("zelwipe: erase --all: no disk may be erased"), std::string::npos)
        << r.err;
    EXPECT_EQ(machine.Disk(0).WriteCount() + machine.Disk(1).WriteCount(), 0u);
}

// --- named disks: a refusal or a failing disk stops none of the others -------------------------

TEST(EraseSeveral, RefusedAndFailingDisksStopNoneOfTheOthers) {
    zeltest::TempDir root;
    sim::SimMachine machine;
    machine.WindowsDriveRoot(root.Path());
    machine.AddDisk(u"/dev/simsd0").Sectors(64);
    machine.AddDisk(u"/dev/simsd1").Sectors(64).InUse();
    machine.AddDisk(u"/dev/simsd2").Sectors(64).FailWrite(5);
    machine.AddDisk(u"/dev/simsd3").Sectors(64);
    const zeltest::RunResult r =
        zeltest::RunZelwipe({"erase", "/dev/simsd0", "/dev/simsd1", "/dev/simsd2", "/dev/simsd9",
                             "--scheme", "vsitr", "--yes", "--progress", "none"},
                            &machine);
    EXPECT_EQ(r.code, zelwipe::kExitRefused) << r.out << r.err;
    EXPECT_EQ(machine.Disk(0).SectorBytes(63), kVsitrLastPass);
    EXPECT_EQ(machine.Disk(1).WriteCount(), 0u);
    EXPECT_EQ(machine.Disk(2).SectorBytes(63), kVsitrLastPass);
    EXPECT_EQ(machine.Disk(3).WriteCount(), 0u) << "a disk that was not named";
    EXPECT_EQ(zeltest::ReadText(root.Path() / "ZelWipe-simsd0.txt"),
              zeltest::CompletedLog("/dev/simsd0", 7));
    const std::string failing = zeltest::ReadText(root.Path() / "ZelWipe-simsd2.txt");
    EXPECT_NE(failing.find("Write error\tSector 5\t(1117)"), std::string::npos) << failing;
    EXPECT_FALSE(std::filesystem::exists(root.Path() / "ZelWipe-simsd1.txt"));
    EXPECT_NE(r.err.find("zelwipe: /dev/simsd1: The drive is in use"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("zelwipe: /dev/simsd9: no such disk"), std::string::npos) << r.err;

    // One row per named disk, in order, with its result.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"/dev/simsd0", "completed "},
        {"/dev/simsd1", "refused"},
        {"/dev/simsd2", "completed with errors"},
        {"/dev/simsd9", "refused"}};
    std::size_t at = r.out.find("DISK ");
    ASSERT_NE(at, std::string::npos) << r.out;
    for (const auto& [disk, result] : rows) {
        at = r.out.find("\n" + disk + " ", at);
        ASSERT_NE(at, std::string::npos) << disk << "\n" << r.out;
        const std::string row = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
        EXPECT_NE(row.find("vsitr"), std::string::npos) << row;
        EXPECT_NE(row.find(result), std::string::npos) << row;
    }
    EXPECT_NE(r.out.find("Erased 2 of 4 disks."), std::string::npos) << r.out;
    for (int disk = 0; disk < 4; ++disk)
        EXPECT_EQ(machine.Disk(static_cast<std::size_t>(disk)).ExclusiveHandles(), 0);
}

TEST(EraseSeveral, ExitCodeOfCleanAndErroneousDisks) {
    zeltest::TempDir root;
    sim::SimMachine machine;
    machine.WindowsDriveRoot(root.Path());
    machine.AddDisk(u"/dev/simsd0").Sectors(64);
    machine.AddDisk(u"/dev/simsd1").Sectors(64).FailWrite(9);
    const zeltest::RunResult r = zeltest::RunZelwipe(
        {"erase", "/dev/simsd0", "/dev/simsd1", "--scheme", "dod", "--yes", "--progress", "none"},
        &machine);
    EXPECT_EQ(r.code, zelwipe::kExitSectorErrors) << r.out << r.err;
    EXPECT_NE(r.out.find("Erased 2 of 2 disks."), std::string::npos) << r.out;
}

// --- logs ----------------------------------------------------------------------------------

TEST(EraseSeveral, EveryDiskHasALogOfItsOwnInTheLogFolder) {
    zeltest::TempDir dir;
    std::filesystem::create_directories(dir.Path() / "a");
    std::filesystem::create_directories(dir.Path() / "b");
    const std::vector<std::string> images = {(dir.Path() / "a" / "disk.img").string(),
                                             (dir.Path() / "b" / "disk.img").string(),
                                             (dir.Path() / "c.img").string()};
    for (const std::string& image : images)
        zeltest::MakeImage(image, 64 * 512);
    const std::filesystem::path logs = dir.Path() / "logs";
    std::vector<std::string> args = {"erase"};
    args.insert(args.end(), images.begin(), images.end());
    for (const char* a : {"--scheme", "vsitr", "--yes", "--progress", "none", "--log"})
        args.push_back(a);
    args.push_back(logs.string());
    const zeltest::RunResult r = zeltest::RunZelwipe(args);
    ASSERT_EQ(r.code, zelwipe::kExitCompleted) << r.out << r.err;
    // Two disks of one name never share a log.
    const std::vector<std::string> names = {"ZelWipe-disk.img.txt", "ZelWipe-disk.img-2.txt",
                                            "ZelWipe-c.img.txt"};
    for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(zeltest::ReadText(logs / names[i]), zeltest::CompletedLog(images[i], 7))
            << names[i];
        EXPECT_EQ(zeltest::ReadText(images[i]), std::string(64 * 512, '\xAA'));
        EXPECT_NE(r.out.find(images[i] + ": log " + (logs / names[i]).string()), std::string::npos)
            << r.out;
    }
    // Where folders have POSIX modes. Windows reports every folder as open to all and guards it
    // with access rules instead (the new folder takes its parent's).
    constexpr auto kAll = std::filesystem::perms::all;
    if ((std::filesystem::status(dir.Path()).permissions() & kAll) != kAll) {
        EXPECT_EQ((std::filesystem::status(logs).permissions() & kAll),
                  std::filesystem::perms::owner_all);
    }
}

struct LogFolderCase {
    const char* name;
    void (*make)(const std::filesystem::path& dir, const std::filesystem::path& log);
    const char* message;
};

const LogFolderCase kLogFolderCases[] = {
    {.name = "AFile",
     .make = [](const std::filesystem::path&,
                const std::filesystem::path& log) { zeltest::MakeImage(log, 0); },
     .message = "is no folder; with more than one disk, --log names the folder"},
    {.name = "ASymbolicLink",
     .make =
         [](const std::filesystem::path& dir, const std::filesystem::path& log) {
             std::filesystem::create_directories(dir / "elsewhere");
             std::error_code refused;  // Windows allows links only to some users
             std::filesystem::create_directory_symlink(dir / "elsewhere", log, refused);
         },
     .message = "is a symbolic link; name the folder for the disks' logs itself"},
    {.name = "UnderAFile",
     .make =
         [](const std::filesystem::path& dir, const std::filesystem::path& log) {
             zeltest::MakeImage(dir / "file", 0);
             (void)log;
         },
     .message = "the folder for the disks' logs cannot be made"},
};

class LogFolder : public testing::TestWithParam<LogFolderCase> {};

TEST_P(LogFolder, IsRefusedBeforeAnythingIsWritten) {
    zeltest::TempDir dir;
    const std::string a = (dir.Path() / "a.img").string();
    const std::string b = (dir.Path() / "b.img").string();
    zeltest::MakeImage(a, 4096);
    zeltest::MakeImage(b, 4096);
    std::filesystem::path log = dir.Path() / "logs";
    if (std::string(GetParam().name) == "UnderAFile")
        log = dir.Path() / "file" / "logs";
    GetParam().make(dir.Path(), log);
    if (std::string(GetParam().name) == "ASymbolicLink" && !std::filesystem::is_symlink(log))
        GTEST_SKIP() << "no symbolic link can be made here";
    const zeltest::RunResult r = zeltest::RunZelwipe(
        {"erase", a, b, "--scheme", "vsitr", "--yes", "--progress", "none", "--log", log.string()});
    EXPECT_EQ(r.code, zelwipe::kExitRefused);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(zeltest::ReadText(a), std::string(4096, '\0'));
    EXPECT_EQ(zeltest::ReadText(b), std::string(4096, '\0'));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "elsewhere" / "ZelWipe-a.img.txt"));
}

INSTANTIATE_TEST_SUITE_P(Cases, LogFolder, testing::ValuesIn(kLogFolderCases), zeltest::CaseName{});

// Every disk gets a report of its own, even two disks of one name started in one second.
TEST(EraseSeveral, EveryDiskHasAReportOfItsOwn) {
    zeltest::TempDir dir;
    std::filesystem::create_directories(dir.Path() / "a");
    std::filesystem::create_directories(dir.Path() / "b");
    const std::vector<std::string> images = {(dir.Path() / "a" / "disk.img").string(),
                                             (dir.Path() / "b" / "disk.img").string()};
    for (const std::string& image : images)
        zeltest::MakeImage(image, 64 * 512);
    const std::filesystem::path reports = dir.Path() / "reports";
    const zeltest::RunResult r = zeltest::RunZelwipe(
        {"erase", images[0], images[1], "--scheme", "dod", "--yes", "--progress", "none", "--log",
         (dir.Path() / "logs").string(), "--report", reports.string()});
    ASSERT_EQ(r.code, zelwipe::kExitCompleted) << r.out << r.err;
    std::vector<std::string> jsons;
    for (const auto& entry : std::filesystem::directory_iterator(reports))
        if (entry.path().extension() == ".json")
            jsons.push_back(zeltest::ReadText(entry.path()));
    ASSERT_EQ(jsons.size(), 2u);
    for (const std::string& image : images) {
        EXPECT_EQ(std::count_if(jsons.begin(), jsons.end(),
                                [&](const std::string& json) {
                                    return json.find(zelwipe::JsonString(
                                               sys::Utf16FromUtf8(image))) != std::string::npos;
                                }),
                  1)
            << image;
        EXPECT_NE(r.out.find(image + ": report " + reports.string()), std::string::npos) << r.out;
    }
}

TEST(EraseSeveral, OneDiskNamedTwiceIsRefused) {
    zeltest::TempDir dir;
    const std::string image = (dir.Path() / "x.img").string();
    zeltest::MakeImage(image, 4096);
    const std::string other = (dir.Path() / "." / "x.img").string();
    const zeltest::RunResult r =
        zeltest::RunZelwipe({"erase", image, other, "--scheme", "dod", "--yes", "--progress",
                             "none", "--log", (dir.Path() / "logs").string()});
    EXPECT_EQ(r.code, zelwipe::kExitRefused);
    EXPECT_NE(r.err.find("names the same disk as"), std::string::npos) << r.err;
    EXPECT_EQ(zeltest::ReadText(image), std::string(4096, '\0'));
}

// --- one confirmation for the set ------------------------------------------------------------

struct ConfirmCase {
    const char* name;
    const char* answer;
    bool terminal;
    int code;
    const char* message;  // on standard error
};

const ConfirmCase kConfirmCases[] = {
    {.name = "Yes", .answer = "yes\n", .terminal = true, .code = 0, .message = "Type yes"},
    {.name = "No",
     .answer = "no\n",
     .terminal = true,
     .code = 2,
     .message = "not confirmed; nothing was written to any disk"},
    {.name = "NoTerminal",
     .answer = "yes\n",
     .terminal = false,
     .code = 2,
     .message = "give --yes to erase these 2 disks"},
};

class ConfirmSet : public testing::TestWithParam<ConfirmCase> {};

TEST_P(ConfirmSet, NamesEveryDiskAndErasesOnlyOnYes) {
    const ConfirmCase& c = GetParam();
    zeltest::TempDir dir;
    const std::string a = (dir.Path() / "a.img").string();
    const std::string b = (dir.Path() / "b.img").string();
    zeltest::MakeImage(a, 4096);
    zeltest::MakeImage(b, 4096);
    const zeltest::RunResult r =
        zeltest::RunZelwipe({"erase", a, b, "--scheme", "vsitr", "--progress", "none", "--log",
                             (dir.Path() / "logs").string()},
                            nullptr, c.answer, c.terminal);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (c.terminal) {
        for (const std::string& part : {"overwrite every sector of these 2 disks:\n  " + a,
                                        "\n  " + b, std::string("German VSITR Standard")})
            EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
    }
    const std::string expected(4096, c.code == 0 ? '\xAA' : '\0');
    EXPECT_EQ(zeltest::ReadText(a), expected);
    EXPECT_EQ(zeltest::ReadText(b), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfirmSet, testing::ValuesIn(kConfirmCases), zeltest::CaseName{});

// --- progress -------------------------------------------------------------------------------

// Each line of the JSON progress is one object, every disk's events in order.
TEST(Progress, JsonIsOneObjectPerLine) {
    zeltest::TempDir dir;
    const std::string a = (dir.Path() / "a.img").string();
    const std::string b = (dir.Path() / "b.img").string();
    zeltest::MakeImage(a, 64 * 512);
    zeltest::MakeImage(b, 64 * 512);
    const zeltest::RunResult r =
        zeltest::RunZelwipe({"erase", a, b, "--scheme", "dod", "--yes", "--progress", "json",
                             "--log", (dir.Path() / "logs").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(r.err.substr(at, end - at));
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        EXPECT_EQ(line.front(), '{') << line;
        EXPECT_EQ(line.back(), '}') << line;
        EXPECT_EQ(line.rfind("{\"event\": \"", 0), 0u) << line;
    }
    for (const std::string& disk : {a, b}) {
        const std::string quoted = "\"disk\": " + zelwipe::JsonString(sys::Utf16FromUtf8(disk));
        std::vector<std::string> events;
        for (const std::string& line : lines)
            if (line.find(quoted) != std::string::npos)
                events.push_back(line.substr(11, line.find('"', 11) - 11));
        ASSERT_GE(events.size(), 5u) << disk;
        EXPECT_EQ(events.front(), "start");
        EXPECT_EQ(std::count(events.begin(), events.end(), "pass"), 3) << disk;
        EXPECT_EQ(events.back(), "done");
        const auto done = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find("\"done\"") != std::string::npos && l.find(quoted) != std::string::npos;
        });
        ASSERT_NE(done, lines.end());
        EXPECT_NE(done->find("\"result\": \"completed\", \"errors\": 0"), std::string::npos)
            << *done;
        EXPECT_NE(done->find("\"exit_code\": 0"), std::string::npos) << *done;
    }
    EXPECT_EQ(lines.back(), "{\"event\": \"end\", \"exit_code\": 0}");
}

// One disk with JSON progress: the stream of a set, the log of a single erasure.
TEST(Progress, JsonOfOneDiskKeepsItsLogFile) {
    zeltest::TempDir dir;
    const std::string image = (dir.Path() / "a.img").string();
    const std::string log = (dir.Path() / "a-log.txt").string();
    zeltest::MakeImage(image, 64 * 512);
    const zeltest::RunResult r = zeltest::RunZelwipe(
        {"erase", image, "--scheme", "vsitr", "--yes", "--progress", "json", "--log", log});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(zeltest::ReadText(log), zeltest::CompletedLog(image, 7));
    EXPECT_NE(r.err.find("{\"event\": \"done\", \"disk\": " +
                         zelwipe::JsonString(sys::Utf16FromUtf8(image)) +
                         ", \"result\": "
                         "\"completed\""),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("Erased 1 of 1 disk."), std::string::npos) << r.out;
}

std::string Written(std::FILE* f) {
    return zeltest::ReadStream(f);
}

zelwipe::MultiProgress::Disk DiskOf(const std::string& name, std::uint32_t passes,
                                    std::uint64_t sectors) {
    zelwipe::MultiProgress::Disk disk;
    disk.name = name;
    disk.passCount = passes;
    disk.sectors = sectors;
    disk.sectorSize = 512;
    return disk;
}

// The main thread looks now and then; the lines still tell every tenth of every pass, once.
TEST(Progress, LinesTellEveryTenthPassedSinceTheLastLook) {
    std::FILE* f = zeltest::TempStream();
    zelwipe::MultiProgress display(f, zelwipe::ProgressMode::Lines);
    display.Add(DiskOf("d", 2, 100));
    const auto t = zelwipe::MultiProgress::Clock::now();
    display.Begin(0, t);
    display.Update(0, 1, 35, t + std::chrono::seconds(1));
    display.Update(0, 1, 35, t + std::chrono::seconds(2));
    const std::string text = Written(f);
    std::fclose(f);
    std::size_t at = 0;
    for (const std::string& part :
         {std::string("d: Pass 1/2 started\n"), std::string("d: Pass 1/2: 10 % ("),
          std::string("d: Pass 1/2: 90 % ("), std::string("d: Pass 2/2 started\n"),
          std::string("d: Pass 2/2: 10 % ("), std::string("d: Pass 2/2: 30 % (")}) {
        at = text.find(part, at);
        ASSERT_NE(at, std::string::npos) << part << "\n" << text;
    }
    EXPECT_EQ(text.find("d: Pass 2/2: 40 %"), std::string::npos) << text;
    std::size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    EXPECT_EQ(lines, 1u + 9u + 1u + 3u) << text;
}

// On a terminal: one line per disk, each redrawn over itself, cut to the width; a message goes
// above them.
TEST(Progress, BarLinesAreRedrawnInPlace) {
    std::FILE* f = zeltest::TempStream();
    zelwipe::MultiProgress display(f, zelwipe::ProgressMode::Bar, 80);
    display.Add(DiskOf("/dev/first", 3, 1000));
    display.Add(DiskOf("/tmp/a/folder/with/a/very/long/name/of/images/second.img", 3, 1000));
    const auto t = zelwipe::MultiProgress::Clock::now();
    display.Begin(0, t);
    display.Begin(1, t);
    display.Update(0, 1, 500, t + std::chrono::seconds(1));
    display.Draw(t + std::chrono::seconds(1));
    display.Message("zelwipe: a message");
    zelwipe::MultiProgress::End end;
    end.result = "aborted";
    end.errors = 2;
    end.seconds = 1;
    display.Finish(1, end, t);
    display.Draw(t + std::chrono::seconds(2));
    const std::string text = Written(f);
    std::fclose(f);
    const std::string first = text.substr(0, text.find("\x1b[2A"));
    // The name column takes what the progress leaves of 79 columns: 31.
    EXPECT_NE(first.find("\r/dev/first" + std::string(21, ' ') + "  Pass 2/3   50.0 %  "),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("\r...ng/name/of/images/second.img  Pass 1/3    0.0 %  "),
              std::string::npos)
        << first;
    // Every line is cut below the width, so none wraps.
    for (std::size_t at = 0, end; (end = text.find("\x1b[K", at)) != std::string::npos;
         at = end + 1) {
        const std::size_t start = text.rfind('\r', end);
        EXPECT_LE(end - start - 1, 79u) << text.substr(start, end - start);
    }
    const std::size_t message = text.find("\x1b[2A\rzelwipe: a message\x1b[K\n");
    ASSERT_NE(message, std::string::npos) << text;
    EXPECT_NE(text.find("\r...ng/name/of/images/second.img  aborted (2 errors", message),
              std::string::npos)
        << text;
}

}  // namespace
