// Every scheme through the erase worker onto a simulated disk: what the disk holds after the
// run, how often each sector was written and read back, and what the log says.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "case_name.h"
#include "disklib/drive.h"
#include "engine/custom_scheme.h"
#include "engine/dsx_scheme.h"
#include "engine/erase_job.h"
#include "engine/erase_worker.h"
#include "engine/gutmann_scheme.h"
#include "engine/standard_schemes.h"
#include "scheme_test_util.h"
#include "sim/sim_machine.h"
#include "sys/platform.h"
#include "sys/setupapi.h"
#include "temp_dir.h"
#include "ui_recorder.h"

using scheme_test::Draw;
using scheme_test::Hex;
using scheme_test::ScopedTimeZone;

namespace {

using zeltest::PrintTo;  // table rows print as their names

constexpr std::uint32_t kClock = 1700000000;
constexpr char kDsxText[] = "ZEL Tamblevor 1.0 14-Nov-2023 22:13:20 ";  // kClock in UTC

using Image = std::vector<std::vector<unsigned char>>;  // one entry per sector

Image Uniform(std::uint64_t sectors, std::uint32_t length, unsigned char value) {
    return Image(sectors, std::vector<unsigned char>(length, value));
}

// The disk after a run whose last pass is random: the generator seeded with the clock has
// delivered `before` whole-disk stretches to the earlier random passes.
Image RandomAfter(unsigned before, std::uint64_t sectors, std::uint32_t length) {
    ByteRandom reference;
    reference.SeedFromTime(kClock);
    Draw(reference, static_cast<std::size_t>(before) * sectors * length);
    Image image;
    for (std::uint64_t s = 0; s < sectors; ++s) {
        image.push_back(Draw(reference, length));
    }
    return image;
}

// A text repeated over the disk from offset 0, whatever the sector size.
Image Repeated(const std::string& text, std::uint64_t sectors, std::uint32_t length) {
    Image image(sectors, std::vector<unsigned char>(length));
    for (std::uint64_t s = 0; s < sectors; ++s) {
        for (std::uint32_t i = 0; i < length; ++i) {
            image[s][i] = static_cast<unsigned char>(text[(s * length + i) % text.size()]);
        }
    }
    return image;
}

std::unique_ptr<WipeScheme> CustomText() {
    auto scheme = std::make_unique<CustomScheme>(kClock);
    scheme->SetMode(CustomScheme::FillText);
    scheme->SetPassCount(3);
    scheme->SetText(reinterpret_cast<const unsigned char*>("XYZ"), 3);
    scheme->SetSignature(reinterpret_cast<const unsigned char*>("-ZEL-"), 5);
    scheme->SetSignatureAtEnd(1);
    scheme->SetSectorNumberAtStart(1);
    return scheme;
}

Image CustomTextImage(std::uint64_t sectors, std::uint32_t length) {
    Image image = Repeated("XYZ", sectors, length);
    for (std::uint64_t s = 0; s < sectors; ++s) {
        std::memcpy(image[s].data() + length - 5, "-ZEL-", 5);
        const std::string stamp = "Sector " + std::to_string(s);
        std::memcpy(image[s].data(), stamp.c_str(), stamp.size() + 1);
    }
    return image;
}

std::unique_ptr<WipeScheme> CustomRandom() {
    auto scheme = std::make_unique<CustomScheme>(kClock);
    scheme->SetMode(CustomScheme::FillRandom);
    scheme->SetPassCount(2);
    return scheme;
}

struct RunCase {
    const char* name;
    std::function<std::unique_ptr<WipeScheme>()> make;
    std::uint64_t sectors;
    std::uint32_t sectorSize;
    std::function<Image(std::uint64_t sectors, std::uint32_t length)> expected;
    std::uint32_t passes;
    std::uint32_t readPasses;
};

const RunCase kRunCases[] = {
    {.name = "CustomDefaults",
     .make = [] { return std::make_unique<CustomScheme>(kClock); },
     .sectors = 300,  // past 256 visits, so progress messages go out during the run
     .sectorSize = 512,
     .expected = [](auto n, auto len) { return Uniform(n, len, 0x00); },
     .passes = 1,
     .readPasses = 0},
    {.name = "CustomTextSignatureStamp",
     .make = CustomText,
     .sectors = 20,
     .sectorSize = 4096,
     .expected = CustomTextImage,
     .passes = 3,
     .readPasses = 0},
    {.name = "CustomRandom",
     .make = CustomRandom,
     .sectors = 40,
     .sectorSize = 512,
     .expected = [](auto n, auto len) { return RandomAfter(1, n, len); },
     .passes = 2,
     .readPasses = 0},
    {.name = "Dod",
     .make = [] { return std::make_unique<DodScheme>(kClock); },
     .sectors = 50,
     .sectorSize = 512,
     .expected = [](auto n, auto len) { return RandomAfter(0, n, len); },
     .passes = 3,
     .readPasses = 0},
    {.name = "Vsitr",
     .make = [] { return std::make_unique<VsitrScheme>(); },
     .sectors = 10,
     .sectorSize = 4096,
     .expected = [](auto n, auto len) { return Uniform(n, len, 0xAA); },
     .passes = 7,
     .readPasses = 0},
    {.name = "Schneier",
     .make = [] { return std::make_unique<SchneierScheme>(kClock); },
     .sectors = 30,
     .sectorSize = 512,
     .expected = [](auto n, auto len) { return RandomAfter(4, n, len); },
     .passes = 7,
     .readPasses = 0},
    {.name = "Gutmann",
     .make = [] { return std::make_unique<GutmannScheme>(kClock); },
     .sectors = 20,
     .sectorSize = 512,
     .expected = [](auto n, auto len) { return RandomAfter(7, n, len); },
     .passes = 35,
     .readPasses = 0},
    {.name = "Dsx512",
     .make = [] { return std::make_unique<DsxScheme>(std::time_t{kClock}); },
     .sectors = 45,
     .sectorSize = 512,
     .expected = [](auto n, auto len) { return Repeated(kDsxText, n, len); },
     .passes = 6,
     .readPasses = 3},
    {.name = "Dsx4096",
     .make = [] { return std::make_unique<DsxScheme>(std::time_t{kClock}); },
     .sectors = 40,
     .sectorSize = 4096,
     .expected = [](auto n, auto len) { return Repeated(kDsxText, n, len); },
     .passes = 6,
     .readPasses = 3},
};

// A simulated machine with one disk, the Windows drive's root in a temporary folder, and a
// main window that finishes the run as the real one does.
class SchemeRun : public testing::TestWithParam<RunCase> {
  protected:
    SchemeRun() { machine.WindowsDriveRoot(root.Path()); }
    ~SchemeRun() override {
        delete drive;
        if (set != sys::INVALID_HANDLE_VALUE) {
            sys::SetupDiDestroyDeviceInfoList(set);
        }
    }

    void Run(WipeScheme& scheme) {
        if (drive == nullptr) {
            set = Drive::GetDeviceInfoSet();
            ASSERT_NE(set, sys::INVALID_HANDLE_VALUE);
            drive = Drive::GetDrive(set, 0);
            ASSERT_NE(drive, nullptr);
        }
        // Held for the run, as Start holds it: only the hold writes.
        ASSERT_EQ(drive->AcquireExclusive(), 1);
        job.drive = drive;
        job.window = window.Handle();
        job.scheme = &scheme;
        job.passCount = scheme.GetPassCount();
        job.pass = 0;
        job.sector = 0;
        job.stop = 0;
        job.running = 1;
        EXPECT_EQ(EraseWorker(&job), 0u);
    }

    std::string Log() const {
        std::ifstream in(root.Path() / "ZelWipe.txt", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static std::string ExpectedLog(std::uint32_t passes, const std::string& perPass) {
        std::string log =
            "ZEL Quillane\r\n=================\r\n\r\nErasing \\\\.\\PhysicalDrive1\r\n"
            "\r\n=================\r\nStart Pass 1\r\n\r\n";
        for (std::uint32_t p = 1; p <= passes; ++p) {
            if (p > 1) {
                log += "=================\r\nStart Pass " + std::to_string(p) + "\r\n\r\n";
            }
            if (p % 2 == 0) {
                log += perPass;  // records of the read-back passes, when there are any
            }
        }
        return log + "Deletion finished\r\n";
    }

    ScopedTimeZone utc{"UTC0"};
    zeltest::TempDir root;
    sim::SimMachine machine;
    sys::ScopedPlatform installed{machine};
    zeltest::RecordingUiHost boxes;
    zeltest::RegisteredWindow window{zeltest::FinishRunLikeMainWindow};
    void* set = sys::INVALID_HANDLE_VALUE;
    Drive* drive = nullptr;
    EraseJob job;
};

TEST_P(SchemeRun, DiskHoldsTheLastPassAndLogIsClean) {
    const RunCase& c = GetParam();
    sim::SimDisk disk = machine.AddDisk(u"\\\\.\\PhysicalDrive1").Sectors(c.sectors, c.sectorSize);
    auto scheme = c.make();
    ASSERT_EQ(scheme->GetPassCount(), c.passes);
    Run(*scheme);

    const Image expected = c.expected(c.sectors, c.sectorSize);
    for (std::uint64_t s = 0; s < c.sectors; ++s) {
        ASSERT_EQ(Hex(disk.SectorBytes(s)), Hex(expected[s])) << "sector " << s;
    }
    EXPECT_EQ(disk.WriteCount(), (c.passes - c.readPasses) * c.sectors);
    EXPECT_EQ(disk.ReadCount(), c.readPasses * c.sectors);
    EXPECT_EQ(Log(), ExpectedLog(c.passes, ""));
    EXPECT_EQ(job.pass, c.passes);
    EXPECT_TRUE(boxes.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(AllSchemes, SchemeRun, testing::ValuesIn(kRunCases), zeltest::CaseName());

// A sector that reads back wrong fails each of the three verify passes, and only that sector.
TEST_F(SchemeRun, DsxLogsEachVerifyPassThatFindsASectorChanged) {
    sim::SimDisk disk = machine.AddDisk(u"\\\\.\\PhysicalDrive1").Sectors(16, 512);
    disk.CorruptRead(7);
    DsxScheme scheme(std::time_t{kClock});
    Run(scheme);
    EXPECT_EQ(Log(), ExpectedLog(6, "Verification Error\tSector 7\r\n"));
    // What was written is intact; only the read-back was wrong.
    EXPECT_EQ(Hex(disk.SectorBytes(7)), Hex(Repeated(kDsxText, 16, 512)[7]));
}

// The custom scheme outlives its runs: a second run goes on with the same random stream.
TEST_F(SchemeRun, CustomRandomStreamRunsOnIntoTheNextRun) {
    sim::SimDisk disk = machine.AddDisk(u"\\\\.\\PhysicalDrive1").Sectors(8, 512);
    CustomScheme scheme(kClock);
    scheme.SetMode(CustomScheme::FillRandom);
    Run(scheme);
    Run(scheme);
    const Image expected = RandomAfter(1, 8, 512);
    for (std::uint64_t s = 0; s < 8; ++s) {
        ASSERT_EQ(Hex(disk.SectorBytes(s)), Hex(expected[s])) << "sector " << s;
    }
}

}  // namespace
