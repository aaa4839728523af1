// Drives of a fresh enumeration on the host backend, made only for the disks a test asks for
// (its own loop devices), so that no other disk of this machine is opened.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "disklib/drive.h"
#include "host_test_util.h"

namespace zeltest {

class Drives {
  public:
    Drives() : m_set(Drive::GetDeviceInfoSet()), m_paths(DiskPaths(m_set)) {}
    ~Drives() {
        m_drives.clear();
        if (m_set != sys::INVALID_HANDLE_VALUE)
            sys::SetupDiDestroyDeviceInfoList(m_set);
    }
    void* Set() const { return m_set; }
    Drive* ByPath(const std::string& path) {
        const auto it = std::find(m_paths.begin(), m_paths.end(), path);
        if (it == m_paths.end())
            return nullptr;
        Drive* d = Drive::GetDrive(m_set, static_cast<std::uint32_t>(it - m_paths.begin()));
        if (!d)
            return nullptr;
        m_drives.emplace_back(d);
        return PathOf(*d) == path ? d : nullptr;
    }
    static std::string PathOf(Drive& d) {
        unsigned long n = 0;
        d.GetDevicePath(nullptr, 0, &n);
        std::u16string path(n, u'\0');
        if (!d.GetDevicePath(path.data(), n, &n))
            return {};
        return N(path.c_str());
    }

  private:
    void* m_set;
    std::vector<std::string> m_paths;
    std::vector<std::unique_ptr<Drive>> m_drives;
};

}  // namespace zeltest
