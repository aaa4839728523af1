// zelwipe's proof of an erasure: the read-back of every scheme on image files, disks that read
// back wrong, the report and certificate of a run, its signature, and verify-report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "case_name.h"
#include "engine/scheme_catalogue.h"
#include "loop_disk.h"
#include "sim/sim_machine.h"
#include "temp_dir.h"
#include "zelwipe_test_util.h"

namespace {

namespace fs = std::filesystem;

std::string KeyIn(const fs::path& folder) {
    const std::string path = (folder / "key.pem").string();
    std::string output;
    return zeltest::RunProgram({"openssl", "genpkey", "-algorithm", "ed25519", "-out", path}, {},
                               &output) == 0
               ? path
               : std::string();
}

fs::path OnlyFile(const fs::path& folder, const std::string& extension) {
    fs::path found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension) {
            EXPECT_TRUE(found.empty()) << "two " << extension << " files";
            found = entry.path();
        }
    return found;
}

class VerifiedImage : public testing::TestWithParam<SchemeEntry> {};

// Every scheme's write passes read back as written, at one sector and 1 MiB per transfer.
TEST_P(VerifiedImage, EveryWritePassReadsBackAsWritten) {
    zeltest::TempDir dir;
    const fs::path image = dir.Path() / "disk.img";
    for (const char* transfer : {"sector", "1M"}) {
        SCOPED_TRACE(transfer);
        zeltest::MakeImage(image, 97 * 512);
        const auto r =
            zeltest::RunZelwipe({"erase", image.string(), "--scheme", GetParam().name, "--yes",
                                 "--progress", "none", "--verify", "all", "--transfer", transfer,
                                 "--log", (dir.Path() / "log.txt").string()});
        EXPECT_EQ(r.code, zelwipe::kExitCompleted) << r.out << r.err;
        EXPECT_NE(r.out.find("  verify   passed: "), std::string::npos) << r.out;
        EXPECT_EQ(zeltest::ReadText(dir.Path() / "log.txt").find("Verification error"),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryScheme, VerifiedImage, testing::ValuesIn(kSchemes),
                         [](const testing::TestParamInfo<SchemeEntry>& info) {
                             return std::string(info.param.name);
                         });

struct SimRun {
    zeltest::RunResult result;
    std::string log;
    fs::path reports;
};

// A simulated SATA disk with an identity, three sectors that read back wrong, erased with
// `extra` options; the reports go to a folder of the test's.
class ProofOnSimDisk : public testing::Test {
  protected:
    SimRun Erase(std::vector<std::string> extra, bool corrupt = true) {
        machine.WindowsDriveRoot(root.Path());
        auto disk = machine.AddDisk(u"/dev/simsd0").Sectors(400, 512);
        if (corrupt)
            disk.CorruptRead(3).CorruptRead(200).CorruptRead(399);
        std::vector<std::string> args = {
            "erase",      "/dev/simsd0", "--yes",
            "--progress", "none",        "--clock",
            "1000000000", "--report",    (root.Path() / "reports").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        SimRun run;
        run.result = zeltest::RunZelwipe(args, &machine);
        run.log = zeltest::ReadText(root.Path() / "ZelWipe.txt");
        run.reports = root.Path() / "reports";
        return run;
    }
    zeltest::TempDir root;
    sim::SimMachine machine;
};

TEST_F(ProofOnSimDisk, SectorsThatReadBackWrongFailTheVerification) {
    const SimRun run = Erase({"--scheme", "dod", "--verify", "last"});
    EXPECT_EQ(run.result.code, zelwipe::kExitVerificationFailed) << run.result.out;
    EXPECT_NE(run.result.out.find("but verification failed"), std::string::npos);
    EXPECT_NE(run.log.find("Verification error\tSector 3\tPass 3\r\n"
                           "Verification error\tSector 200\tPass 3\r\n"
                           "Verification error\tSector 399\tPass 3\r\n"),
              std::string::npos)
        << run.log;
    const auto doc = nlohmann::json::parse(zeltest::ReadText(OnlyFile(run.reports, ".json")));
    EXPECT_EQ(doc["result"]["outcome"], "verification failed");
    EXPECT_EQ(doc["verification"]["mismatches"], 3);
    EXPECT_EQ(doc["verification"]["sectors_checked"], 400);
    EXPECT_EQ(doc["scheme"]["name"], "dod");
    EXPECT_EQ(doc["disk"]["device"], "/dev/simsd0");
    EXPECT_EQ(doc["disk"]["sectors"], 400);
    ASSERT_EQ(doc["passes"].size(), 4u);  // three write passes and the read-back
    EXPECT_EQ(doc["passes"][3]["pattern"], "verification of pass 3");
    // The report vouches for the log as it was left.
    std::string output;
    const int code =
        zeltest::RunProgram({"sha256sum", (root.Path() / "ZelWipe.txt").string()}, {}, &output);
    if (code == -1)
        GTEST_SKIP() << "sha256sum cannot be run here";
    ASSERT_EQ(code, 0);
    EXPECT_EQ(doc["log"]["sha256"], output.substr(0, 64));
}

TEST_F(ProofOnSimDisk, ACleanRunIsCertifiedAndItsSignatureHoldsUntilOneByteChanges) {
    const std::string key = KeyIn(root.Path());
    if (key.empty())
        GTEST_SKIP() << "the openssl tool is missing";
    const SimRun run = Erase(
        {"--scheme", "vsitr", "--verify", "all", "--sign-key", key, "--operator", "Erika Muster"},
        false);
    ASSERT_EQ(run.result.code, zelwipe::kExitCompleted) << run.result.out << run.result.err;
    const fs::path json = OnlyFile(run.reports, ".json");
    EXPECT_TRUE(fs::exists(json.string() + ".sig"));
    const fs::path pdf = OnlyFile(run.reports, ".pdf");
    std::string text;
    if (zeltest::RunProgram({"pdftotext", pdf.string(), "-"}, {}, &text) == 0) {
        for (const char* expected : {"German VSITR Standard (7 Passes)", "Erika Muster",
                                     "full all passes", "/dev/simsd0", "completed"})
            EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }

    auto verify = zeltest::RunZelwipe({"verify-report", json.string(), "--public-key", key});
    EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("the report checks out"), std::string::npos);
    // The simulated machine's log is no file of this machine's.
    EXPECT_NE(verify.out.find("not found here"), std::string::npos) << verify.out;

    // One digit of the disk's size or of the mismatches changed: a report still, but no
    // longer the bytes signed.
    const std::string original = zeltest::ReadText(json);
    for (const char* from : {"\"sectors\": 400", "\"mismatches\": 0"}) {
        std::string changed = original;
        const auto at = changed.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        changed[at + std::string(from).size() - 1] ^= 0x01;
        std::ofstream(json, std::ios::binary | std::ios::trunc) << changed;
        verify = zeltest::RunZelwipe({"verify-report", json.string()});
        EXPECT_NE(verify.code, 0) << from << "\n" << verify.out;
        EXPECT_NE(verify.out.find("does NOT check out"), std::string::npos) << verify.out;
    }
}

TEST_F(ProofOnSimDisk, ReportsThatCannotBeKeptOrSignedAreRefusedBeforeAnythingIsWritten) {
    std::ofstream(root.Path() / "a-file") << "x";
    std::ofstream(root.Path() / "bad.pem") << "no key";
    struct Case {
        std::vector<std::string> options;
        const char* says;
    };
    const Case cases[] = {
        {{"--report", (root.Path() / "a-file").string()}, "is not a folder"},
        {{"--sign-key", (root.Path() / "bad.pem").string()}, "cannot be signed"},
        {{"--sign-key", (root.Path() / "missing.pem").string()}, "cannot read the key file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"erase", "/dev/simsd0", "--yes", "--scheme", "dod"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        sim::SimMachine machine;
        machine.WindowsDriveRoot(root.Path());
        auto disk = machine.AddDisk(u"/dev/simsd0").Sectors(64, 512);
        const auto r = zeltest::RunZelwipe(args, &machine);
        EXPECT_EQ(r.code, zelwipe::kExitRefused) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(disk.WriteCount(), 0u) << c.says;
        EXPECT_FALSE(fs::exists(root.Path() / "ZelWipe.txt")) << c.says;
    }
    const auto r = zeltest::RunZelwipe(
        {"erase", "x.img", "--scheme", "dod", "--report", "none", "--sign-key", "k.pem"});
    EXPECT_EQ(r.code, zelwipe::kExitRefused);
    EXPECT_NE(r.err.find("--report none"), std::string::npos) << r.err;
}

TEST(VerifyReport, WhatIsNoReportIsSaidSo) {
    zeltest::TempDir dir;
    std::ofstream(dir.Path() / "x.json") << "{\"hello\": 1}";
    for (const std::string& file :
         {(dir.Path() / "x.json").string(), (dir.Path() / "missing.json").string()}) {
        const auto r = zeltest::RunZelwipe({"verify-report", file});
        EXPECT_EQ(r.code, zelwipe::kExitRefused) << file;
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_EQ(zeltest::RunZelwipe({"verify-report"}).code, zelwipe::kExitRefused);
    EXPECT_EQ(zeltest::RunZelwipe({"verify-report", "a.json", "b.json"}).code,
              zelwipe::kExitRefused);
}

// The read-back of a real loop device: the reads go to the device, past the page cache.
TEST(VerifiedLoopDevice, ReadsBackEveryPassAsWritten) {
    if (const std::string why = zeltest::LoopDevicesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    zeltest::LoopDisk loop;
    ASSERT_TRUE(loop.Error().empty()) << loop.Error();
    zeltest::TempDir dir;
    const auto r =
        zeltest::RunZelwipe({"erase", loop.Path(), "--scheme", "schneier", "--yes", "--progress",
                             "none", "--verify", "all", "--log", (dir.Path() / "log.txt").string(),
                             "--report", (dir.Path() / "reports").string()});
    EXPECT_EQ(r.code, zelwipe::kExitCompleted) << r.out << r.err;
    EXPECT_NE(r.out.find("verify   passed: 57,344 sectors checked"), std::string::npos) << r.out;
    const auto doc =
        nlohmann::json::parse(zeltest::ReadText(OnlyFile(dir.Path() / "reports", ".json")));
    EXPECT_EQ(doc["result"]["outcome"], "completed");
    EXPECT_EQ(doc["disk"]["device"], loop.Path());
    const auto verify =
        zeltest::RunZelwipe({"verify-report", OnlyFile(dir.Path() / "reports", ".json").string()});
    EXPECT_EQ(verify.code, 0) << verify.out;
    EXPECT_NE(verify.out.find("matches the report"), std::string::npos) << verify.out;
}

}  // namespace
