#include "sys/qt/ansi_code_page.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <QChar>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <string_view>

#include "sys/windows1252.h"

namespace sys::qt {

namespace {

std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

bool IsUtf8(const std::string& upper) {
    return upper == "UTF-8" || upper == "UTF8";
}

bool IsAscii(const std::string& upper) {
    return upper == "ANSI_X3.4-1968" || upper == "ASCII" || upper == "US-ASCII" || upper == "646" ||
           upper.empty();
}

bool Is1252(const std::string& upper) {
    return upper == "WINDOWS-1252" || upper == "CP1252" || upper == "MS-ANSI";
}

class Windows1252 : public AnsiCodePage {
  public:
    std::string Name() const override { return "WINDOWS-1252"; }

    QString ToWide(const char* bytes, std::size_t length) const override {
        return QString::fromStdU16String(sys::WidenFrom1252(std::string_view(bytes, length)));
    }

    std::string FromWide(const QString& text) const override {
        return sys::NarrowTo1252(text.toStdU16String());
    }
};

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

std::string LocaleCharset() {
    // The environment's LC_CTYPE, whatever the process's own setlocale state is.
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr))
        return "ANSI_X3.4-1968";
    std::string name = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    return name;
}

}  // namespace

std::unique_ptr<AnsiCodePage> AnsiCodePage::ForCharset(const std::string& name) {
    const std::string upper = Upper(name);
    if (IsUtf8(upper))
        return nullptr;
    if (Is1252(upper))
        return std::make_unique<Windows1252>();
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

const AnsiCodePage& AnsiCodePage::Current() {
    // Chosen once and kept: texts converted early and late in a run must agree.
    static const std::unique_ptr<AnsiCodePage> current = [] {
        const std::string charset = LocaleCharset();
        const std::string upper = Upper(charset);
        std::unique_ptr<AnsiCodePage> page;
        if (!IsUtf8(upper) && !IsAscii(upper))
            page = ForCharset(charset);
        if (!page)
            page = std::make_unique<Windows1252>();
        return page;
    }();
    return *current;
}

}  // namespace sys::qt
