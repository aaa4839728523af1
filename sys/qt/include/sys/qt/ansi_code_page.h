// The 8-bit "ANSI" code page of this program: how 8-bit texts (disk identity strings, the
// custom scheme's text and signature) become UTF-16 and back.
//
// The code page follows the locale's character set (nl_langinfo(CODESET) of LC_CTYPE):
// - a UTF-8 locale, and the plain C/POSIX locale (ASCII), use Windows-1252: UTF-8 is no
//   8-bit code page, and 1252 is what the same texts meant on the systems these disks and
//   settings come from (Latin-1 plus the printable 0x80-0x9F block);
// - any other character set of the locale (ISO-8859-15, KOI8-R, ...) is used as it is,
//   through the C library's iconv.
// The choice is made on the first use of Current() and kept for the rest of the program.
//
// Conversions never fail on content: a character the code page lacks becomes the default
// character '?', and a byte the code page leaves undefined becomes U+FFFD (1252's five
// unused bytes map to the C1 controls of the same value, as Windows does).
#pragma once

#include <QString>
#include <cstring>
#include <memory>
#include <string>

namespace sys::qt {

class AnsiCodePage {
  public:
    /// The program's code page, chosen from the locale on the first call (see above).
    static const AnsiCodePage& Current();
    /// A code page for a character set name ("WINDOWS-1252", "ISO-8859-15", ...); null when
    /// the C library does not know it. UTF-8 is refused (null): it is no 8-bit code page.
    static std::unique_ptr<AnsiCodePage> ForCharset(const std::string& name);

    virtual ~AnsiCodePage() = default;
    /// The character set's name, e.g. "WINDOWS-1252".
    virtual std::string Name() const = 0;
    /// Bytes to UTF-16; the whole length is converted (zero bytes included).
    virtual QString ToWide(const char* bytes, std::size_t length) const = 0;
    /// The bytes up to the first zero byte (at most `capacity`) to UTF-16: a terminated 8-bit
    /// text in a fixed buffer, such as a disk's identity text.
    QString TerminatedToWide(const char* bytes, std::size_t capacity) const {
        return ToWide(bytes, ::strnlen(bytes, capacity));
    }
    /// UTF-16 to bytes, '?' for every character the code page lacks; no terminator.
    virtual std::string FromWide(const QString& text) const = 0;

    /// The default character written for characters the code page lacks.
    static constexpr char kDefaultChar = '?';
};

}  // namespace sys::qt
