// What the zelwipe tests share: running zelwipe in-process with a console of files, reading
// files back, and the bytes and log an erasure must leave.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#endif

#include "cli/zelwipe.h"
#include "engine/wipe_scheme.h"
#include "own_disks_only_platform.h"

namespace zeltest {

struct RunResult {
    int code = -1;
    std::string out;
    std::string err;
};

/// A new, empty stream in a temporary file that goes when it is closed. Windows' tmpfile()
/// picks its name before it creates the file, so processes that start together can race for
/// one name and get none: there the name is this process's own.
inline std::FILE* TempStream() {
#if defined(_WIN32)
    static std::atomic<unsigned> next{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path name =
            std::filesystem::temp_directory_path() /
            ("zelwipe-test-" + std::to_string(::_getpid()) + "-" + std::to_string(next++));
        const int fd =
            ::_wopen(name.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY,
                     _S_IREAD | _S_IWRITE);
        if (fd < 0)
            continue;
        if (std::FILE* f = ::_fdopen(fd, "w+b"))
            return f;
        ::_close(fd);
    }
    return nullptr;
#else
    return std::tmpfile();
#endif
}

inline std::string ReadStream(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        text.append(buffer, n);
    return text;
}

/// Runs zelwipe in this process on `machine` (null: the host), with `input` as standard
/// input, which counts as a terminal when `terminal` is true.
inline RunResult RunZelwipe(const std::vector<std::string>& args, sys::Platform* machine = nullptr,
                            const std::string& input = {}, bool terminal = false) {
    std::FILE* out = TempStream();
    std::FILE* err = TempStream();
    std::FILE* in = TempStream();
    std::fputs(input.c_str(), in);
    std::rewind(in);
    // On the real machine only the test's own loop devices can be written.
    static OwnDisksOnlyPlatform ownDisksOnly;
    zelwipe::Environment environment;
    environment.machine = machine ? machine : &ownDisksOnly;
    environment.hostFiles = machine == nullptr;
    environment.console = {out, err, in, terminal, false};
    environment.reportDirectory.clear();  // no report unless a test asks for one
    RunResult result;
    result.code = zelwipe::Run(args, environment);
    result.out = ReadStream(out);
    result.err = ReadStream(err);
    std::fclose(out);
    std::fclose(err);
    std::fclose(in);
    return result;
}

inline std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<unsigned char> ReadBytes(const std::filesystem::path& file) {
    const std::string text = ReadText(file);
    return {text.begin(), text.end()};
}

/// A new image file of `bytes` zero bytes (sparse).
inline void MakeImage(const std::filesystem::path& file, std::uint64_t bytes) {
    std::filesystem::remove(file);
    std::ofstream(file, std::ios::binary).close();
    std::filesystem::resize_file(file, bytes);
}

/// What a disk of `sectors` sectors holds after `scheme` ran every pass over it in order:
/// each write pass fills every sector once, in sector order, as the worker asks.
inline std::vector<unsigned char> ExpectedContent(WipeScheme& scheme, std::uint64_t sectors,
                                                  std::uint32_t sectorSize) {
    std::vector<unsigned char> disk(sectors * sectorSize);
    for (std::uint32_t pass = 0; pass < scheme.GetPassCount(); ++pass) {
        if (!scheme.IsWritePass(pass))
            continue;
        for (std::uint64_t s = 0; s < sectors; ++s)
            scheme.Fill(pass, s, disk.data() + s * sectorSize, sectorSize);
    }
    return disk;
}

/// The log of a run over `devicePath` that completed `passes` passes without an error.
inline std::string CompletedLog(const std::string& devicePath, std::uint32_t passes) {
    std::string log = "ZEL Quillane\r\n=================\r\n\r\n";
    log += "Erasing " + devicePath + "\r\n\r\n";
    for (std::uint32_t p = 1; p <= passes; ++p)
        log += "=================\r\nStart Pass " + std::to_string(p) + "\r\n\r\n";
    return log + "Deletion finished\r\n";
}

/// The index of the first differing byte, or -1 when equal (for short failure messages).
inline long long FirstDifference(const std::vector<unsigned char>& a,
                                 const std::vector<unsigned char>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return static_cast<long long>(i);
    return a.size() == b.size() ? -1 : static_cast<long long>(n);
}

}  // namespace zeltest
