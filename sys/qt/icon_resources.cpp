/*
 * Keeps one program-wide map of icons by id; registering an id again replaces its icon, and an
 * unknown id loads a null icon.
 */
#include "sys/qt/icon_resources.h"

#include <map>

namespace sys::qt {

namespace {
// GUI thread only.
std::map<int, QIcon>& Icons() {
    static std::map<int, QIcon> icons;
    return icons;
}
}  // namespace

void RegisterIconResource(int id, const QIcon& icon) {
    Icons()[id] = icon;
}

QIcon LoadIconResource(int id) {
    const auto it = Icons().find(id);
    return it == Icons().end() ? QIcon() : it->second;
}

}  // namespace sys::qt
