// The main program's string and icon resources.
#pragma once

#include <QIcon>
#include <QString>

#include "sys/types.h"

/// Registers icon group 128 (IDR_MAINFRAME, 16 and 32 pixels) with the dialog builder's icon
/// table. Idempotent; needs the application object.
void RegisterAppIcons();

/// The text of a string resource; an empty text for an unknown id.
QString LoadStringResource(sys::UINT id);
