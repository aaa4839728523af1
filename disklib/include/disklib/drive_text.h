// Reading the wide texts of a Drive (device path, drive letters, mount points), which follow
// the size protocol: asked with no buffer they tell the length, then they fill a buffer of it.
#pragma once

#include <string>

#include "disklib/disklib_export.h"
#include "sys/types.h"

class Drive;

/// A wide text getter of Drive: GetDevicePath, GetDriveLetters or GetMountPoints.
using DriveTextGetter = int (Drive::*)(sys::WCHAR* buffer, sys::DWORD capacity,
                                       unsigned long* outLength);

/// The getter's text: asks for the length, reads into a buffer of that length and cuts the
/// text at its first zero. Empty when the drive has no such text or the read fails.
ZELDISKLIB_API std::u16string ReadDriveText(Drive& drive, DriveTextGetter getter);
