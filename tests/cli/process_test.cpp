// The built zelwipe program: a stop signal in the middle of a run, the refusal to erase
// without a terminal or --yes, and (as root) a real loop device erased end to end.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "engine/custom_scheme.h"
#include "engine/default_custom_text.h"
#include "engine/standard_schemes.h"
#include "host_test_util.h"
#include "loop_disk.h"
#include "temp_dir.h"
#include "zelwipe_test_util.h"

extern char** environ;

namespace {

using zeltest::PrintTo;

// zelwipe started with standard input from /dev/null and its two outputs on pipes.
class Child {
  public:
    explicit Child(const std::vector<std::string>& args) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> all = {ZELWIPE_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        // These runs keep no report: the tests look at the disk and the log.
        if (all.size() > 1 && all[1] == "erase" &&
            std::find(all.begin(), all.end(), "--report") == all.end())
            all.insert(all.begin() + 2, {"--report", "none"});
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, ZELWIPE_BINARY, &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        m_out = out[0];
        m_err = err[0];
    }
    ~Child() {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
        if (m_err >= 0)
            ::close(m_err);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return m_pid > 0; }
    /// The lines of standard error read so far.
    const std::string& ErrorText() const { return m_errText; }
    pid_t Pid() const { return m_pid; }

    /// Reads standard error until a line containing `text` (true) or its end or the timeout.
    bool WaitForErrorLine(const std::string& text, int timeoutMs) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            for (std::size_t end; (end = m_errPending.find('\n')) != std::string::npos;) {
                const std::string line = m_errPending.substr(0, end);
                m_errText += line + "\n";
                m_errPending.erase(0, end + 1);
                if (line.find(text) != std::string::npos)
                    return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{m_err, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buffer[4096];
            const ssize_t n = ::read(m_err, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            m_errPending.append(buffer, static_cast<std::size_t>(n));
        }
    }

    /// Waits for the end; the exit code, or -1 when it ended otherwise.
    int Wait(std::string* out, std::string* err) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(m_err, buffer, sizeof buffer)) > 0;)
            m_errPending.append(buffer, static_cast<std::size_t>(n));
        for (ssize_t n; (n = ::read(m_out, buffer, sizeof buffer)) > 0;)
            out->append(buffer, static_cast<std::size_t>(n));
        *err = m_errText + m_errPending;
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    bool m_reaped = false;
    std::string m_errPending;
    std::string m_errText;
};

struct SignalCase {
    const char* name;
    int signal;
};
// SIGHUP: the terminal closed; SIGPIPE: the reader of the output went away. Both end a run as
// Ctrl-C does instead of killing it without the abort record.
const SignalCase kSignals[] = {
    {"Sigint", SIGINT}, {"Sigterm", SIGTERM}, {"Sighup", SIGHUP}, {"Sigpipe", SIGPIPE}};

class StopSignal : public testing::TestWithParam<SignalCase> {};

// A Gutmann run of single-sector transfers over a 128 MiB sparse image takes many seconds;
// the signal comes once the first pass has passed a tenth.
TEST_P(StopSignal, AbortsWithExitCodeThreeAndTheAbortRecord) {
    zeltest::TempDir dir;
    const std::string image = (dir.Path() / "big.img").string();
    const std::string log = (dir.Path() / "log.txt").string();
    zeltest::MakeImage(image, 128u << 20);
    Child child({"erase", image, "--scheme", "gutmann", "--transfer", "sector", "--yes",
                 "--progress", "lines", "--log", log});
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.WaitForErrorLine("Pass 1/35: 10 %", 60000)) << "no progress line";
    ASSERT_EQ(::kill(child.Pid(), GetParam().signal), 0);
    // A second signal changes nothing.
    ::kill(child.Pid(), GetParam().signal);
    std::string out, err;
    EXPECT_EQ(child.Wait(&out, &err), 3) << out << err;

    unsigned long long sector = 0;
    unsigned pass = 0;
    const std::size_t at = out.find("aborted at sector ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "aborted at sector %llu of pass %u", &sector, &pass), 2)
        << out;
    EXPECT_LT(pass, 35u);
    const std::string logText = zeltest::ReadText(log);
    const std::string record = "Erasure aborted at Secctor " + std::to_string(sector) + ", Pass " +
                               std::to_string(pass) + "\r\n";
    ASSERT_GE(logText.size(), record.size());
    EXPECT_EQ(logText.substr(logText.size() - record.size()), record) << logText;
    EXPECT_NE(err.find("stopping"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, testing::ValuesIn(kSignals), zeltest::CaseName{});

TEST(Program, RefusesWithoutTerminalOrYes) {
    zeltest::TempDir dir;
    const std::string image = (dir.Path() / "d.img").string();
    zeltest::MakeImage(image, 4096);
    Child child({"erase", image, "--scheme", "dod", "--log", (dir.Path() / "log.txt").string()});
    ASSERT_TRUE(child.Started());
    std::string out, err;
    EXPECT_EQ(child.Wait(&out, &err), 2);
    EXPECT_NE(err.find("standard input is no terminal"), std::string::npos) << err;
    EXPECT_EQ(zeltest::ReadText(image), std::string(4096, '\0'));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "log.txt"));
}

TEST(Program, HelpAndBadUsage) {
    std::string out, err;
    {
        Child child({"--help"});
        EXPECT_EQ(child.Wait(&out, &err), 0);
        EXPECT_NE(out.find("zelwipe erase TARGET --scheme"), std::string::npos);
    }
    out.clear();
    {
        Child child({"erase"});
        EXPECT_EQ(child.Wait(&out, &err), 2);
        EXPECT_NE(err.find("zelwipe: erase: no TARGET given"), std::string::npos) << err;
    }
}

// Started with standard streams closed, the program's first files would otherwise become
// descriptors 0 to 2, and the summary and progress would be written into them.
class ClosedStreams : public testing::Test {
  protected:
    static constexpr std::uint64_t kSectors = 256;

    void SetUp() override { zeltest::MakeImage(m_image, kSectors * 512); }

    // zelwipe erasing the image with the descriptors in `closed` closed and, when `terminal`
    // is not negative, that terminal as its standard input.
    pid_t Start(const std::vector<int>& closed, bool yes, int terminal = -1) {
        std::vector<std::string> args = {ZELWIPE_BINARY, "erase",    m_image,      "--scheme",
                                         "dod",          "--clock",  "1000000000", "--log",
                                         m_log,          "--report", "none"};
        if (yes)
            args.push_back("--yes");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (terminal >= 0)
            posix_spawn_file_actions_adddup2(&actions, terminal, 0);
        for (int fd : closed)
            posix_spawn_file_actions_addclose(&actions, fd);
        pid_t pid = -1;
        if (posix_spawn(&pid, ZELWIPE_BINARY, &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    static int Wait(pid_t pid) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The image holds what the scheme wrote and nothing else; the log is a clean run's.
    void ExpectErased() {
        DodScheme scheme(1000000000);
        const std::vector<unsigned char> expected = zeltest::ExpectedContent(scheme, kSectors, 512);
        const std::vector<unsigned char> actual = zeltest::ReadBytes(m_image);
        EXPECT_EQ(actual.size(), expected.size());
        EXPECT_EQ(zeltest::FirstDifference(actual, expected), -1) << "the image holds other bytes";
        EXPECT_EQ(zeltest::ReadText(m_log), zeltest::CompletedLog(m_image, 3));
    }

    zeltest::TempDir m_dir;
    const std::string m_image = (m_dir.Path() / "d.img").string();
    const std::string m_log = (m_dir.Path() / "log.txt").string();
};

TEST_F(ClosedStreams, AllThreeClosedTheImageHoldsOnlyTheSchemesBytes) {
    const pid_t pid = Start({0, 1, 2}, true);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Wait(pid), 0);
    ExpectErased();
}

// Output and error closed, asked on a terminal: while the question waits, the image is open
// and descriptors 1 and 2 are the null device, not the image.
TEST_F(ClosedStreams, OutputAndErrorClosedAreTheNullDeviceWhileTheImageIsOpen) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    const pid_t pid = Start({1, 2}, false, terminal);
    ::close(terminal);
    ASSERT_GT(pid, 0);

    const auto link = [pid](int fd) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(
            "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
        return error ? std::string() : target.string();
    };
    // The standard streams are filled in before anything else is opened, so once the image is
    // open they must already be what they stay.
    bool imageOpen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!imageOpen && std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        for (const auto& fd :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
            imageOpen = imageOpen || link(std::stoi(fd.path().filename().string())) == m_image;
        if (!imageOpen)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(imageOpen) << "zelwipe never opened the image";
    EXPECT_EQ(link(1), "/dev/null");
    EXPECT_EQ(link(2), "/dev/null");

    ASSERT_EQ(::write(master, "yes\n", 4), 4);
    EXPECT_EQ(Wait(pid), 0);
    ::close(master);
    ExpectErased();
}

// --- a real loop device ---------------------------------------------------------------------

constexpr std::uint32_t kClock = 1234567890;

std::unique_ptr<CustomScheme> RandomTwoPasses() {
    auto scheme = std::make_unique<CustomScheme>(kClock);
    scheme->SetMode(CustomScheme::FillRandom);
    scheme->SetPassCount(2);
    std::vector<unsigned char> text;
    for (const char16_t* c = kDefaultCustomText; *c; ++c)
        text.push_back(static_cast<unsigned char>(*c));
    scheme->SetText(text.data(), static_cast<std::uint32_t>(text.size()));
    scheme->SetSignature(reinterpret_cast<const unsigned char*>("ZEL"), 3);
    return scheme;
}

TEST(LoopDevice, ErasedEndToEndAndListed) {
    const std::string why = zeltest::LoopDevicesUnavailable();
    if (!why.empty())
        GTEST_SKIP() << "no loop device: " << why;
    zeltest::LoopDisk disk;
    ASSERT_EQ(disk.Error(), "");
    zeltest::TempDir dir;
    const std::string log = (dir.Path() / "log.txt").string();

    std::string out, err;
    {
        Child list({"list", "--json"});
        ASSERT_EQ(list.Wait(&out, &err), 0) << err;
        EXPECT_NE(out.find("{\"path\": \"" + disk.Path() + "\", \"device_type\": "),
                  std::string::npos)
            << out;
    }
    out.clear();
    err.clear();
    Child erase({"erase", disk.Path(), "--scheme", "custom", "--mode", "random", "--passes", "2",
                 "--clock", std::to_string(kClock), "--yes", "--progress", "none", "--log", log});
    ASSERT_EQ(erase.Wait(&out, &err), 0) << out << err;
    EXPECT_NE(out.find("all 2 passes completed"), std::string::npos) << out;
    EXPECT_EQ(zeltest::ReadText(log), zeltest::CompletedLog(disk.Path(), 2));

    const std::uint64_t bytes = 4u << 20;
    const std::unique_ptr<CustomScheme> scheme = RandomTwoPasses();
    const std::vector<unsigned char> expected = zeltest::ExpectedContent(*scheme, bytes / 512, 512);
    disk.Flush();
    const std::vector<std::uint8_t> content = disk.ImageBytes(0, bytes);
    EXPECT_EQ(zeltest::FirstDifference(std::vector<unsigned char>(content.begin(), content.end()),
                                       expected),
              -1);
}

// The JSON object of the disk at `path` in `zelwipe list --json` output; empty when not listed.
std::string JsonEntry(const std::string& output, const std::string& path) {
    const std::size_t at = output.find("{\"path\": \"" + path + "\"");
    if (at == std::string::npos)
        return {};
    return output.substr(at, output.find('}', at) - at);
}

// The list as a user runs it: a loop device of our own with its sector size and count, and
// the root file system's disk as the system disk. (Its capacity comes from the sector count,
// not from the geometry's whole cylinders, of which a disk this small has none.)
TEST(LoopDevice, ListedWithItsGeometryBesideTheSystemDisk) {
    const std::string why = zeltest::LoopDevicesUnavailable();
    if (!why.empty())
        GTEST_SKIP() << "no loop device: " << why;
    zeltest::LoopDisk disk(zeltest::LoopDisk::Options{.bytes = 3u << 20, .sectorSize = 4096});
    ASSERT_EQ(disk.Error(), "");
    std::string out, err;
    Child list({"list", "--json"});
    ASSERT_EQ(list.Wait(&out, &err), 0) << err;

    const std::string mine = JsonEntry(out, disk.Path());
    ASSERT_FALSE(mine.empty()) << out;
    // A loop device has no firmware: nothing to sanitize, nothing hidden.
    for (const char* part :
         {"\"sectors\": 768,", "\"sector_size\": 4096,", "\"capacity_mb\": 3,",
          "\"system_disk\": false,", "\"command_set\": \"none\",", "\"sanitize_actions\": [],",
          "\"security\": null,", "\"hpa_sectors\": 0,", "\"dco_sectors\": 0,"})
        EXPECT_NE(mine.find(part), std::string::npos) << part << "\n" << mine;

    // The root may lie on no listed disk (an overlay, say); then there is nothing to check.
    const std::string rootDisk = zeltest::RootDiskName();
    const std::string root = rootDisk.empty() ? std::string() : JsonEntry(out, "/dev/" + rootDisk);
    // A root disk that does not open here has no device number to match its volumes by, and
    // so shows none (it borrowed disk 0's before).
    if (!root.empty() && root.find("\"opened\": false") == std::string::npos) {
        EXPECT_NE(root.find("\"system_disk\": true,"), std::string::npos) << root;
    }
}

// A loop device answers no firmware command: sanitize is refused and nothing reaches it.
TEST(LoopDevice, SanitizeIsRefusedAndWritesNothing) {
    const std::string why = zeltest::LoopDevicesUnavailable();
    if (!why.empty())
        GTEST_SKIP() << "no loop device: " << why;
    zeltest::LoopDisk disk(zeltest::LoopDisk::Options{.bytes = 2u << 20});
    ASSERT_EQ(disk.Error(), "");
    {
        const int fd = ::open(disk.Path().c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::vector<unsigned char> block(4096, 0xA5);
        ASSERT_EQ(::pwrite(fd, block.data(), block.size(), 8192), 4096);
        ::fsync(fd);
        ::close(fd);
    }
    disk.Flush();
    const std::vector<std::uint8_t> before = disk.ImageBytes(0, 2u << 20);
    zeltest::TempDir reports;
    for (const char* action : {"block", "crypto", "format-user-data", "ata-security-erase"}) {
        std::string out, err;
        Child sanitize({"sanitize", disk.Path(), "--action", action, "--yes",
                        "--confirm-security-erase", "--report", reports.Path().string()});
        EXPECT_EQ(sanitize.Wait(&out, &err), 2) << action;
        EXPECT_NE(err.find("zelwipe: " + disk.Path() + ": the drive does not support sanitize"),
                  std::string::npos)
            << action << ": " << err;
        EXPECT_EQ(out, "");
    }
    disk.Flush();
    EXPECT_EQ(disk.ImageBytes(0, 2u << 20), before);
}

TEST(LoopDevice, MountedDiskIsListedInUseAndRefused) {
    const std::string why = zeltest::LoopDevicesUnavailable();
    if (!why.empty())
        GTEST_SKIP() << "no loop device: " << why;
    zeltest::LoopDisk disk(zeltest::LoopDisk::Options{.bytes = 8u << 20});
    ASSERT_EQ(disk.Error(), "");
    ASSERT_TRUE(disk.Partition("label: dos\nstart=2048, type=83\n"));
    const std::string mountPoint = disk.FormatAndMount(1);
    ASSERT_FALSE(mountPoint.empty());
    zeltest::TempDir dir;
    const std::string log = (dir.Path() / "log.txt").string();

    std::string out, err;
    {
        Child list({"list", "--json"});
        ASSERT_EQ(list.Wait(&out, &err), 0) << err;
        const std::size_t at = out.find("{\"path\": \"" + disk.Path() + "\"");
        ASSERT_NE(at, std::string::npos) << out;
        const std::string entry = out.substr(at, out.find('}', at) - at);
        EXPECT_NE(entry.find("\"in_use\": true"), std::string::npos) << entry;
        EXPECT_NE(entry.find(mountPoint), std::string::npos) << entry;
    }
    const std::vector<std::uint8_t> before = disk.ImageBytes(0, 8u << 20);
    out.clear();
    err.clear();
    Child erase({"erase", disk.Path(), "--scheme", "dod", "--yes", "--log", log});
    EXPECT_EQ(erase.Wait(&out, &err), 2) << out << err;
    EXPECT_NE(err.find("The drive is in use"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_EQ(disk.ImageBytes(0, 8u << 20), before);
}

// --- several disks at once ------------------------------------------------------------------

namespace shelf {

// The summary table's note of an aborted disk: "<disk>: aborted at sector N of pass P".
bool AbortedAt(const std::string& out, const std::string& disk, unsigned long long* sector,
               unsigned* pass) {
    const std::size_t at = out.find(disk + ": aborted at sector ");
    return at != std::string::npos &&
           std::sscanf(out.c_str() + at + disk.size(), ": aborted at sector %llu of pass %u",
                       sector, pass) == 2;
}

std::string LogTail(const std::string& log, std::size_t bytes) {
    const std::string text = zeltest::ReadText(log);
    return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

// Three runs, one Ctrl-C: every run stops, every log gets its own abort record, the table
// still comes.
TEST(Shelf, SigintAbortsEveryRunAndTheSummaryStillComes) {
    zeltest::TempDir dir;
    std::vector<std::string> images;
    for (const char* name : {"a.img", "b.img", "c.img"}) {
        images.push_back((dir.Path() / name).string());
        zeltest::MakeImage(images.back(), 64u << 20);
    }
    const std::string logs = (dir.Path() / "logs").string();
    std::vector<std::string> args = {"erase"};
    args.insert(args.end(), images.begin(), images.end());
    for (const char* a :
         {"--scheme", "gutmann", "--transfer", "sector", "--yes", "--progress", "lines", "--log"})
        args.push_back(a);
    args.push_back(logs);
    Child child(args);
    ASSERT_TRUE(child.Started());
    // Every run is under way before the signal.
    const auto underWay = [&] {
        for (const std::string& image : images)
            if (child.ErrorText().find(image + ": Pass 1/35: 10 %") == std::string::npos)
                return false;
        return true;
    };
    while (!underWay())
        ASSERT_TRUE(child.WaitForErrorLine(": Pass 1/35: 10 %", 120000))
            << "not every run is under way:\n"
            << child.ErrorText();
    ASSERT_EQ(::kill(child.Pid(), SIGINT), 0);
    ::kill(child.Pid(), SIGINT);
    std::string out, err;
    EXPECT_EQ(child.Wait(&out, &err), 3) << out << err;
    EXPECT_NE(err.find("stopping every erasure"), std::string::npos) << err;
    EXPECT_NE(out.find("Erased 0 of 3 disks."), std::string::npos) << out;
    for (const std::string& image : images) {
        SCOPED_TRACE(image);
        unsigned long long sector = 0;
        unsigned pass = 0;
        ASSERT_TRUE(AbortedAt(out, image, &sector, &pass)) << out;
        const std::string record = "Erasure aborted at Secctor " + std::to_string(sector) +
                                   ", Pass " + std::to_string(pass) + "\r\n";
        const std::string name = image.substr(image.rfind('/') + 1);
        EXPECT_EQ(LogTail(logs + "/ZelWipe-" + name + ".txt", record.size()), record);
        const std::size_t row = out.find("\n" + image + " ");
        ASSERT_NE(row, std::string::npos) << out;
        EXPECT_NE(out.substr(row, out.find('\n', row + 1) - row).find("aborted"), std::string::npos)
            << out;
    }
}

// A loop device whose backing file lies on a tmpfs of its own, too small for the file: writes
// past what the tmpfs holds fail, as on a disk that runs out of room underneath.
class LoopOnSmallTmpfs {
  public:
    LoopOnSmallTmpfs(std::uint64_t tmpfsBytes, std::uint64_t imageBytes) {
        char folder[] = "/tmp/zel-shelf-tmpfs-XXXXXX";
        if (!::mkdtemp(folder)) {
            m_error = "mkdtemp failed";
            return;
        }
        m_folder = folder;
        std::string out;
        if (zeltest::RunProgram({"mount", "-t", "tmpfs", "-o", "size=" + std::to_string(tmpfsBytes),
                                 "tmpfs", m_folder},
                                {}, &out) != 0) {
            m_error = "mount failed: " + out;
            return;
        }
        m_mounted = true;
        m_image = m_folder + "/disk.img";
        zeltest::MakeImage(m_image, imageBytes);
        if (zeltest::RunProgram({"losetup", "--find", "--show", m_image}, {}, &out) != 0) {
            m_error = "losetup failed: " + out;
            return;
        }
        const std::string dev = out.substr(0, out.find('\n'));
        // Only the loop device of this very image is ever written.
        std::string check;
        zeltest::RunProgram({"losetup", "-j", m_image}, {}, &check);
        if (dev.rfind("/dev/loop", 0) != 0 || check.rfind(dev + ":", 0) != 0) {
            m_error = "not the image's loop device: " + dev;
            return;
        }
        m_path = dev;
    }
    ~LoopOnSmallTmpfs() {
        if (!m_path.empty())
            zeltest::RunProgram({"losetup", "-d", m_path});
        if (m_mounted)
            zeltest::RunProgram({"umount", m_folder});
        if (!m_folder.empty())
            ::rmdir(m_folder.c_str());
    }
    const std::string& Error() const { return m_error; }
    const std::string& Path() const { return m_path; }

  private:
    std::string m_folder, m_image, m_path, m_error;
    bool m_mounted = false;
};

std::vector<unsigned char> DodContent(std::uint64_t bytes) {
    DodScheme scheme(kClock);
    return zeltest::ExpectedContent(scheme, bytes / 512, 512);
}

std::string LogOf(const std::string& folder, const std::string& device) {
    return folder + "/ZelWipe-" + device.substr(device.rfind('/') + 1) + ".txt";
}

// Three loop devices at once: each holds the scheme's passes, each has its own log.
TEST(ShelfLoopDevices, ThreeErasedAtOnceEachWithItsOwnLog) {
    const std::string why = zeltest::LoopDevicesUnavailable();
    if (!why.empty())
        GTEST_SKIP() << "no loop device: " << why;
    zeltest::LoopDisk a, b, c;
    for (const zeltest::LoopDisk* d : {&a, &b, &c})
        ASSERT_EQ(d->Error(), "");
    zeltest::TempDir dir;
    const std::string logs = (dir.Path() / "logs").string();
    std::string out, err;
    Child erase({"erase", a.Path(), b.Path(), c.Path(), "--scheme", "dod", "--clock",
                 std::to_string(kClock), "--yes", "--progress", "none", "--log", logs});
    ASSERT_EQ(erase.Wait(&out, &err), 0) << out << err;
    EXPECT_NE(out.find("Erased 3 of 3 disks."), std::string::npos) << out;
    const std::vector<unsigned char> expected = DodContent(4u << 20);
    for (const zeltest::LoopDisk* d : {&a, &b, &c}) {
        SCOPED_TRACE(d->Path());
        EXPECT_EQ(zeltest::ReadText(LogOf(logs, d->Path())), zeltest::CompletedLog(d->Path(), 3));
        d->Flush();
        const std::vector<std::uint8_t> content = d->ImageBytes(0, 4u << 20);
        EXPECT_EQ(zeltest::FirstDifference({content.begin(), content.end()}, expected), -1);
    }
}

// One of three is read-only: it is refused and left as it was; the other two complete.
TEST(ShelfLoopDevices, ReadOnlyDiskIsRefusedTheOthersComplete) {
    const std::string why = zeltest::LoopDevicesUnavailable();
    if (!why.empty())
        GTEST_SKIP() << "no loop device: " << why;
    zeltest::LoopDisk a, b;
    zeltest::LoopDisk readOnly(zeltest::LoopDisk::Options{.readOnly = true});
    for (const zeltest::LoopDisk* d : {&a, &readOnly, &b})
        ASSERT_EQ(d->Error(), "");
    zeltest::TempDir dir;
    const std::string logs = (dir.Path() / "logs").string();
    const std::vector<std::uint8_t> before = readOnly.ImageBytes(0, 4u << 20);
    std::string out, err;
    Child erase({"erase", a.Path(), readOnly.Path(), b.Path(), "--scheme", "dod", "--clock",
                 std::to_string(kClock), "--yes", "--progress", "none", "--log", logs});
    EXPECT_EQ(erase.Wait(&out, &err), 2) << out << err;
    EXPECT_NE(out.find("Erased 2 of 3 disks."), std::string::npos) << out;
    const std::size_t row = out.find("\n" + readOnly.Path() + " ");
    ASSERT_NE(row, std::string::npos) << out;
    EXPECT_NE(out.substr(row, out.find('\n', row + 1) - row).find("refused"), std::string::npos)
        << out;
    EXPECT_FALSE(std::filesystem::exists(LogOf(logs, readOnly.Path())));
    EXPECT_EQ(readOnly.ImageBytes(0, 4u << 20), before);
    const std::vector<unsigned char> expected = DodContent(4u << 20);
    for (const zeltest::LoopDisk* d : {&a, &b}) {
        SCOPED_TRACE(d->Path());
        EXPECT_EQ(zeltest::ReadText(LogOf(logs, d->Path())), zeltest::CompletedLog(d->Path(), 3));
        d->Flush();
        const std::vector<std::uint8_t> content = d->ImageBytes(0, 4u << 20);
        EXPECT_EQ(zeltest::FirstDifference({content.begin(), content.end()}, expected), -1);
    }
}

// One of three runs out of room underneath: its log records the failed sectors, the other two
// complete as if it were not there.
TEST(ShelfLoopDevices, DiskOnAFullTmpfsRecordsErrorsTheOthersComplete) {
    const std::string why = zeltest::LoopDevicesUnavailable();
    if (!why.empty())
        GTEST_SKIP() << "no loop device: " << why;
    zeltest::LoopDisk a, b;
    // 4 MiB of disk over 3 MiB of room: about a quarter of every pass cannot be written.
    LoopOnSmallTmpfs full(3u << 20, 4u << 20);
    for (const zeltest::LoopDisk* d : {&a, &b})
        ASSERT_EQ(d->Error(), "");
    ASSERT_EQ(full.Error(), "");
    zeltest::TempDir dir;
    const std::string logs = (dir.Path() / "logs").string();
    std::string out, err;
    Child erase({"erase", a.Path(), full.Path(), b.Path(), "--scheme", "dod", "--clock",
                 std::to_string(kClock), "--yes", "--progress", "none", "--log", logs});
    const int code = erase.Wait(&out, &err);
    EXPECT_NE(code, 0) << out << err;
    EXPECT_NE(code, 2) << out << err;
    EXPECT_NE(code, 3) << out << err;
    const std::string fullLog = zeltest::ReadText(LogOf(logs, full.Path()));
    EXPECT_NE(fullLog.find("Write error\tSector "), std::string::npos) << fullLog.substr(0, 400);
    const std::size_t row = out.find("\n" + full.Path() + " ");
    ASSERT_NE(row, std::string::npos) << out;
    const std::string fullRow = out.substr(row + 1, out.find('\n', row + 1) - row - 1);
    EXPECT_TRUE(fullRow.find(" completed with errors ") != std::string::npos ||
                fullRow.find(" failed ") != std::string::npos)
        << fullRow;
    const std::vector<unsigned char> expected = DodContent(4u << 20);
    for (const zeltest::LoopDisk* d : {&a, &b}) {
        SCOPED_TRACE(d->Path());
        EXPECT_EQ(zeltest::ReadText(LogOf(logs, d->Path())), zeltest::CompletedLog(d->Path(), 3));
        d->Flush();
        const std::vector<std::uint8_t> content = d->ImageBytes(0, 4u << 20);
        EXPECT_EQ(zeltest::FirstDifference({content.begin(), content.end()}, expected), -1);
    }
}

}  // namespace shelf

}  // namespace
