// The question before an erasure (templates 136 and 137): the text that names the disk, the
// method and what an overwrite cannot reach, an optional "Operator:" field whose name goes into
// the run's report, and the answers.
//
// Yes / No (IDYES, IDNO): No is the default, and Esc and the close box answer IDNO. Where the
// drive's firmware can erase all of it, Overwrite / "Sanitize instead" / Cancel (IDYES, IDNO,
// IDCANCEL) with Cancel the default, and Esc and the close box answer IDCANCEL. The focus
// starts in the operator's field, where Enter answers with the default button.
#pragma once

#include <QString>

#include "sys/qt/template_dialog.h"
#include "sys/types.h"

class CEraseQuestionDlg : public sys::qt::TemplateDialog {
  public:
    /// Names longer than this are cut; the field takes no more.
    static constexpr int kOperatorMaxLength = 100;

    /// `offerSanitize`: the three answers with "Sanitize instead", else Yes and No.
    CEraseQuestionDlg(const QString& question, bool offerSanitize, QWidget* parent = nullptr);

    /// The operator's name as a report keeps it: control and formatting characters and line
    /// breaks removed, runs of white space made one blank, trimmed, at most
    /// kOperatorMaxLength characters (never half a surrogate pair).
    static QString CleanOperatorName(const QString& typed);

    bool OffersSanitize() const { return m_bOfferSanitize; }
    const QString& Question() const { return m_strQuestion; }

    /// The name shown in the field when the dialog opens; when it has ended, what the field
    /// held, cleaned (whatever the answer).
    QString m_strOperator;

  protected:
    sys::BOOL OnInitDialog() override;
    sys::BOOL OnCommand(int id) override;
    /// Esc, the close box: No, or Cancel where three answers are offered.
    void OnCancel() override;

  private:
    /// Places the controls around the question's text and sizes the dialog to them.
    void LayOut();
    void End(int answer);

    QString m_strQuestion;
    bool m_bOfferSanitize = false;
};
