// Conversion between the platform layer's wide texts (UTF-16) and UTF-8, the form of
// Linux names, paths and terminal output.
#pragma once

#include <string>
#include <string_view>

#include "sys/sys_export.h"

namespace sys {

/// The UTF-16 form of a UTF-8 text; each byte that does not start a well-formed sequence
/// (a stray continuation, an overlong form, a surrogate, a code point past U+10FFFF, a cut-off
/// sequence) becomes one U+FFFD.
ZELSYS_API std::u16string Utf16FromUtf8(std::string_view utf8);
/// The UTF-8 form of a UTF-16 text; each unpaired surrogate becomes U+FFFD.
ZELSYS_API std::string Utf8FromUtf16(std::u16string_view utf16);
/// True when a UTF-16 text holds no unpaired surrogate, so it converts to UTF-8 unchanged.
ZELSYS_API bool IsWellFormedUtf16(std::u16string_view utf16);

}  // namespace sys
