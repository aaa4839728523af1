// Loaders for the canned IDENTIFY and INQUIRY blocks of this folder (our own
// synthetic data, stored as commented hex text).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/sim_machine.h"

namespace testdata {

/// The bytes of hex file `name` in this folder ('#' starts a comment); throws
/// std::runtime_error when it cannot be read or holds anything but hex byte pairs.
std::vector<std::uint8_t> LoadHex(std::string_view name);

/// IDENTIFY data of a made-up 48-bit disk "ZEL TESTDISK 1000" (976773168 sectors).
sim::IdentifyData TestDisk1000();
/// IDENTIFY data of a made-up 28-bit disk "ZEL TESTDISK 20" (39070080 sectors).
sim::IdentifyData TestDisk20();
/// INQUIRY data of a made-up SCSI disk: "ZEL" / "SIM SCSI DISK" / "1.0".
sim::InquiryData ScsiDisk();
/// INQUIRY data of a made-up removable USB stick: "ZEL" / "USB STICK 8G" / "0100".
sim::InquiryData UsbStick();

}  // namespace testdata
