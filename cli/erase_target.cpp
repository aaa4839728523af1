// The target of a disk command: image file or disk, its Drive, and the refusals of Start.
#include "cli/erase_target.h"

#include <filesystem>
#include <system_error>

#include <mutex>
#include <set>

#include "disklib/drive.h"
#include "disklib/drive_text.h"
#include "engine/start_refusals.h"
#include "sys/error.h"
#include "sys/forwarding_platform.h"
#include "sys/image_platform.h"
#include "sys/setupapi.h"
#include "sys/utf.h"

namespace zelwipe {

namespace {

// Opens every existing device for reading only except the disk to be erased, so that no other
// disk is ever held open for writing, and lets disk commands that change a disk (a sanitize, a
// new max address) reach that disk alone.
class TargetWritablePlatform : public sys::ReadOnlyDevicesPlatform {
  public:
    TargetWritablePlatform(sys::Platform& machine, std::u16string target)
        : ReadOnlyDevicesPlatform(machine), m_target(std::move(target)) {}

    sys::HANDLE CreateFile(sys::LPCWSTR path, sys::DWORD access, sys::DWORD shareMode,
                           sys::DWORD disposition, sys::DWORD flagsAndAttributes) override {
        if (path && m_target == path) {
            const sys::HANDLE h =
                Target().CreateFile(path, access, shareMode, disposition, flagsAndAttributes);
            if (h != sys::INVALID_HANDLE_VALUE) {
                std::lock_guard lock(m_mutex);
                m_targetHandles.insert(h);
            }
            return h;
        }
        return ReadOnlyDevicesPlatform::CreateFile(path, access, shareMode, disposition,
                                                   flagsAndAttributes);
    }

    sys::BOOL CloseHandle(sys::HANDLE handle) override {
        {
            std::lock_guard lock(m_mutex);
            m_targetHandles.erase(handle);
        }
        return ReadOnlyDevicesPlatform::CloseHandle(handle);
    }

    sys::BOOL DeviceIoControl(sys::HANDLE device, sys::DWORD code, sys::LPVOID in,
                              sys::DWORD inSize, sys::LPVOID out, sys::DWORD outSize,
                              sys::DWORD* bytesReturned) override {
        bool target;
        {
            std::lock_guard lock(m_mutex);
            target = m_targetHandles.count(device) != 0;
        }
        if (target)
            return Target().DeviceIoControl(device, code, in, inSize, out, outSize, bytesReturned);
        return ReadOnlyDevicesPlatform::DeviceIoControl(device, code, in, inSize, out, outSize,
                                                        bytesReturned);
    }

  private:
    std::u16string m_target;
    std::mutex m_mutex;  // the worker thread closes handles too
    std::set<sys::HANDLE> m_targetHandles;
};

}  // namespace

Refused PrepareTarget(const std::string& name, std::optional<std::uint32_t> sectorSize,
                      sys::Platform& machine, Target* target) {
    namespace fs = std::filesystem;
    const fs::path named(std::u8string(name.begin(), name.end()));
    std::error_code statusError;
    const fs::file_status status = fs::status(named, statusError);
    if (fs::is_regular_file(status)) {
        const std::uint32_t bytesPerSector = sectorSize.value_or(512);
        const auto size = static_cast<std::uint64_t>(fs::file_size(named, statusError));
        if (statusError)
            return Refusal{name + ": the image file's size cannot be learned (" +
                           statusError.message() + ")"};
        if (size == 0)
            return Refusal{name + ": the image file is empty; there is nothing to erase"};
        if (size % bytesPerSector != 0)
            return Refusal{name + ": the image file's size (" + std::to_string(size) +
                           " bytes) is not a whole number of " + std::to_string(bytesPerSector) +
                           "-byte sectors"};
        target->path = sys::Utf16FromUtf8(name);
        target->shown = sys::Utf8FromUtf16(target->path);
        auto image = std::make_unique<sys::ImageFilePlatform>(machine, target->path, bytesPerSector,
                                                              size / bytesPerSector);
        target->image = image.get();
        target->platform = std::move(image);
        return std::nullopt;
    }
    if (sectorSize)
        return Refusal{"erase: --sector-size applies to image files only; a disk has its own",
                       true};
    std::string path = name;
    // A disk named through a link (/dev/disk/by-id/...) is erased under its own name.
    if (fs::is_block_file(status)) {
        const fs::path resolved = fs::canonical(named, statusError);
        if (!statusError) {
            const std::u8string utf8 = resolved.u8string();
            path.assign(utf8.begin(), utf8.end());
        }
    }
    target->path = sys::Utf16FromUtf8(path);
    target->shown = sys::Utf8FromUtf16(target->path);
    target->platform = std::make_unique<TargetWritablePlatform>(machine, target->path);
    return std::nullopt;
}

Refused FindDrive(const Target& target, std::unique_ptr<Drive>* drive) {
    void* set = Drive::GetDeviceInfoSet();
    if (set == sys::INVALID_HANDLE_VALUE)
        return Refusal{"the disks cannot be listed (error " + std::to_string(sys::GetLastError()) +
                       ")"};
    struct SetCloser {
        void* set;
        ~SetCloser() { sys::SetupDiDestroyDeviceInfoList(set); }
    } closer{set};
    drive->reset();
    for (std::uint32_t i = 0; !*drive; ++i) {
        std::unique_ptr<Drive> candidate(Drive::GetDrive(set, i));
        if (!candidate)
            break;
        if (ReadDriveText(*candidate, &Drive::GetDevicePath) == target.path)
            *drive = std::move(candidate);
    }
    if (!*drive)
        return Refusal{target.shown + ": no such disk (see 'zelwipe list' for the disks' names)"};
    return std::nullopt;
}

Refused CheckDrive(Drive& drive, const std::string& shown, DiskGeometry* geometry) {
    if (drive.ContainsWindowsBootPartition())
        return Refusal{shown + ": " + sys::Utf8FromUtf16(kRefusalWindowsDrive)};
    if (!drive.AcquireExclusive())
        return Refusal{shown + ": " + sys::Utf8FromUtf16(ExclusiveUseRefusal(sys::GetLastError()))};
    // Every write to a write-protected disk would fail: nothing to erase, and no log of
    // failed sectors to fill.
    if (drive.IsWriteProtected())
        return Refusal{shown + ": " + sys::Utf8FromUtf16(kRefusalWriteProtected)};
    geometry->sectors = drive.GetSectors().QuadPart;
    geometry->sectorSize = drive.GetBytesPerSector();
    if (geometry->sectors <= 0 || geometry->sectorSize == 0)
        return Refusal{shown + ": the disk reports no sectors; there is nothing to erase"};
    return std::nullopt;
}

}  // namespace zelwipe
