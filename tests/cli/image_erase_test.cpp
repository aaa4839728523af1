// zelwipe erases image files and simulated disks with every scheme: the bytes left on the
// disk are the scheme's own, run pass after pass with the same clock, and the log is the
// worker's. Neither depends on the transfer size, with or without failing sectors.
#include <gtest/gtest.h>

#include <algorithm>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "case_name.h"
#include "engine/custom_scheme.h"
#include "engine/default_custom_text.h"
#include "engine/dsx_scheme.h"
#include "engine/gutmann_scheme.h"
#include "engine/standard_schemes.h"
#include "environment.h"
#include "sim/sim_machine.h"
#include "temp_dir.h"
#include "zelwipe_test_util.h"

namespace {

using zeltest::PrintTo;

constexpr std::uint32_t kClock = 1000000000;  // 09-Sep-2001 01:46:40 UTC

std::vector<unsigned char> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// The custom scheme as zelwipe sets it up: the program's default text and "ZEL" unless given.
std::unique_ptr<WipeScheme> Custom(int mode, std::uint32_t passes,
                                   std::vector<unsigned char> text = {},
                                   std::vector<unsigned char> signature = Bytes("ZEL"),
                                   bool atEnd = false, bool sectorNumber = false) {
    auto scheme = std::make_unique<CustomScheme>(kClock);
    scheme->SetMode(mode);
    scheme->SetPassCount(passes);
    if (text.empty())
        for (const char16_t* c = kDefaultCustomText; *c; ++c)
            text.push_back(static_cast<unsigned char>(*c));
    scheme->SetText(text.data(), static_cast<std::uint32_t>(text.size()));
    scheme->SetSignature(signature.data(), static_cast<std::uint32_t>(signature.size()));
    scheme->SetSignatureAtEnd(atEnd);
    scheme->SetSectorNumberAtStart(sectorNumber);
    return scheme;
}

struct Case {
    const char* name;
    std::vector<std::string> options;
    std::function<std::unique_ptr<WipeScheme>()> scheme;
    std::uint32_t sectorSize = 512;
};

const Case kCases[] = {
    {.name = "CustomDefaults",
     .options = {"--scheme", "custom"},
     .scheme = [] { return Custom(CustomScheme::FillZeros, 1); }},
    {.name = "CustomOnesThreePasses",
     .options = {"--scheme", "custom", "--mode", "ones", "--passes", "3"},
     .scheme = [] { return Custom(CustomScheme::FillOnes, 3); }},
    {.name = "CustomRandomTwoPasses",
     .options = {"--scheme", "custom", "--mode=random", "--passes=2"},
     .scheme = [] { return Custom(CustomScheme::FillRandom, 2); }},
    {.name = "CustomText",
     .options = {"--scheme", "custom", "--mode", "text", "--text", "Hello, world"},
     .scheme = [] { return Custom(CustomScheme::FillText, 1, Bytes("Hello, world")); }},
    {.name = "CustomDefaultText",
     .options = {"--scheme", "custom", "--mode", "text"},
     .scheme = [] { return Custom(CustomScheme::FillText, 1); }},
    {.name = "CustomTextInCodePage",
     .options = {"--scheme", "custom", "--mode", "text", "--text",
                 "Gr\xC3\xBC\xC3\x9F"
                 "e \xE2\x82\xAC \xE2\x9C\x93"},
     // ü ß € in Windows-1252; the check mark is not in it.
     .scheme =
         [] {
             return Custom(CustomScheme::FillText, 1,
                           Bytes("Gr\xFC\xDF"
                                 "e \x80 ?"));
         }},
    {.name = "CustomSignatureAtEnd",
     .options = {"--scheme", "custom", "--mode", "ones", "--signature", "END",
                 "--signature-at-end"},
     .scheme = [] { return Custom(CustomScheme::FillOnes, 1, {}, Bytes("END"), true); }},
    {.name = "CustomDefaultSignature",
     .options = {"--scheme", "custom", "--signature-at-end"},
     .scheme = [] { return Custom(CustomScheme::FillZeros, 1, {}, Bytes("ZEL"), true); }},
    {.name = "CustomRandomSectorNumber",
     .options = {"--scheme", "custom", "--mode", "random", "--sector-number", "--passes", "2"},
     .scheme = [] { return Custom(CustomScheme::FillRandom, 2, {}, Bytes("ZEL"), false, true); }},
    {.name = "Dod",
     .options = {"--scheme", "dod"},
     .scheme = [] { return std::make_unique<DodScheme>(kClock); }},
    {.name = "Dod4096",
     .options = {"--scheme", "dod", "--sector-size", "4096"},
     .scheme = [] { return std::make_unique<DodScheme>(kClock); },
     .sectorSize = 4096},
    {.name = "Vsitr",
     .options = {"--scheme", "vsitr"},
     .scheme = [] { return std::make_unique<VsitrScheme>(); }},
    {.name = "Schneier",
     .options = {"--scheme", "schneier"},
     .scheme = [] { return std::make_unique<SchneierScheme>(kClock); }},
    {.name = "Gutmann",
     .options = {"--scheme", "gutmann"},
     .scheme = [] { return std::make_unique<GutmannScheme>(kClock); }},
    {.name = "Dsx",
     .options = {"--scheme", "dsx"},
     .scheme = [] { return std::make_unique<DsxScheme>(static_cast<std::time_t>(kClock)); }},
};

// Sector counts that leave a short transfer at the end of every pass.
constexpr std::uint64_t kImageSectors = 131;
const char* const kTransfers[] = {"sector", "4K", "1M"};

class ImageErase : public testing::TestWithParam<Case> {};

TEST_P(ImageErase, LeavesTheSchemesBytesAndTheWorkersLogAtEveryTransferSize) {
    const Case& c = GetParam();
    zeltest::TempDir dir;
    const std::string image = (dir.Path() / "disk.img").string();
    const std::string log = (dir.Path() / "log.txt").string();
    std::unique_ptr<WipeScheme> scheme = c.scheme();
    const std::uint32_t passes = scheme->GetPassCount();
    const std::vector<unsigned char> expected =
        zeltest::ExpectedContent(*scheme, kImageSectors, c.sectorSize);

    for (const char* transfer : kTransfers) {
        SCOPED_TRACE(std::string("--transfer ") + transfer);
        zeltest::MakeImage(image, kImageSectors * c.sectorSize);
        std::vector<std::string> args = {"erase",      image,     "--yes",
                                         "--progress", "none",    "--log",
                                         log,          "--clock", std::to_string(kClock),
                                         "--transfer", transfer};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const zeltest::RunResult r = zeltest::RunZelwipe(args);
        ASSERT_EQ(r.code, zelwipe::kExitCompleted) << r.err << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("all " + std::to_string(passes) + " passes completed"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("  log      " + log + "\n"), std::string::npos) << r.out;
        const std::vector<unsigned char> content = zeltest::ReadBytes(image);
        EXPECT_EQ(zeltest::FirstDifference(content, expected), -1);
        EXPECT_EQ(zeltest::ReadText(log), zeltest::CompletedLog(image, passes));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryScheme, ImageErase, testing::ValuesIn(kCases), zeltest::CaseName{});

// --generator fast: the random passes come from a keyed stream under a fresh key every run,
// named in the summary and the report, and read back from the key kept for the run; schemes
// without random passes are left as they are.
TEST(ImageErase, TheFastGeneratorTakesTheRandomPassesWithAKeyOfEachRun) {
    zeltest::TempDir dir;
    const std::string image = (dir.Path() / "disk.img").string();
    const std::string reports = (dir.Path() / "reports").string();
    DodScheme dod(kClock);
    const std::vector<unsigned char> ownGenerator =
        zeltest::ExpectedContent(dod, kImageSectors, 512);
    std::vector<std::vector<unsigned char>> runs;
    for (int run = 0; run < 2; ++run) {
        zeltest::MakeImage(image, kImageSectors * 512);
        const zeltest::RunResult r = zeltest::RunZelwipe(
            {"erase", image, "--scheme", "dod", "--generator", "fast", "--yes", "--progress",
             "none", "--clock", std::to_string(kClock), "--log", (dir.Path() / "log.txt").string(),
             "--report", reports, "--verify", "all"});
        ASSERT_EQ(r.code, zelwipe::kExitCompleted) << r.err << r.out;
        EXPECT_NE(r.out.find("  random   AES-256-CTR (the fast generator)\n"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("  verify   passed: "), std::string::npos) << r.out;
        runs.push_back(zeltest::ReadBytes(image));
        ASSERT_EQ(runs.back().size(), kImageSectors * 512);
        EXPECT_NE(runs.back(), ownGenerator);
        // Random: no byte value takes over (the fixed passes 0xAA and 0x55 are overwritten).
        std::size_t most = 0;
        for (int v = 0; v < 256; ++v)
            most = std::max<std::size_t>(most, std::count(runs.back().begin(), runs.back().end(),
                                                          static_cast<unsigned char>(v)));
        EXPECT_LT(most, runs.back().size() / 64);
    }
    EXPECT_NE(runs[0], runs[1]) << "two runs under one key";
    bool named = false;
    for (const auto& entry : std::filesystem::directory_iterator(reports))
        if (entry.path().extension() == ".json")
            named =
                named || zeltest::ReadText(entry.path()).find("AES-256-CTR") != std::string::npos;
    EXPECT_TRUE(named) << "no report names the generator";

    VsitrScheme vsitr;
    zeltest::MakeImage(image, kImageSectors * 512);
    const zeltest::RunResult r =
        zeltest::RunZelwipe({"erase", image, "--scheme", "vsitr", "--generator", "fast", "--yes",
                             "--progress", "none", "--log", (dir.Path() / "log.txt").string()});
    ASSERT_EQ(r.code, zelwipe::kExitCompleted) << r.err << r.out;
    EXPECT_EQ(r.out.find("  random "), std::string::npos) << r.out;
    EXPECT_EQ(zeltest::ReadBytes(image), zeltest::ExpectedContent(vsitr, kImageSectors, 512));
}

TEST(ImageErase, DsxStampsTheGivenClockInLocalTime) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    zeltest::SetEnv("TZ", "UTC0");
    zeltest::ReloadTimeZone();
    zeltest::TempDir dir;
    const std::string image = (dir.Path() / "disk.img").string();
    zeltest::MakeImage(image, 8 * 512);
    const zeltest::RunResult r = zeltest::RunZelwipe(
        {"erase", image, "--scheme", "dsx", "--clock", std::to_string(kClock), "--yes",
         "--progress", "none", "--log", (dir.Path() / "log.txt").string()});
    if (old)
        zeltest::SetEnv("TZ", saved);
    else
        zeltest::UnsetEnv("TZ");
    zeltest::ReloadTimeZone();
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string stamp = "ZEL Tamblevor 1.0 09-Sep-2001 01:46:40 ";
    ASSERT_EQ(stamp.size(), DsxScheme::kTextLength);
    const std::string content = zeltest::ReadText(image);
    for (std::size_t i = 0; i < content.size(); ++i)
        ASSERT_EQ(content[i], stamp[i % stamp.size()]) << "at byte " << i;
}

// --- simulated disks with failing sectors --------------------------------------------------

constexpr std::uint64_t kSimSectors = 300;

struct FaultRun {
    int code = -1;
    std::string out;
    std::string log;
    std::vector<std::vector<unsigned char>> sectors;
};

FaultRun EraseFaultyDisk(const Case& c, const char* transfer) {
    zeltest::TempDir root;
    sim::SimMachine machine;
    machine.WindowsDriveRoot(root.Path());
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsd0").Sectors(kSimSectors, c.sectorSize);
    // A run of failing writes across a transfer's start, one alone, and the last sector.
    disk.FailWrite(6)
        .FailWrite(7, sys::ERROR_CRC)
        .FailWrite(8)
        .FailWrite(100)
        .FailWrite(kSimSectors - 1, sys::ERROR_SECTOR_NOT_FOUND);
    // Read passes: a failing read and a sector that reads back wrong.
    disk.FailRead(40).CorruptRead(77);
    std::vector<std::string> args = {"erase",           "/dev/simsd0", "--yes",
                                     "--progress",      "none",        "--log",
                                     "C:\\ZelWipe.txt", "--clock",     std::to_string(kClock),
                                     "--transfer",      transfer};
    // The simulated disk has its sector size of its own; --sector-size is for image files.
    for (std::size_t i = 0; i < c.options.size(); ++i) {
        if (c.options[i] == "--sector-size")
            ++i;
        else
            args.push_back(c.options[i]);
    }
    const zeltest::RunResult r = zeltest::RunZelwipe(args, &machine);
    FaultRun run;
    run.code = r.code;
    run.out = r.out;
    run.log = zeltest::ReadText(root.Path() / "ZelWipe.txt");
    for (std::uint64_t s = 0; s < kSimSectors; ++s)
        run.sectors.push_back(disk.SectorBytes(s));
    return run;
}

class FaultyDiskErase : public testing::TestWithParam<Case> {};

TEST_P(FaultyDiskErase, RecordsEveryFailedSectorInOrderWhateverTheTransferSize) {
    const Case& c = GetParam();
    const FaultRun single = EraseFaultyDisk(c, "sector");
    ASSERT_EQ(single.code, zelwipe::kExitSectorErrors) << single.out;
    EXPECT_NE(single.log.find("Write error\tSector 6\t(1117)\r\nWrite error\tSector 7\t(23)\r\n"
                              "Write error\tSector 8\t(1117)\r\n"),
              std::string::npos)
        << single.log;
    EXPECT_NE(single.log.find("Write error\tSector 299\t(27)\r\n"), std::string::npos);
    for (const char* transfer : {"4K", "1M"}) {
        SCOPED_TRACE(std::string("--transfer ") + transfer);
        const FaultRun batched = EraseFaultyDisk(c, transfer);
        EXPECT_EQ(batched.code, single.code) << batched.out;
        EXPECT_EQ(batched.log, single.log);
        for (std::uint64_t s = 0; s < kSimSectors; ++s)
            ASSERT_EQ(batched.sectors[s], single.sectors[s]) << "sector " << s;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryScheme, FaultyDiskErase, testing::ValuesIn(kCases),
                         zeltest::CaseName{});

TEST(FaultyDiskErase, DsxLogsReadAndVerificationErrorsOfEveryReadPass) {
    const FaultRun run = EraseFaultyDisk(kCases[std::size(kCases) - 1], "1M");
    ASSERT_EQ(run.code, zelwipe::kExitSectorErrors);
    std::size_t reads = 0, verifications = 0;
    for (std::size_t at = 0;
         (at = run.log.find("Read error\tSector 40\t(23)\r\n", at)) != std::string::npos; ++at)
        ++reads;
    for (std::size_t at = 0;
         (at = run.log.find("Verification Error\tSector 77\r\n", at)) != std::string::npos; ++at)
        ++verifications;
    EXPECT_EQ(reads, 3u);
    EXPECT_EQ(verifications, 3u);
    // 5 failing writes in each of 3 write passes; in each read pass the failing read and the
    // corrupt sector, and from the second read pass on the 5 sectors that kept their zeros.
    EXPECT_NE(run.out.find("  errors   31\n"), std::string::npos) << run.out;
}

}  // namespace

namespace {

// How a run on a simulated disk ends, by its exit code: a disk that stops responding is a
// failed erasure (5), a log that cannot be created leaves the erasure done but unrecorded (6).
TEST(DiskErase, ADiskThatStopsRespondingFailsWithExitCodeFive) {
    zeltest::TempDir root;
    sim::SimMachine machine;
    machine.WindowsDriveRoot(root.Path());
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsd0").Sectors(kSimSectors);
    for (std::uint64_t s = 50; s < kSimSectors; ++s)
        disk.FailWrite(s, sys::ERROR_DEVICE_NOT_CONNECTED);
    const zeltest::RunResult r =
        zeltest::RunZelwipe({"erase", "/dev/simsd0", "--yes", "--progress", "none", "--scheme",
                             "dod", "--log", "C:\\ZelWipe.txt", "--report", "none"},
                            &machine);
    EXPECT_EQ(r.code, zelwipe::kExitFailed) << r.out << r.err;
    EXPECT_NE(r.out.find("failed at sector 50 of pass 1: the drive stopped responding"),
              std::string::npos)
        << r.out;
    const std::string log = zeltest::ReadText(root.Path() / "ZelWipe.txt");
    EXPECT_NE(log.find("Erasure failed at Secctor 50, Pass 1: the drive stopped responding\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(disk.WriteCount(), 50u);
}

TEST(DiskErase, ALogThatCannotBeCreatedGivesExitCodeSix) {
    zeltest::TempDir root;
    sim::SimMachine machine;
    machine.WindowsDriveRoot(root.Path()).FileCreateFails();
    sim::SimDisk disk = machine.AddDisk(u"/dev/simsd0").Sectors(64);
    const zeltest::RunResult r =
        zeltest::RunZelwipe({"erase", "/dev/simsd0", "--yes", "--progress", "none", "--scheme",
                             "dod", "--log", "C:\\ZelWipe.txt", "--report", "none"},
                            &machine);
    EXPECT_EQ(r.code, zelwipe::kExitRecordFailed) << r.out << r.err;
    EXPECT_EQ(disk.WriteCount(), 64u * 3) << "the erasure itself still runs";
}

}  // namespace
