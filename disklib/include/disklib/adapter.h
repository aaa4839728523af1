// The parent device node of one or more disks (as a rule their host
// controller), reduced to its description text.
#pragma once

#include <memory>

#include "disklib/disklib_export.h"
#include "sys/setupapi.h"
#include "sys/types.h"

class ZELDISKLIB_API Adapter {
  public:
    /// Opens the device `devInst` into `set` (not owned; it must outlive the adapter). Cannot
    /// fail: an instance without identifier (0 among them) gives an unreadable description.
    Adapter(void* set, sys::DEVINST devInst);
    /// Releases the device record; the device stays in the caller's set.
    ~Adapter();
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    /// Reads the device description (UTF-16, terminated) into `buffer` of `sizeInBytes` bytes,
    /// in the platform's property protocol: with a null buffer and size 0 nothing is written
    /// and *requiredBytes receives the size in bytes, terminator included (20 characters: 42).
    /// Reports nothing else: an unreadable description leaves *requiredBytes untouched.
    void GetDescription(sys::WCHAR* buffer, sys::DWORD sizeInBytes, unsigned long* requiredBytes);

  private:
    sys::HDEVINFO m_hDevInfo;                              // the caller's set; not owned
    std::unique_ptr<sys::SP_DEVINFO_DATA> m_pDevInfoData;  // zero apart from cbSize until opened
};
