// A simulated machine installed for one test, and the drives enumerated on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "disklib/adapter.h"
#include "disklib/drive.h"
#include "sim/sim_machine.h"
#include "sys/platform.h"
#include "sys/setupapi.h"

class DriveTest : public ::testing::Test {
  protected:
    ~DriveTest() override {
        m_drives.clear();
        if (m_set && m_set != sys::INVALID_HANDLE_VALUE)
            sys::SetupDiDestroyDeviceInfoList(m_set);
    }

    /// Enumerates every disk of the machine (once per test) and returns the drives.
    std::vector<Drive*> Drives() {
        if (!m_set) {
            m_set = Drive::GetDeviceInfoSet();
            for (std::uint32_t i = 0;; ++i) {
                std::unique_ptr<Drive> d(Drive::GetDrive(m_set, i));
                if (!d)
                    break;
                m_drives.push_back(std::move(d));
            }
        }
        std::vector<Drive*> out;
        for (auto& d : m_drives)
            out.push_back(d.get());
        return out;
    }

    /// The first (usually only) drive.
    Drive& First() {
        auto drives = Drives();
        if (drives.empty())
            throw std::runtime_error("no drive enumerated");
        return *drives.front();
    }

    /// The first drive with its exclusive hold taken, as an erasure has it: the enumeration
    /// opens disks for reading only, so only a held drive writes.
    Drive& Writable() {
        Drive& drive = First();
        if (!drive.AcquireExclusive())
            throw std::runtime_error("the exclusive hold was refused");
        return drive;
    }

    /// A new Drive for the disk with index `i` of the machine, from a fresh set.
    std::unique_ptr<Drive> Fresh(std::uint32_t i) {
        void* set = Drive::GetDeviceInfoSet();
        m_extraSets.push_back(std::unique_ptr<void, void (*)(void*)>(
            set, [](void* s) { sys::SetupDiDestroyDeviceInfoList(s); }));
        return std::unique_ptr<Drive>(Drive::GetDrive(set, i));
    }

    sim::SimMachine m_machine;
    sys::ScopedPlatform m_guard{m_machine};

  private:
    void* m_set = nullptr;
    std::vector<std::unique_ptr<Drive>> m_drives;
    std::vector<std::unique_ptr<void, void (*)(void*)>> m_extraSets;
};

/// What one call of an 8-bit text getter produced; bytes beyond the capacity are checked to be
/// untouched (they start as 0xCC).
struct TextCall {
    int result = -1;
    unsigned long length = 0;
    std::string text;  // up to the first NUL within the capacity, or all of it
    bool wroteAnything = false;
    bool overran = false;
};

using TextGetter = int (Drive::*)(unsigned char*, sys::DWORD, unsigned long*) const;

inline TextCall CallText(const Drive& drive, TextGetter getter, sys::DWORD capacity,
                         unsigned long initialLength = 0xDEADu) {
    std::vector<unsigned char> buffer(capacity + 16, 0xCC);
    TextCall call;
    call.length = initialLength;
    call.result = (drive.*getter)(buffer.data(), capacity, &call.length);
    for (sys::DWORD i = 0; i < capacity; ++i)
        call.wroteAnything |= buffer[i] != 0xCC;
    for (std::size_t i = capacity; i < buffer.size(); ++i)
        call.overran |= buffer[i] != 0xCC;
    for (sys::DWORD i = 0; i < capacity && buffer[i] != 0 && buffer[i] != 0xCC; ++i)
        call.text += static_cast<char>(buffer[i]);
    return call;
}

/// A wide text getter's size query and read (GetDevicePath, GetDriveLetters, GetMountPoints).
template <class F>
std::u16string WideText(F getter) {
    unsigned long n = 0;
    if (getter(nullptr, 0, &n) != 0)
        return u"<size query succeeded>";
    std::vector<sys::WCHAR> buffer(n, u'#');
    unsigned long m = 0;
    if (getter(buffer.data(), static_cast<sys::DWORD>(n), &m) != 1 || m != n)
        return u"<read failed>";
    return std::u16string(buffer.data());
}
