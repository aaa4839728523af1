#include "device_descriptor.h"

#include <cstring>

namespace sys::emulation {

std::vector<std::uint8_t> BuildDeviceDescriptor(const DeviceStrings& strings,
                                                const DeviceTraits& traits) {
    constexpr size_t kFixed = sizeof(STORAGE_DEVICE_DESCRIPTOR);
    std::vector<std::uint8_t> out(kFixed, 0);
    STORAGE_DEVICE_DESCRIPTOR d;
    std::memset(&d, 0, sizeof d);
    const auto append = [&out](const std::optional<std::string>& text) -> DWORD {
        if (!text)
            return 0;
        const DWORD offset = static_cast<DWORD>(out.size());
        out.insert(out.end(), text->begin(), text->end());
        out.push_back(0);
        return offset;
    };
    d.VendorIdOffset = append(strings.vendor);
    d.ProductIdOffset = append(strings.product);
    d.ProductRevisionOffset = append(strings.revision);
    d.SerialNumberOffset = append(strings.serial);
    d.Version = static_cast<DWORD>(kFixed);
    d.Size = static_cast<DWORD>(out.size());
    d.DeviceType = traits.deviceType;
    d.RemovableMedia = traits.removable;
    d.CommandQueueing = traits.commandQueueing;
    d.BusType = traits.bus;
    d.RawPropertiesLength = 0;
    std::memcpy(out.data(), &d, kFixed);
    return out;
}

}  // namespace sys::emulation
