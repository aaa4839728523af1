/*
 * Reads sysfs attributes as bytes, text or numbers, and finds a block device's place in the device
 * tree. A device number is first resolved to its real directory; the parent steps after that
 * merely cut path text, so they need a path without symbolic links. Failures come back as an empty
 * optional or string, never as an exception from parsing.
 */
#include "sysfs.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "text.h"

namespace sys::host {

namespace {
constexpr const char* kDevicesRoot = "/sys/devices";
// The longest device chain we walk; real ones are a dozen levels deep.
constexpr int kMaxChainDepth = 64;
}  // namespace

std::optional<std::string> ReadAttributeBytes(const std::string& path, size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string data;
    char buffer[4096];
    while (data.size() < maxBytes) {
        // A read may run past maxBytes, since it asks for a full buffer each time; the excess is
        // cut off after the loop.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            // An error part way through discards the bytes already read, so callers never take a
            // fragment for the whole attribute.
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (data.size() > maxBytes)
        data.resize(maxBytes);
    return data;
}

std::optional<std::string> ReadAttribute(const std::string& path) {
    auto raw = ReadAttributeBytes(path, 64 * 1024);
    if (!raw)
        return std::nullopt;
    return Trim(*raw);
}

// Accepts plain decimal digits only: "-1", "0x10" and an empty attribute all give nothing.
std::optional<std::uint64_t> ReadNumber(const std::string& path) {
    const auto text = ReadAttribute(path);
    if (!text || text->empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the value cannot wrap. With 1844674407370955161 so far, a 5
        // reaches exactly UINT64_MAX and is accepted, while a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return {};
    return resolved;
}

std::string LinkName(const std::string& path) {
    char target[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned count.
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    return BaseName(std::string(target, static_cast<size_t>(n)));
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // The root is its own parent, so a loop climbing with DirName needs a stop condition of its
    // own.
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool PathExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The entry for 8:1 is a symbolic link; resolving it gives the directory under /sys/devices that
// the parent steps need.
std::string BlockSysPath(dev_t devno) {
    return RealPath("/sys/dev/block/" + std::to_string(major(devno)) + ":" +
                    std::to_string(minor(devno)));
}

std::optional<dev_t> BlockDevNo(const std::string& sysPath) {
    const auto text = ReadAttribute(sysPath + "/dev");
    if (!text)
        return std::nullopt;
    const size_t colon = text->find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    // stoul throws on text without a leading number and on overflow; both become "no device
    // number".
    try {
        return makedev(std::stoul(text->substr(0, colon)), std::stoul(text->substr(colon + 1)));
    } catch (...) {
        return std::nullopt;
    }
}

bool IsPartition(const std::string& sysPath) {
    return PathExists(sysPath + "/partition");
}

// A partition's directory lies directly inside its disk's, so .../sda/sda1 gives .../sda.
std::string WholeDiskSysPath(const std::string& sysPath) {
    return IsPartition(sysPath) ? DirName(sysPath) : sysPath;
}

// Nodes run from the device itself up to the topmost directory below the root. A path outside
// /sys/devices gives an empty chain.
std::vector<ChainNode> ReadChain(const std::string& sysPath) {
    std::vector<ChainNode> chain;
    std::string dir = sysPath;
    const std::string root = std::string(kDevicesRoot) + "/";
    for (int depth = 0; depth < kMaxChainDepth && StartsWith(dir, root); ++depth) {
        ChainNode node;
        node.name = BaseName(dir);
        node.subsystem = LinkName(dir + "/subsystem");
        node.driver = LinkName(dir + "/driver");
        if (node.subsystem == "mmc")
            node.type = ReadAttribute(dir + "/type").value_or("");
        chain.push_back(std::move(node));
        dir = DirName(dir);
    }
    return chain;
}

}  // namespace sys::host
