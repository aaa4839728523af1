// An edit with up-down arrows: the Qt form of an edit control and its up-down buddy.
//
// Unlike a plain QSpinBox, the box can show any integer, also one outside the arrows'
// range: the value comes from code (data exchange), and the dialog validates it when it
// takes it back. The arrows and the arrow keys step within the up-down range only, and
// stop at its ends; a value outside the range steps to the nearer end.
#pragma once

#include <QSpinBox>

namespace sys::qt {

class UpDownSpinBox : public QSpinBox {
  public:
    explicit UpDownSpinBox(QWidget* parent = nullptr);

    /// Sets the range the arrows step in (lower <= upper; swapped when given the other way).
    void SetUpDownRange(int lower, int upper);
    /// The lower end of the arrows' range (0 until set).
    int UpDownLower() const { return m_lower; }
    /// The upper end of the arrows' range (100 until set, the up-down control's default).
    int UpDownUpper() const { return m_upper; }

    /// The line edit inside the box (for read-only state, selection and focus).
    QLineEdit* Edit() const { return lineEdit(); }

    void stepBy(int steps) override;

  protected:
    StepEnabled stepEnabled() const override;

  private:
    int m_lower = 0;
    int m_upper = 100;
};

}  // namespace sys::qt
