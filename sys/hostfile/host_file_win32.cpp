// Host files through Win32 handles.
#include <windows.h>

#include <algorithm>
#include <string>

#include "host_file.h"

namespace sys::hostfile {

namespace {

HANDLE Handle(std::intptr_t native) {
    return reinterpret_cast<HANDLE>(native);
}

// The byte that exclusive opens lock: far past the end of any real file, so the lock (which
// Windows enforces on reads and writes of its range) never gets in the way of a transfer.
constexpr DWORD kLockOffsetHigh = 0x40000000u;

// Longest single transfer; larger requests are split.
constexpr std::size_t kChunk = 1u << 30;

bool IsRegularFile(HANDLE file) {
    if (::GetFileType(file) != FILE_TYPE_DISK)
        return false;  // a console, a pipe, NUL
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info))
        return false;  // a raw disk or volume has no file information
    return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace

HostFile::~HostFile() {
    Close();
}

std::uint32_t HostFile::OpenUtf8(std::string_view path, const Mode& mode) {
    return Open(std::filesystem::path(std::u8string(path.begin(), path.end())), mode);
}

std::uint32_t HostFile::Open(const std::filesystem::path& path, const Mode& mode) {
    Close();
    DWORD access = 0;
    if (mode.read)
        access |= GENERIC_READ;
    if (mode.write)
        access |= GENERIC_WRITE;
    DWORD disposition = OPEN_EXISTING;
    switch (mode.create) {
        case Create::OpenExisting:
            break;
        case Create::CreateNew:
            disposition = CREATE_NEW;
            break;
        case Create::CreateAlways:
            disposition = CREATE_ALWAYS;
            break;
        case Create::OpenAlways:
            disposition = OPEN_ALWAYS;
            break;
        case Create::TruncateExisting:
            disposition = TRUNCATE_EXISTING;
            break;
    }
    // Shared like a POSIX descriptor: others may read, write, rename and delete it meanwhile.
    HANDLE file =
        ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    if (!IsRegularFile(file)) {
        ::CloseHandle(file);
        return ERROR_ACCESS_DENIED;
    }
    if (mode.exclusive) {
        OVERLAPPED at{};
        at.OffsetHigh = kLockOffsetHigh;
        if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                          &at)) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(file);
            return error == ERROR_LOCK_VIOLATION ? ERROR_SHARING_VIOLATION : error;
        }
    }
    m_native = reinterpret_cast<std::intptr_t>(file);
    return ERROR_SUCCESS;
}

std::uint32_t HostFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t bytes,
                               std::size_t* done) {
    *done = 0;
    while (*done < bytes) {
        const std::uint64_t at = offset + *done;
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(at);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        const auto wanted = static_cast<DWORD>(std::min(bytes - *done, kChunk));
        DWORD n = 0;
        if (!::ReadFile(Handle(m_native), static_cast<char*>(buffer) + *done, wanted, &n,
                        &position)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF)
                break;
            return error;
        }
        if (n == 0)
            break;  // the end of the file
        *done += n;
    }
    return ERROR_SUCCESS;
}

std::uint32_t HostFile::WriteAt(std::uint64_t offset, const void* buffer, std::size_t bytes,
                                std::size_t* done) {
    *done = 0;
    while (*done < bytes) {
        const std::uint64_t at = offset + *done;
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(at);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        const auto wanted = static_cast<DWORD>(std::min(bytes - *done, kChunk));
        DWORD n = 0;
        if (!::WriteFile(Handle(m_native), static_cast<const char*>(buffer) + *done, wanted, &n,
                         &position))
            return ::GetLastError();
        if (n == 0)
            return ERROR_WRITE_FAULT;  // no progress: never loop forever
        *done += n;
    }
    return ERROR_SUCCESS;
}

std::uint32_t HostFile::Size(std::uint64_t* size) const {
    LARGE_INTEGER bytes;
    if (!::GetFileSizeEx(Handle(m_native), &bytes))
        return ::GetLastError();
    *size = static_cast<std::uint64_t>(bytes.QuadPart);
    return ERROR_SUCCESS;
}

std::uint32_t HostFile::Flush() {
    return ::FlushFileBuffers(Handle(m_native)) ? ERROR_SUCCESS : ::GetLastError();
}

std::uint32_t HostFile::Close() {
    if (m_native == kClosed)
        return ERROR_SUCCESS;
    HANDLE file = Handle(m_native);
    m_native = kClosed;
    return ::CloseHandle(file) ? ERROR_SUCCESS : ::GetLastError();
}

}  // namespace sys::hostfile
