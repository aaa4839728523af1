#include "test_data.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace testdata {

std::vector<std::uint8_t> LoadHex(std::string_view name) {
    const std::string path = std::string(ZEL_TEST_DATA_DIR) + "/" + std::string(name);
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    std::vector<std::uint8_t> bytes;
    std::string line;
    while (std::getline(in, line)) {
        if (auto hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        std::size_t pos = 0;
        while ((pos = line.find_first_not_of(" \t\r", pos)) != std::string::npos) {
            std::size_t end = line.find_first_of(" \t\r", pos);
            std::string token = line.substr(pos, end == std::string::npos ? end : end - pos);
            if (token.size() != 2 ||
                token.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                throw std::runtime_error("not a hex byte in " + path + ": " + token);
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
            pos = end;
        }
    }
    return bytes;
}

sim::IdentifyData TestDisk1000() {
    return sim::IdentifyData(LoadHex("identify_zel_testdisk_1000.hex"));
}

sim::IdentifyData TestDisk20() {
    return sim::IdentifyData(LoadHex("identify_zel_testdisk_20.hex"));
}

sim::InquiryData ScsiDisk() {
    return sim::InquiryData(LoadHex("inquiry_zel_scsi.hex"));
}

sim::InquiryData UsbStick() {
    return sim::InquiryData(LoadHex("inquiry_zel_usb.hex"));
}

}  // namespace testdata
