// The host's other character sets on Windows: the system's code pages, by number.
#include <windows.h>

#include <QChar>
#include <cctype>
#include <charconv>
#include <cstring>
#include <string_view>

#include "ansi_code_page_host.h"

namespace sys::qt {

namespace {

constexpr UINT kUtf8 = 65001;

// "CP850", "WINDOWS-1251", "IBM866", "ISO-8859-15", "KOI8-R": the code page's number, or 0.
UINT CodePageNumber(const std::string& upper) {
    const auto number = [](std::string_view digits) -> UINT {
        UINT n = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        return error == std::errc() && end == digits.data() + digits.size() ? n : 0;
    };
    const std::string_view name(upper);
    for (const std::string_view prefix : {"CP", "WINDOWS-", "IBM", "MS"}) {
        if (name.starts_with(prefix))
            return number(name.substr(prefix.size()));
    }
    if (name.starts_with("ISO-8859-")) {
        const UINT part = number(name.substr(9));
        return part >= 1 && part <= 15 ? 28590 + part : 0;
    }
    if (name == "KOI8-R")
        return 20866;
    if (name == "KOI8-U")
        return 21866;
    return 0;
}

// Converted one character at a time, so that a character the code page lacks costs exactly
// one default character and an undefined byte exactly one replacement character.
class Win32CodePage : public AnsiCodePage {
  public:
    Win32CodePage(std::string name, UINT number) : m_name(std::move(name)), m_number(number) {}

    std::string Name() const override { return m_name; }

    QString ToWide(const char* bytes, std::size_t length) const override {
        QString out;
        std::size_t i = 0;
        while (i < length) {
            // A lead byte of a double-byte code page takes its trail byte along.
            std::size_t size = 1;
            if (IsDBCSLeadByteEx(m_number, static_cast<BYTE>(bytes[i])) && i + 1 < length)
                size = 2;
            wchar_t unit[4];
            const int made = MultiByteToWideChar(m_number, MB_ERR_INVALID_CHARS, bytes + i,
                                                 static_cast<int>(size), unit, 4);
            if (made <= 0) {
                out += QChar(QChar::ReplacementCharacter);
                ++i;
                continue;
            }
            out += QStringView(reinterpret_cast<const char16_t*>(unit), made);
            i += size;
        }
        return out;
    }

    std::string FromWide(const QString& text) const override {
        std::string out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            wchar_t unit[2] = {static_cast<wchar_t>(text[i].unicode()), 0};
            int units = 1;
            if (QChar::isHighSurrogate(text[i].unicode()) && i + 1 < text.size() &&
                QChar::isLowSurrogate(text[i + 1].unicode())) {
                unit[1] = static_cast<wchar_t>(text[++i].unicode());
                units = 2;
            }
            char buffer[8];
            BOOL usedDefault = FALSE;
            const char defaultChar[] = {kDefaultChar, 0};
            const int made = WideCharToMultiByte(m_number, WC_NO_BEST_FIT_CHARS, unit, units,
                                                 buffer, sizeof buffer, defaultChar, &usedDefault);
            if (made <= 0 || usedDefault) {
                out += kDefaultChar;
                continue;
            }
            out.append(buffer, static_cast<std::size_t>(made));
        }
        return out;
    }

  private:
    std::string m_name;
    UINT m_number;
};

}  // namespace

std::unique_ptr<AnsiCodePage> HostCodePage(const std::string&, const std::string& upper) {
    const UINT number = CodePageNumber(upper);
    CPINFO info;
    if (number == 0 || number == kUtf8 || !GetCPInfo(number, &info))
        return nullptr;
    return std::make_unique<Win32CodePage>(upper, number);
}

std::string HostCharset() {
    const UINT number = GetACP();
    return number == kUtf8 ? std::string("UTF-8") : "CP" + std::to_string(number);
}

}  // namespace sys::qt
