/*
 * Converts text between Windows-1252 bytes and UTF-16. Widening maps each byte to one unit,
 * through the table for 0x80-0x9F and by equal value elsewhere. Narrowing searches the same table
 * backwards and writes '?' for what the code page lacks, so widened bytes come back unchanged
 * while other text may lose characters.
 */
#include "sys/windows1252.h"

namespace sys {

namespace {

// 0x80-0x9F of Windows-1252; the unused bytes keep their C1 value.
constexpr char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

char Encode(char16_t c) {
    // Units 0x80-0x9F must go through the table: U+0081 is in it, but U+0080 is not and becomes
    // '?'.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    // The index is the byte's distance from 0x80: U+2122 stands at 25, which gives 0x99.
    for (int j = 0; j < 32; ++j)
        if (k1252High[j] == c)
            return static_cast<char>(0x80 + j);
    return '?';
}

}  // namespace

char16_t WideFrom1252(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F ? k1252High[byte - 0x80] : char16_t(byte);
}

std::u16string WidenFrom1252(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (char b : bytes)
        out += WideFrom1252(static_cast<unsigned char>(b));
    return out;
}

std::string NarrowTo1252(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            ++i;  // one character outside the code page, one '?'
            out += '?';
            continue;
        }
        // An unpaired surrogate also ends up as '?', since the table holds none.
        out += Encode(c);
    }
    return out;
}

}  // namespace sys
