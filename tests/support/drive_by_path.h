// The Drive of the installed backend whose device path is the one asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "disklib/drive.h"
#include "sys/setupapi.h"

namespace zeltest {

/// Enumerates the backend's disks and keeps the one at `path` (null when none is); the set
/// is released after the drive.
class DriveByPath {
  public:
    explicit DriveByPath(const std::u16string& path) : m_set(Drive::GetDeviceInfoSet()) {
        if (m_set == sys::INVALID_HANDLE_VALUE)
            return;
        for (std::uint32_t i = 0; !m_drive; ++i) {
            std::unique_ptr<Drive> drive(Drive::GetDrive(m_set, i));
            if (!drive)
                break;
            unsigned long length = 0;
            drive->GetDevicePath(nullptr, 0, &length);
            std::u16string found(length, u'\0');
            if (length && drive->GetDevicePath(found.data(), length, &length)) {
                found.resize(length - 1);
                if (found == path)
                    m_drive = std::move(drive);
            }
        }
    }
    ~DriveByPath() {
        m_drive.reset();
        if (m_set != sys::INVALID_HANDLE_VALUE)
            sys::SetupDiDestroyDeviceInfoList(m_set);
    }
    DriveByPath(const DriveByPath&) = delete;
    DriveByPath& operator=(const DriveByPath&) = delete;

    Drive* Get() const { return m_drive.get(); }

  private:
    void* m_set;
    std::unique_ptr<Drive> m_drive;
};

}  // namespace zeltest
