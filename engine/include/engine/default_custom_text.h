// The custom text shown when the custom scheme has none: a strip of waves drawn with dots,
// colons and blanks (223 characters), then 33 blanks, 256 characters in all.
#pragma once

#include <cstddef>

inline constexpr char16_t kDefaultCustomText[] =
    u".::::.::::..           .......:::::.::::..           .......::::"
    u":.::::..           .......:::::.::::..           .......:::::.::"
    u"::..           .......:::::.::::..           .......:::::.::::.."
    u"           .......:::::.::::..."
    u"                                 ";  // 33 blanks

inline constexpr std::size_t kDefaultCustomTextArt = 223;
inline constexpr std::size_t kDefaultCustomTextLength = sizeof(kDefaultCustomText) / 2 - 1;

namespace default_custom_text_check {
constexpr bool IsArt(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        const char16_t c = kDefaultCustomText[i];
        if (c != u'.' && c != u':' && c != u' ')
            return false;
    }
    return true;
}
constexpr bool IsBlank(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (kDefaultCustomText[i] != u' ')
            return false;
    return true;
}
}  // namespace default_custom_text_check

static_assert(kDefaultCustomTextLength == 256);
static_assert(default_custom_text_check::IsArt(0, kDefaultCustomTextArt));
static_assert(kDefaultCustomText[0] != u' ' &&
              kDefaultCustomText[kDefaultCustomTextArt - 1] != u' ');
static_assert(default_custom_text_check::IsBlank(kDefaultCustomTextArt, kDefaultCustomTextLength));
