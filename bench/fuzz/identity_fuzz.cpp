// Fuzz target: a simulated disk answers with arbitrary IDENTIFY, INQUIRY and
// device descriptor data (and header sizes and offsets); a Drive is made on it
// and every identity getter is called with many capacities. Buffers are
// allocated at exactly the capacity, so the sanitizers catch any write beyond
// it; the text getter contract is checked on every call.
//
// Input layout (missing bytes read as zero):
//   byte 0        flags: 1 ATA, 2 IDENTIFY fails, 4 descriptor fails, 8 descriptor body
//                 fails, 16 INQUIRY fails, 32 open fails, 64 header size given,
//                 128 INQUIRY ends in CHECK CONDITION
//   bytes 1-4     the header's reported descriptor size (flag 64)
//   byte 5        a capacity to try besides the fixed ones
//   bytes 6-517   IDENTIFY data
//   byte 518      INQUIRY length - 1 (modulo 255), then that many INQUIRY bytes
//   the rest      the device descriptor as the device sends it
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "disklib/adapter.h"
#include "disklib/drive.h"
#include "sim/sim_machine.h"
#include "sys/platform.h"
#include "sys/setupapi.h"

namespace {

class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::vector<std::uint8_t> Bytes(std::size_t n) {
        std::vector<std::uint8_t> out(n, 0);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = Byte();
        return out;
    }
    std::vector<std::uint8_t> Rest() {
        std::vector<std::uint8_t> out(m_data + (m_pos < m_size ? m_pos : m_size), m_data + m_size);
        m_pos = m_size;
        return out;
    }

  private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

using TextGetter = int (Drive::*)(unsigned char*, sys::DWORD, unsigned long*) const;

void Check(bool ok) {
    if (!ok)
        __builtin_trap();
}

void CallText(const Drive& drive, TextGetter getter, sys::DWORD capacity) {
    std::vector<unsigned char> exact(capacity);  // nothing beyond it to overwrite quietly
    unsigned char* dest = capacity ? exact.data() : nullptr;
    std::vector<unsigned char> none(1, 0xCC);
    if (!dest)
        dest = none.data();  // a real pointer with capacity 0: must stay untouched
    unsigned long length = 0xDEADBEEF;
    int result = (drive.*getter)(dest, capacity, &length);
    Check(result == 0 || result == 1);
    if (capacity == 0) {
        Check(result == 0 && none[0] == 0xCC);
        return;
    }
    if (result == 1) {
        // The text is terminated within the capacity; the out length is its length, or 1 for
        // a missing descriptor string (a lone NUL).
        Check(length < capacity || (length == 1 && dest[0] == 0));
        if (length < capacity)
            Check(dest[length] == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const std::uint8_t flags = in.Byte();
    std::uint32_t reported = 0;
    for (int i = 0; i < 4; ++i)
        reported |= static_cast<std::uint32_t>(in.Byte()) << (8 * i);
    const sys::DWORD extraCapacity = in.Byte();
    const std::vector<std::uint8_t> identify = in.Bytes(512);
    const std::size_t inquiryLength = static_cast<std::size_t>(in.Byte()) % 255 + 1;
    const std::vector<std::uint8_t> inquiry = in.Bytes(inquiryLength);
    const std::vector<std::uint8_t> descriptor = in.Rest();

    // Installed before any Drive exists, so the fuzzer never touches the host's disks.
    sim::SimMachine machine;
    sys::ScopedPlatform guard(machine);
    sim::SimDisk disk = machine.AddDisk(u"\\\\.\\PhysicalDrive0");
    if (flags & 1) {
        if (flags & 2)
            disk.IdentifyFails();
        else
            disk.Identify(sim::IdentifyData(identify));
    }
    disk.Inquiry(sim::InquiryData(inquiry));
    if (flags & 16)
        disk.InquiryFails();
    if (flags & 128)
        disk.InquiryFails(0, sim::ScsiOutcome::CheckCondition);
    disk.DescriptorRaw(descriptor, (flags & 64) ? std::optional<sys::DWORD>(reported)
                                                : std::optional<sys::DWORD>());
    if (flags & 4)
        disk.DescriptorFails();
    if (flags & 8)
        disk.DescriptorBodyFails();
    if (flags & 32)
        disk.OpenFails();
    disk.ReadCapacity10(reported).ReadCapacity16(static_cast<std::uint64_t>(reported) << 20);

    void* set = Drive::GetDeviceInfoSet();
    Drive* drive = Drive::GetDrive(set, 0);
    Check(drive != nullptr);

    static const TextGetter kGetters[] = {
        &Drive::GetIdeDriveModelNo,
        &Drive::GetIdeDriveSerialNo,
        &Drive::GetIdeDriveFirmwareRevision,
        &Drive::GetScsiVendorId,
        &Drive::GetScsiProductId,
        &Drive::GetScsiProductRevision,
        &Drive::GetVendorId,
        &Drive::GetProductId,
        &Drive::GetProductRevision,
        &Drive::GetSerialNumber,
    };
    static const sys::DWORD kCapacities[] = {0, 1, 2, 3, 4, 5, 8, 9, 16, 17, 20, 21, 40, 41, 300};
    for (TextGetter g : kGetters) {
        for (sys::DWORD c : kCapacities)
            CallText(*drive, g, c);
        CallText(*drive, g, extraCapacity);
    }

    drive->IsAta();
    drive->GetIdeSupports48BitAddressing();
    drive->GetIdeSupportsSecurity();
    drive->GetIdeSecurityEraseUnitTime();
    drive->GetIdeEnhancedSecurityEraseUnitTime();
    drive->GetIdeControllerNumber();
    drive->GetIdeDiskNumber();
    drive->GetBusType();
    drive->GetScsiPort();
    drive->GetSectors();
    drive->GetCapacity();
    unsigned long n = 0;
    drive->GetDevicePath(nullptr, 0, &n);
    std::vector<sys::WCHAR> path(n);
    Check(drive->GetDevicePath(path.data(), static_cast<sys::DWORD>(n), &n) == 1);

    delete drive;
    sys::SetupDiDestroyDeviceInfoList(set);
    Check(machine.OpenHandleCount() == 0);
    return 0;
}
