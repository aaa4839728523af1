// Text helpers of the Linux backend: UTF-8 (the kernel's names and paths) and
// UTF-16 (the platform layer's wide texts).
#pragma once

#include <string>
#include <string_view>

#include "sys/types.h"

namespace sys::host {

/// The UTF-16 form of a UTF-8 text; malformed bytes become U+FFFD.
std::u16string Widen(std::string_view utf8);
/// The UTF-8 form of a UTF-16 text; unpaired surrogates become U+FFFD.
std::string Narrow(std::u16string_view utf16);
/// The text up to its terminator (an empty text for a null pointer).
std::u16string_view WideView(LPCWSTR text);
/// The text without leading and trailing blanks, tabs, NULs and line ends.
std::string Trim(std::string_view text);
/// TRUE when text starts with prefix.
inline bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace sys::host
