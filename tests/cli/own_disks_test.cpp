// The zelwipe tests run on the real machine only through a fence that lets them write to the
// loop devices they attached as LoopDisks and to no other block device, by any name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "loop_disk.h"
#include "temp_dir.h"
#include "zelwipe_test_util.h"

namespace {

// A block device of the test's own that the fence was not told of: attached with losetup,
// not as a LoopDisk. Writing to it is safe; the fence must refuse it all the same.
class UnregisteredLoop {
  public:
    UnregisteredLoop() {
        m_image = (m_dir.Path() / "outside.img").string();
        std::ofstream(m_image, std::ios::binary) << std::string(1 << 20, '\x5A');
        std::string out;
        if (zeltest::RunProgram({"losetup", "--find", "--show", m_image}, {}, &out) == 0)
            m_path = out.substr(0, out.find('\n'));
    }
    ~UnregisteredLoop() {
        if (!m_path.empty()) {
            std::string ignored;
            zeltest::RunProgram({"losetup", "-d", m_path}, {}, &ignored);
        }
    }
    const std::string& Path() const { return m_path; }
    const std::string& Image() const { return m_image; }

  private:
    zeltest::TempDir m_dir;
    std::string m_image;
    std::string m_path;
};

TEST(OwnDisksOnly, ABlockDeviceTheTestDidNotAttachIsNeverOpenedForWriting) {
    if (const std::string why = zeltest::LoopDevicesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    UnregisteredLoop other;
    if (other.Path().empty())
        GTEST_SKIP() << "losetup could not attach an image";
    zeltest::LoopDisk own;
    ASSERT_TRUE(own.Error().empty()) << own.Error();
    EXPECT_TRUE(zeltest::IsOwnLoopDevice(own.Path()));
    EXPECT_FALSE(zeltest::IsOwnLoopDevice(other.Path()));

    zeltest::TempDir dir;
    // A link to the other device is that device.
    const std::filesystem::path link = dir.Path() / "disk";
    std::filesystem::create_symlink(other.Path(), link);
    for (const std::string& target : {other.Path(), link.string()}) {
        const auto r =
            zeltest::RunZelwipe({"erase", target, "--scheme", "dod", "--yes", "--progress", "none",
                                 "--report", "none", "--log", (dir.Path() / "log.txt").string()});
        EXPECT_EQ(r.code, zelwipe::kExitRefused) << target << "\n" << r.out << r.err;
    }
    EXPECT_EQ(zeltest::ReadText(other.Image()), std::string(1 << 20, '\x5A'));

    // The test's own loop device is erased as before.
    const auto r = zeltest::RunZelwipe({"erase", own.Path(), "--scheme", "vsitr", "--yes",
                                        "--progress", "none", "--report", "none", "--log",
                                        (dir.Path() / "own.txt").string()});
    EXPECT_EQ(r.code, zelwipe::kExitCompleted) << r.out << r.err;
}

}  // namespace
