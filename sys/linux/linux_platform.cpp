// Host backend for Linux: real block devices through udev, sysfs, SG_IO, the
// block ioctls and the mount table. This file routes each call to its family
// (disk_list, device_tree, disk_handle, volumes, file_handle).
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "device_tree.h"
#include "disk_handle.h"
#include "disk_list.h"
#include "file_handle.h"
#include "handle_table.h"
#include "sys/platform.h"
#include "sys/utf.h"
#include "sysfs.h"
#include "text.h"
#include "volumes.h"

namespace sys {
namespace {

using host::HandleKind;

// A device information set: the disk interfaces present when it was made, plus the
// devices opened into it afterwards.
class DeviceSet final : public host::HandleObject {
  public:
    DeviceSet() : HandleObject(HandleKind::DeviceSet) {}

    // Stays all zero for a set made by CreateDeviceInfoList, which has no interfaces to enumerate.
    GUID interfaceClass{};
    std::vector<host::DiskEntry> disks;  // the interfaces, in set order
    // Parallel to disks: entry i belongs to disks[i], so both must be filled together and in the
    // same order.
    std::vector<DEVINST> diskDevInst;    // the device of each interface

    // Opening the same device twice leaves one entry. The lock is needed because several threads
    // may hold the same set through the handle table.
    void AddMember(DEVINST devInst) {
        std::lock_guard lock(m_mutex);
        if (std::find(m_opened.begin(), m_opened.end(), devInst) == m_opened.end())
            m_opened.push_back(devInst);
    }
    // A device belongs to the set if it is one of the listed disks or was opened into it. The disk
    // lists are read without the lock because GetClassDevs fills them before the set gets a
    // handle, and they do not change afterwards; only m_opened grows later.
    bool HasMember(DEVINST devInst) {
        if (devInst == 0)
            return false;
        if (std::find(diskDevInst.begin(), diskDevInst.end(), devInst) != diskDevInst.end())
            return true;
        std::lock_guard lock(m_mutex);
        return std::find(m_opened.begin(), m_opened.end(), devInst) != m_opened.end();
    }

  private:
    std::mutex m_mutex;
    std::vector<DEVINST> m_opened;
};

// Leaves cbSize alone: the callers have already checked it, and it stays the caller's own value.
void FillDevInfo(SP_DEVINFO_DATA* devInfo, DEVINST devInst) {
    devInfo->ClassGuid = GUID_DEVCLASS_DISKDRIVE;
    devInfo->DevInst = devInst;
    devInfo->Reserved = 0;
}

// Tests only the prefix, case-sensitively; whether such a volume exists is for FindVolume to say.
bool IsVolumeName(std::u16string_view path) {
    constexpr std::u16string_view kPrefix = u"\\\\?\\Volume{";
    return path.size() >= kPrefix.size() && path.substr(0, kPrefix.size()) == kPrefix;
}

// Implements the Platform calls on top of one handle table. A typical call looks its handle up,
// checks the object's kind, and passes the work to that object or to a host function. The lookup
// returns a shared pointer, so the object outlives the call even if another thread closes the
// handle meanwhile. Failures go through Fail or FailHandle with an error code, except in the
// configuration manager calls, which return a CONFIGRET instead.
class LinuxPlatform final : public Platform {
  public:
    // --- device installation ---------------------------------------------------

    HDEVINFO GetClassDevs(const GUID* classGuid, DWORD flags) override {
        // Only interface sets are supported, so a call without a class or without
        // DIGCF_DEVICEINTERFACE is refused rather than answered with an empty set.
        if (!classGuid || !(flags & DIGCF_DEVICEINTERFACE))
            return FailHandle(ERROR_INVALID_PARAMETER);
        auto set = std::make_shared<DeviceSet>();
        set->interfaceClass = *classGuid;
        // Disks are the only interface class there is here; any other class is empty.
        if (*classGuid == GUID_DEVINTERFACE_DISK) {
            // The list is taken once, here. Disks that come or go later do not change this set, so
            // an index keeps its meaning while the set is open.
            set->disks = host::ListDisks();
            for (const host::DiskEntry& d : set->disks)
                set->diskDevInst.push_back(host::InternDevice(d.sysPath));
        }
        return m_handles.Add(std::move(set));
    }

    // An empty set is a place for OpenDeviceInfo to put devices, which can then be queried with
    // GetDeviceRegistryProperty.
    HDEVINFO CreateDeviceInfoList() override {
        return m_handles.Add(std::make_shared<DeviceSet>());
    }

    // Accepts only device sets; a disk or file handle passed here stays open and is reported as
    // invalid.
    BOOL DestroyDeviceInfoList(HDEVINFO set) override {
        if (!m_handles.Remove(set, {HandleKind::DeviceSet}))
            return Fail(ERROR_INVALID_HANDLE);
        return TRUE;
    }

    // Callers count index up from 0 until ERROR_NO_MORE_ITEMS. A class other than the set's own
    // ends the enumeration the same way, as if it had no members.
    BOOL EnumDeviceInterfaces(HDEVINFO setHandle, const GUID* classGuid, DWORD index,
                              SP_DEVICE_INTERFACE_DATA* data) override {
        auto set = m_handles.Get<DeviceSet>(setHandle, HandleKind::DeviceSet);
        if (!set)
            return Fail(ERROR_INVALID_HANDLE);
        if (!data || !classGuid)
            return Fail(ERROR_INVALID_PARAMETER);
        if (data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
            return Fail(ERROR_INVALID_USER_BUFFER);
        if (!(*classGuid == set->interfaceClass) || index >= set->disks.size())
            return Fail(ERROR_NO_MORE_ITEMS);
        data->InterfaceClassGuid = *classGuid;
        data->Flags = SPINT_ACTIVE;
        // Stored as index + 1 so that 0, as in a zeroed structure, is recognised as not coming
        // from an enumeration. GetDeviceInterfaceDetail subtracts the 1 again.
        data->Reserved = static_cast<ULONG_PTR>(index) + 1;  // which interface of the set
        return TRUE;
    }

    // Meant to be called twice: first with no buffer and size 0, which fails with
    // ERROR_INSUFFICIENT_BUFFER but reports the size, then with a buffer of that size.
    BOOL GetDeviceInterfaceDetail(HDEVINFO setHandle, SP_DEVICE_INTERFACE_DATA* data,
                                  SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD detailSize,
                                  DWORD* requiredSize, SP_DEVINFO_DATA* devInfo) override {
        auto set = m_handles.Get<DeviceSet>(setHandle, HandleKind::DeviceSet);
        if (!set)
            return Fail(ERROR_INVALID_HANDLE);
        if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
            return Fail(ERROR_INVALID_USER_BUFFER);
        // Catches data that was never filled in, that came from a longer set, or that was
        // enumerated for another class. It also keeps the index below within both lists.
        if (data->Reserved == 0 || data->Reserved > set->disks.size() ||
            !(data->InterfaceClassGuid == set->interfaceClass))
            return Fail(ERROR_INVALID_PARAMETER);
        const size_t index = data->Reserved - 1;
        const std::u16string path = Utf16FromUtf8("/dev/" + set->disks[index].name);
        // Size in bytes from the start of the structure, terminator included: "/dev/sda" has 8
        // characters, so 9 WCHARs are added to the offset of DevicePath.
        const DWORD needed =
            static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                               (path.size() + 1) * sizeof(WCHAR));
        // Written before the buffer checks, because the sizing call needs the value although it
        // fails.
        if (requiredSize)
            *requiredSize = needed;
        if (!detail) {
            // Without a buffer, a size other than 0 contradicts itself, so it is a bad argument
            // and not a sizing call.
            if (detailSize != 0)
                return Fail(ERROR_INVALID_USER_BUFFER);
        } else if (detail->cbSize != SP_DEVICE_INTERFACE_DETAIL_DATA_W_CBSIZE) {
            return Fail(ERROR_INVALID_USER_BUFFER);
        }
        // Checked before the size comparison, so a wrong devInfo is reported even by the sizing
        // call.
        if (devInfo && devInfo->cbSize != sizeof(SP_DEVINFO_DATA))
            return Fail(ERROR_INVALID_USER_BUFFER);
        if (!detail || detailSize < needed)
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::copy(path.begin(), path.end(), detail->DevicePath);
        detail->DevicePath[path.size()] = 0;
        // Filled only on full success; the sizing call leaves devInfo untouched.
        if (devInfo)
            FillDevInfo(devInfo, set->diskDevInst[index]);
        return TRUE;
    }

    // Finds the device by its instance id and makes it a member of the set.
    // GetDeviceRegistryProperty refuses devices that are not members, so for a device outside the
    // set's disks this call has to come first.
    BOOL OpenDeviceInfo(HDEVINFO setHandle, PCWSTR instanceId, DWORD flags,
                        SP_DEVINFO_DATA* devInfo) override {
        auto set = m_handles.Get<DeviceSet>(setHandle, HandleKind::DeviceSet);
        if (!set)
            return Fail(ERROR_INVALID_HANDLE);
        if (flags != 0)
            return Fail(ERROR_INVALID_FLAGS);
        if (!instanceId)
            return Fail(ERROR_INVALID_PARAMETER);
        if (devInfo && devInfo->cbSize != sizeof(SP_DEVINFO_DATA))
            return Fail(ERROR_INVALID_USER_BUFFER);
        const auto devInst = host::LookupDevice(Utf8FromUtf16(instanceId));
        if (!devInst)
            return Fail(ERROR_NO_SUCH_DEVINST);
        // Membership is recorded even when the caller passes no devInfo and wants only the device
        // opened.
        set->AddMember(*devInst);
        if (devInfo)
            FillDevInfo(devInfo, *devInst);
        return TRUE;
    }

    // Answers two properties, the description and the location, both as REG_SZ. As with the
    // interface detail, a call with no buffer and size 0 reports the needed size and fails with
    // ERROR_INSUFFICIENT_BUFFER.
    BOOL GetDeviceRegistryProperty(HDEVINFO setHandle, SP_DEVINFO_DATA* devInfo, DWORD property,
                                   DWORD* regDataType, BYTE* buffer, DWORD bufferSize,
                                   DWORD* requiredSize) override {
        auto set = m_handles.Get<DeviceSet>(setHandle, HandleKind::DeviceSet);
        if (!set)
            return Fail(ERROR_INVALID_HANDLE);
        if (!devInfo || devInfo->cbSize != sizeof(SP_DEVINFO_DATA))
            return Fail(ERROR_INVALID_USER_BUFFER);
        // DevInst comes from the caller's structure, so it is checked against this set before it
        // is used for any lookup.
        if (!set->HasMember(devInfo->DevInst))
            return Fail(ERROR_NO_SUCH_DEVINST);
        if (property != SPDRP_DEVICEDESC && property != SPDRP_LOCATION_INFORMATION)
            return Fail(ERROR_INVALID_DATA);
        if (!buffer && bufferSize != 0)
            return Fail(ERROR_INVALID_USER_BUFFER);
        std::optional<std::u16string> text;
        if (property == SPDRP_DEVICEDESC) {
            text = host::DescriptionOf(devInfo->DevInst);
            if (!text)
                return Fail(ERROR_NO_SUCH_DEVINST);
        } else {
            // Where a disk is: for a loop device the file behind it, as losetup shows it.
            const auto id = host::DeviceIdOf(devInfo->DevInst);
            const auto backing =
                id ? host::ReadAttribute(*id + "/loop/backing_file") : std::nullopt;
            // A device without a backing file, such as a physical disk, simply has no location;
            // ERROR_INVALID_DATA says that the property is absent, not that the call was wrong.
            if (!backing || backing->empty())
                return Fail(ERROR_INVALID_DATA);
            text = Utf16FromUtf8(*backing);
        }
        // Counted in bytes with the terminator, unlike the configuration manager lengths below,
        // which are in characters without it.
        const DWORD bytes = static_cast<DWORD>((text->size() + 1) * sizeof(WCHAR));
        if (requiredSize)
            *requiredSize = bytes;
        if (regDataType)
            *regDataType = REG_SZ;
        // Also covers the null buffer: its size was checked to be 0, and bytes is at least one
        // WCHAR, so the copy below is not reached.
        if (bufferSize < bytes)
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(buffer, text->c_str(), bytes);  // with its terminator
        return TRUE;
    }

    // --- configuration manager ----------------------------------------------------

    CONFIGRET GetParent(DEVINST* parent, DEVINST devInst) override {
        return host::ParentOf(devInst, parent);
    }

    // The length is in UTF-16 units without the terminator, so a caller who wants a terminated
    // string from GetDeviceId must pass at least one more.
    CONFIGRET GetDeviceIdSize(ULONG* length, DEVINST devInst) override {
        const auto id = host::DeviceIdOf(devInst);
        // 0 is not a device at all, whereas any other unknown number is reported as a device that
        // does not exist.
        if (!id)
            return devInst == 0 ? CR_INVALID_DEVNODE : CR_NO_SUCH_DEVNODE;
        *length = static_cast<ULONG>(Utf16FromUtf8(*id).size());
        return CR_SUCCESS;
    }

    // A buffer of exactly the id's length succeeds without a terminator. For an id of 20
    // characters, 19 gives CR_BUFFER_SMALL, 20 an unterminated id and 21 a terminated one.
    CONFIGRET GetDeviceId(DEVINST devInst, WCHAR* buffer, ULONG bufferLength) override {
        const auto id = host::DeviceIdOf(devInst);
        if (!id)
            return devInst == 0 ? CR_INVALID_DEVNODE : CR_NO_SUCH_DEVNODE;
        const std::u16string wide = Utf16FromUtf8(*id);
        if (bufferLength < wide.size())
            return CR_BUFFER_SMALL;
        std::copy(wide.begin(), wide.end(), buffer);
        if (bufferLength > wide.size())
            buffer[wide.size()] = 0;  // terminated when there is room
        return CR_SUCCESS;
    }

    // --- handles ------------------------------------------------------------------

    HANDLE CreateFile(LPCWSTR path, DWORD access, DWORD shareMode, DWORD disposition,
                      DWORD flags) override {
        // The path decides what is opened, tested in this order: a volume name, then an existing
        // block device, then a plain file. The resulting handle's kind determines which later
        // calls accept it.
        const std::u16string_view wide = host::WideView(path);
        if (wide.empty())
            return FailHandle(ERROR_PATH_NOT_FOUND);
        if (IsVolumeName(wide)) {
            const auto volume = host::FindVolume(wide);
            if (!volume)
                return FailHandle(ERROR_FILE_NOT_FOUND);
            // The extents are resolved here against a fresh disk list. Access, share mode,
            // disposition and flags play no part for a volume.
            auto handle = std::make_shared<host::VolumeHandle>(
                host::ResolveExtents(volume->sysPath, host::ListDisks()));
            SetLastError(ERROR_SUCCESS);
            return m_handles.Add(std::move(handle));
        }
        const std::string name = Utf8FromUtf16(wide);
        DWORD error = ERROR_SUCCESS;
        struct stat st;
        // stat follows links, so a link to a block device opens the disk. A path that does not
        // exist fails the test and goes on to the file branch, where it may be created. A link to
        // a regular file also goes there, but FileHandle::Open does not follow it and answers
        // ERROR_ACCESS_DENIED.
        if (::stat(name.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
            // OPEN_ALWAYS is allowed because the device exists at this point, which makes it the
            // same as OPEN_EXISTING.
            if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS)
                return FailHandle(
                    ERROR_INVALID_PARAMETER);  // a device is neither created nor truncated
            auto disk = host::DiskHandle::Open(name, access, shareMode, flags, &error);
            if (!disk)
                return FailHandle(error);
            SetLastError(ERROR_SUCCESS);
            return m_handles.Add(std::move(disk));
        }
        auto file = host::FileHandle::Open(name, access, shareMode, disposition, flags, &error);
        if (!file)
            return FailHandle(error);
        // Saved and set again around Add, so that registering the handle cannot disturb the code
        // that FileHandle::Open left.
        const DWORD openCode = GetLastError();  // ERROR_ALREADY_EXISTS stays visible
        HANDLE h = m_handles.Add(std::move(file));
        SetLastError(openCode);
        return h;
    }

    // Device sets and volume searches are not accepted, because each has its own closing call;
    // such a handle stays valid after the failure.
    BOOL CloseHandle(HANDLE handle) override {
        auto object =
            m_handles.Remove(handle, {HandleKind::Disk, HandleKind::Volume, HandleKind::File});
        if (!object)
            return Fail(ERROR_INVALID_HANDLE);
        // A file is closed at once, even if another thread still holds the object, so that an
        // error reported by the close reaches this caller. The handle is gone either way and must
        // not be closed again.
        if (object->Kind() == HandleKind::File)
            return std::static_pointer_cast<host::FileHandle>(object)->Close();
        return TRUE;  // the descriptor closes with the last user of the object
    }

    BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                         DWORD outSize, DWORD* bytesReturned) override {
        *bytesReturned = 0;
        // Find is used instead of Get because the kind decides both the target and the error: a
        // file is a valid handle that has no control codes, while a set or a search is no device
        // handle at all.
        auto object = m_handles.Find(device);
        if (!object)
            return Fail(ERROR_INVALID_HANDLE);
        switch (object->Kind()) {
            case HandleKind::Disk:
                return std::static_pointer_cast<host::DiskHandle>(object)->Control(
                    code, in, inSize, out, outSize, bytesReturned);
            case HandleKind::Volume:
                // The input buffer is not passed on; a volume's control takes only the code and
                // the output.
                return std::static_pointer_cast<host::VolumeHandle>(object)->Control(
                    code, out, outSize, bytesReturned);
            case HandleKind::File:
                return Fail(ERROR_INVALID_FUNCTION);
            default:
                return Fail(ERROR_INVALID_HANDLE);
        }
    }

    // Each object keeps its own position, so this moves the place where the next ReadFile or
    // WriteFile on the same handle starts.
    BOOL SetFilePointer(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                        DWORD moveMethod) override {
        auto object = m_handles.Find(file);
        if (!object)
            return Fail(ERROR_INVALID_HANDLE);
        if (object->Kind() == HandleKind::Disk)
            return std::static_pointer_cast<host::DiskHandle>(object)->SetPointer(
                distance, newPosition, moveMethod);
        if (object->Kind() == HandleKind::File)
            return std::static_pointer_cast<host::FileHandle>(object)->SetPointer(
                distance, newPosition, moveMethod);
        // A volume is a genuine file handle that lacks this operation, hence
        // ERROR_INVALID_FUNCTION; sets and searches are the wrong sort of handle. Read, write and
        // flush draw the same line.
        return Fail(object->Kind() == HandleKind::Volume ? ERROR_INVALID_FUNCTION
                                                         : ERROR_INVALID_HANDLE);
    }

    BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, DWORD* done) override {
        *done = 0;
        // The count was zeroed first, so a call that fails on its handle still reports 0 bytes.
        auto object = m_handles.Find(file);
        if (!object)
            return Fail(ERROR_INVALID_HANDLE);
        if (object->Kind() == HandleKind::Disk)
            return std::static_pointer_cast<host::DiskHandle>(object)->Read(buffer, bytes, done);
        if (object->Kind() == HandleKind::File)
            return std::static_pointer_cast<host::FileHandle>(object)->Read(buffer, bytes, done);
        return Fail(object->Kind() == HandleKind::Volume ? ERROR_INVALID_FUNCTION
                                                         : ERROR_INVALID_HANDLE);
    }

    // On a failure partway, done may be above 0: FileHandle::Write counts the bytes that went out
    // before the error.
    BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, DWORD* done) override {
        *done = 0;
        auto object = m_handles.Find(file);
        if (!object)
            return Fail(ERROR_INVALID_HANDLE);
        if (object->Kind() == HandleKind::Disk)
            return std::static_pointer_cast<host::DiskHandle>(object)->Write(buffer, bytes, done);
        if (object->Kind() == HandleKind::File)
            return std::static_pointer_cast<host::FileHandle>(object)->Write(buffer, bytes, done);
        return Fail(object->Kind() == HandleKind::Volume ? ERROR_INVALID_FUNCTION
                                                         : ERROR_INVALID_HANDLE);
    }

    // Disks queue overlapped transfers to the kernel; files take the synchronous way.
    BOOL ReadFileOverlapped(HANDLE file, LPVOID buffer, DWORD bytes,
                            OVERLAPPED* overlapped) override {
        // Get gives null for an unknown handle as well as for another kind, so both go to the base
        // class, and bad handles are dealt with there.
        if (auto disk = m_handles.Get<host::DiskHandle>(file, HandleKind::Disk))
            return disk->StartTransfer(false, buffer, bytes, overlapped);
        return Platform::ReadFileOverlapped(file, buffer, bytes, overlapped);
    }

    BOOL WriteFileOverlapped(HANDLE file, LPCVOID buffer, DWORD bytes,
                             OVERLAPPED* overlapped) override {
        // StartTransfer takes one buffer type for both directions, so const has to be cast away;
        // the first argument, true, marks a write.
        if (auto disk = m_handles.Get<host::DiskHandle>(file, HandleKind::Disk))
            return disk->StartTransfer(true, const_cast<LPVOID>(buffer), bytes, overlapped);
        return Platform::WriteFileOverlapped(file, buffer, bytes, overlapped);
    }

    BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred,
                             BOOL wait) override {
        *transferred = 0;
        // Must choose between disk and base class the same way as the two calls above, so that a
        // result is asked of the side that started the transfer.
        if (auto disk = m_handles.Get<host::DiskHandle>(file, HandleKind::Disk))
            return disk->TransferResult(overlapped, transferred, wait != FALSE);
        return Platform::GetOverlappedResult(file, overlapped, transferred, wait);
    }

    // For a file this reaches fdatasync, so a write error that the kernel held back can first show
    // up here.
    BOOL FlushFileBuffers(HANDLE file) override {
        auto object = m_handles.Find(file);
        if (!object)
            return Fail(ERROR_INVALID_HANDLE);
        if (object->Kind() == HandleKind::Disk)
            return std::static_pointer_cast<host::DiskHandle>(object)->Flush();
        if (object->Kind() == HandleKind::File)
            return std::static_pointer_cast<host::FileHandle>(object)->Flush();
        return Fail(object->Kind() == HandleKind::Volume ? ERROR_INVALID_FUNCTION
                                                         : ERROR_INVALID_HANDLE);
    }

    // --- volumes --------------------------------------------------------------------

    HANDLE FindFirstVolume(LPWSTR volumeName, DWORD bufferLength) override {
        if (!volumeName)
            return FailHandle(ERROR_INVALID_PARAMETER);
        // All names are collected up front and handed to the search object, so the search walks a
        // fixed list and volumes that appear later are not part of it.
        std::vector<std::u16string> names;
        for (const host::VolumeInfo& v : host::ListVolumes())
            names.push_back(host::VolumeNameOf(v.devno));
        if (names.empty())
            return FailHandle(ERROR_NO_MORE_FILES);
        auto search = std::make_shared<host::VolumeSearch>(std::move(names));
        // The first name is fetched before the search is registered. If that fails, for example
        // because of the buffer, no handle exists and there is nothing to close.
        if (!search->Next(volumeName, bufferLength))
            return INVALID_HANDLE_VALUE;
        return m_handles.Add(std::move(search));
    }

    // Goes on from the position kept in the search object, so two threads sharing one handle share
    // one sequence of names.
    BOOL FindNextVolume(HANDLE findVolume, LPWSTR volumeName, DWORD bufferLength) override {
        auto search = m_handles.Get<host::VolumeSearch>(findVolume, HandleKind::VolumeSearch);
        if (!search)
            return Fail(ERROR_INVALID_HANDLE);
        return search->Next(volumeName, bufferLength);
    }

    // Accepts only searches; CloseHandle refuses them in turn.
    BOOL FindVolumeClose(HANDLE findVolume) override {
        if (!m_handles.Remove(findVolume, {HandleKind::VolumeSearch}))
            return Fail(ERROR_INVALID_HANDLE);
        return TRUE;
    }

    // Lists the path names of a volume. The name must have the volume form; a well-formed name
    // with no volume behind it gives ERROR_FILE_NOT_FOUND instead of ERROR_INVALID_NAME.
    BOOL GetVolumePathNames(LPCWSTR volumeName, LPWSTR names, DWORD bufferLength,
                            DWORD* returnLength) override {
        const std::u16string_view wide = host::WideView(volumeName);
        if (!IsVolumeName(wide))
            return Fail(ERROR_INVALID_NAME);
        const auto volume = host::FindVolume(wide);
        if (!volume)
            return Fail(ERROR_FILE_NOT_FOUND);
        const std::u16string list = host::PathNameList(*volume);
        const DWORD needed = static_cast<DWORD>(list.size());
        // Set before the size check, so a caller can pass no buffer, get ERROR_MORE_DATA and read
        // the length to allocate. The length is in characters, not bytes.
        if (returnLength)
            *returnLength = needed;
        if (!names || bufferLength < needed)
            return Fail(ERROR_MORE_DATA);
        std::copy(list.begin(), list.end(), names);
        if (bufferLength > needed)
            names[needed] = 0;  // an empty list reads as two NULs too
        return TRUE;
    }

    // A missing or too small buffer returns 2, the size needed with the terminator; success
    // returns 1, the length without it. A caller tells the two apart by comparing the result with
    // its buffer size.
    UINT GetWindowsDirectory(LPWSTR buffer, UINT size) override {
        // No drive letters here: the system's root stands for the Windows drive and directory.
        if (!buffer || size < 2)
            return 2;
        buffer[0] = u'/';
        buffer[1] = 0;
        return 1;
    }

  private:
    // Does its own locking, which covers only the lookup; what happens inside an object afterwards
    // is not serialised by the table.
    host::HandleTable m_handles;
};

}  // namespace

// One instance for the process, created on first use. Handles live in that instance's table, so a
// handle from one caller works for any other.
Platform& HostPlatform() {
    // Never destroyed: a detached erase worker may still call into it while the process exits.
    static Platform* host = new LinuxPlatform;
    return *host;
}

}  // namespace sys
