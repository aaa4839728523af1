// A program started with standard streams closed: the null device takes their places, so the
// next file opened is never one of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sys/process.h"

namespace {

struct StreamCase {
    const char* name;
    std::vector<int> closed;
};

class MissingStreams : public testing::TestWithParam<StreamCase> {};

// In a child process: closes the streams, lets the call fill them, opens a file. The exit code
// says what went wrong (0: nothing).
int InChild(const std::vector<int>& closed, const std::string& file) {
    for (int fd : closed)
        ::close(fd);
    if (!sys::OpenMissingStandardStreams())
        return 1;
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) == -1)
            return 2;
    const int opened = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (opened <= 2)
        return 3;  // the file became a standard stream
    // What is written to the streams goes nowhere near the file.
    if (::write(1, "summary\n", 8) != 8 || ::write(2, "error\n", 6) != 6)
        return 4;
    ::close(opened);
    return 0;
}

TEST_P(MissingStreams, TheNullDeviceTakesTheirPlaces) {
    char folder[] = "/tmp/zel-streams-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/target";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(InChild(GetParam().closed, file));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0) << "stream output went into the file";
    ::unlink(file.c_str());
    ::rmdir(folder);
}

const StreamCase kCases[] = {
    {.name = "None", .closed = {}},       {.name = "OutputAndError", .closed = {1, 2}},
    {.name = "All", .closed = {0, 1, 2}}, {.name = "InputOnly", .closed = {0}},
    {.name = "ErrorOnly", .closed = {2}},
};

INSTANTIATE_TEST_SUITE_P(Cases, MissingStreams, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
