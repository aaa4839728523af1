// Host backend for Windows: every call of the platform layer goes to the real Win32 call of
// the same name (win32_calls.cpp), our records passed as they are, since they have the
// system's layout for this pointer size.
#include <cstddef>

#include "passthrough_calls.h"
#include "sys/passthrough.h"
#include "sys/platform.h"
#include "sys/process.h"
#include "win32_calls.h"

namespace sys {
namespace {

static_assert(sizeof(GUID) == win32::kGuidSize);
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == win32::kInterfaceDataSize);
static_assert(sizeof(SP_DEVINFO_DATA) == win32::kDevInfoDataSize);
static_assert(SP_DEVICE_INTERFACE_DETAIL_DATA_W_CBSIZE == win32::kDetailCbSize);

// The pass-through records as the Win32 side reads them (passthrough_calls.h).
static_assert(win32::kIoctlAtaPassThroughDirect == IOCTL_ATA_PASS_THROUGH_DIRECT);
static_assert(win32::kIoctlScsiPassThroughDirect == IOCTL_SCSI_PASS_THROUGH_DIRECT);
static_assert(win32::kIoctlStorageProtocolCommand == IOCTL_STORAGE_PROTOCOL_COMMAND);
#define ZEL_SAME_PLACE(ours, theirs, field) \
    static_assert(offsetof(ours, field) == offsetof(win32::theirs, field))
static_assert(sizeof(ATA_PASS_THROUGH_DIRECT) == sizeof(win32::AtaRequest));
ZEL_SAME_PLACE(ATA_PASS_THROUGH_DIRECT, AtaRequest, AtaFlags);
ZEL_SAME_PLACE(ATA_PASS_THROUGH_DIRECT, AtaRequest, PathId);
ZEL_SAME_PLACE(ATA_PASS_THROUGH_DIRECT, AtaRequest, DataTransferLength);
ZEL_SAME_PLACE(ATA_PASS_THROUGH_DIRECT, AtaRequest, TimeOutValue);
ZEL_SAME_PLACE(ATA_PASS_THROUGH_DIRECT, AtaRequest, DataBuffer);
ZEL_SAME_PLACE(ATA_PASS_THROUGH_DIRECT, AtaRequest, PreviousTaskFile);
ZEL_SAME_PLACE(ATA_PASS_THROUGH_DIRECT, AtaRequest, CurrentTaskFile);
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == sizeof(win32::ScsiRequest));
ZEL_SAME_PLACE(SCSI_PASS_THROUGH_DIRECT, ScsiRequest, ScsiStatus);
ZEL_SAME_PLACE(SCSI_PASS_THROUGH_DIRECT, ScsiRequest, CdbLength);
ZEL_SAME_PLACE(SCSI_PASS_THROUGH_DIRECT, ScsiRequest, SenseInfoLength);
ZEL_SAME_PLACE(SCSI_PASS_THROUGH_DIRECT, ScsiRequest, DataIn);
ZEL_SAME_PLACE(SCSI_PASS_THROUGH_DIRECT, ScsiRequest, DataTransferLength);
ZEL_SAME_PLACE(SCSI_PASS_THROUGH_DIRECT, ScsiRequest, TimeOutValue);
ZEL_SAME_PLACE(SCSI_PASS_THROUGH_DIRECT, ScsiRequest, DataBuffer);
ZEL_SAME_PLACE(SCSI_PASS_THROUGH_DIRECT, ScsiRequest, SenseInfoOffset);
ZEL_SAME_PLACE(SCSI_PASS_THROUGH_DIRECT, ScsiRequest, Cdb);
static_assert(STORAGE_PROTOCOL_COMMAND_HEADER_SIZE == sizeof(win32::ProtocolRequest));
static_assert(sizeof(STORAGE_PROTOCOL_COMMAND) == win32::kProtocolRecordSize);
static_assert(sizeof(NVME_COMMAND) == win32::kNvmeCommandSize);
ZEL_SAME_PLACE(STORAGE_PROTOCOL_COMMAND, ProtocolRequest, ProtocolType);
ZEL_SAME_PLACE(STORAGE_PROTOCOL_COMMAND, ProtocolRequest, Flags);
ZEL_SAME_PLACE(STORAGE_PROTOCOL_COMMAND, ProtocolRequest, ReturnStatus);
ZEL_SAME_PLACE(STORAGE_PROTOCOL_COMMAND, ProtocolRequest, ErrorCode);
ZEL_SAME_PLACE(STORAGE_PROTOCOL_COMMAND, ProtocolRequest, CommandLength);
ZEL_SAME_PLACE(STORAGE_PROTOCOL_COMMAND, ProtocolRequest, DataToDeviceTransferLength);
ZEL_SAME_PLACE(STORAGE_PROTOCOL_COMMAND, ProtocolRequest, DataFromDeviceTransferLength);
ZEL_SAME_PLACE(STORAGE_PROTOCOL_COMMAND, ProtocolRequest, TimeOutValue);
ZEL_SAME_PLACE(STORAGE_PROTOCOL_COMMAND, ProtocolRequest, DataToDeviceBufferOffset);
ZEL_SAME_PLACE(STORAGE_PROTOCOL_COMMAND, ProtocolRequest, DataFromDeviceBufferOffset);
ZEL_SAME_PLACE(STORAGE_PROTOCOL_COMMAND, ProtocolRequest, CommandSpecific);
ZEL_SAME_PLACE(STORAGE_PROTOCOL_COMMAND, ProtocolRequest, FixedProtocolReturnData);
#undef ZEL_SAME_PLACE
static_assert(STORAGE_PROTOCOL_STRUCTURE_VERSION == 1 && ProtocolTypeNvme == 3 &&
              STORAGE_PROTOCOL_SPECIFIC_NVME_ADMIN_COMMAND == 1);

class Win32Platform final : public Platform {
  public:
    // --- device installation ---------------------------------------------------

    HDEVINFO GetClassDevs(const GUID* classGuid, DWORD flags) override {
        return win32::GetClassDevs(classGuid, flags);
    }
    HDEVINFO CreateDeviceInfoList() override { return win32::CreateDeviceInfoList(); }
    BOOL DestroyDeviceInfoList(HDEVINFO set) override { return win32::DestroyDeviceInfoList(set); }
    BOOL EnumDeviceInterfaces(HDEVINFO set, const GUID* classGuid, DWORD memberIndex,
                              SP_DEVICE_INTERFACE_DATA* interfaceData) override {
        return win32::EnumDeviceInterfaces(set, classGuid, memberIndex, interfaceData);
    }
    BOOL GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                  SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD detailSize,
                                  DWORD* requiredSize, SP_DEVINFO_DATA* devInfo) override {
        return win32::GetDeviceInterfaceDetail(set, interfaceData, detail, detailSize, requiredSize,
                                               devInfo);
    }
    BOOL OpenDeviceInfo(HDEVINFO set, PCWSTR instanceId, DWORD flags,
                        SP_DEVINFO_DATA* devInfo) override {
        return win32::OpenDeviceInfo(set, instanceId, flags, devInfo);
    }
    BOOL GetDeviceRegistryProperty(HDEVINFO set, SP_DEVINFO_DATA* devInfo, DWORD property,
                                   DWORD* regDataType, BYTE* buffer, DWORD bufferSize,
                                   DWORD* requiredSize) override {
        return win32::GetDeviceRegistryProperty(set, devInfo, property, regDataType, buffer,
                                                bufferSize, requiredSize);
    }

    // --- configuration manager ----------------------------------------------------

    CONFIGRET GetParent(DEVINST* parent, DEVINST devInst) override {
        return win32::GetParent(parent, devInst);
    }
    CONFIGRET GetDeviceIdSize(ULONG* length, DEVINST devInst) override {
        return win32::GetDeviceIdSize(length, devInst);
    }
    CONFIGRET GetDeviceId(DEVINST devInst, WCHAR* buffer, ULONG bufferLength) override {
        return win32::GetDeviceId(devInst, buffer, bufferLength);
    }

    // --- handles ------------------------------------------------------------------

    HANDLE CreateFile(LPCWSTR path, DWORD access, DWORD shareMode, DWORD disposition,
                      DWORD flags) override {
        return win32::OpenFile(path, access, shareMode, disposition, flags);
    }
    BOOL CloseHandle(HANDLE handle) override { return win32::CloseHandle(handle); }
    BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                         DWORD outSize, DWORD* bytesReturned) override {
        return win32::DeviceIoControl(device, code, in, inSize, out, outSize, bytesReturned);
    }
    BOOL SetFilePointer(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                        DWORD moveMethod) override {
        return win32::SetFilePointer(file, distance.QuadPart,
                                     newPosition ? &newPosition->QuadPart : nullptr, moveMethod);
    }
    BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead) override {
        return win32::ReadFile(file, buffer, bytesToRead, bytesRead);
    }
    BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, DWORD* bytesWritten) override {
        return win32::WriteFile(file, buffer, bytesToWrite, bytesWritten);
    }
    BOOL FlushFileBuffers(HANDLE file) override { return win32::FlushFileBuffers(file); }

    // --- volumes and the Windows directory ------------------------------------------

    HANDLE FindFirstVolume(LPWSTR volumeName, DWORD bufferLength) override {
        return win32::FirstVolume(volumeName, bufferLength);
    }
    BOOL FindNextVolume(HANDLE findVolume, LPWSTR volumeName, DWORD bufferLength) override {
        return win32::NextVolume(findVolume, volumeName, bufferLength);
    }
    BOOL FindVolumeClose(HANDLE findVolume) override { return win32::FindVolumeClose(findVolume); }
    BOOL GetVolumePathNames(LPCWSTR volumeName, LPWSTR names, DWORD bufferLength,
                            DWORD* returnLength) override {
        return win32::GetVolumePathNames(volumeName, names, bufferLength, returnLength);
    }
    UINT GetWindowsDirectory(LPWSTR buffer, UINT size) override {
        return win32::WindowsDirectory(buffer, size);
    }
};

}  // namespace

Platform& HostPlatform() {
    // Never destroyed: a detached erase worker may still call into it while the process exits.
    static Platform* host = new Win32Platform;
    return *host;
}

}  // namespace sys

namespace sys {

BOOL IsUserAnAdmin() {
    return win32::UserIsAdmin() ? TRUE : FALSE;
}

bool OpenMissingStandardStreams() {
    // Windows gives a handle opened later no standard stream's place: nothing to do.
    return true;
}

}  // namespace sys
