// Handles on devices, volumes and files; sector transfers; volume enumeration.
#pragma once

#include "sys/ioctl.h"
#include "sys/sys_export.h"
#include "sys/types.h"

namespace sys {

/// A handle on a device path, a volume name or a file; INVALID_HANDLE_VALUE on failure.
ZELSYS_API HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                              LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                              DWORD flagsAndAttributes, HANDLE templateFile);
/// Closes a handle from CreateFileW; FALSE (ERROR_INVALID_HANDLE) for an unknown one.
ZELSYS_API BOOL CloseHandle(HANDLE handle);
/// One synchronous control request; FALSE and the last error on failure
/// (ERROR_MORE_DATA when the output was too small but its fixed part was filled).
ZELSYS_API BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer,
                                DWORD inBufferSize, LPVOID outBuffer, DWORD outBufferSize,
                                DWORD* bytesReturned, LPOVERLAPPED overlapped);
/// Moves the handle's position; reports the new absolute position.
ZELSYS_API BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove,
                                 LARGE_INTEGER* newFilePointer, DWORD moveMethod);
/// Without `overlapped`: a synchronous read at the handle's position, which advances by the
/// bytes read. With it: a read at the record's offset that may still run when the call returns
/// (FALSE with ERROR_IO_PENDING; the buffer and the record must stay until GetOverlappedResult
/// has told its end); TRUE, or FALSE with another error, when it ended at once.
ZELSYS_API BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead,
                         LPOVERLAPPED overlapped);
/// A write, synchronous or overlapped as ReadFile; success means the bytes reached the device.
ZELSYS_API BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, DWORD* bytesWritten,
                          LPOVERLAPPED overlapped);
/// The end of an overlapped ReadFile/WriteFile on `file`: waits for it when `wait` is TRUE
/// (else FALSE with ERROR_IO_INCOMPLETE while it runs); TRUE and the bytes moved, or FALSE
/// with the transfer's own error.
ZELSYS_API BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, DWORD* transferred,
                                    BOOL wait);

/// Makes the device write out whatever it still holds of earlier writes (its volatile cache,
/// the system's write-back): TRUE once everything written through the handle is on the
/// medium; FALSE and the last error when some of it could not be written.
ZELSYS_API BOOL FlushFileBuffers(HANDLE file);

/// Starts the volume enumeration: the first volume's GUID path (\\?\Volume{GUID}\) into the
/// buffer; INVALID_HANDLE_VALUE on failure.
ZELSYS_API HANDLE FindFirstVolumeW(LPWSTR volumeName, DWORD bufferLength);
/// The next volume's GUID path; FALSE (ERROR_NO_MORE_FILES) after the last.
ZELSYS_API BOOL FindNextVolumeW(HANDLE findVolume, LPWSTR volumeName, DWORD bufferLength);
/// Ends a volume enumeration.
ZELSYS_API BOOL FindVolumeClose(HANDLE findVolume);
/// The volume's drive roots and mount folders as a list of terminated strings ending with an
/// empty one; with a too small buffer, FALSE (ERROR_MORE_DATA) and the needed length.
ZELSYS_API BOOL GetVolumePathNamesForVolumeNameW(LPCWSTR volumeName, LPWSTR volumePathNames,
                                                 DWORD bufferLength, DWORD* returnLength);
/// The Windows directory's path into the buffer; its length, or the needed size, or 0.
ZELSYS_API UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);

}  // namespace sys
