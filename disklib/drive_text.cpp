#include "disklib/drive_text.h"

#include "disklib/drive.h"

std::u16string ReadDriveText(Drive& drive, DriveTextGetter getter) {
    unsigned long length = 0;
    (drive.*getter)(nullptr, 0, &length);
    if (length == 0)
        return {};
    std::u16string text(length, u'\0');
    if (!(drive.*getter)(text.data(), static_cast<sys::DWORD>(length), &length))
        return {};
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}
