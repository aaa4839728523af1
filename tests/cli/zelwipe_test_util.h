// What the zelwipe tests share: running zelwipe in-process with a console of files, reading
// files back, and the bytes and log an erasure must leave.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/zelwipe.h"
#include "engine/wipe_scheme.h"
#include "own_disks_only_platform.h"

namespace zeltest {

struct RunResult {
    int code = -1;
    std::string out;
    std::string err;
};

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
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::FILE* in = std::tmpfile();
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
