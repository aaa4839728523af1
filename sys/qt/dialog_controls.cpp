/*
 * Builds the widgets of a dialog from a constant template and answers lookups by control id. Build
 * sets the font first, because the base units taken from it scale every rectangle, then walks the
 * items once: it creates a widget, places it, narrows its text if needed, records its ids and
 * links it into the tab order. The Make helpers each create one kind of widget, and some also
 * adjust the rectangle or read the item's style bits. The lookups read the maps filled during that
 * walk, so they find nothing before Build has run.
 */
#include "sys/qt/dialog_controls.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTextOption>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>

#include "sys/qt/icon_resources.h"
#include "sys/qt/up_down_spin_box.h"

namespace sys::qt {

namespace {

// Rounded like the platform's MulDiv, which the dialog manager uses for the same sums.
int MulDiv(int value, int numerator, int denominator) {
    // The product is taken in 64 bits so that it cannot overflow, and half the divisor is added
    // before dividing. For 7 * 6 / 4 that is (42 + 2) / 4 = 11; a value of -7 is negated first and
    // gives -11, so halves round away from zero. The divisor must be positive.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : -((-product + half) / denominator));
}

constexpr int kMinimumStretch = 70;  // narrower text is hard to read
constexpr int kButtonChrome = 8;     // a push button's frame and padding beside its text
constexpr int kIconSize = 32;        // the standard icon, as icon controls show it

bool IsClassicDialogFace(const char* face) {
    static const char* const kFaces[] = {"MS Shell Dlg", "MS Shell Dlg 2", "MS Sans Serif",
                                         "Tahoma"};
    // A header without a face name counts as classic and gets the desktop font.
    if (!face || !*face)
        return true;
    // The comparison is exact, so a name in another letter case is treated as a font of its own.
    for (const char* f : kFaces)
        if (std::strcmp(f, face) == 0)
            return true;
    return false;
}

// A static text's '&' marks a mnemonic; "&&" is a literal '&'. Labels here have no buddy, so
// the marker is only removed.
QString StripMnemonic(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            // The second '&' of a pair is skipped here, or the next round would take it for a
            // marker: "A&&B" gives "A&B", "&Name" gives "Name". A single '&' at the end is
            // dropped.
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                out += u'&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

// Whether a text fits a control of the given rectangle in the font; chrome is the room the
// control's own drawing takes beside the text (indicator, margins).
bool TextFits(const QFont& font, const QString& text, const QRect& rect, int chrome, bool wrap) {
    const QFontMetrics metrics(font);
    if (wrap) {
        // The very tall rectangle leaves the height open, so the result tells how high the wrapped
        // text really is. The width is still checked below, because a single long word can stick
        // out of the line.
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, std::max(1, rect.width() - chrome), 1 << 20),
                                 Qt::TextWordWrap | Qt::TextExpandTabs, text);
        return needed.width() <= rect.width() - chrome && needed.height() <= rect.height();
    }
    // Without wrapping only the widest line counts; the number of lines is not compared with the
    // height.
    int widest = 0;
    for (const QString& line : text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line, QTextOption()));
    return widest <= rect.width() - chrome;
}

// The desktop's sans font is wider than the classic dialog font the templates were laid out
// for: a text that would be clipped is drawn condensed instead, in the same rectangle.
void FitText(QWidget* widget, const QString& text, const QRect& rect, int chrome, bool wrap) {
    if (text.trimmed().isEmpty())
        return;
    QFont font = widget->font();
    // Tries 100, 98, 96 and so on down to 70 percent and stops at the first width that fits. A
    // text that fits at 100 leaves the widget's font untouched, so it goes on following the
    // dialog's font.
    for (int stretch = 100; stretch >= kMinimumStretch; stretch -= 2) {
        font.setStretch(stretch);
        if (TextFits(font, text, rect, chrome, wrap)) {
            if (stretch != 100)
                widget->setFont(font);
            return;
        }
    }
    widget->setFont(font);  // as narrow as it gets; what is left over is clipped
}

// Room beside the text of a check box or radio button: its size hint less the text.
int IndicatorChrome(QAbstractButton* button) {
    const QFontMetrics metrics(button->font());
    // Clamped at zero, so a size hint narrower than the text cannot widen the room FitText works
    // with.
    return std::max(0, button->sizeHint().width() - metrics.horizontalAdvance(button->text()));
}

QWidget* MakeStatic(QDialog& dialog, const DialogItem& item) {
    auto* label = new QLabel(&dialog);
    QString text = QString::fromUtf8(item.text);
    if (!(item.style & SS_NOPREFIX))
        text = StripMnemonic(text);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    // The low five bits hold one number, not separate flags, so they are compared as a whole.
    // SS_NOPREFIX lies outside them: a style of 0x81 still gives SS_CENTER.
    const DWORD align = item.style & 0x1Fu;  // SS_TYPEMASK
    Qt::Alignment h = Qt::AlignLeft;
    if (align == SS_CENTER)
        h = Qt::AlignHCenter;
    if (align == SS_RIGHT)
        h = Qt::AlignRight;
    // Tabs are expanded to tab stops, as the static control draws them.
    label->setAlignment(h | Qt::AlignTop | Qt::Alignment(Qt::TextExpandTabs));
    // Only SS_LEFT wraps; SS_LEFTNOWORDWRAP is left-aligned too but differs in this number.
    label->setWordWrap(align == SS_LEFT);
    return label;
}

QWidget* MakeIcon(QDialog& dialog, const DialogItem& item, const QRect& rect) {
    auto* label = new QLabel(&dialog);
    bool ok = false;
    const int iconId = QString::fromUtf8(item.text).toInt(&ok);
    // A text that is no decimal number and an id without a registered icon both end as a label
    // with no picture.
    const QIcon icon = ok ? LoadIconResource(iconId) : QIcon();
    if (!icon.isNull())
        label->setPixmap(icon.pixmap(rect.size()));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QWidget* MakeEdit(QDialog& dialog, const DialogItem& item) {
    auto* edit = new QLineEdit(&dialog);
    edit->setText(QString::fromUtf8(item.text));
    edit->setReadOnly(item.style & ES_READONLY);
    if (item.style & ES_NUMBER)
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

UpDownSpinBox* MakeSpin(QDialog& dialog, const DialogItem* buddy) {
    auto* spin = new UpDownSpinBox(&dialog);
    // Only the inner line edit becomes read-only, not the spin box, so the arrows can still step
    // the value. A stand-alone up-down has no buddy to take the style from.
    if (buddy && (buddy->style & ES_READONLY))
        spin->Edit()->setReadOnly(true);
    return spin;
}

QWidget* MakeComboBox(QDialog& dialog, QRect& rect, QSize baseUnits) {
    auto* combo = new QComboBox(&dialog);
    combo->setEditable(false);
    // The template's height is that of the opened list; the closed box keeps its own height.
    const int closed = std::min(rect.height(), combo->sizeHint().height());
    const int itemHeight = std::max(1, baseUnits.height());
    combo->setMaxVisibleItems(std::max(1, (rect.height() - closed) / itemHeight));
    // Changes the caller's rectangle, which Build then uses for the geometry; otherwise the closed
    // box would be as tall as the opened list.
    rect.setHeight(closed);
    return combo;
}

QWidget* MakeListView(QDialog& dialog, const DialogItem& item) {
    auto* tree = new QTreeWidget(&dialog);
    tree->setRootIsDecorated(false);
    tree->setItemsExpandable(false);
    tree->setExpandsOnDoubleClick(false);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setSelectionMode((item.style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                        : QAbstractItemView::ExtendedSelection);
    tree->setUniformRowHeights(true);
    tree->setAllColumnsShowFocus(true);
    tree->setColumnCount(0);
    tree->header()->setStretchLastSection(false);
    tree->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return tree;
}

QWidget* MakeProgress(QDialog& dialog) {
    auto* bar = new QProgressBar(&dialog);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

}  // namespace

QFont DialogControls::DialogFont(const DialogHeader& header) {
    QFont font;
    if (IsClassicDialogFace(header.fontFace)) {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    } else {
        font = QFont(QString::fromUtf8(header.fontFace));
    }
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(header.pointSize > 0 ? header.pointSize : 8);
    return font;
}

QSize DialogControls::BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    // At least 1 in each direction, so a font with odd metrics cannot shrink all the controls to
    // nothing.
    return QSize(std::max(1, metrics.averageCharWidth()), std::max(1, metrics.height()));
}

QRect DialogControls::MapDialogRect(const QRect& units) const {
    const int bx = m_baseUnits.width();
    const int by = m_baseUnits.height();
    // Each of the four numbers is rounded by itself. With base units of 6 x 13, the item (7, 9,
    // 50, 14) becomes 11, 15, 75 and 23 pixels.
    return QRect(MulDiv(units.x(), bx, 4), MulDiv(units.y(), by, 8), MulDiv(units.width(), bx, 4),
                 MulDiv(units.height(), by, 8));
}

bool DialogControls::Build(QDialog& dialog, const DialogTemplate& tmpl) {
    if (m_template)
        return false;
    // The pointer also serves as the mark that Build has run. The template is not copied, so it
    // must outlive this object for Template() to stay usable.
    m_template = &tmpl;
    const DialogHeader& header = tmpl.header;

    const QFont font = DialogFont(header);
    dialog.setFont(font);
    // Has to come before the first MapDialogRect call, which multiplies by these units.
    m_baseUnits = BaseUnitsOf(font);
    dialog.setWindowTitle(QString::fromUtf8(header.caption));

    // CustomizeWindowHint switches off the default title bar buttons, so only those the header's
    // style asks for appear.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (header.style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    // WS_MINIMIZEBOX has the same value as WS_GROUP; the bit means this in a header and a group
    // start in an item.
    if (header.style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    dialog.setWindowFlags(flags);
    dialog.setSizeGripEnabled(false);
    dialog.setFixedSize(MapDialogRect(QRect(0, 0, header.width, header.height)).size());

    // Both pointers carry state from one item to the next, so the order of the template decides
    // radio groups and tab order.
    QButtonGroup* group = nullptr;
    QWidget* previousInTabOrder = nullptr;
    const auto items = tmpl.items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const DialogItem& item = items[i];
        QRect rect = MapDialogRect(QRect(item.x, item.y, item.cx, item.cy));
        QWidget* widget = nullptr;
        int extraId = IDC_STATIC;  // a second id for the same widget (edit + up-down)

        // Any other control with WS_GROUP closes the open radio group. In radio 1001, radio 1002,
        // a label with WS_GROUP, radio 1003, the last one starts a new group even without the
        // style itself.
        if (item.style & WS_GROUP && item.kind != ControlKind::RadioButton)
            group = nullptr;

        switch (item.kind) {
            case ControlKind::PushButton:
            case ControlKind::DefPushButton: {
                auto* button = new QPushButton(QString::fromUtf8(item.text), &dialog);
                button->setDefault(item.kind == ControlKind::DefPushButton);
                // Enter is the dialog's business (TemplateDialog): Qt's own rule would make the
                // first button the default when the dialog opens.
                button->setAutoDefault(false);
                widget = button;
                break;
            }
            case ControlKind::Static:
                widget = MakeStatic(dialog, item);
                break;
            case ControlKind::Icon:
                // An icon control takes the size of a standard icon, whatever the template says.
                rect.setSize(QSize(kIconSize, kIconSize));
                widget = MakeIcon(dialog, item, rect);
                break;
            case ControlKind::Edit: {
                // The bounds test comes first, as an edit may be the last item.
                const bool buddied = i + 1 < items.size() &&
                                     items[i + 1].kind == ControlKind::UpDown &&
                                     (items[i + 1].style & UDS_AUTOBUDDY);
                if (buddied) {
                    widget = MakeSpin(dialog, &item);
                    extraId = items[i + 1].id;
                    // The reference to the edit and its rectangle were taken before this step, so
                    // the geometry, style and main id below are still those of the edit.
                    ++i;  // the up-down item is part of this widget
                } else {
                    widget = MakeEdit(dialog, item);
                }
                break;
            }
            case ControlKind::UpDown:
                widget = MakeSpin(dialog, nullptr);
                break;
            case ControlKind::ComboBox:
                widget = MakeComboBox(dialog, rect, m_baseUnits);
                break;
            case ControlKind::Progress:
                widget = MakeProgress(dialog);
                break;
            case ControlKind::ListView:
                widget = MakeListView(dialog, item);
                break;
            case ControlKind::RadioButton: {
                auto* radio = new QRadioButton(QString::fromUtf8(item.text), &dialog);
                if (!group || (item.style & WS_GROUP)) {
                    group = new QButtonGroup(&dialog);
                    group->setExclusive(true);
                    // Keyed by the group's first radio only; RadioGroup finds nothing for the ids
                    // of the later ones.
                    m_groups[item.id] = group;
                }
                group->addButton(radio, item.id);
                widget = radio;
                break;
            }
            case ControlKind::CheckBox:
                widget = new QCheckBox(QString::fromUtf8(item.text), &dialog);
                break;
        }
        // Comes after the switch because icons and combo boxes change the rectangle there.
        widget->setGeometry(rect);
        if (auto* label = dynamic_cast<QLabel*>(widget); label && item.kind == ControlKind::Static)
            FitText(label, label->text(), rect, 0, label->wordWrap());
        if (item.kind == ControlKind::RadioButton || item.kind == ControlKind::CheckBox) {
            auto* button = static_cast<QAbstractButton*>(widget);
            FitText(button, button->text(), rect, IndicatorChrome(button), false);
        }
        // The '&' marker is not drawn as a character, so it is left out of the measured text.
        if (item.kind == ControlKind::PushButton || item.kind == ControlKind::DefPushButton)
            FitText(widget, QString::fromUtf8(item.text).remove(u'&'), rect, kButtonChrome, false);
        if (item.style & WS_DISABLED)
            widget->setEnabled(false);
        widget->show();
        if (item.id != IDC_STATIC) {
            // If two items share an id, lookups return the later widget.
            m_byId[item.id] = widget;
            m_idOf[widget] = item.id;
        }
        // The reverse map gets no entry for the up-down's id, so GetDlgCtrlID reports a buddied
        // spin box under its edit's id.
        if (extraId != IDC_STATIC)
            m_byId[extraId] = widget;
        m_order.push_back(item.id);
        if (extraId != IDC_STATIC)
            m_order.push_back(extraId);

        // Labels and other widgets that take no focus are passed over, so the chain links each
        // focusable widget straight to the one before it.
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previousInTabOrder)
                QWidget::setTabOrder(previousInTabOrder, widget);
            previousInTabOrder = widget;
        }
    }
    return true;
}

QWidget* DialogControls::GetDlgItem(int id) const {
    if (id == IDC_STATIC)
        return nullptr;
    const auto it = m_byId.find(id);
    // The map holds guarded pointers: once Qt has deleted a widget, its id gives null rather than
    // a dangling address.
    return it == m_byId.end() ? nullptr : it->second.data();
}

int DialogControls::GetDlgCtrlID(const QWidget* widget) const {
    // The pointer is only compared as a key, never followed, so null or a foreign widget simply
    // gives IDC_STATIC.
    const auto it = m_idOf.find(widget);
    return it == m_idOf.end() ? IDC_STATIC : it->second;
}

QButtonGroup* DialogControls::RadioGroup(int firstId) const {
    const auto it = m_groups.find(firstId);
    return it == m_groups.end() ? nullptr : it->second;
}

QLineEdit* DialogControls::SpinLineEdit(QWidget* widget) {
    // The cast gives null for a null widget too, so Item can pass on a failed lookup unchecked.
    if (auto* spin = dynamic_cast<UpDownSpinBox*>(widget))
        return spin->Edit();
    return nullptr;
}

}  // namespace sys::qt
