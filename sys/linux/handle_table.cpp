/*
 * Maps handle values to shared objects, with one mutex around each lookup and change. Callers get
 * shared ownership, so an object removed by one thread lives on until another thread's call has
 * finished with it.
 */
#include "handle_table.h"

#include <algorithm>

namespace sys::host {

HANDLE HandleTable::Add(std::shared_ptr<HandleObject> object) {
    std::lock_guard lock(m_mutex);
    // The first handle is 0x10004, the next 0x10008.
    m_next += 4;
    m_objects.emplace(m_next, std::move(object));
    return reinterpret_cast<HANDLE>(m_next);
}

std::shared_ptr<HandleObject> HandleTable::Find(HANDLE handle) {
    std::lock_guard lock(m_mutex);
    auto it = m_objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == m_objects.end() ? nullptr : it->second;
}

std::shared_ptr<HandleObject> HandleTable::Remove(HANDLE handle,
                                                  std::initializer_list<HandleKind> kinds) {
    std::lock_guard lock(m_mutex);
    auto it = m_objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == m_objects.end())
        return nullptr;
    // A handle of the wrong kind stays registered and usable.
    if (std::find(kinds.begin(), kinds.end(), it->second->Kind()) == kinds.end())
        return nullptr;
    std::shared_ptr<HandleObject> object = std::move(it->second);
    m_objects.erase(it);
    return object;
}

}  // namespace sys::host
