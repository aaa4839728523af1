// Windows has no loop devices (nor tmpfs): every LoopDisk and ScratchTmpfs fails to set up with
// the reason, so the tests that need one skip, and the programs they would run are not there
// either.
#include "loop_disk.h"

#include "sys/utf.h"

namespace zeltest {

namespace {
constexpr char kReason[] = "no loop devices on this system (Windows)";
}  // namespace

bool IsOwnLoopDevice(const std::string&) {
    return false;
}

std::string LoopDevicesUnavailable() {
    return kReason;
}

int RunProgram(const std::vector<std::string>&, const std::string&, std::string* output) {
    if (output)
        output->clear();
    return -1;
}

ScratchTmpfs::ScratchTmpfs(std::uint64_t) : m_error(kReason) {}

ScratchTmpfs::~ScratchTmpfs() = default;

LoopDisk::LoopDisk(Options) : m_error(kReason) {}

LoopDisk::~LoopDisk() = default;

std::vector<std::uint8_t> LoopDisk::ImageBytes(std::uint64_t, size_t) const {
    return {};
}

std::u16string LoopDisk::WidePath() const {
    return sys::Utf16FromUtf8(m_path);
}

void LoopDisk::Flush() const {}

std::string LoopDisk::Name() const {
    return {};
}

std::string LoopDisk::PartitionPath(int) const {
    return {};
}

bool LoopDisk::Partition(const std::string&) {
    return false;
}

std::string LoopDisk::FormatAndMount(int) {
    return {};
}

bool LoopDisk::MakeSwap(int) {
    return false;
}

void LoopDisk::UnmountAll() {}

void LoopDisk::SwapOffAll() {}

}  // namespace zeltest
