// The built desktop program started with its standard streams closed: before anything else is
// opened, the null device takes their places, so no file, socket or disk of the program's own
// can become descriptor 0, 1 or 2 and receive Qt's messages.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// Where descriptor `fd` of process `pid` leads, or "" while it is not open.
std::string Link(pid_t pid, int fd) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(
        "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
    return error ? std::string() : target.string();
}

TEST(DesktopProgram, StartedWithEveryStandardStreamClosedHasTheNullDeviceThere) {
    std::vector<std::string> args = {ZEL_QUILLANE};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The window needs no desktop; the program does not end on its own, so it is stopped once
    // its descriptors are seen.
    std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0)
            environment.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, ZEL_QUILLANE, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    // Until all three are open (the program's first step), or it ended, or ten seconds passed.
    std::vector<std::string> links(3);
    bool ended = false;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        for (int fd = 0; fd <= 2; ++fd)
            links[fd] = Link(pid, fd);
        if (!links[0].empty() && !links[1].empty() && !links[2].empty())
            break;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    EXPECT_FALSE(ended) << "the program ended on its own, with status " << status;
    for (int fd = 0; fd <= 2; ++fd)
        EXPECT_EQ(links[fd], "/dev/null") << "descriptor " << fd;
}

}  // namespace
