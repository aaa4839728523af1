// What a TARGET name reaches on Windows is decided once, on what one open reached without
// following a final link: names that would reach another file, or another file put in their
// place later, erase nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "cli/erase_target.h"
#include "sys/fileapi.h"
#include "sys/platform.h"
#include "temp_dir.h"
#include "zelwipe_test_util.h"

namespace {

namespace fs = std::filesystem;

const std::string kKept(1 << 16, '\x5A');

void Fill(const fs::path& file) {
    std::ofstream(file, std::ios::binary) << kKept;
}

struct HostileName {
    const char* name;
    // Makes the named thing in `dir` (next to an image "kept.img" that must stay as it is) and
    // answers the TARGET to give; empty when this system cannot make it.
    std::string (*make)(const fs::path& dir);
    const char* refusal;  // a part of the refusal's text
};

const HostileName kHostileNames[] = {
    {"NotUtf8", [](const fs::path& dir) { return (dir / "kept").string() + "\xff.img"; },
     "not valid UTF-8"},
    // Windows would open kept.img for "kept.img." and "kept.img ".
    {"TrailingDot", [](const fs::path& dir) { return (dir / "kept.img").string() + "."; },
     "ends in a dot or space"},
    {"TrailingSpace", [](const fs::path& dir) { return (dir / "kept.img").string() + " "; },
     "ends in a dot or space"},
    {"SymbolicLinkToAnImage",
     [](const fs::path& dir) {
         std::error_code refused;  // Windows lets only some users make links
         fs::create_symlink(dir / "kept.img", dir / "link.img", refused);
         return refused ? std::string{} : (dir / "link.img").string();
     },
     "symbolic link"},
    {"Folder",
     [](const fs::path& dir) {
         fs::create_directory(dir / "folder");
         return (dir / "folder").string();
     },
     "it is a folder"},
    {"NullDevice", [](const fs::path&) { return std::string("NUL"); }, "it is a device"},
    {"EmptyImage",
     [](const fs::path& dir) {
         std::ofstream(dir / "empty.img").close();
         return (dir / "empty.img").string();
     },
     "empty"},
};

class HostileTarget : public testing::TestWithParam<HostileName> {};

TEST_P(HostileTarget, IsRefusedWithItsReasonAndNothingIsWritten) {
    zeltest::TempDir dir;
    Fill(dir.Path() / "kept.img");
    const std::string target = GetParam().make(dir.Path());
    if (target.empty())
        GTEST_SKIP() << "this system cannot make it";
    const auto r =
        zeltest::RunZelwipe({"erase", target, "--scheme", "dod", "--yes", "--progress", "none",
                             "--report", "none", "--log", (dir.Path() / "log.txt").string()});
    EXPECT_EQ(r.code, zelwipe::kExitRefused) << r.out << r.err;
    EXPECT_NE(r.err.find(GetParam().refusal), std::string::npos) << r.err;
    EXPECT_TRUE(zeltest::ReadText(dir.Path() / "kept.img") == kKept)
        << "changed: " << dir.Path() / "kept.img";
    EXPECT_FALSE(fs::exists(dir.Path() / "log.txt"));
}

INSTANTIATE_TEST_SUITE_P(Names, HostileTarget, testing::ValuesIn(kHostileNames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Target, ACheckedImageCannotBeMovedAwayAndItsNameStillReachesIt) {
    zeltest::TempDir dir;
    const fs::path named = dir.Path() / "disk.img";
    zeltest::MakeImage(named, 64 * 512);
    Fill(dir.Path() / "kept.img");

    zelwipe::Target target;
    ASSERT_FALSE(
        zelwipe::PrepareTarget(named.string(), std::nullopt, sys::HostPlatform(), &target));
    ASSERT_TRUE(target.held);
    // While the target is held, neither the image nor its folder can be moved away and
    // replaced by another file.
    std::error_code moved;
    fs::rename(named, dir.Path() / "moved.img", moved);
    EXPECT_TRUE(moved) << "the checked image could be renamed";
    const fs::path file = moved ? named : dir.Path() / "moved.img";
    if (!moved)
        fs::copy_file(dir.Path() / "kept.img", named);

    {
        sys::ScopedPlatform scoped(*target.platform);
        const sys::HANDLE handle =
            sys::CreateFileW(target.path.c_str(), sys::GENERIC_READ | sys::GENERIC_WRITE, 0,
                             nullptr, sys::OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(handle, sys::INVALID_HANDLE_VALUE);
        const std::string sector(512, '\x11');
        sys::DWORD written = 0;
        EXPECT_TRUE(sys::WriteFile(handle, sector.data(), 512, &written, nullptr));
        sys::CloseHandle(handle);
    }
    EXPECT_EQ(zeltest::ReadText(file).substr(0, 512), std::string(512, '\x11'));
    EXPECT_TRUE(zeltest::ReadText(dir.Path() / "kept.img") == kKept)
        << "changed: " << dir.Path() / "kept.img";

    // Let go, the image is an ordinary file again.
    target = {};
    std::error_code after;
    fs::rename(file, dir.Path() / "later.img", after);
    EXPECT_FALSE(after) << after.message();
}

TEST(Target, AnImageIsErasedThroughTheNameItWasCheckedBy) {
    zeltest::TempDir dir;
    const fs::path image = dir.Path() / "disk.img";
    zeltest::MakeImage(image, 64 * 512);
    const auto r = zeltest::RunZelwipe({"erase", image.string(), "--scheme", "dod", "--yes",
                                        "--progress", "none", "--report", "none", "--log",
                                        (dir.Path() / "log.txt").string()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(dir.Path() / "log.txt"));
    std::error_code renamed;  // the hold ended with the run
    fs::rename(image, dir.Path() / "after.img", renamed);
    EXPECT_FALSE(renamed) << renamed.message();
}

}  // namespace
