#include "app/erase_question_dlg.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

#include "app/dialog_templates.h"
#include "app/resource.h"
#include "sys/ui.h"

CEraseQuestionDlg::CEraseQuestionDlg(const QString& question, bool offerSanitize, QWidget* parent)
    : TemplateDialog(
          offerSanitize ? app_templates::kEraseOrSanitizeDlg : app_templates::kEraseQuestionDlg,
          parent),
      m_strQuestion(question),
      m_bOfferSanitize(offerSanitize) {
    setObjectName(QStringLiteral("CEraseQuestionDlg"));
}

QString CEraseQuestionDlg::CleanOperatorName(const QString& typed) {
    QString kept;
    kept.reserve(typed.size());
    bool blank = false;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        char32_t c = typed.at(i).unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < typed.size() &&
            QChar::isLowSurrogate(typed.at(i + 1).unicode())) {
            c = QChar::surrogateToUcs4(typed.at(i), typed.at(i + 1));
            units = 2;
        } else if (QChar::isSurrogate(c)) {
            continue;  // half a pair is no character
        }
        switch (QChar::category(c)) {
            case QChar::Other_Control:        // C0, C1: tabs and line breaks among them
            case QChar::Other_Format:         // direction overrides, zero-width characters
            case QChar::Separator_Line:       // U+2028
            case QChar::Separator_Paragraph:  // U+2029
            case QChar::Other_NotAssigned:
            case QChar::Other_PrivateUse:
                // A break between two words still parts them.
                if (c == u'\t' || c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029)
                    blank = !kept.isEmpty();
                i += units - 1;
                continue;
            default:
                break;
        }
        if (QChar::isSpace(c)) {
            blank = !kept.isEmpty();
        } else {
            if (blank)
                kept += QLatin1Char(' ');
            blank = false;
            kept += typed.mid(i, units);
        }
        i += units - 1;
    }
    if (kept.size() > kOperatorMaxLength) {
        qsizetype cut = kOperatorMaxLength;
        if (kept.at(cut - 1).isHighSurrogate())
            --cut;
        kept.truncate(cut);
        kept = kept.trimmed();
    }
    return kept;
}

sys::BOOL CEraseQuestionDlg::OnInitDialog() {
    TemplateDialog::OnInitDialog();
    if (auto* icon = Item<QLabel>(IDC_QUESTION_ICON))
        icon->setPixmap(
            style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(32, 32));
    if (auto* text = Item<QLabel>(IDC_QUESTION_TEXT)) {
        text->setText(m_strQuestion);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    if (auto* edit = Item<QLineEdit>(IDC_OPERATOR)) {
        edit->setMaxLength(kOperatorMaxLength);
        edit->setText(CleanOperatorName(m_strOperator));
        edit->setPlaceholderText(QStringLiteral("optional; named in the erase report"));
    }
    LayOut();
    return sys::TRUE;
}

void CEraseQuestionDlg::LayOut() {
    const auto units = [this](int x, int y) {
        return Controls().MapDialogRect(QRect(0, 0, x, y)).size();
    };
    auto* icon = Item<QLabel>(IDC_QUESTION_ICON);
    auto* text = Item<QLabel>(IDC_QUESTION_TEXT);
    auto* label = Item<QLabel>(IDC_OPERATOR_LABEL);
    auto* edit = Item<QLineEdit>(IDC_OPERATOR);
    if (!icon || !text || !label || !edit)
        return;
    const QSize margin = units(7, 7);
    const int left = units(34, 0).width();
    // The text wraps at blanks; a word longer than the usual width (a long backing-file path)
    // widens the dialog rather than being cut, up to a width that still fits a screen.
    const QFontMetrics metrics(text->font());
    int widestWord = 0;
    for (const QString& line : m_strQuestion.split(QLatin1Char('\n')))
        for (const QString& word : line.split(QLatin1Char(' ')))
            widestWord = std::max(widestWord, metrics.horizontalAdvance(word));
    const int width = std::clamp(widestWord + 2, units(250, 0).width(), units(450, 0).width());
    const int textHeight = text->heightForWidth(width);
    icon->setGeometry(margin.width(), margin.height(), 32, 32);
    text->setGeometry(left, margin.height(), width, textHeight);

    int y = margin.height() + std::max(textHeight, 32) + margin.height();
    const int rowHeight = std::max(units(0, 14).height(), edit->sizeHint().height());
    const int labelWidth = label->sizeHint().width();
    label->setGeometry(left, y, labelWidth, rowHeight);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const int editLeft = left + labelWidth + units(4, 0).width();
    edit->setGeometry(editLeft, y, left + width - editLeft, rowHeight);
    y += rowHeight + margin.height();

    // The buttons right-aligned under the text, in the template's order.
    const int buttonHeight = std::max(units(0, 14).height(), 0);
    const int gap = units(4, 0).width();
    int right = left + width;
    const int ids[] = {sys::IDCANCEL, sys::IDNO, sys::IDYES};
    for (int id : ids) {
        auto* button = Item<QPushButton>(id);
        if (!button)
            continue;
        const int w = std::max(units(50, 0).width(), button->sizeHint().width());
        const int h = std::max(buttonHeight, button->sizeHint().height());
        button->setGeometry(right - w, y, w, h);
        right -= w + gap;
    }
    int bottom = y;
    for (int id : ids)
        if (auto* button = Item<QPushButton>(id))
            bottom = std::max(bottom, button->geometry().bottom() + 1);
    setFixedSize(left + width + margin.width(), bottom + margin.height());
}

void CEraseQuestionDlg::End(int answer) {
    if (auto* edit = Item<QLineEdit>(IDC_OPERATOR))
        m_strOperator = CleanOperatorName(edit->text());
    EndDialog(answer);
}

sys::BOOL CEraseQuestionDlg::OnCommand(int id) {
    switch (id) {
        case sys::IDYES:
        case sys::IDNO:
            End(id);
            return sys::TRUE;
        case sys::IDCANCEL:
            OnCancel();
            return sys::TRUE;
        default:
            return TemplateDialog::OnCommand(id);
    }
}

void CEraseQuestionDlg::OnCancel() {
    End(m_bOfferSanitize ? sys::IDCANCEL : sys::IDNO);
}
