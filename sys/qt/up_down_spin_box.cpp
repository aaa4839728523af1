#include "sys/qt/up_down_spin_box.h"

#include <QLineEdit>
#include <algorithm>
#include <climits>

namespace sys::qt {

UpDownSpinBox::UpDownSpinBox(QWidget* parent) : QSpinBox(parent) {
    // The box itself accepts every integer: only the arrows are bound to the up-down range.
    setRange(INT_MIN, INT_MAX);
    setValue(0);
    setAccelerated(false);
    setKeyboardTracking(false);
}

void UpDownSpinBox::SetUpDownRange(int lower, int upper) {
    if (lower > upper)
        std::swap(lower, upper);
    m_lower = lower;
    m_upper = upper;
    update();
}

void UpDownSpinBox::stepBy(int steps) {
    const long long next = static_cast<long long>(value()) + steps;
    setValue(static_cast<int>(std::clamp<long long>(next, m_lower, m_upper)));
    selectAll();
}

QAbstractSpinBox::StepEnabled UpDownSpinBox::stepEnabled() const {
    StepEnabled enabled = StepNone;
    if (!isEnabled())
        return enabled;
    if (value() < m_upper)
        enabled |= StepUpEnabled;
    if (value() > m_lower)
        enabled |= StepDownEnabled;
    return enabled;
}

}  // namespace sys::qt
