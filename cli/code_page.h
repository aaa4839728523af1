// The 8-bit code page of the headless front end: how disk identity texts and the custom
// scheme's text and signature pass between 8-bit bytes and the terminal's UTF-8.
//
// The GUI converts these texts through the locale's 8-bit code page, which for the UTF-8 and
// C locales these machines run is Windows-1252; its converter lives in the Qt part of the
// platform layer, so the front end, which links no Qt, carries the same table.
#pragma once

#include <string>
#include <string_view>

namespace zelwipe {

/// The character of one Windows-1252 byte; the five bytes 1252 leaves unused keep their C1
/// value, so every byte has a character.
char16_t WideFrom1252(unsigned char byte);

/// Windows-1252 bytes as UTF-16.
std::u16string WidenFrom1252(std::string_view bytes);

/// UTF-16 as Windows-1252 bytes; every character the code page lacks becomes '?'.
std::string NarrowTo1252(std::u16string_view text);

}  // namespace zelwipe
