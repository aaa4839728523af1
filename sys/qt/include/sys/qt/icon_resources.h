// The program's icon resources by numeric id, for Icon items of dialog templates and for
// window icons. A program registers its icons once at start-up (before it builds a
// dialog that shows them).
#pragma once

#include <QIcon>

namespace sys::qt {

/// Registers (or replaces) the icon of a resource id.
void RegisterIconResource(int id, const QIcon& icon);
/// The icon of a resource id; a null QIcon when none is registered.
QIcon LoadIconResource(int id);

}  // namespace sys::qt
