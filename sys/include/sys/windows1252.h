// Windows-1252, the 8-bit code page that disk identity texts and the custom scheme's text and
// signature are read and stored in under UTF-8 and C locales: Latin-1 plus the printable
// 0x80-0x9F block. The five bytes it leaves unused keep their C1 value, so every byte has a
// character and every such character its byte. Used by the GUI's code page and by the
// headless front end, which links no Qt.
#pragma once

#include <string>
#include <string_view>

#include "sys/sys_export.h"

namespace sys {

/// The character of one Windows-1252 byte.
ZELSYS_API char16_t WideFrom1252(unsigned char byte);

/// Windows-1252 bytes as UTF-16; the whole length is converted (zero bytes included).
ZELSYS_API std::u16string WidenFrom1252(std::string_view bytes);

/// UTF-16 as Windows-1252 bytes; every character the code page lacks (a surrogate pair counts
/// as one) becomes '?'. No terminator.
ZELSYS_API std::string NarrowTo1252(std::u16string_view text);

}  // namespace sys
