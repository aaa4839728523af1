// Adapter: a device node opened into a device information set by its instance
// identifier, for its description text.
#include "disklib/adapter.h"

#include <new>

#include "sys/error.h"

using namespace sys;

namespace {
// Device instance identifiers are at most 200 characters; a longer answer is not believed.
constexpr ULONG kMaxDeviceIdLength = 4096;
}  // namespace

Adapter::Adapter(void* set, DEVINST devInst)
    : m_hDevInfo(set), m_pDevInfoData(new (std::nothrow) SP_DEVINFO_DATA{}) {
    if (!m_pDevInfoData)
        return;
    m_pDevInfoData->cbSize = sizeof(SP_DEVINFO_DATA);

    ULONG length = 0;
    if (CM_Get_Device_ID_Size(&length, devInst, 0) != CR_SUCCESS || length > kMaxDeviceIdLength)
        length = 0;
    length += 1;  // the terminator
    std::unique_ptr<WCHAR[]> id(new (std::nothrow) WCHAR[length]());
    if (!id)
        return;
    if (CM_Get_Device_IDW(devInst, id.get(), length, 0) != CR_SUCCESS)
        id[0] = 0;
    id[length - 1] = 0;
    if (!SetupDiOpenDeviceInfoW(m_hDevInfo, id.get(), nullptr, 0, m_pDevInfoData.get())) {
        *m_pDevInfoData = SP_DEVINFO_DATA{};  // what a failed open may have left is not used
        m_pDevInfoData->cbSize = sizeof(SP_DEVINFO_DATA);
    }
}

Adapter::~Adapter() = default;

void Adapter::GetDescription(WCHAR* buffer, DWORD sizeInBytes, unsigned long* requiredBytes) {
    // The platform reports the size in a DWORD and leaves it alone when the read fails for
    // another reason than a small buffer; so does this.
    DWORD required = requiredBytes ? static_cast<DWORD>(*requiredBytes) : 0;
    DWORD type = 0;
    SP_DEVINFO_DATA empty{};
    empty.cbSize = sizeof(SP_DEVINFO_DATA);
    SetupDiGetDeviceRegistryPropertyW(m_hDevInfo, m_pDevInfoData ? m_pDevInfoData.get() : &empty,
                                      SPDRP_DEVICEDESC, &type, reinterpret_cast<BYTE*>(buffer),
                                      sizeInBytes, &required);
    if (requiredBytes && required != static_cast<DWORD>(*requiredBytes))
        *requiredBytes = required;
}
