#include "sys/qt/ansi_code_page.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "ansi_code_page_host.h"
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

}  // namespace

std::unique_ptr<AnsiCodePage> AnsiCodePage::ForCharset(const std::string& name) {
    const std::string upper = Upper(name);
    if (IsUtf8(upper))
        return nullptr;
    if (Is1252(upper))
        return std::make_unique<Windows1252>();
    return HostCodePage(name, upper);
}

const AnsiCodePage& AnsiCodePage::Current() {
    // Chosen once and kept: texts converted early and late in a run must agree.
    static const std::unique_ptr<AnsiCodePage> current = [] {
        const std::string charset = HostCharset();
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
