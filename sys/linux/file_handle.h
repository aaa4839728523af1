// A handle on a plain file (the erase log).
#pragma once

#include <memory>
#include <string>

#include "handle_table.h"

namespace sys::host {

class FileHandle final : public HandleObject {
  public:
    /// Opens or creates the file as the disposition says; a share mode of 0 takes an
    /// exclusive lock, refused (ERROR_SHARING_VIOLATION) while another holder has one.
    static std::shared_ptr<FileHandle> Open(const std::string& path, DWORD desiredAccess,
                                            DWORD shareMode, DWORD disposition, DWORD flags,
                                            DWORD* error);
    ~FileHandle() override;

    BOOL SetPointer(LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD moveMethod);
    BOOL Read(void* buffer, DWORD bytes, DWORD* done);
    /// Writes every byte (looping on short writes); a full file system is ERROR_DISK_FULL.
    BOOL Write(const void* buffer, DWORD bytes, DWORD* done);
    /// Writes the file's data out to its device (fdatasync); a failure's error mapped.
    BOOL Flush();
    /// Closes the descriptor; FALSE with the mapped error when the close reports one.
    BOOL Close();

    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

  private:
    FileHandle() : HandleObject(HandleKind::File) {}
    int m_fd = -1;
};

}  // namespace sys::host
