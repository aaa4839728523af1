// The host's other character sets on POSIX systems: the C library's iconv, and the
// environment's LC_CTYPE.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <QChar>
#include <cerrno>
#include <mutex>

#include "ansi_code_page_host.h"

namespace sys::qt {

namespace {

// Any other character set of the C library, converted one character at a time so that a
// character it lacks costs exactly one default character.
class IconvCodePage : public AnsiCodePage {
  public:
    IconvCodePage(std::string name, iconv_t toWide, iconv_t fromWide)
        : m_name(std::move(name)), m_toWide(toWide), m_fromWide(fromWide) {}
    ~IconvCodePage() override {
        iconv_close(m_toWide);
        iconv_close(m_fromWide);
    }

    std::string Name() const override { return m_name; }

    QString ToWide(const char* bytes, std::size_t length) const override {
        std::lock_guard lock(m_mutex);  // an iconv descriptor is not shared between threads
        QString out;
        iconv(m_toWide, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(bytes);
        std::size_t inLeft = length;
        char16_t buffer[256];
        while (inLeft > 0) {
            char* outPtr = reinterpret_cast<char*>(buffer);
            std::size_t outLeft = sizeof(buffer);
            const std::size_t r = iconv(m_toWide, &in, &inLeft, &outPtr, &outLeft);
            const auto produced = static_cast<qsizetype>((sizeof(buffer) - outLeft) / 2);
            out += QStringView(buffer, produced);
            if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
                // An undefined or cut-off sequence: one replacement character, next byte.
                out += QChar(QChar::ReplacementCharacter);
                ++in;
                --inLeft;
                iconv(m_toWide, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

    std::string FromWide(const QString& text) const override {
        std::lock_guard lock(m_mutex);
        std::string out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            char16_t unit[2] = {text[i].unicode(), 0};
            std::size_t units = 1;
            if (QChar::isHighSurrogate(unit[0]) && i + 1 < text.size() &&
                QChar::isLowSurrogate(text[i + 1].unicode())) {
                unit[1] = text[++i].unicode();
                units = 2;
            }
            char* in = reinterpret_cast<char*>(unit);
            std::size_t inLeft = units * 2;
            char buffer[16];
            char* outPtr = buffer;
            std::size_t outLeft = sizeof(buffer);
            iconv(m_fromWide, nullptr, nullptr, nullptr, nullptr);
            if (iconv(m_fromWide, &in, &inLeft, &outPtr, &outLeft) ==
                static_cast<std::size_t>(-1)) {
                out += kDefaultChar;
                continue;
            }
            iconv(m_fromWide, nullptr, nullptr, &outPtr, &outLeft);  // close any shift state
            out.append(buffer, sizeof(buffer) - outLeft);
        }
        return out;
    }

  private:
    std::string m_name;
    iconv_t m_toWide;
    iconv_t m_fromWide;
    mutable std::mutex m_mutex;
};

}  // namespace

std::unique_ptr<AnsiCodePage> HostCodePage(const std::string& name, const std::string& upper) {
    iconv_t toWide = iconv_open("UTF-16LE", name.c_str());
    if (toWide == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    iconv_t fromWide = iconv_open(name.c_str(), "UTF-16LE");
    if (fromWide == reinterpret_cast<iconv_t>(-1)) {
        iconv_close(toWide);
        return nullptr;
    }
    return std::make_unique<IconvCodePage>(upper, toWide, fromWide);
}

std::string HostCharset() {
    // The environment's LC_CTYPE, whatever the process's own setlocale state is.
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr))
        return "ANSI_X3.4-1968";
    std::string name = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    return name;
}

}  // namespace sys::qt
