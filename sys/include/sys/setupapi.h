// Device installation calls (interface sets, device records, properties) and
// the configuration manager calls on device nodes.
#pragma once

#include <cstddef>

#include "sys/sys_export.h"
#include "sys/types.h"

namespace sys {

using HDEVINFO = void*;
using DEVINST = DWORD;
using CONFIGRET = DWORD;

/// The disk device interface class {53F56307-B6BF-11D0-94F2-00A0C91EFB8B}.
inline constexpr GUID GUID_DEVINTERFACE_DISK = {
    0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
/// The setup class of disk drives {4D36E967-E325-11CE-BFC1-08002BE10318}, the class of a disk's
/// device record.
inline constexpr GUID GUID_DEVCLASS_DISKDRIVE = {
    0x4D36E967, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

constexpr DWORD DIGCF_DEFAULT = 0x01;
constexpr DWORD DIGCF_PRESENT = 0x02;
constexpr DWORD DIGCF_ALLCLASSES = 0x04;
constexpr DWORD DIGCF_PROFILE = 0x08;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;
static_assert((DIGCF_PRESENT | DIGCF_DEVICEINTERFACE) == 0x12);

constexpr DWORD SPDRP_DEVICEDESC = 0;
constexpr DWORD SPDRP_LOCATION_INFORMATION = 0x0D;  // where the device is (a loop device's file)
constexpr DWORD REG_SZ = 1;

// Declared for this build's pointer size: 28 bytes in a 32-bit process, 32 in a 64-bit one.
struct SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    ULONG_PTR Reserved;
};
static_assert(sizeof(void*) == 8 ? sizeof(SP_DEVICE_INTERFACE_DATA) == 32
                                 : sizeof(SP_DEVICE_INTERFACE_DATA) == 28);

struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DEVINST DevInst;
    ULONG_PTR Reserved;
};
static_assert(sizeof(void*) == 8 ? sizeof(SP_DEVINFO_DATA) == 32 : sizeof(SP_DEVINFO_DATA) == 28);

struct SP_DEVICE_INTERFACE_DETAIL_DATA_W {
    DWORD cbSize;
    WCHAR DevicePath[1];
};
/// The value a caller stores in cbSize: the fixed part as the platform counts it
/// (6 in a 32-bit process, where the record is byte-packed; 8 in a 64-bit one).
constexpr DWORD SP_DEVICE_INTERFACE_DETAIL_DATA_W_CBSIZE = sizeof(void*) == 8 ? 8 : 6;
static_assert(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) == 4);

constexpr DWORD SPINT_ACTIVE = 0x1;
constexpr DWORD SPINT_DEFAULT = 0x2;

// Configuration manager results.
constexpr CONFIGRET CR_SUCCESS = 0x00;
constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
constexpr CONFIGRET CR_INVALID_FLAG = 0x04;
constexpr CONFIGRET CR_INVALID_DEVNODE = 0x05;
constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;
constexpr CONFIGRET CR_BUFFER_SMALL = 0x1A;
constexpr CONFIGRET CR_NO_SUCH_VALUE = 0x25;

/// A set of the present interfaces of one class; INVALID_HANDLE_VALUE on failure.
ZELSYS_API HDEVINFO SetupDiGetClassDevsExW(const GUID* classGuid, PCWSTR enumerator, HWND parent,
                                           DWORD flags, HDEVINFO existing, PCWSTR machineName,
                                           void* reserved);
/// A new, empty device information set; INVALID_HANDLE_VALUE on failure.
ZELSYS_API HDEVINFO SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND parent);
/// Releases a set; FALSE for an invalid one.
ZELSYS_API BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);
/// The interface with the given index; FALSE (ERROR_NO_MORE_ITEMS) past the last one.
ZELSYS_API BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* devInfo,
                                            const GUID* classGuid, DWORD memberIndex,
                                            SP_DEVICE_INTERFACE_DATA* interfaceData);
/// The interface's device path and device record; with no buffer, FALSE
/// (ERROR_INSUFFICIENT_BUFFER) and the required size in bytes.
ZELSYS_API BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set,
                                                 SP_DEVICE_INTERFACE_DATA* interfaceData,
                                                 SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail,
                                                 DWORD detailSize, DWORD* requiredSize,
                                                 SP_DEVINFO_DATA* devInfo);
/// Adds the device named by its instance identifier to the set and fills its record.
ZELSYS_API BOOL SetupDiOpenDeviceInfoW(HDEVINFO set, PCWSTR instanceId, HWND parent, DWORD flags,
                                       SP_DEVINFO_DATA* devInfo);
/// A device property in bytes; with a too small buffer, FALSE (ERROR_INSUFFICIENT_BUFFER)
/// and the required size in bytes (terminator included for texts).
ZELSYS_API BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* devInfo,
                                                  DWORD property, DWORD* regDataType, BYTE* buffer,
                                                  DWORD bufferSize, DWORD* requiredSize);

/// The parent device node; CR_NO_SUCH_DEVNODE when there is none.
ZELSYS_API CONFIGRET CM_Get_Parent(DEVINST* parent, DEVINST devInst, ULONG flags);
/// The length of the device's instance identifier in wide characters, without terminator.
ZELSYS_API CONFIGRET CM_Get_Device_ID_Size(ULONG* length, DEVINST devInst, ULONG flags);
/// The device's instance identifier, terminated when the buffer has room.
ZELSYS_API CONFIGRET CM_Get_Device_IDW(DEVINST devInst, WCHAR* buffer, ULONG bufferLength,
                                       ULONG flags);

}  // namespace sys
