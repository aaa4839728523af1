// Text helpers of the Linux backend. The UTF-8 <-> UTF-16 conversion is the platform
// layer's own (sys/utf.h).
#pragma once

#include <string>
#include <string_view>

#include "sys/types.h"

namespace sys::host {

/// The text up to its terminator (an empty text for a null pointer).
std::u16string_view WideView(LPCWSTR text);
/// The text without leading and trailing blanks, tabs, NULs and line ends.
std::string Trim(std::string_view text);
/// TRUE when text starts with prefix.
inline bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace sys::host
