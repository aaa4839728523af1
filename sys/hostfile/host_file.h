// A regular file of the machine we run on, read and written at absolute offsets: the image
// files behind simulated disks and behind zelwipe's image targets, and the simulated
// machine's plain files. One implementation per host (POSIX descriptors, Win32 handles), so
// the code above them has no host calls of its own.
//
// Failures are system error codes of the platform layer (ERROR_*; 0 is success). This header
// includes nothing of the platform layer, so the Win32 implementation can include the
// system's headers beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace sys::hostfile {

enum class Create {
    OpenExisting,      // the file must exist
    CreateNew,         // the file must not exist
    CreateAlways,      // created, or truncated when it exists
    OpenAlways,        // opened, or created when missing
    TruncateExisting,  // the file must exist and is truncated
};

struct Mode {
    bool read = true;
    bool write = false;
    Create create = Create::OpenExisting;
    /// Held against every other exclusive open of the file (here or in another process) until
    /// closed; ERROR_SHARING_VIOLATION while another holds it. Plain opens are not kept out.
    bool exclusive = false;
};

class HostFile {
  public:
    HostFile() = default;
    /// Closes the file, ignoring errors.
    ~HostFile();
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    /// Opens a regular file; 0 or the error (ERROR_ACCESS_DENIED for a directory or a device).
    /// A file this object still holds is closed first.
    std::uint32_t Open(const std::filesystem::path& path, const Mode& mode);
    /// Open with a UTF-8 path.
    std::uint32_t OpenUtf8(std::string_view path, const Mode& mode);
    bool IsOpen() const { return m_native != kClosed; }

    /// Reads up to `bytes` at `offset` into `buffer`; *done is the number read, short only at
    /// the file's end. 0 or the error (*done then holds what was read before it).
    std::uint32_t ReadAt(std::uint64_t offset, void* buffer, std::size_t bytes, std::size_t* done);
    /// Writes `bytes` at `offset`; *done as ReadAt.
    std::uint32_t WriteAt(std::uint64_t offset, const void* buffer, std::size_t bytes,
                          std::size_t* done);
    /// The file's size in bytes.
    std::uint32_t Size(std::uint64_t* size) const;
    /// Waits until the written data is on the file's device.
    std::uint32_t Flush();
    /// Closes the file; 0 or the error of closing. Does nothing when not open.
    std::uint32_t Close();

  private:
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t m_native = kClosed;  // a descriptor or a handle
};

}  // namespace sys::hostfile
