#include "app/custom_erase_dlg.h"

#include <QLineEdit>

#include <optional>
#include <string>
#include <vector>

#include "app/dialog_templates.h"
#include "app/resource.h"
#include "engine/custom_scheme.h"
#include "engine/scheme_catalogue.h"
#include "sys/qt/ansi_code_page.h"
#include "sys/qt/data_exchange.h"

namespace {

using Getter = int (CustomScheme::*)(unsigned char*, std::uint32_t*) const;

// The scheme's bytes as UTF-16: ask for the length, fetch into a buffer one byte larger,
// terminate, convert up to the first zero byte. None when the scheme holds no bytes.
std::optional<QString> ReadSchemeText(const CustomScheme& scheme, Getter get) {
    std::uint32_t length = 0;
    (scheme.*get)(nullptr, &length);
    if (length == 0)
        return std::nullopt;
    std::vector<unsigned char> buffer(static_cast<std::size_t>(length) + 1, 0);
    std::uint32_t capacity = length + 1;
    (scheme.*get)(buffer.data(), &capacity);
    buffer[length] = 0;
    const auto* bytes = reinterpret_cast<const char*>(buffer.data());
    return sys::qt::AnsiCodePage::Current().ToWide(bytes, std::char_traits<char>::length(bytes));
}

std::string ToSchemeBytes(const QString& text) {
    return text.isEmpty() ? std::string() : sys::qt::AnsiCodePage::Current().FromWide(text);
}

const unsigned char* Bytes(const std::string& s) {
    return s.empty() ? nullptr : reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

CZelCustomEraseDlg::CZelCustomEraseDlg(QWidget* parent)
    : TemplateDialog(app_templates::kCustomEraseDlg, parent) {
    setObjectName(QStringLiteral("CZelCustomEraseDlg"));
}

void CZelCustomEraseDlg::SetScheme(CustomScheme* scheme) {
    m_pScheme = scheme;
}

void CZelCustomEraseDlg::DoDataExchange(sys::qt::DataExchange& dx) {
    sys::qt::DDX_Control(dx, IDC_PASSES_SPIN, m_spinPasses);
    sys::qt::DDX_Radio(dx, IDC_ERASE_ONES, m_nMode);
    sys::qt::DDX_Text(dx, IDC_PASSES, m_nPasses);
    sys::qt::DDV_MinMaxInt(dx, m_nPasses, 1, 35);
    sys::qt::DDX_Text(dx, IDC_CUSTOM_TEXT, m_strText);
    sys::qt::DDX_Text(dx, IDC_SIGNATURE, m_strSignature);
    sys::qt::DDX_Check(dx, IDC_SIGNATURE_AT_END, m_bSignatureAtEnd);
    sys::qt::DDX_Check(dx, IDC_SECTOR_NUMBER_AT_START, m_bSectorNumberAtStart);
}

sys::BOOL CZelCustomEraseDlg::OnInitDialog() {
    sys::qt::AnsiCodePage::Current();  // chosen now and kept for the program's life
    TemplateDialog::OnInitDialog();
    m_spinPasses->SetUpDownRange(1, 35);
    std::optional<QString> text;
    std::optional<QString> signature;
    if (m_pScheme) {
        m_nMode = m_pScheme->GetMode();
        m_nPasses = static_cast<int>(m_pScheme->GetPassCount());
        text = ReadSchemeText(*m_pScheme, &CustomScheme::GetText);
        signature = ReadSchemeText(*m_pScheme, &CustomScheme::GetSignature);
        m_bSignatureAtEnd = m_pScheme->GetSignatureAtEnd();
        m_bSectorNumberAtStart = m_pScheme->GetSectorNumberAtStart();
    }
    m_strText = text ? *text : QString::fromUtf16(kDefaultCustomText);
    m_strSignature = signature ? *signature : QString::fromUtf16(kDefaultSignature);
    UpdateData(sys::FALSE);
    // A long text would open scrolled to its end; its beginning is what tells it apart.
    for (const int id : {IDC_CUSTOM_TEXT, IDC_SIGNATURE})
        if (auto* edit = Item<QLineEdit>(id))
            edit->setCursorPosition(0);
    return sys::TRUE;
}

void CZelCustomEraseDlg::OnOK() {
    const int mode = m_nMode;
    const int passes = m_nPasses;
    const QString text = m_strText;
    const QString signature = m_strSignature;
    const sys::BOOL signatureAtEnd = m_bSignatureAtEnd;
    const sys::BOOL sectorNumberAtStart = m_bSectorNumberAtStart;
    TemplateDialog::OnOK();
    if (IsEnded())
        return;
    // The exchange stopped at the pass count after it had taken the mode.
    m_nMode = mode;
    m_nPasses = passes;
    m_strText = text;
    m_strSignature = signature;
    m_bSignatureAtEnd = signatureAtEnd;
    m_bSectorNumberAtStart = sectorNumberAtStart;
}

void CZelCustomEraseDlg::StoreSettings(CustomScheme* scheme) {
    if (!scheme)
        return;
    sys::qt::AnsiCodePage::Current();
    scheme->SetMode(m_nMode);
    scheme->SetPassCount(static_cast<std::uint32_t>(m_nPasses));
    const std::string text = ToSchemeBytes(m_strText);
    scheme->SetText(Bytes(text), static_cast<std::uint32_t>(text.size()));
    const std::string signature = ToSchemeBytes(m_strSignature);
    scheme->SetSignature(Bytes(signature), static_cast<std::uint32_t>(signature.size()));
    scheme->SetSignatureAtEnd(m_bSignatureAtEnd);
    scheme->SetSectorNumberAtStart(m_bSectorNumberAtStart);
}
