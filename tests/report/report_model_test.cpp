// The report's JSON: what it holds, that it reads back, that it fits its published schema,
// and that it is refused when it is not a report.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "case_name.h"
#include "engine/run_report.h"
#include "loop_disk.h"
#include "report_fixture.h"
#include "temp_dir.h"

namespace {

using report::Outcome;
using zeltest::SampleReport;

struct OutcomeCase {
    const char* name;
    Outcome outcome;
    const char* word;
    const char* sentencePart;
};

const OutcomeCase kOutcomes[] = {
    {.name = "Completed",
     .outcome = Outcome::completed,
     .word = "completed",
     .sentencePart = "verification found what was written"},
    {.name = "WithErrors",
     .outcome = Outcome::completedWithErrors,
     .word = "completed with errors",
     .sentencePart = "7 sector transfers failed"},
    {.name = "VerificationFailed",
     .outcome = Outcome::verificationFailed,
     .word = "verification failed",
     .sentencePart = "3 sectors did not read back"},
    {.name = "Aborted",
     .outcome = Outcome::aborted,
     .word = "aborted",
     .sentencePart = "aborted at sector 4096 of pass 2"},
    {.name = "Failed",
     .outcome = Outcome::failed,
     .word = "failed",
     .sentencePart = "failed: the drive stopped responding"},
};

class ReportJson : public testing::TestWithParam<OutcomeCase> {};

TEST_P(ReportJson, ReadsBackWhatWasWrittenAndFitsTheSchema) {
    const report::Report original = SampleReport(GetParam().outcome);
    const std::string text = report::ToJson(original);

    const auto doc = nlohmann::json::parse(text);
    EXPECT_EQ(doc["schema_version"], report::kSchemaVersion);
    EXPECT_EQ(doc["result"]["outcome"], GetParam().word);
    EXPECT_NE(doc["result"]["text"].get<std::string>().find(GetParam().sentencePart),
              std::string::npos)
        << doc["result"]["text"];
    EXPECT_EQ(doc["disk"]["capacity_bytes"], 1'024'000'000u);
    EXPECT_EQ(doc["started_utc"], "2027-01-15T08:00:00Z");
    EXPECT_DOUBLE_EQ(doc["passes"][0]["rate_mb_per_s"].get<double>(), 10.24);

    std::string error;
    const auto back = report::FromJson(text, &error);
    ASSERT_TRUE(back) << error;
    // What a reader gets back writes the same text again: no field is lost on the way.
    EXPECT_EQ(report::ToJson(*back), text);

    zeltest::TempDir dir;
    const auto path = (dir.Path() / "report.json").string();
    std::ofstream(path) << text;
    std::string output;
    const int code = zeltest::RunProgram(
        {"/usr/bin/python3", "-c",
         "import json,sys,jsonschema\n"
         "jsonschema.validate(json.load(open(sys.argv[1])), json.load(open(sys.argv[2])),"
         " cls=jsonschema.Draft202012Validator)",
         path, ZEL_REPORT_SCHEMA},
        {}, &output);
    if (code == 1 && output.find("No module named") != std::string::npos) {
        GTEST_SKIP() << "python3-jsonschema is not installed";
    }
    if (code == -1)
        GTEST_SKIP() << "python3 cannot be run here";
    EXPECT_EQ(code, 0) << output;
}

INSTANTIATE_TEST_SUITE_P(EveryOutcome, ReportJson, testing::ValuesIn(kOutcomes),
                         zeltest::CaseName{});

TEST(ReportJson, RefusesWhatIsNotAReportOfThisVersion) {
    const std::string good = report::ToJson(SampleReport(Outcome::completed));
    auto doc = nlohmann::json::parse(good);
    struct Bad {
        const char* what;
        std::string text;
    };
    auto with = [&](auto change) {
        auto copy = doc;
        change(copy);
        return copy.dump();
    };
    const Bad bad[] = {
        {"not JSON", "{\"schema_version\": 1,"},
        {"another version", with([](auto& d) { d["schema_version"] = 2; })},
        {"a missing disk", with([](auto& d) { d.erase("disk"); })},
        {"an unknown outcome", with([](auto& d) { d["result"]["outcome"] = "done"; })},
        {"a bad time", with([](auto& d) { d["started_utc"] = "yesterday"; })},
        {"a negative count", with([](auto& d) { d["disk"]["sectors"] = -1; })},
    };
    for (const Bad& b : bad) {
        std::string error;
        EXPECT_FALSE(report::FromJson(b.text, &error)) << b.what;
        EXPECT_FALSE(error.empty()) << b.what;
    }
}

TEST(ReportJson, TextsThatAreNotUtf8StayJson) {
    report::Report r = SampleReport(Outcome::completed);
    r.disk.model = "DISK\xff\xfe";
    const auto doc = nlohmann::json::parse(report::ToJson(r));
    EXPECT_EQ(doc["disk"]["model"], "DISK\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(ReportTimes, FormatAndParseAreInverse) {
    const auto t = zeltest::At(1'800'000'000);
    EXPECT_EQ(report::FormatUtc(t), "2027-01-15T08:00:00Z");
    EXPECT_EQ(report::ParseUtc("2027-01-15T08:00:00Z"), t);
    for (const char* bad : {"2027-01-15 08:00:00Z", "2027-02-30T08:00:00Z", "2027-01-15T08:00:00",
                            "2027-01-15T25:00:00Z", "2027-01-15T08:00:00Z "}) {
        EXPECT_FALSE(report::ParseUtc(bad)) << bad;
    }
}

TEST(ReportNames, NameTheDeviceAndTimeAndNoOtherFolder) {
    const auto t = zeltest::At(1'800'000'000);
    EXPECT_EQ(report::BaseName("/dev/simsdb", t), "simsdb-20270115T080000Z");
    EXPECT_EQ(report::BaseName("/dev/simdisk/by-id/usb-X Y:0", t), "usb-X_Y_0-20270115T080000Z");
    EXPECT_EQ(report::BaseName("../../etc/passwd", t), "passwd-20270115T080000Z");
    EXPECT_EQ(report::BaseName("img/..", t), "disk-20270115T080000Z");
    EXPECT_EQ(report::BaseName("\\\\.\\PhysicalDrive2", t), "PhysicalDrive2-20270115T080000Z");
    EXPECT_EQ(report::BaseName("a\nb", t), "a_b-20270115T080000Z");
}

}  // namespace
