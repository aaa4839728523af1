// Drive: identity texts, ATA feature flags, bus type and SCSI address, all read
// from the records that the constructor filled.
#include <cstring>
#include <new>

#include "disklib/drive.h"

using namespace sys;

namespace {

constexpr DWORD kIdentifyDataOffset = offsetof(SENDCMDOUTPARAMS, bBuffer);  // 16

// Hands the trimmed text in `kept` (terminated, `length` characters) to the caller: cut to
// capacity - 1 characters when it would leave no room for the terminator.
int Emit(const unsigned char* kept, unsigned long length, unsigned char* dest, DWORD capacity,
         unsigned long* outLength) {
    if (length >= capacity) {
        length = capacity - 1;
        while (length > 0 && (kept[length - 1] == ' ' || kept[length - 1] == 0))
            --length;
    }
    std::memcpy(dest, kept, length);
    dest[length] = 0;
    if (outLength)
        *outLength = length;
    return 1;
}

// Nothing fits into a capacity of 0, so nothing is produced.
int NothingFits(unsigned long* outLength) {
    if (outLength)
        *outLength = 0;
    return 0;
}

}  // namespace

void Drive::TransposeByWord(const unsigned char* source, unsigned char* dest, DWORD offset,
                            DWORD length) {
    for (DWORD j = 0; j + 1 < length; j += 2) {
        dest[j] = source[offset + j + 1];
        dest[j + 1] = source[offset + j];
    }
}

void Drive::TrimString(const unsigned char* source, unsigned char* dest, DWORD length,
                       unsigned long* outLength) {
    DWORD start = 0;
    while (start < length && source[start] == ' ')
        ++start;
    unsigned long kept = length - start;
    std::memcpy(dest, source + start, kept);
    while (kept > 0 && (dest[kept - 1] == ' ' || dest[kept - 1] == 0))
        dest[--kept] = 0;
    dest[kept] = 0;  // dest holds length + 1 bytes
    *outLength = kept;
}

WORD Drive::IdentifyWord(unsigned index) const {
    if (!m_pIdentify || index >= 256)
        return 0;
    const unsigned char* data = m_pIdentify.get() + kIdentifyDataOffset;
    return static_cast<WORD>(data[2 * index] | data[2 * index + 1] << 8);
}

int Drive::IsAta() const {
    return m_pVersionParams ? 1 : 0;
}

int Drive::GetIdeText(unsigned firstWord, unsigned words, unsigned char* dest, DWORD capacity,
                      unsigned long* outLength) const {
    if (!IsAta())
        return 0;
    if (!dest || capacity == 0)
        return NothingFits(outLength);
    unsigned char field[41] = {};  // the widest field (the model) and its terminator
    const DWORD width = 2 * words;
    if (m_pIdentify)
        TransposeByWord(m_pIdentify.get() + kIdentifyDataOffset, field, 2 * firstWord, width);
    field[width] = 0;
    const DWORD text = static_cast<DWORD>(strnlen(reinterpret_cast<const char*>(field), width));
    const DWORD span = text + 1 < capacity ? text + 1 : capacity;
    unsigned char kept[42];
    unsigned long length = 0;
    TrimString(field, kept, span, &length);
    return Emit(kept, length, dest, capacity, outLength);
}

int Drive::GetScsiText(unsigned offset, unsigned width, unsigned char* dest, DWORD capacity,
                       unsigned long* outLength) const {
    if (IsAta())
        return 0;
    if (!dest || capacity == 0)
        return NothingFits(outLength);
    const DWORD span = width < capacity ? width : capacity;
    unsigned char kept[17];  // the widest field (the product) and its terminator
    unsigned long length = 0;
    TrimString(m_inquiryData + offset, kept, span, &length);
    return Emit(kept, length, dest, capacity, outLength);
}

int Drive::GetDescriptorText(unsigned offsetField, bool allOnesMeansNone, unsigned char* dest,
                             DWORD capacity, unsigned long* outLength) const {
    DWORD offset = 0;
    if (m_pDeviceDescriptor)
        std::memcpy(&offset, m_pDeviceDescriptor.get() + offsetField, sizeof offset);
    const bool none = !m_pDeviceDescriptor || offset == 0 ||
                      (allOnesMeansNone && offset == 0xFFFFFFFFu) ||
                      offset >= m_deviceDescriptorSize;
    if (none) {
        // The empty text, counted as 1 like a string that holds only its terminator.
        if (outLength)
            *outLength = 1;
        if (!dest || capacity == 0)
            return 0;
        dest[0] = 0;
        return 1;
    }
    if (!dest || capacity == 0)
        return NothingFits(outLength);

    // The string ends at its NUL or at the descriptor's end, whichever comes first.
    const auto* text = reinterpret_cast<const char*>(m_pDeviceDescriptor.get() + offset);
    const DWORD length = static_cast<DWORD>(strnlen(text, m_deviceDescriptorSize - offset));
    const DWORD span = length + 1 < capacity ? length + 1 : capacity;
    std::unique_ptr<unsigned char[]> source(new (std::nothrow) unsigned char[span + 1]());
    std::unique_ptr<unsigned char[]> kept(new (std::nothrow) unsigned char[span + 1]);
    if (!source || !kept)
        return NothingFits(outLength);
    std::memcpy(source.get(), text, span <= length ? span : length);  // the NUL is there already
    unsigned long keptLength = 0;
    TrimString(source.get(), kept.get(), span, &keptLength);
    return Emit(kept.get(), keptLength, dest, capacity, outLength);
}

int Drive::GetIdeDriveModelNo(unsigned char* dest, DWORD capacity, unsigned long* outLength) const {
    return GetIdeText(27, 20, dest, capacity, outLength);
}

int Drive::GetIdeDriveSerialNo(unsigned char* dest, DWORD capacity,
                               unsigned long* outLength) const {
    return GetIdeText(10, 10, dest, capacity, outLength);
}

int Drive::GetIdeDriveFirmwareRevision(unsigned char* dest, DWORD capacity,
                                       unsigned long* outLength) const {
    return GetIdeText(23, 4, dest, capacity, outLength);
}

int Drive::GetIdeSupports48BitAddressing() const {
    return IsAta() && (IdentifyWord(83) & 0x0400) ? 1 : 0;
}

int Drive::GetIdeSupportsSecurity() const {
    return IsAta() && (IdentifyWord(82) & 0x0002) ? 1 : 0;
}

// Words 89 and 90 count two-minute units.
std::uint16_t Drive::GetIdeSecurityEraseUnitTime() const {
    return IsAta() ? static_cast<std::uint16_t>(IdentifyWord(89) * 2) : 0;
}

std::uint16_t Drive::GetIdeEnhancedSecurityEraseUnitTime() const {
    return IsAta() ? static_cast<std::uint16_t>(IdentifyWord(90) * 2) : 0;
}

DWORD Drive::GetIdeControllerNumber() const {
    return IsAta() && m_pControllerNumber ? m_pControllerNumber->ControllerNumber : 0;
}

DWORD Drive::GetIdeDiskNumber() const {
    return IsAta() && m_pControllerNumber ? m_pControllerNumber->DiskNumber : 0;
}

int Drive::GetScsiVendorId(unsigned char* dest, DWORD capacity, unsigned long* outLength) const {
    return GetScsiText(8, 8, dest, capacity, outLength);
}

int Drive::GetScsiProductId(unsigned char* dest, DWORD capacity, unsigned long* outLength) const {
    return GetScsiText(16, 16, dest, capacity, outLength);
}

int Drive::GetScsiProductRevision(unsigned char* dest, DWORD capacity,
                                  unsigned long* outLength) const {
    return GetScsiText(32, 4, dest, capacity, outLength);
}

int Drive::GetVendorId(unsigned char* dest, DWORD capacity, unsigned long* outLength) const {
    return GetDescriptorText(offsetof(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset), false, dest,
                             capacity, outLength);
}

int Drive::GetProductId(unsigned char* dest, DWORD capacity, unsigned long* outLength) const {
    return GetDescriptorText(offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset), false, dest,
                             capacity, outLength);
}

int Drive::GetProductRevision(unsigned char* dest, DWORD capacity, unsigned long* outLength) const {
    return GetDescriptorText(offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductRevisionOffset), false,
                             dest, capacity, outLength);
}

int Drive::GetSerialNumber(unsigned char* dest, DWORD capacity, unsigned long* outLength) const {
    return GetDescriptorText(offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset), true, dest,
                             capacity, outLength);
}

STORAGE_BUS_TYPE Drive::GetBusType() const {
    return static_cast<STORAGE_BUS_TYPE>(m_pAdapterDescriptor ? m_pAdapterDescriptor->BusType : 0);
}

std::uint8_t Drive::GetScsiPort() const {
    return m_pScsiAddress ? m_pScsiAddress->PortNumber : 0;
}

std::uint8_t Drive::GetScsiBusId() const {
    return m_pScsiAddress ? m_pScsiAddress->PathId : 0;
}

std::uint8_t Drive::GetScsiTargetId() const {
    return m_pScsiAddress ? m_pScsiAddress->TargetId : 0;
}

std::uint8_t Drive::GetScsiLogicalUnitId() const {
    return m_pScsiAddress ? m_pScsiAddress->Lun : 0;
}
