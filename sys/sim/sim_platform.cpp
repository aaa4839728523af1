// The platform calls of the simulated machine, answered as the real system
// answers them: the same buffer size rules, the same error codes.
#include <algorithm>
#include <cstring>

#include "sim_firmware.h"
#include "sim_state.h"
#include "sys/error.h"
#include "sys/utf.h"

namespace sim {

using namespace sys;

namespace {

using Lock = std::lock_guard<std::mutex>;

constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD CAP_ATA_ID_CMD = 1;
constexpr DWORD CAP_SMART_CMD = 4;

// The storage controller setup class, reported for adapters.
constexpr GUID kScsiAdapterClass = {
    0x4D36E97B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// Handle and set values start well away from small integers and from pointers that a
// garbage value is likely to hold, and step by 4 like the system's.
constexpr std::uintptr_t kHandleBase = 0x51D0000;
constexpr std::uintptr_t kSetBase = 0x5E70000;

std::size_t Length(LPCWSTR s) {
    std::size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

void PutBe32(BYTE* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(v >> (24 - 8 * i));
}

void PutBe64(BYTE* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<BYTE>(v >> (56 - 8 * i));
}

template <class T>
void Put(BYTE* p, std::size_t offset, T v) {
    std::memcpy(p + offset, &v, sizeof v);
}

char16_t Upper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    return true;
}

// The host file that a path on the Windows drive stands for; empty when the path is not on
// that drive or is refused (a component "..", an empty name).
std::string HostPathFor(const SimMachineImpl& m, std::u16string_view path) {
    if (!m.driveRoot)
        return {};
    const std::u16string& win = m.windowsDirectory;
    std::u16string_view rest;
    if (win.size() >= 2 && win[1] == u':') {
        if (path.size() < 3 || Upper(path[0]) != Upper(win[0]) || path[1] != u':' ||
            (path[2] != u'\\' && path[2] != u'/'))
            return {};
        rest = path.substr(3);
    } else if (!win.empty() && win[0] == u'/') {
        if (path.empty() || path[0] != u'/')
            return {};
        rest = path.substr(1);
    } else {
        return {};
    }
    std::string host = *m.driveRoot;
    bool any = false;
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos)
            end = rest.size();
        std::u16string_view part = rest.substr(start, end - start);
        if (part == u"..")
            return {};
        if (!part.empty() && part != u".") {
            // A lone surrogate has no UTF-8 form: refuse the name rather than guess one.
            if (!IsWellFormedUtf16(part))
                return {};
            host += '/';
            host += Utf8FromUtf16(part);
            any = true;
        }
        start = end + 1;
    }
    return any ? host : std::string{};
}

}  // namespace

// --- device installation ---------------------------------------------------------------

HDEVINFO SimMachine::GetClassDevs(const GUID* classGuid, DWORD flags) {
    Lock lock(m_impl->mutex);
    if (m_impl->classDevsFails)
        return FailHandle(*m_impl->classDevsFails);
    if (!(flags & DIGCF_DEVICEINTERFACE) || (flags & ~(DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)))
        return FailHandle(ERROR_INVALID_FLAGS);
    if (!classGuid)
        return FailHandle(ERROR_INVALID_PARAMETER);
    SetEntry set;
    if (*classGuid == GUID_DEVINTERFACE_DISK)
        for (std::size_t i = 0; i < m_impl->disks.size(); ++i)
            set.disks.push_back(i);
    std::uintptr_t value = kSetBase + 4 * (++m_impl->nextSet);
    m_impl->sets.emplace(value, std::move(set));
    return reinterpret_cast<HDEVINFO>(value);
}

HDEVINFO SimMachine::CreateDeviceInfoList() {
    Lock lock(m_impl->mutex);
    std::uintptr_t value = kSetBase + 4 * (++m_impl->nextSet);
    m_impl->sets.emplace(value, SetEntry{});
    return reinterpret_cast<HDEVINFO>(value);
}

BOOL SimMachine::DestroyDeviceInfoList(HDEVINFO set) {
    Lock lock(m_impl->mutex);
    if (!m_impl->sets.erase(reinterpret_cast<std::uintptr_t>(set)))
        return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

BOOL SimMachine::EnumDeviceInterfaces(HDEVINFO set, const GUID* classGuid, DWORD memberIndex,
                                      SP_DEVICE_INTERFACE_DATA* interfaceData) {
    Lock lock(m_impl->mutex);
    auto it = m_impl->sets.find(reinterpret_cast<std::uintptr_t>(set));
    if (it == m_impl->sets.end())
        return Fail(ERROR_INVALID_HANDLE);
    if (!interfaceData)
        return Fail(ERROR_INVALID_PARAMETER);
    if (interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (!classGuid || !(*classGuid == GUID_DEVINTERFACE_DISK))
        return Fail(ERROR_NO_MORE_ITEMS);
    const SetEntry& s = it->second;
    if (memberIndex >= s.disks.size())
        return Fail(ERROR_NO_MORE_ITEMS);
    interfaceData->InterfaceClassGuid = GUID_DEVINTERFACE_DISK;
    interfaceData->Flags = SPINT_ACTIVE;
    interfaceData->Reserved = static_cast<ULONG_PTR>(s.disks[memberIndex] + 1);
    return TRUE;
}

BOOL SimMachine::GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                          SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail,
                                          DWORD detailSize, DWORD* requiredSize,
                                          SP_DEVINFO_DATA* devInfo) {
    Lock lock(m_impl->mutex);
    auto it = m_impl->sets.find(reinterpret_cast<std::uintptr_t>(set));
    if (it == m_impl->sets.end())
        return Fail(ERROR_INVALID_HANDLE);
    if (!interfaceData)
        return Fail(ERROR_INVALID_PARAMETER);
    if (interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    const std::vector<std::size_t>& members = it->second.disks;
    std::size_t index = static_cast<std::size_t>(interfaceData->Reserved) - 1;
    if (interfaceData->Reserved == 0 ||
        std::find(members.begin(), members.end(), index) == members.end())
        return Fail(ERROR_INVALID_PARAMETER);
    DiskState& d = m_impl->disks[index];
    if (d.detailFails)
        return Fail(*d.detailFails);
    if (devInfo && devInfo->cbSize != sizeof(SP_DEVINFO_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (!detail && detailSize != 0)
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (detail && detail->cbSize != SP_DEVICE_INTERFACE_DETAIL_DATA_W_CBSIZE)
        return Fail(ERROR_INVALID_USER_BUFFER);

    const DWORD needed =
        static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                           (d.path.size() + 1) * sizeof(WCHAR));
    if (requiredSize)
        *requiredSize = needed;
    if (devInfo) {
        devInfo->ClassGuid = GUID_DEVCLASS_DISKDRIVE;
        devInfo->DevInst = d.instance;
        devInfo->Reserved = 0;
    }
    if (!detail || detailSize < needed)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    auto* path =
        reinterpret_cast<BYTE*>(detail) + offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
    std::memcpy(path, d.path.c_str(), (d.path.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

BOOL SimMachine::OpenDeviceInfo(HDEVINFO set, PCWSTR instanceId, DWORD flags,
                                SP_DEVINFO_DATA* devInfo) {
    Lock lock(m_impl->mutex);
    auto it = m_impl->sets.find(reinterpret_cast<std::uintptr_t>(set));
    if (it == m_impl->sets.end())
        return Fail(ERROR_INVALID_HANDLE);
    if (flags)
        return Fail(ERROR_INVALID_FLAGS);
    if (devInfo && devInfo->cbSize != sizeof(SP_DEVINFO_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (!instanceId || !instanceId[0])
        return Fail(ERROR_NO_SUCH_DEVINST);
    std::u16string_view id(instanceId, Length(instanceId));
    DEVINST found = 0;
    GUID cls{};
    for (const AdapterState& a : m_impl->adapters)
        if (EqualNoCase(a.id, id))
            found = a.instance, cls = kScsiAdapterClass;
    for (const DiskState& d : m_impl->disks)
        if (EqualNoCase(d.id, id))
            found = d.instance, cls = GUID_DEVCLASS_DISKDRIVE;
    if (!found)
        return Fail(ERROR_NO_SUCH_DEVINST);
    std::vector<DEVINST>& opened = it->second.opened;
    if (std::find(opened.begin(), opened.end(), found) == opened.end())
        opened.push_back(found);
    if (devInfo) {
        devInfo->ClassGuid = cls;
        devInfo->DevInst = found;
        devInfo->Reserved = 0;
    }
    return TRUE;
}

BOOL SimMachine::GetDeviceRegistryProperty(HDEVINFO set, SP_DEVINFO_DATA* devInfo, DWORD property,
                                           DWORD* regDataType, BYTE* buffer, DWORD bufferSize,
                                           DWORD* requiredSize) {
    Lock lock(m_impl->mutex);
    auto it = m_impl->sets.find(reinterpret_cast<std::uintptr_t>(set));
    if (it == m_impl->sets.end())
        return Fail(ERROR_INVALID_HANDLE);
    if (!devInfo)
        return Fail(ERROR_INVALID_PARAMETER);
    if (devInfo->cbSize != sizeof(SP_DEVINFO_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    const SetEntry& s = it->second;
    DEVINST inst = devInfo->DevInst;
    bool member = inst != 0 && std::find(s.opened.begin(), s.opened.end(), inst) != s.opened.end();
    for (std::size_t i : s.disks)
        member = member || (inst != 0 && m_impl->disks[i].instance == inst);
    if (!member)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!buffer && bufferSize)
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (property == SPDRP_LOCATION_INFORMATION) {
        const DiskState* d = m_impl->FindDiskByInstance(inst);
        if (!d || !d->locationInformation)
            return Fail(ERROR_INVALID_DATA);
        const DWORD needed =
            static_cast<DWORD>((d->locationInformation->size() + 1) * sizeof(WCHAR));
        if (requiredSize)
            *requiredSize = needed;
        if (bufferSize < needed)
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(buffer, d->locationInformation->c_str(), needed);
        if (regDataType)
            *regDataType = REG_SZ;
        return TRUE;
    }
    if (property != SPDRP_DEVICEDESC)
        return Fail(ERROR_INVALID_DATA);
    const AdapterState* a = m_impl->FindAdapter(inst);
    if (!a)
        return Fail(ERROR_INVALID_DATA);  // disks carry no description here
    if (a->descriptionFails)
        return Fail(*a->descriptionFails);
    if (!a->description)
        return Fail(ERROR_INVALID_DATA);
    const DWORD needed = static_cast<DWORD>((a->description->size() + 1) * sizeof(WCHAR));
    if (requiredSize)
        *requiredSize = needed;
    if (bufferSize < needed)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, a->description->c_str(), needed);
    if (regDataType)
        *regDataType = REG_SZ;
    return TRUE;
}

// --- configuration manager -------------------------------------------------------------

CONFIGRET SimMachine::GetParent(DEVINST* parent, DEVINST devInst) {
    Lock lock(m_impl->mutex);
    if (const DiskState* d = m_impl->FindDiskByInstance(devInst); d && devInst) {
        if (d->parentFails)
            return *d->parentFails;
        if (!d->parent)
            return CR_NO_SUCH_DEVNODE;
        *parent = d->parent;
        return CR_SUCCESS;
    }
    if (devInst && m_impl->FindAdapter(devInst))
        return CR_NO_SUCH_DEVNODE;
    return CR_INVALID_DEVNODE;
}

CONFIGRET SimMachine::GetDeviceIdSize(ULONG* length, DEVINST devInst) {
    Lock lock(m_impl->mutex);
    *length = 0;
    if (!devInst)
        return CR_INVALID_DEVNODE;
    if (const AdapterState* a = m_impl->FindAdapter(devInst)) {
        if (a->idFails)
            return *a->idFails;
        *length = static_cast<ULONG>(a->id.size());
        return CR_SUCCESS;
    }
    if (const DiskState* d = m_impl->FindDiskByInstance(devInst)) {
        *length = static_cast<ULONG>(d->id.size());
        return CR_SUCCESS;
    }
    return CR_INVALID_DEVNODE;
}

CONFIGRET SimMachine::GetDeviceId(DEVINST devInst, WCHAR* buffer, ULONG bufferLength) {
    Lock lock(m_impl->mutex);
    const std::u16string* id = nullptr;
    if (!devInst)
        return CR_INVALID_DEVNODE;
    if (const AdapterState* a = m_impl->FindAdapter(devInst)) {
        if (a->idFails)
            return *a->idFails;
        id = &a->id;
    } else if (const DiskState* d = m_impl->FindDiskByInstance(devInst)) {
        id = &d->id;
    } else {
        return CR_INVALID_DEVNODE;
    }
    if (bufferLength < id->size())
        return CR_BUFFER_SMALL;
    std::copy(id->begin(), id->end(), buffer);
    if (bufferLength > id->size())
        buffer[id->size()] = 0;  // terminated only when there is room
    return CR_SUCCESS;
}

// --- handles ---------------------------------------------------------------------------

HANDLE SimMachine::CreateFile(LPCWSTR path, DWORD desiredAccess, DWORD shareMode,
                              DWORD creationDisposition, DWORD flagsAndAttributes) {
    (void)flagsAndAttributes;
    Lock lock(m_impl->mutex);
    SimMachineImpl& m = *m_impl;
    std::u16string_view name(path, Length(path));
    if (name.empty())
        return FailHandle(ERROR_PATH_NOT_FOUND);
    if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING)
        return FailHandle(ERROR_INVALID_PARAMETER);

    auto newHandle = [&m](HandleEntry entry) {
        std::uintptr_t value = kHandleBase + 4 * (++m.nextHandle);
        m.handles.emplace(value, entry);
        return reinterpret_cast<HANDLE>(value);
    };
    HandleEntry entry;
    entry.canRead = (desiredAccess & GENERIC_READ) != 0;
    entry.canWrite = (desiredAccess & GENERIC_WRITE) != 0;

    for (std::size_t i = 0; i < m.disks.size(); ++i) {
        DiskState& d = m.disks[i];
        if (d.path != name)
            continue;
        if (d.openFails)
            return FailHandle(*d.openFails);
        if (creationDisposition != OPEN_EXISTING)
            return FailHandle(ERROR_INVALID_PARAMETER);
        // Exclusive use is refused while someone else uses the disk, as O_EXCL is on Linux;
        // shared opens never conflict.
        const bool exclusive = shareMode == 0;
        if (exclusive && (d.inUse || d.exclusiveHandles > 0))
            return FailHandle(ERROR_SHARING_VIOLATION);
        entry.kind = HandleKind::Disk;
        entry.index = i;
        entry.exclusive = exclusive;
        ++d.openHandles;
        if (exclusive)
            ++d.exclusiveHandles;
        return newHandle(entry);
    }
    for (std::size_t i = 0; i < m.volumes.size(); ++i) {
        VolumeState& v = m.volumes[i];
        // The volume device is the GUID name without its trailing backslash; with it, the
        // name is the volume's root folder, which is not a file.
        if (name == v.name)
            return FailHandle(ERROR_PATH_NOT_FOUND);
        if (name != std::u16string_view(v.name).substr(0, v.name.size() - 1))
            continue;
        if (v.openFails)
            return FailHandle(*v.openFails);
        if (creationDisposition != OPEN_EXISTING)
            return FailHandle(ERROR_INVALID_PARAMETER);
        entry.kind = HandleKind::Volume;
        entry.index = i;
        return newHandle(entry);
    }

    std::string host = HostPathFor(m, name);
    if (host.empty())
        return FailHandle(ERROR_PATH_NOT_FOUND);
    if (m.fileCreateFails)
        return FailHandle(*m.fileCreateFails);
    hostfile::Mode mode;
    mode.read = entry.canRead;
    mode.write = entry.canWrite;
    switch (creationDisposition) {
        case CREATE_NEW:
            mode.create = hostfile::Create::CreateNew;
            break;
        case CREATE_ALWAYS:
            mode.create = hostfile::Create::CreateAlways;
            break;
        case OPEN_ALWAYS:
            mode.create = hostfile::Create::OpenAlways;
            break;
        case TRUNCATE_EXISTING:
            mode.create = hostfile::Create::TruncateExisting;
            break;
        default:
            break;
    }
    auto file = std::make_shared<hostfile::HostFile>();
    if (const DWORD error = file->OpenUtf8(host, mode))
        return FailHandle(error);
    entry.kind = HandleKind::File;
    entry.file = std::move(file);
    return newHandle(entry);
}

BOOL SimMachine::CloseHandle(HANDLE handle) {
    Lock lock(m_impl->mutex);
    auto it = m_impl->handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == m_impl->handles.end() || it->second.kind == HandleKind::FindVolume)
        return Fail(ERROR_INVALID_HANDLE);
    HandleEntry& h = it->second;
    if (h.kind == HandleKind::Disk) {
        --m_impl->disks[h.index].openHandles;
        if (h.exclusive)
            --m_impl->disks[h.index].exclusiveHandles;
    }
    std::shared_ptr<hostfile::HostFile> file = std::move(h.file);
    m_impl->handles.erase(it);
    if (file)
        if (const DWORD error = file->Close())
            return Fail(error);
    return TRUE;
}

namespace {

BOOL DiskIoControl(SimMachineImpl& m, std::size_t index, DWORD code, LPVOID in, DWORD inSize,
                   LPVOID out, DWORD outSize, DWORD* bytesReturned);
BOOL VolumeIoControl(SimMachineImpl& m, HandleEntry& h, DWORD code, LPVOID out, DWORD outSize,
                     DWORD* bytesReturned);

}  // namespace

BOOL SimMachine::DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                                 DWORD outSize, DWORD* bytesReturned) {
    Lock lock(m_impl->mutex);
    HandleEntry* object = m_impl->Object(device);
    if (!object)
        return Fail(ERROR_INVALID_HANDLE);
    *bytesReturned = 0;
    if ((!in && inSize) || (!out && outSize))
        return Fail(ERROR_INVALID_PARAMETER);
    HandleEntry& h = *object;
    switch (h.kind) {
        case HandleKind::Disk:
            m_impl->disks[h.index].requests.push_back(code);
            return DiskIoControl(*m_impl, h.index, code, in, inSize, out, outSize, bytesReturned);
        case HandleKind::Volume:
            return VolumeIoControl(*m_impl, h, code, out, outSize, bytesReturned);
        default:
            return Fail(ERROR_INVALID_FUNCTION);
    }
}

namespace {

std::vector<BYTE> BuildDescriptor(const DiskState& d, DWORD* reportedSize) {
    if (d.descriptorRaw) {
        std::vector<BYTE> bytes = *d.descriptorRaw;
        if (bytes.size() < sizeof(STORAGE_DESCRIPTOR_HEADER))
            bytes.resize(sizeof(STORAGE_DESCRIPTOR_HEADER));
        if (d.descriptorRawSize)
            Put<DWORD>(bytes.data(), 4, *d.descriptorRawSize);
        std::memcpy(reportedSize, bytes.data() + 4, sizeof(DWORD));
        return bytes;
    }
    DescriptorSpec spec = d.descriptorSpec ? *d.descriptorSpec : DescriptorSpec{};
    std::vector<BYTE> bytes(sizeof(STORAGE_DEVICE_DESCRIPTOR), 0);
    auto place = [&bytes](const std::optional<std::string>& s, const std::optional<DWORD>& raw) {
        if (raw)
            return *raw;
        if (!s)
            return DWORD{0};
        auto offset = static_cast<DWORD>(bytes.size());
        bytes.insert(bytes.end(), s->begin(), s->end());
        bytes.push_back(0);
        return offset;
    };
    DWORD vendor = place(spec.vendor, spec.vendorOffset);
    DWORD product = place(spec.product, spec.productOffset);
    DWORD revision = place(spec.revision, spec.revisionOffset);
    DWORD serial = place(spec.serial, spec.serialOffset);
    bytes.insert(bytes.end(), spec.trailing.begin(), spec.trailing.end());
    DWORD size = spec.reportedSize ? *spec.reportedSize : static_cast<DWORD>(bytes.size());
    BYTE* p = bytes.data();
    Put<DWORD>(p, offsetof(STORAGE_DEVICE_DESCRIPTOR, Version), sizeof(STORAGE_DEVICE_DESCRIPTOR));
    Put<DWORD>(p, offsetof(STORAGE_DEVICE_DESCRIPTOR, Size), size);
    p[offsetof(STORAGE_DEVICE_DESCRIPTOR, DeviceType)] = spec.deviceType;
    p[offsetof(STORAGE_DEVICE_DESCRIPTOR, RemovableMedia)] = spec.removable ? 1 : 0;
    Put<DWORD>(p, offsetof(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset), vendor);
    Put<DWORD>(p, offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset), product);
    Put<DWORD>(p, offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductRevisionOffset), revision);
    Put<DWORD>(p, offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset), serial);
    Put<DWORD>(p, offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType),
               spec.busType ? *spec.busType : d.busType);
    *reportedSize = size;
    return bytes;
}

BOOL QueryProperty(const DiskState& d, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                   DWORD* bytesReturned) {
    if (!in || inSize < sizeof(STORAGE_PROPERTY_QUERY))
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD property = 0, queryType = 0;
    std::memcpy(&property, in, 4);
    std::memcpy(&queryType, static_cast<BYTE*>(in) + 4, 4);
    if (property != StorageDeviceProperty && property != StorageAdapterProperty)
        return Fail(ERROR_INVALID_FUNCTION);
    if (queryType != PropertyStandardQuery && queryType != PropertyExistsQuery)
        return Fail(ERROR_INVALID_PARAMETER);

    std::vector<BYTE> answer;
    if (property == StorageAdapterProperty) {
        if (d.adapterFails)
            return Fail(*d.adapterFails);
        answer.assign(sizeof(STORAGE_ADAPTER_DESCRIPTOR), 0);
        BYTE* p = answer.data();
        Put<DWORD>(p, offsetof(STORAGE_ADAPTER_DESCRIPTOR, Version),
                   sizeof(STORAGE_ADAPTER_DESCRIPTOR));
        Put<DWORD>(p, offsetof(STORAGE_ADAPTER_DESCRIPTOR, Size),
                   sizeof(STORAGE_ADAPTER_DESCRIPTOR));
        Put<DWORD>(p, offsetof(STORAGE_ADAPTER_DESCRIPTOR, MaximumTransferLength), 0x20000);
        Put<DWORD>(p, offsetof(STORAGE_ADAPTER_DESCRIPTOR, MaximumPhysicalPages), 0x21);
        Put<DWORD>(p, offsetof(STORAGE_ADAPTER_DESCRIPTOR, AlignmentMask), 1);
        p[offsetof(STORAGE_ADAPTER_DESCRIPTOR, BusType)] = d.busType;
    } else {
        if (d.descriptorFails)
            return Fail(*d.descriptorFails);
        if (d.descriptorBodyFails && outSize > sizeof(STORAGE_DESCRIPTOR_HEADER))
            return Fail(*d.descriptorBodyFails);
        DWORD reported = 0;
        answer = BuildDescriptor(d, &reported);
    }
    if (queryType == PropertyExistsQuery)
        return TRUE;
    if (outSize < sizeof(STORAGE_DESCRIPTOR_HEADER))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    DWORD n = std::min<DWORD>(outSize, static_cast<DWORD>(answer.size()));
    std::memcpy(out, answer.data(), n);
    *bytesReturned = n;
    return TRUE;
}

struct ScsiResult {
    BOOL ok;
    BYTE status;
    DWORD transferred;
};

ScsiResult RunCdb(const DiskState& d, const BYTE* cdb, BYTE cdbLength, BYTE dataIn, BYTE* data,
                  DWORD dataLength) {
    const ScsiResult checkCondition{TRUE, 0x02, 0};
    auto answer = [&](const std::optional<Fault>& fault, const BYTE* bytes, DWORD size,
                      DWORD allocation) -> ScsiResult {
        if (fault) {
            if (fault->outcome == ScsiOutcome::Fails)
                return {Fail(fault->error), 0, 0};
            return checkCondition;
        }
        if (dataIn != SCSI_IOCTL_DATA_IN)
            return checkCondition;
        DWORD n = std::min({size, dataLength, allocation});
        if (n)
            std::memcpy(data, bytes, n);
        return {TRUE, 0, n};
    };

    switch (cdb[0]) {
        case 0x12: {  // INQUIRY
            if (cdbLength < 6 || (cdb[1] & 0x01))
                return checkCondition;  // vital product data: not kept
            DWORD allocation = static_cast<DWORD>(cdb[3] << 8 | cdb[4]);
            const std::vector<BYTE>& inq = d.inquiry.Bytes();
            return answer(d.inquiryFails, inq.data(), static_cast<DWORD>(inq.size()), allocation);
        }
        case 0x25: {  // READ CAPACITY(10)
            if (cdbLength < 10)
                return checkCondition;
            std::optional<Fault> fault = d.rc10Fails;
            if (!fault && !d.rc10Lba && d.sectorCount == 0)
                fault = Fault{ERROR_NOT_READY};
            std::uint64_t last =
                d.rc10Lba ? *d.rc10Lba : std::min<std::uint64_t>(d.sectorCount - 1, 0xFFFFFFFFu);
            BYTE bytes[8];
            PutBe32(bytes, static_cast<std::uint32_t>(last));
            PutBe32(bytes + 4, d.rc10Block ? d.rc10Block : d.bytesPerSector);
            return answer(fault, bytes, 8, 8);
        }
        case 0x9E: {  // SERVICE ACTION IN(16)
            if (cdbLength < 16 || (cdb[1] & 0x1F) != 0x10)
                return checkCondition;  // READ CAPACITY(16)
            std::optional<Fault> fault = d.rc16Fails;
            if (!fault && !d.rc16Lba && d.sectorCount == 0)
                fault = Fault{ERROR_NOT_READY};
            DWORD allocation = static_cast<DWORD>(cdb[10]) << 24 |
                               static_cast<DWORD>(cdb[11]) << 16 |
                               static_cast<DWORD>(cdb[12]) << 8 | cdb[13];
            BYTE bytes[32] = {};
            PutBe64(bytes, d.rc16Lba ? *d.rc16Lba : d.sectorCount - 1);
            PutBe32(bytes + 8, d.rc16Block ? d.rc16Block : d.bytesPerSector);
            return answer(fault, bytes, 32, allocation);
        }
        default:
            return checkCondition;  // INVALID COMMAND OPERATION CODE
    }
}

BOOL PassThrough(SimMachineImpl& m, DiskState& d, LPVOID in, DWORD inSize, LPVOID out,
                 DWORD outSize, DWORD* bytesReturned) {
    if (!in || !out || inSize < sizeof(SCSI_PASS_THROUGH_DIRECT) ||
        outSize < sizeof(SCSI_PASS_THROUGH_DIRECT))
        return Fail(ERROR_INVALID_PARAMETER);
    SCSI_PASS_THROUGH_DIRECT request;
    std::memcpy(&request, in, sizeof request);
    PassThroughRecord record;
    record.length = request.Length;
    record.cdbLength = request.CdbLength;
    record.senseInfoLength = request.SenseInfoLength;
    record.dataIn = request.DataIn;
    record.dataTransferLength = request.DataTransferLength;
    record.timeOutValue = request.TimeOutValue;
    record.senseInfoOffset = request.SenseInfoOffset;
    std::memcpy(record.cdb.data(), request.Cdb, 16);
    record.inSize = inSize;
    record.outSize = outSize;
    d.passThroughs.push_back(record);

    if (request.Length != sizeof(SCSI_PASS_THROUGH_DIRECT) || request.CdbLength == 0 ||
        request.CdbLength > 16 || request.DataIn > SCSI_IOCTL_DATA_UNSPECIFIED ||
        (request.DataTransferLength && !request.DataBuffer) ||
        (request.SenseInfoLength && request.SenseInfoOffset < sizeof(SCSI_PASS_THROUGH_DIRECT)))
        return Fail(ERROR_INVALID_PARAMETER);
    const FirmwareScsiAnswer f =
        FirmwareScsiCommand(m, d, request.Cdb, request.CdbLength, request.DataIn,
                            static_cast<BYTE*>(request.DataBuffer), request.DataTransferLength);
    ScsiResult r{TRUE, f.status, f.transferred};
    if (!f.handled) {
        r = RunCdb(d, request.Cdb, request.CdbLength, request.DataIn,
                   static_cast<BYTE*>(request.DataBuffer), request.DataTransferLength);
        if (!r.ok)
            return FALSE;
    }
    request.ScsiStatus = r.status;
    request.DataTransferLength = r.transferred;
    // Sense data goes into the caller's buffer at the offset it named, as far as it fits.
    const std::uint64_t senseEnd = std::uint64_t{request.SenseInfoOffset} + request.SenseInfoLength;
    if (request.SenseInfoLength && r.status == 0x02 && !f.sense.empty() &&
        senseEnd <= std::min(inSize, outSize)) {
        const auto n =
            static_cast<UCHAR>(std::min<std::size_t>(request.SenseInfoLength, f.sense.size()));
        std::memcpy(static_cast<BYTE*>(out) + request.SenseInfoOffset, f.sense.data(), n);
        request.SenseInfoLength = n;
    } else if (f.handled) {
        request.SenseInfoLength = 0;
    }
    std::memcpy(out, &request, sizeof request);
    *bytesReturned = sizeof request;
    return TRUE;
}

DISK_GEOMETRY GeometryOf(const DiskState& d) {
    DISK_GEOMETRY g{};
    if (d.geometry) {
        g = *d.geometry;
    } else {
        g.MediaType = FixedMedia;
        g.TracksPerCylinder = 255;
        g.SectorsPerTrack = 63;
        g.Cylinders.QuadPart = static_cast<LONGLONG>(AccessibleSectors(d) / (255 * 63));
    }
    g.BytesPerSector = d.bytesPerSector;
    return g;
}

template <class T>
BOOL Answer(const T& value, LPVOID out, DWORD outSize, DWORD* bytesReturned) {
    if (outSize < sizeof(T))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(out, &value, sizeof(T));
    *bytesReturned = sizeof(T);
    return TRUE;
}

BOOL DiskIoControl(SimMachineImpl& m, std::size_t index, DWORD code, LPVOID in, DWORD inSize,
                   LPVOID out, DWORD outSize, DWORD* bytesReturned) {
    DiskState& d = m.disks[index];
    switch (code) {
        case IOCTL_STORAGE_QUERY_PROPERTY:
            return QueryProperty(d, in, inSize, out, outSize, bytesReturned);
        case SMART_GET_VERSION: {
            if (!d.ata)
                return Fail(ERROR_INVALID_FUNCTION);
            GETVERSIONINPARAMS v{};
            v.bVersion = 1;
            v.bRevision = 1;
            v.bIDEDeviceMap = 1;
            v.fCapabilities = CAP_ATA_ID_CMD | CAP_SMART_CMD;
            return Answer(v, out, outSize, bytesReturned);
        }
        case SMART_RCV_DRIVE_DATA: {
            if (!d.ata)
                return Fail(ERROR_INVALID_FUNCTION);
            if (!in || inSize < sizeof(SENDCMDINPARAMS) - 1)
                return Fail(ERROR_INVALID_PARAMETER);
            SENDCMDINPARAMS params;
            std::memcpy(&params, in, sizeof(SENDCMDINPARAMS) - 1);
            if (params.irDriveRegs.bCommandReg != ID_CMD)
                return Fail(ERROR_INVALID_PARAMETER);
            if (outSize < IDENTIFY_RECORD_SIZE)
                return Fail(ERROR_INSUFFICIENT_BUFFER);
            if (d.identifyFails)
                return Fail(*d.identifyFails);
            auto* p = static_cast<BYTE*>(out);
            std::memset(p, 0, IDENTIFY_RECORD_SIZE);
            Put<DWORD>(p, 0, IDENTIFY_BUFFER_SIZE);
            std::memcpy(p + offsetof(SENDCMDOUTPARAMS, bBuffer), CurrentIdentify(d).data(),
                        IDENTIFY_BUFFER_SIZE);
            *bytesReturned = IDENTIFY_RECORD_SIZE;
            return TRUE;
        }
        case IOCTL_DISK_CONTROLLER_NUMBER:
            if (!d.controller)
                return Fail(d.controllerError);
            return Answer(*d.controller, out, outSize, bytesReturned);
        case IOCTL_SCSI_GET_ADDRESS:
            if (!d.scsiAddress)
                return Fail(d.scsiAddressError);
            return Answer(*d.scsiAddress, out, outSize, bytesReturned);
        case IOCTL_SCSI_PASS_THROUGH_DIRECT:
            return PassThrough(m, d, in, inSize, out, outSize, bytesReturned);
        case IOCTL_ATA_PASS_THROUGH_DIRECT:
            return AtaPassThrough(m, d, in, inSize, out, outSize, bytesReturned);
        case IOCTL_STORAGE_PROTOCOL_COMMAND:
            return NvmeProtocolCommand(m, d, in, inSize, out, outSize, bytesReturned);
        case IOCTL_DISK_GET_DRIVE_GEOMETRY:
            if (d.geometryFails)
                return Fail(*d.geometryFails);
            return Answer(GeometryOf(d), out, outSize, bytesReturned);
        case IOCTL_DISK_IS_WRITABLE:
            return d.readOnly ? Fail(ERROR_WRITE_PROTECT) : TRUE;
        case IOCTL_STORAGE_GET_DEVICE_NUMBER: {
            if (d.deviceNumberFails)
                return Fail(*d.deviceNumberFails);
            STORAGE_DEVICE_NUMBER n{FILE_DEVICE_DISK, m.DeviceNumberOf(index), 0};
            return Answer(n, out, outSize, bytesReturned);
        }
        default:
            return Fail(ERROR_INVALID_FUNCTION);
    }
}

BOOL VolumeIoControl(SimMachineImpl& m, HandleEntry& h, DWORD code, LPVOID out, DWORD outSize,
                     DWORD* bytesReturned) {
    if (code != IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS)
        return Fail(ERROR_INVALID_FUNCTION);
    const VolumeState& v = m.volumes[h.index];
    int earlier = h.extentsRequests++;
    if (earlier > 0 && v.secondExtentsFails)
        return Fail(*v.secondExtentsFails);
    if (outSize < sizeof(VOLUME_DISK_EXTENTS))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    const std::size_t n = v.extents.size();
    const std::size_t needed = offsetof(VOLUME_DISK_EXTENTS, Extents) + n * sizeof(DISK_EXTENT);
    auto* p = static_cast<BYTE*>(out);
    std::memset(p, 0, sizeof(VOLUME_DISK_EXTENTS));
    Put<DWORD>(p, 0, static_cast<DWORD>(n));
    // The count always fits; the extents only as far as the buffer holds whole records.
    std::size_t fit = (outSize - offsetof(VOLUME_DISK_EXTENTS, Extents)) / sizeof(DISK_EXTENT);
    std::size_t copied = std::min(fit, n);
    for (std::size_t i = 0; i < copied; ++i)
        std::memcpy(p + offsetof(VOLUME_DISK_EXTENTS, Extents) + i * sizeof(DISK_EXTENT),
                    &v.extents[i], sizeof(DISK_EXTENT));
    *bytesReturned =
        static_cast<DWORD>(offsetof(VOLUME_DISK_EXTENTS, Extents) + copied * sizeof(DISK_EXTENT));
    if (outSize < needed)
        return Fail(ERROR_MORE_DATA);
    return TRUE;
}

// Reads or writes sector bytes of a disk, sparse or image-backed.
bool LoadSector(const DiskState& d, std::uint64_t sector, BYTE* out) {
    if (d.image) {
        std::size_t done = 0;
        return d.image->ReadAt(sector * d.bytesPerSector, out, d.bytesPerSector, &done) == 0 &&
               done == d.bytesPerSector;
    }
    auto it = d.sparse.find(sector);
    if (it == d.sparse.end())
        FillBackground(d, sector, out);
    else
        std::memcpy(out, it->second.data(), d.bytesPerSector);
    return true;
}

bool StoreSector(DiskState& d, std::uint64_t sector, const BYTE* in) {
    if (d.image) {
        std::size_t done = 0;
        return d.image->WriteAt(sector * d.bytesPerSector, in, d.bytesPerSector, &done) == 0 &&
               done == d.bytesPerSector;
    }
    d.sparse[sector].assign(in, in + d.bytesPerSector);
    return true;
}

// Checks a transfer of `bytes` at the handle's position; the first sector and the count.
DWORD CheckTransfer(const DiskState& d, std::int64_t position, DWORD bytes, std::uint64_t* first,
                    std::uint64_t* count) {
    if (position % d.bytesPerSector || bytes % d.bytesPerSector)
        return ERROR_INVALID_PARAMETER;
    *first = static_cast<std::uint64_t>(position) / d.bytesPerSector;
    *count = bytes / d.bytesPerSector;
    const std::uint64_t sectors = HostSectors(d);
    if (*first > sectors || *count > sectors - *first)
        return ERROR_SECTOR_NOT_FOUND;
    return ERROR_SUCCESS;
}

// The error of the first faulty sector among count sectors from first; 0 when none is.
DWORD FaultIn(const std::map<std::uint64_t, DWORD>& faults, std::uint64_t first,
              std::uint64_t count) {
    auto it = faults.lower_bound(first);
    return it != faults.end() && it->first - first < count ? it->second : 0;
}

bool AnyIn(const std::set<std::uint64_t>& sectors, std::uint64_t first, std::uint64_t count) {
    auto it = sectors.lower_bound(first);
    return it != sectors.end() && *it - first < count;
}

}  // namespace

BOOL SimMachine::SetFilePointer(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                                DWORD moveMethod) {
    Lock lock(m_impl->mutex);
    HandleEntry* object = m_impl->Object(file);
    if (!object)
        return Fail(ERROR_INVALID_HANDLE);
    HandleEntry& h = *object;
    if (h.kind == HandleKind::Volume)
        return Fail(ERROR_INVALID_FUNCTION);
    std::int64_t base = 0;
    if (moveMethod == FILE_CURRENT) {
        base = h.position;
    } else if (moveMethod == FILE_END) {
        if (h.kind == HandleKind::Disk) {
            const DiskState& d = m_impl->disks[h.index];
            base = static_cast<std::int64_t>(HostSectors(d) * d.bytesPerSector);
        } else {
            std::uint64_t size = 0;
            if (const DWORD error = h.file->Size(&size))
                return Fail(error);
            base = static_cast<std::int64_t>(size);
        }
    } else if (moveMethod != FILE_BEGIN) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, distance.QuadPart, &target) || target < 0)
        return Fail(ERROR_NEGATIVE_SEEK);
    if (h.kind == HandleKind::Disk) {
        DiskState& d = m_impl->disks[h.index];
        d.seeks.push_back(target);
        if (target % d.bytesPerSector == 0) {
            auto sector = static_cast<std::uint64_t>(target) / d.bytesPerSector;
            if (auto f = d.seekFaults.find(sector); f != d.seekFaults.end())
                return Fail(f->second);
            if (auto l = d.seekLands.find(sector); l != d.seekLands.end())
                target = l->second;
        }
    }
    h.position = target;
    if (newPosition)
        newPosition->QuadPart = target;
    return TRUE;
}

BOOL SimMachine::ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead) {
    Lock lock(m_impl->mutex);
    *bytesRead = 0;
    HandleEntry* object = m_impl->Object(file);
    if (!object)
        return Fail(ERROR_INVALID_HANDLE);
    HandleEntry& h = *object;
    if (!h.canRead)
        return Fail(ERROR_ACCESS_DENIED);
    if (!buffer && bytesToRead)
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (h.kind == HandleKind::Volume)
        return Fail(ERROR_INVALID_FUNCTION);
    if (h.kind == HandleKind::File) {
        std::size_t n = 0;
        const DWORD error =
            h.file->ReadAt(static_cast<std::uint64_t>(h.position), buffer, bytesToRead, &n);
        h.position += static_cast<std::int64_t>(n);
        *bytesRead = static_cast<DWORD>(n);
        return error ? Fail(error) : TRUE;
    }
    DiskState& d = m_impl->disks[h.index];
    if (DWORD e = MediaBlocked(d, m_impl->clock))
        return Fail(e);
    std::uint64_t first = 0, count = 0;
    if (DWORD e = CheckTransfer(d, h.position, bytesToRead, &first, &count))
        return Fail(e);
    if (DWORD e = FaultIn(d.readFaults, first, count))
        return Fail(e);
    if (AnyIn(d.shortTransfers, first, count))
        return TRUE;  // reported as done, nothing moved
    auto* p = static_cast<BYTE*>(buffer);
    for (std::uint64_t i = 0; i < count; ++i) {
        BYTE* sector = p + i * d.bytesPerSector;
        if (!LoadSector(d, first + i, sector))
            return Fail(ERROR_IO_DEVICE);
        if (d.corrupt.count(first + i))
            sector[d.bytesPerSector - 1] ^= 0xFF;
    }
    d.readCount += count;
    h.position += bytesToRead;
    *bytesRead = bytesToRead;
    return TRUE;
}

BOOL SimMachine::WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, DWORD* bytesWritten) {
    Lock lock(m_impl->mutex);
    *bytesWritten = 0;
    HandleEntry* object = m_impl->Object(file);
    if (!object)
        return Fail(ERROR_INVALID_HANDLE);
    HandleEntry& h = *object;
    if (!h.canWrite)
        return Fail(ERROR_ACCESS_DENIED);
    if (!buffer && bytesToWrite)
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (h.kind == HandleKind::Volume)
        return Fail(ERROR_INVALID_FUNCTION);
    if (h.kind == HandleKind::File) {
        SimMachineImpl& m = *m_impl;
        if (m.fileWriteLimit && m.fileBytesWritten + bytesToWrite > *m.fileWriteLimit)
            return Fail(m.fileWriteError);
        std::size_t n = 0;
        const DWORD error =
            h.file->WriteAt(static_cast<std::uint64_t>(h.position), buffer, bytesToWrite, &n);
        const auto done = static_cast<DWORD>(n);
        if (error) {
            h.position += done;
            *bytesWritten = done;
            m.fileBytesWritten += done;
            return Fail(error);
        }
        h.position += done;
        m.fileBytesWritten += done;
        *bytesWritten = done;
        return TRUE;
    }
    DiskState& d = m_impl->disks[h.index];
    if (DWORD e = MediaBlocked(d, m_impl->clock))
        return Fail(e);
    if (d.readOnly)
        return Fail(ERROR_WRITE_PROTECT);
    std::uint64_t first = 0, count = 0;
    if (DWORD e = CheckTransfer(d, h.position, bytesToWrite, &first, &count))
        return Fail(e);
    if (DWORD e = FaultIn(d.writeFaults, first, count))
        return Fail(e);
    if (AnyIn(d.shortTransfers, first, count))
        return TRUE;  // reported as done, nothing moved
    const auto* p = static_cast<const BYTE*>(buffer);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!StoreSector(d, first + i, p + i * d.bytesPerSector))
            return Fail(ERROR_IO_DEVICE);
        d.written.push_back(first + i);
    }
    h.position += bytesToWrite;
    *bytesWritten = bytesToWrite;
    return TRUE;
}

// --- overlapped transfers ------------------------------------------------------------

BOOL SimMachine::ReadFileOverlapped(HANDLE file, LPVOID buffer, DWORD bytesToRead,
                                    OVERLAPPED* overlapped) {
    {
        Lock lock(m_impl->mutex);
        HandleEntry* object = m_impl->Object(file);
        if (m_impl->deferOverlapped && object && object->kind == HandleKind::Disk) {
            m_impl->deferred.push_back({file, buffer, bytesToRead, overlapped, false});
            m_impl->mostInFlight = std::max(m_impl->mostInFlight, m_impl->deferred.size());
            overlapped->Internal = ERROR_IO_PENDING;
            overlapped->InternalHigh = 0;
            return Fail(ERROR_IO_PENDING);
        }
    }
    return Platform::ReadFileOverlapped(file, buffer, bytesToRead, overlapped);
}

BOOL SimMachine::WriteFileOverlapped(HANDLE file, LPCVOID buffer, DWORD bytesToWrite,
                                     OVERLAPPED* overlapped) {
    {
        Lock lock(m_impl->mutex);
        HandleEntry* object = m_impl->Object(file);
        if (m_impl->deferOverlapped && object && object->kind == HandleKind::Disk) {
            m_impl->deferred.push_back(
                {file, const_cast<LPVOID>(buffer), bytesToWrite, overlapped, true});
            m_impl->mostInFlight = std::max(m_impl->mostInFlight, m_impl->deferred.size());
            overlapped->Internal = ERROR_IO_PENDING;
            overlapped->InternalHigh = 0;
            return Fail(ERROR_IO_PENDING);
        }
    }
    return Platform::WriteFileOverlapped(file, buffer, bytesToWrite, overlapped);
}

BOOL SimMachine::GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred,
                                     BOOL wait) {
    std::vector<SimMachineImpl::DeferredTransfer> due;
    {
        Lock lock(m_impl->mutex);
        if (overlapped->Internal == ERROR_IO_PENDING) {
            if (!wait) {
                *transferred = 0;
                return Fail(ERROR_IO_INCOMPLETE);
            }
            due.swap(m_impl->deferred);
        }
    }
    // The latest first: a caller must not depend on the order transfers end in.
    for (auto t = due.rbegin(); t != due.rend(); ++t) {
        if (t->write)
            Platform::WriteFileOverlapped(t->file, t->buffer, t->bytes, t->overlapped);
        else
            Platform::ReadFileOverlapped(t->file, t->buffer, t->bytes, t->overlapped);
    }
    return Platform::GetOverlappedResult(file, overlapped, transferred, wait);
}

namespace {
BOOL FlushHostFile(sys::hostfile::HostFile& file) {
    const DWORD error = file.Flush();
    return error == 0 ? TRUE : Fail(error);
}
}  // namespace

BOOL SimMachine::FlushFileBuffers(HANDLE file) {
    Lock lock(m_impl->mutex);
    HandleEntry* object = m_impl->Object(file);
    if (!object)
        return Fail(ERROR_INVALID_HANDLE);
    HandleEntry& h = *object;
    if (h.kind == HandleKind::Volume)
        return Fail(ERROR_INVALID_FUNCTION);
    if (h.kind == HandleKind::File)
        return !h.file ? TRUE : FlushHostFile(*h.file);
    DiskState& d = m_impl->disks[h.index];
    d.flushes.push_back(d.written.size());
    if (d.flushFails)
        return Fail(*d.flushFails);
    return TRUE;
}

// --- volumes ---------------------------------------------------------------------------

namespace {
BOOL CopyVolumeName(const VolumeState& v, LPWSTR out, DWORD length) {
    if (!out || length < v.name.size() + 1)
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    std::copy(v.name.begin(), v.name.end(), out);
    out[v.name.size()] = 0;
    return TRUE;
}
}  // namespace

HANDLE SimMachine::FindFirstVolume(LPWSTR volumeName, DWORD bufferLength) {
    Lock lock(m_impl->mutex);
    SimMachineImpl& m = *m_impl;
    if (m.findFirstVolumeFails)
        return FailHandle(*m.findFirstVolumeFails);
    if (m.volumes.empty())
        return FailHandle(ERROR_NO_MORE_FILES);
    if (!CopyVolumeName(m.volumes[0], volumeName, bufferLength))
        return INVALID_HANDLE_VALUE;
    HandleEntry entry;
    entry.kind = HandleKind::FindVolume;
    entry.index = 1;
    std::uintptr_t value = kHandleBase + 4 * (++m.nextHandle);
    m.handles.emplace(value, entry);
    return reinterpret_cast<HANDLE>(value);
}

BOOL SimMachine::FindNextVolume(HANDLE findVolume, LPWSTR volumeName, DWORD bufferLength) {
    Lock lock(m_impl->mutex);
    auto it = m_impl->handles.find(reinterpret_cast<std::uintptr_t>(findVolume));
    if (it == m_impl->handles.end() || it->second.kind != HandleKind::FindVolume)
        return Fail(ERROR_INVALID_HANDLE);
    HandleEntry& h = it->second;
    if (h.index >= m_impl->volumes.size())
        return Fail(ERROR_NO_MORE_FILES);
    if (!CopyVolumeName(m_impl->volumes[h.index], volumeName, bufferLength))
        return FALSE;
    ++h.index;
    return TRUE;
}

BOOL SimMachine::FindVolumeClose(HANDLE findVolume) {
    Lock lock(m_impl->mutex);
    auto it = m_impl->handles.find(reinterpret_cast<std::uintptr_t>(findVolume));
    if (it == m_impl->handles.end() || it->second.kind != HandleKind::FindVolume)
        return Fail(ERROR_INVALID_HANDLE);
    m_impl->handles.erase(it);
    return TRUE;
}

BOOL SimMachine::GetVolumePathNames(LPCWSTR volumeName, LPWSTR names, DWORD bufferLength,
                                    DWORD* returnLength) {
    Lock lock(m_impl->mutex);
    if (!volumeName)
        return Fail(ERROR_INVALID_PARAMETER);
    std::u16string_view name(volumeName, Length(volumeName));
    const VolumeState* volume = nullptr;
    for (const VolumeState& v : m_impl->volumes)
        if (EqualNoCase(v.name, name))
            volume = &v;
    if (!volume) {
        bool withoutBackslash = false;
        for (const VolumeState& v : m_impl->volumes)
            withoutBackslash =
                withoutBackslash || EqualNoCase(std::u16string_view(v.name).substr(0, 48), name);
        return Fail(withoutBackslash ? ERROR_INVALID_NAME : ERROR_FILE_NOT_FOUND);
    }
    if (volume->pathNamesFail)
        return Fail(*volume->pathNamesFail);
    std::u16string list;
    for (const std::u16string& p : volume->paths) {
        list += p;
        list += u'\0';
    }
    list += u'\0';
    if (volume->paths.empty())
        list.resize(1);  // just the empty string that ends the list
    const auto needed = static_cast<DWORD>(list.size());
    if (returnLength)
        *returnLength = needed;
    if (!names || bufferLength < needed)
        return Fail(ERROR_MORE_DATA);
    std::copy(list.begin(), list.end(), names);
    return TRUE;
}

UINT SimMachine::GetWindowsDirectory(LPWSTR buffer, UINT size) {
    Lock lock(m_impl->mutex);
    if (m_impl->windowsDirectoryFails) {
        SetLastError(*m_impl->windowsDirectoryFails);
        return 0;
    }
    const std::u16string& dir = m_impl->windowsDirectory;
    const auto length = static_cast<UINT>(dir.size());
    if (!buffer || size < length + 1)
        return length + 1;
    std::copy(dir.begin(), dir.end(), buffer);
    buffer[length] = 0;
    return length;
}

}  // namespace sim
