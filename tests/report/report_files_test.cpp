// Reports on disk: one set of files a run that never replaces another's and never follows a
// symlink; signatures that verify and fail on one changed byte; the certificate's words.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "loop_disk.h"
#include "report/certificate_pdf.h"
#include "report/report_files.h"
#include "report/report_signing.h"
#include "report_fixture.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using report::Outcome;
using zeltest::SampleReport;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// An Ed25519 key made by the openssl tool, as an operator would make one.
std::string MakeKey(const fs::path& folder, const char* name) {
    const std::string path = (folder / name).string();
    std::string output;
    if (zeltest::RunProgram({"openssl", "genpkey", "-algorithm", "ed25519", "-out", path}, {},
                            &output) != 0) {
        return {};
    }
    return path;
}

TEST(ReportFiles, EachRunGetsItsOwnFilesInAPrivateFolder) {
    zeltest::TempDir dir;
    const std::string folder = (dir.Path() / "reports" / "zel").string();
    report::SaveOptions options{.directory = folder, .pdf = false, .signKey = {}};
    std::string error;
    const auto first = report::SaveReport(SampleReport(Outcome::completed), options, &error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(first->json, (fs::path(folder) / "simsdb-20270115T080000Z.json").string());
    // Where folders have POSIX modes; Windows guards them with access rules instead.
    if ((fs::status(dir.Path()).permissions() & fs::perms::all) != fs::perms::all) {
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    }

    const auto second = report::SaveReport(SampleReport(Outcome::aborted), options, &error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(second->json, (fs::path(folder) / "simsdb-20270115T080000Z-2.json").string());
    EXPECT_NE(Read(first->json), Read(second->json));
    EXPECT_EQ(Read(first->json), report::ToJson(SampleReport(Outcome::completed)));
}

TEST(ReportFiles, NeverWritesThroughASymlink) {
    zeltest::TempDir dir;
    const fs::path victim = dir.Path() / "victim";
    std::ofstream(victim) << "precious";
    std::error_code refused;  // Windows allows links only to some users
    fs::create_symlink(victim, dir.Path() / "simsdb-20270115T080000Z.json", refused);
    if (refused)
        GTEST_SKIP() << "no symbolic link can be made here: " << refused.message();
    std::string error;
    EXPECT_FALSE(
        report::WriteNewFile((dir.Path() / "simsdb-20270115T080000Z.json").string(), "x", &error));
    const auto saved =
        report::SaveReport(SampleReport(Outcome::completed),
                           {.directory = dir.Path().string(), .pdf = false, .signKey = {}}, &error);
    ASSERT_TRUE(saved) << error;
    EXPECT_EQ(saved->json, (dir.Path() / "simsdb-20270115T080000Z-2.json").string());
    EXPECT_EQ(Read(victim), "precious");

    // A folder that is a symlink or a file is no report folder.
    fs::create_directory(dir.Path() / "real");
    fs::create_directory_symlink(dir.Path() / "real", dir.Path() / "linked");
    EXPECT_FALSE(report::EnsureDirectory((dir.Path() / "linked").string(), &error));
    EXPECT_FALSE(report::EnsureDirectory(victim.string(), &error));
    EXPECT_NE(error.find("is not a folder"), std::string::npos);
}

TEST(ReportSignature, VerifiesAndFailsOnOneChangedByte) {
    zeltest::TempDir dir;
    const std::string key = MakeKey(dir.Path(), "key.pem");
    if (key.empty())
        GTEST_SKIP() << "the openssl tool is missing";
    std::string error;
    const auto saved = report::SaveReport(
        SampleReport(Outcome::completed),
        {.directory = dir.Path().string(), .pdf = false, .signKey = key}, &error);
    ASSERT_TRUE(saved) << error;
    const std::string json = Read(saved->json);
    const auto signature = report::Signature::FromText(Read(saved->signature));
    ASSERT_TRUE(signature);
    EXPECT_TRUE(report::Verify(json, *signature));
    EXPECT_EQ(saved->fingerprint, signature->Fingerprint());
    EXPECT_EQ(report::PublicKeyOfPemFile(key, &error), signature->publicKey);

    for (std::size_t at : {std::size_t{0}, json.size() / 2, json.size() - 1}) {
        std::string changed = json;
        changed[at] ^= 0x01;
        EXPECT_FALSE(report::Verify(changed, *signature)) << "byte " << at;
    }
    auto forged = *signature;
    forged.signature[10] ^= 0x40;
    EXPECT_FALSE(report::Verify(json, forged));
    // Another key's public half does not verify this signature.
    const std::string other = MakeKey(dir.Path(), "other.pem");
    auto swapped = *signature;
    swapped.publicKey = *report::PublicKeyOfPemFile(other, &error);
    EXPECT_FALSE(report::Verify(json, swapped));
}

TEST(ReportSignature, KeysThatCannotSignAreRefusedClearly) {
    zeltest::TempDir dir;
    const fs::path notKey = dir.Path() / "not-a-key.pem";
    std::ofstream(notKey) << "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
    std::string error;
    EXPECT_FALSE(report::Sign("x", notKey.string(), &error));
    EXPECT_NE(error.find("holds no Ed25519 private key"), std::string::npos) << error;
    EXPECT_FALSE(report::Sign("x", (dir.Path() / "missing.pem").string(), &error));
    EXPECT_NE(error.find("cannot read the key file"), std::string::npos) << error;
    std::string rsa;
    if (zeltest::RunProgram({"openssl", "genpkey", "-algorithm", "rsa", "-pkeyopt",
                             "rsa_keygen_bits:1024", "-out", (dir.Path() / "rsa.pem").string()},
                            {}, &rsa) == 0) {
        EXPECT_FALSE(report::Sign("x", (dir.Path() / "rsa.pem").string(), &error));
    }
    for (const char* text : {"", "ZEL Quillane report signature 1\nalgorithm: rsa\n",
                             "ZEL Quillane report signature 1\nalgorithm: ed25519\n"
                             "public-key: AAAA\nsignature: AAAA\n"}) {
        EXPECT_FALSE(report::Signature::FromText(text)) << text;
    }
}

TEST(ReportCertificate, ThePdfSaysWhatWasErasedAndHow) {
    if (!report::CertificatePdfAvailable())
        GTEST_SKIP() << "this build writes no PDF certificates (no Qt)";
    zeltest::TempDir dir;
    std::string error;
    const auto saved =
        report::SaveReport(SampleReport(Outcome::verificationFailed),
                           {.directory = dir.Path().string(), .pdf = true, .signKey = {}}, &error);
    ASSERT_TRUE(saved) << error;
    ASSERT_FALSE(saved->pdf.empty());
    EXPECT_EQ(Read(saved->pdf).substr(0, 5), "%PDF-");
    std::string text;
    const int code = zeltest::RunProgram({"pdftotext", "-layout", saved->pdf, "-"}, {}, &text);
    if (code == -1 || code == 127)
        GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
    ASSERT_EQ(code, 0) << text;
    for (const char* expected :
         {"Certificate of Disk Erasure", "SN-0042-X", "TESTDISK 1000",
          "US DoD 5220.22-M (3 Passes)", "verification failed", "full last pass", "/dev/simsdb",
          "2,000,000", "Operator", "Validator", "J. Doe", "an overwrite is Clear only"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
}

}  // namespace
