// A run's report from the job: the outcome each way a run can end, the passes in words.
#include <gtest/gtest.h>

#include "case_name.h"
#include "engine/custom_scheme.h"
#include "engine/dsx_scheme.h"
#include "engine/run_report_builder.h"
#include "engine/scheme_catalogue.h"

namespace {

using report::Outcome;

struct EndCase {
    const char* name;
    bool completed;
    std::uint64_t errors;
    VerifyMode verify;
    std::uint64_t mismatches;
    const char* failure;
    Outcome expected;
};

const EndCase kEnds[] = {
    {"Clean", true, 0, VerifyMode::none, 0, "", Outcome::completed},
    {"CleanVerified", true, 0, VerifyMode::all, 0, "", Outcome::completed},
    {"SectorErrors", true, 3, VerifyMode::none, 0, "", Outcome::completedWithErrors},
    {"Mismatches", true, 2, VerifyMode::last, 2, "", Outcome::verificationFailed},
    {"Aborted", false, 0, VerifyMode::last, 0, "", Outcome::aborted},
    {"AbortedWithErrors", false, 5, VerifyMode::none, 0, "", Outcome::aborted},
    {"Failed", false, 4096, VerifyMode::none, 0, "the drive stopped responding", Outcome::failed},
};

class ReportOutcome : public testing::TestWithParam<EndCase> {};

TEST_P(ReportOutcome, FollowsHowTheRunEnded) {
    const EndCase& c = GetParam();
    auto scheme = NewScheme(SchemeKind::Dod, 1);
    EraseJob job;
    job.scheme = scheme.get();
    job.passCount = 3;
    job.pass = c.completed ? 3 : 1;
    job.sector = c.completed ? 0 : 777;
    job.sectorErrors.store(c.errors);
    job.verify = c.verify;
    job.verification.mismatches = c.mismatches;
    job.passRecords.push_back({.pass = 0, .sectorsDone = 100, .completed = true});
    job.passRecords.push_back({.pass = 0, .verification = true, .completed = true});
    report::RunFacts facts;
    facts.toolName = "zelwipe";
    facts.device = "/dev/simsdz";
    facts.scheme = SchemeKind::Dod;
    facts.job = &job;
    facts.completed = c.completed;
    facts.logWritten = true;
    facts.failure = c.failure;
    const report::Report r = report::ReportOfRun(facts);
    EXPECT_EQ(r.outcome, c.expected);
    EXPECT_EQ(r.schemeName, "dod");
    EXPECT_EQ(r.passCount, 3u);
    ASSERT_EQ(r.passes.size(), 2u);
    EXPECT_EQ(r.passes[0].pattern, "bytes 0xAA");
    EXPECT_EQ(r.passes[1].pattern, "verification of pass 1");
    if (c.expected == Outcome::aborted) {
        EXPECT_EQ(r.abortedAtSector, 777u);
        EXPECT_EQ(r.abortedAtPass, 2u);
    }
    EXPECT_TRUE(r.warnings.empty());
}

INSTANTIATE_TEST_SUITE_P(Ends, ReportOutcome, testing::ValuesIn(kEnds), zeltest::CaseName{});

TEST(ReportPasses, EverySchemesPassesInWords) {
    struct Case {
        SchemeKind kind;
        std::uint32_t pass;
        const char* words;
    };
    const Case cases[] = {
        {SchemeKind::Dod, 2, "random"},
        {SchemeKind::Vsitr, 1, "bytes 0xFF"},
        {SchemeKind::Vsitr, 6, "bytes 0xAA"},
        {SchemeKind::Schneier, 0, "bytes 0xFF"},
        {SchemeKind::Gutmann, 0, "random"},
        {SchemeKind::Gutmann, 4, "bytes 0x55"},
        {SchemeKind::Gutmann, 7, "pattern 92 49 24"},
        {SchemeKind::Gutmann, 10, "bytes 0x11"},
        {SchemeKind::Gutmann, 24, "bytes 0xFF"},
        {SchemeKind::Gutmann, 29, "pattern 6D B6 DB"},
        {SchemeKind::Gutmann, 34, "random"},
        {SchemeKind::Dsx, 1, "read-back of pass 1"},
        {SchemeKind::Dsx, 2, "bytes 0xFF"},
    };
    for (const Case& c : cases) {
        auto scheme = NewScheme(c.kind, 1);
        EXPECT_EQ(report::DescribePass(c.kind, *scheme, c.pass), c.words)
            << SchemeOf(c.kind).name << " pass " << c.pass;
    }
    auto dsx = NewScheme(SchemeKind::Dsx, 1);
    EXPECT_EQ(report::DescribePass(SchemeKind::Dsx, *dsx, 4).rfind("text \"ZEL Tamblevor 1.0 ", 0),
              0u);
    auto custom = NewCustomScheme(1);
    custom->SetMode(CustomScheme::FillRandom);
    custom->SetSectorNumberAtStart(1);
    EXPECT_EQ(report::DescribePass(SchemeKind::Custom, *custom, 0),
              "random, sector number at the start");
}

TEST(ReportPasses, AMissingLogIsAWarning) {
    EraseJob job;
    report::RunFacts facts;
    facts.job = &job;
    facts.completed = true;
    EXPECT_EQ(report::ReportOfRun(facts).warnings,
              std::vector<std::string>{"the erase log is incomplete or missing"});
    EXPECT_EQ(report::BusName(11), "SATA");
    EXPECT_EQ(report::BusName(17), "NVMe");
    EXPECT_EQ(report::BusName(200), "");
}

}  // namespace
