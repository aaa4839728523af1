// Reading write passes back: every scheme's passes replay exactly, disks that return other
// bytes than were written give one record per sector, a read-back stops on a disk that keeps
// nothing, and the sampled check reads where and as much as it promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "case_name.h"
#include "engine/custom_scheme.h"
#include "engine/dsx_scheme.h"
#include "engine/gutmann_scheme.h"
#include "engine/sanitize_sample.h"
#include "engine/standard_schemes.h"
#include "engine/verification.h"
#include "worker_fixture.h"

namespace {

using zeltest::PrintTo;
using namespace zeltest;

constexpr std::uint32_t kClock = 1700000000;

std::unique_ptr<WipeScheme> CustomOf(int mode, std::uint32_t passes) {
    auto scheme = std::make_unique<CustomScheme>(kClock);
    scheme->SetMode(mode);
    scheme->SetPassCount(passes);
    const unsigned char text[] = "text of the operator";
    scheme->SetText(text, sizeof text - 1);
    const unsigned char signature[] = "SIG";
    scheme->SetSignature(signature, 3);
    scheme->SetSignatureAtEnd(1);
    scheme->SetSectorNumberAtStart(1);
    return scheme;
}

struct SchemeCase {
    const char* name;
    std::unique_ptr<WipeScheme> (*make)();
    std::uint32_t writePasses;
};

const SchemeCase kSchemes[] = {
    {"Dod", [] { return std::unique_ptr<WipeScheme>(new DodScheme(kClock)); }, 3},
    {"Vsitr", [] { return std::unique_ptr<WipeScheme>(new VsitrScheme()); }, 7},
    {"Schneier", [] { return std::unique_ptr<WipeScheme>(new SchneierScheme(kClock)); }, 7},
    {"Gutmann", [] { return std::unique_ptr<WipeScheme>(new GutmannScheme(kClock)); }, 35},
    {"Dsx", [] { return std::unique_ptr<WipeScheme>(new DsxScheme(std::time_t{kClock})); }, 3},
    {"CustomRandom", [] { return CustomOf(CustomScheme::FillRandom, 2); }, 2},
    {"CustomText", [] { return CustomOf(CustomScheme::FillText, 2); }, 2},
};

class VerifyEveryScheme : public WorkerTest, public testing::WithParamInterface<SchemeCase> {};

// Every write pass read back on a disk that keeps what it is given: nothing is reported, and
// the same holds one sector per transfer and many; the log is the run's log without a single
// record more.
TEST_P(VerifyEveryScheme, AllPassesReplayExactly) {
    constexpr std::uint64_t kSectors = 300;
    AddDisk(kSectors);
    std::string plainLog;
    {
        auto plain = GetParam().make();
        RegisteredWindow window(FinishRunLikeMainWindow);
        Run(*plain, window);
        plainLog = Log();
    }
    for (std::uint32_t transfer : {1u, 64u}) {
        SCOPED_TRACE("transfer " + std::to_string(transfer));
        auto scheme = GetParam().make();
        RegisteredWindow window(FinishRunLikeMainWindow);
        job.verify = VerifyMode::all;
        job.transferSectors = transfer;
        Run(*scheme, window);
        EXPECT_EQ(job.verification.mismatches, 0u);
        EXPECT_EQ(job.verification.readErrors, 0u);
        EXPECT_EQ(job.verification.sectorsChecked, kSectors * GetParam().writePasses);
        EXPECT_TRUE(job.verifyFailure.empty()) << job.verifyFailure;
        EXPECT_EQ(job.sectorErrors.load(), 0u);
        EXPECT_EQ(Log(), plainLog);
        const auto reads = std::count_if(job.passRecords.begin(), job.passRecords.end(),
                                         [](const PassRecord& r) { return r.verification; });
        EXPECT_EQ(static_cast<std::uint32_t>(reads), GetParam().writePasses);
        EXPECT_EQ(job.pass, job.passCount);
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, VerifyEveryScheme, testing::ValuesIn(kSchemes), CaseName{});

class VerifyTest : public WorkerTest {};

// Sectors that read back other than written give one record each, with the pass, in order,
// whatever the transfer size; they count as errors of the run.
TEST_F(VerifyTest, SectorsThatReadBackWrongAreEachRecorded) {
    auto disk = AddDisk(200);
    disk.CorruptRead(0).CorruptRead(77).CorruptRead(199);
    std::string first;
    for (std::uint32_t transfer : {1u, 16u}) {
        StampScheme scheme(2);
        RegisteredWindow window(FinishRunLikeMainWindow);
        job.verify = VerifyMode::last;
        job.transferSectors = transfer;
        Run(scheme, window);
        EXPECT_EQ(job.verification.mismatches, 3u);
        EXPECT_EQ(job.verification.sectorsChecked, 200u);
        EXPECT_EQ(job.sectorErrors.load(), 3u);
        const std::string log = Log();
        EXPECT_EQ(log, Header() + NextPass(2) +
                           "Verification error\tSector 0\tPass 2\r\n"
                           "Verification error\tSector 77\tPass 2\r\n"
                           "Verification error\tSector 199\tPass 2\r\n" +
                           std::string(kDeletionFinishedRecord));
        if (first.empty())
            first = log;
        EXPECT_EQ(log, first);
    }
}

// A disk whose every sector reads back wrong (it keeps nothing, or answers for another disk)
// stops the read-back after a bounded run of records instead of one per sector of the disk.
TEST_F(VerifyTest, ADiskThatKeepsNothingStopsTheReadBack) {
    auto disk = AddDisk(6000);
    for (std::uint64_t s = 0; s < 6000; ++s)
        disk.CorruptRead(s);
    StampScheme scheme(1);
    RegisteredWindow window(FinishRunLikeMainWindow);
    job.verify = VerifyMode::last;
    job.transferSectors = 256;
    Run(scheme, window);
    EXPECT_TRUE(job.verification.stopped);
    EXPECT_EQ(job.verification.mismatches, 4096u);
    const std::string log = Log();
    EXPECT_NE(log.find("Verification stopped at Sector 4095, Pass 1: 4096 sectors in a row did "
                       "not read back as written\r\n"),
              std::string::npos);
    EXPECT_EQ(log.find("Sector 4096\t"), std::string::npos);
    EXPECT_EQ(job.pass, job.passCount);  // every pass was written
}

// An abort while a pass is read back ends the run there: it did not complete.
TEST_F(VerifyTest, AnAbortDuringTheReadBackEndsTheRunUncompleted) {
    AddDisk(4096);
    StampScheme scheme(2);
    RegisteredWindow window([](const ReceivedMessage& m, std::size_t i, EraseJob* j) {
        if (m.message == WM_ERASE_PROGRESS && j->verifyingPass.load() == 0)
            j->stop.store(1);
        FinishRunLikeMainWindow(m, i, j);
    });
    job.verify = VerifyMode::all;
    job.transferSectors = 64;
    Run(scheme, window);
    EXPECT_LT(job.pass, job.passCount);
    EXPECT_TRUE(job.verification.stopped);
    EXPECT_LT(job.verification.sectorsChecked, 4096u);
    const auto done = window.Window().Messages(WM_ERASE_DONE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done.back().wParam, 0u);  // not completed
}

// A scheme that cannot be replayed is said so, rather than passing a read-back it never did.
TEST_F(VerifyTest, ASchemeWithoutReplayIsReportedNotPassed) {
    AddDisk(64);
    class NoReplay : public StampScheme {
      public:
        using StampScheme::StampScheme;
        std::unique_ptr<WipeScheme> CloneForReplay() const override { return nullptr; }
    } scheme(1);
    RegisteredWindow window(FinishRunLikeMainWindow);
    job.verify = VerifyMode::last;
    Run(scheme, window);
    EXPECT_EQ(job.verification.sectorsChecked, 0u);
    EXPECT_NE(job.verifyFailure.find("cannot be replayed"), std::string::npos);
}

// The copy kept for the replay continues the original's random stream exactly, without a
// look at the clock: two runs an hour apart read back the same.
TEST(SchemeReplay, ACopyGivesWhatTheOriginalGivesNext) {
    for (const SchemeCase& c : kSchemes) {
        SCOPED_TRACE(c.name);
        auto original = c.make();
        std::vector<unsigned char> a(512), b(512);
        for (SectorNumber s = 0; s < 5; ++s)
            original->Fill(0, s, a.data(), 512);
        auto copy = original->CloneForReplay();
        ASSERT_NE(copy, nullptr);
        for (std::uint32_t pass = 0; pass < original->GetPassCount(); ++pass) {
            if (!original->IsWritePass(pass))
                continue;
            for (SectorNumber s = 5; s < 40; ++s) {
                original->Fill(pass, s, a.data(), 512);
                copy->Fill(pass, s, b.data(), 512);
                ASSERT_EQ(a, b) << "pass " << pass << " sector " << s;
            }
        }
    }
}

// The sampled check: the first and the last sector, two ranges in each of at least 1,000
// subsections, a tenth of the disk at least, in order and without overlap.
struct SampleCase {
    const char* name;
    std::uint64_t sectors;
};

const SampleCase kSampleSizes[] = {
    {"Tiny", 7},        {"BelowTheSubsections", 19'999}, {"Smallest", 20'000},
    {"Odd", 1'234'567}, {"Terabyte", 1'953'525'168},
};

class SamplePlan : public testing::TestWithParam<SampleCase> {};

TEST_P(SamplePlan, CoversWhatItPromises) {
    const std::uint64_t sectors = GetParam().sectors;
    std::uint64_t state = 88172645463325252ull;
    auto random = [&] {  // xorshift: the same places every run
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const std::vector<SampleRange> ranges = PlanSample(sectors, random);
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(ranges.front().first, 0u);
    EXPECT_EQ(ranges.back().first + ranges.back().count, sectors);
    std::uint64_t covered = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        EXPECT_GT(ranges[i].count, 0u);
        if (i) {
            EXPECT_GE(ranges[i].first, ranges[i - 1].first + ranges[i - 1].count) << i;
        }
        covered += ranges[i].count;
    }
    EXPECT_LE(ranges.back().first + ranges.back().count, sectors);
    EXPECT_GE(covered * 10, sectors);
    if (sectors >= 20'000) {
        // Two ranges (besides the first and last sector) in every subsection.
        for (std::uint64_t s = 0; s < kSampleSubsections; ++s) {
            const std::uint64_t begin = s * sectors / kSampleSubsections;
            const std::uint64_t end = (s + 1) * sectors / kSampleSubsections;
            const auto inside =
                std::count_if(ranges.begin(), ranges.end(), [&](const SampleRange& r) {
                    return r.first >= begin && r.first + r.count <= end &&
                           !(r.count == 1 && (r.first == 0 || r.first == sectors - 1));
                });
            ASSERT_GE(inside, 2) << "subsection " << s;
        }
    } else {
        EXPECT_EQ(covered, sectors);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SamplePlan, testing::ValuesIn(kSampleSizes), CaseName{});

// The read-back of a firmware sanitize: the sampled check's spread (the first and the last
// sector, two ranges in every subsection), each range cut to the bound, placed anew each time.
struct SanitizeSampleCase {
    const char* name;
    std::uint64_t sectors;
    std::uint32_t sectorSize;
};

const SanitizeSampleCase kSanitizeSamples[] = {
    {"SmallDiskReadWhole", 19'999, 512},
    {"TenthShorterThanTheBound", 400'000, 512},
    {"Terabyte", 1'953'525'168, 512},
    {"FourKiBSectors", 976'754'646, 4096},
};

class SanitizeSamplePlan : public testing::TestWithParam<SanitizeSampleCase> {};

TEST_P(SanitizeSamplePlan, SpreadAsTheSampledCheckWithinTheBound) {
    const SanitizeSampleCase& c = GetParam();
    const auto plan = PlanSanitizeSample(c.sectors, c.sectorSize);
    ASSERT_FALSE(plan.empty());
    EXPECT_EQ(plan.front().first, 0u);
    EXPECT_EQ(plan.back().first + plan.back().count, c.sectors);
    std::uint64_t covered = 0;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        ASSERT_GT(plan[i].count, 0u);
        if (i) {
            ASSERT_GE(plan[i].first, plan[i - 1].first + plan[i - 1].count) << i;
        }
        covered += plan[i].count;
    }
    if (c.sectors < 20'000) {
        EXPECT_EQ(covered, c.sectors);
        return;
    }
    EXPECT_GE(plan.size(), 2 * kSampleSubsections);
    const std::uint64_t tenthLength = (c.sectors / kSampleSubsections + 19) / 20;
    const std::uint64_t bound = kSanitizeSampleRangeBytes / c.sectorSize;
    for (const auto& r : plan)
        EXPECT_LE(r.count, std::min(tenthLength, bound));
    if (tenthLength <= bound)
        EXPECT_GE(covered * 10, c.sectors);  // the whole tenth where it is cheap
    else
        EXPECT_LE(covered * c.sectorSize, (2 * kSampleSubsections + 2) * kSanitizeSampleRangeBytes);
    // Placed by the system's random source: another plan of the same disk lies elsewhere.
    const auto again = PlanSanitizeSample(c.sectors, c.sectorSize);
    std::size_t same = 0;
    for (std::size_t i = 0; i < std::min(plan.size(), again.size()); ++i)
        same += plan[i].first == again[i].first;
    EXPECT_LT(same, plan.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SanitizeSamplePlan, testing::ValuesIn(kSanitizeSamples),
                         CaseName{});

// A sampled read-back of a random pass: the replay runs through every sector, so the sampled
// ones compare equal, and the places read are the ones the job names.
TEST_F(VerifyTest, SampledReadBackOfARandomPass) {
    constexpr std::uint64_t kSectors = 40'000;
    AddDisk(kSectors);
    DodScheme scheme(kClock);
    RegisteredWindow window(FinishRunLikeMainWindow);
    job.verify = VerifyMode::sample;
    job.transferSectors = 256;
    Run(scheme, window);
    EXPECT_EQ(job.verification.mismatches, 0u);
    ASSERT_FALSE(job.verification.sample.empty());
    std::uint64_t covered = 0;
    for (const SampleRange& r : job.verification.sample)
        covered += r.count;
    EXPECT_EQ(job.verification.sectorsChecked, covered);
    EXPECT_GE(covered * 10, kSectors);
    EXPECT_LT(covered, kSectors);
}

}  // namespace
