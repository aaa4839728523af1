// The handles of the Linux backend: device information sets, disk, volume and
// file handles, volume searches. A handle value is a number that is never
// reused, so a closed or made-up handle is recognised as invalid.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "sys/types.h"

namespace sys::host {

enum class HandleKind { DeviceSet, Disk, Volume, File, VolumeSearch };

class HandleObject {
  public:
    explicit HandleObject(HandleKind kind) : m_kind(kind) {}
    virtual ~HandleObject() = default;
    HandleKind Kind() const { return m_kind; }

  private:
    HandleKind m_kind;
};

class HandleTable {
  public:
    /// Registers an object and returns its new handle.
    HANDLE Add(std::shared_ptr<HandleObject> object);
    /// The object of a handle if it is of that kind; null otherwise.
    template <class T>
    std::shared_ptr<T> Get(HANDLE handle, HandleKind kind) {
        std::shared_ptr<HandleObject> object = Find(handle);
        if (!object || object->Kind() != kind)
            return nullptr;
        return std::static_pointer_cast<T>(object);
    }
    /// The object of a handle of any kind; null for an unknown handle.
    std::shared_ptr<HandleObject> Find(HANDLE handle);
    /// Unregisters a handle of one of the given kinds and returns its object (null if unknown).
    std::shared_ptr<HandleObject> Remove(HANDLE handle, std::initializer_list<HandleKind> kinds);

  private:
    std::mutex m_mutex;
    std::uintptr_t m_next = 0x10000;  // clear of small integers and of INVALID_HANDLE_VALUE
    std::unordered_map<std::uintptr_t, std::shared_ptr<HandleObject>> m_objects;
};

}  // namespace sys::host
