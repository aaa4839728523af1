// Dialog templates: the layout of a dialog as a constant table, in dialog units.
//
// A template is written once, as data, and turned into Qt widgets by the one builder
// (DialogControls::Build, dialog_controls.h). Positions and sizes are in dialog units of
// the template's font, as in a resource script: one horizontal unit is a quarter of the
// font's average character width, one vertical unit an eighth of its height.
//
// Example (a dialog with a label, an edit and two buttons):
//
//     constexpr sys::qt::DialogItem kItems[] = {
//         {.id = sys::qt::IDC_STATIC, .kind = sys::qt::ControlKind::Static, .text = "Name",
//          .x = 7, .y = 9, .cx = 30, .cy = 8},
//         {.id = 1000, .kind = sys::qt::ControlKind::Edit, .x = 40, .y = 7, .cx = 100, .cy = 14,
//          .style = sys::qt::ES_AUTOHSCROLL},
//         {.id = sys::IDOK, .kind = sys::qt::ControlKind::DefPushButton, .text = "OK",
//          .x = 7, .y = 30, .cx = 50, .cy = 14},
//         {.id = sys::IDCANCEL, .kind = sys::qt::ControlKind::PushButton, .text = "Cancel",
//          .x = 60, .y = 30, .cx = 50, .cy = 14},
//     };
//     constexpr sys::qt::DialogTemplate kNameDlg{
//         .id = 200,
//         .header = {.caption = "Enter Name", .width = 150, .height = 50},
//         .items = kItems,
//     };
//
// Texts are UTF-8. Style bits use the well-known numeric values of the Windows resource
// compiler, so a table can be checked against a resource script line by line; only the
// bits listed below have an effect, every other bit is accepted and ignored.
#pragma once

#include <cstdint>
#include <span>

#include "sys/types.h"
#include "sys/ui.h"

namespace sys::qt {

/// Id of controls that nobody addresses (labels). Several items may carry it; lookups by
/// this id find nothing.
constexpr int IDC_STATIC = -1;

/// What a template item becomes. The Qt class each kind is built as is given per entry.
enum class ControlKind : std::uint8_t {
    /// QPushButton. Clicking it sends its id as a command to the dialog
    /// (TemplateDialog::OnCommand): IDOK runs OnOK, IDCANCEL runs OnCancel.
    PushButton,
    /// QPushButton marked as the dialog's default button (Enter presses it).
    DefPushButton,
    /// QLabel, plain text, top-left aligned. Tab characters are expanded to tab stops and
    /// "\n" breaks the line; SS_LEFT (the default) wraps words at the item's width, while
    /// SS_LEFTNOWORDWRAP, SS_CENTER and SS_RIGHT do not wrap. Without SS_NOPREFIX a single
    /// '&' is a mnemonic marker and is not shown ("&&" shows one '&').
    Static,
    /// QLabel showing an icon. The item's text is the decimal resource id of the icon
    /// ("128"), looked up with LoadIconResource (icon_resources.h). Like the icon control, it
    /// takes the standard icon size (32 x 32 pixels) at the item's position, whatever the
    /// item's size says.
    Icon,
    /// QLineEdit, one line. ES_READONLY makes it read-only (still selectable); ES_NUMBER
    /// accepts only digits; ES_AUTOHSCROLL is the Qt line edit's own behaviour and needs
    /// nothing. An Edit immediately followed by an UpDown item with UDS_AUTOBUDDY is built as
    /// one UpDownSpinBox instead (see UpDown).
    Edit,
    /// The up-down arrows of the preceding Edit item (its buddy). With UDS_AUTOBUDDY the pair
    /// becomes one UpDownSpinBox (up_down_spin_box.h) that fills the edit's rectangle; it is
    /// registered under BOTH ids: Item<UpDownSpinBox>(editId) and Item<UpDownSpinBox>(upDownId)
    /// return it, and Item<QLineEdit>(editId) returns its line edit. ES_READONLY on the edit
    /// makes the line edit read-only while the arrows and the arrow keys still step.
    /// Without UDS_AUTOBUDDY an UpDown is built as a stand-alone UpDownSpinBox.
    UpDown,
    /// QComboBox, not editable (a drop-down list). The item's height is that of the opened
    /// list in the resource script; the closed box takes its natural height, and the rest
    /// decides how many entries the opened list shows. CBS_SORT is accepted and ignored:
    /// code inserts entries at explicit positions.
    ComboBox,
    /// QProgressBar without text, range 0 to 100 (the control's own default; a dialog sets
    /// its range in OnInitDialog).
    Progress,
    /// QTreeWidget set up as a report list: no root decoration, whole-row selection, a
    /// header; LVS_SINGLESEL gives single selection (otherwise extended selection). Columns
    /// are added by code. A grouped list puts one top-level item per group (the group
    /// header, not selectable, expanded) and the rows as its children.
    ListView,
    /// QRadioButton. A radio item with WS_GROUP starts a new QButtonGroup (exclusive); the
    /// radio items after it belong to it until the next item that carries WS_GROUP. A radio
    /// item before any WS_GROUP starts a group of its own. Button ids in the group are the
    /// control ids; DialogControls::RadioGroup(firstId) returns the group.
    RadioButton,
    /// QCheckBox (an automatic check box).
    CheckBox,
};

// Window styles (every kind, and the dialog header).
constexpr DWORD WS_TABSTOP = 0x00010000u;   // accepted; Qt's own focus policies apply
constexpr DWORD WS_GROUP = 0x00020000u;     // starts a radio group (see RadioButton)
constexpr DWORD WS_VSCROLL = 0x00200000u;   // accepted; lists scroll as needed
constexpr DWORD WS_BORDER = 0x00800000u;    // accepted; edits and lists always have a frame
constexpr DWORD WS_DISABLED = 0x08000000u;  // the control starts disabled
constexpr DWORD WS_VISIBLE = 0x10000000u;   // accepted; every control is visible

// Dialog header styles.
constexpr DWORD DS_MODALFRAME = 0x00000080u;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000u;  // the window gets a minimize button
constexpr DWORD WS_SYSMENU = 0x00080000u;      // the window gets a close button
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000u;  // accepted; a top-level dialog has a task-bar entry
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200u;  // accepted (item exStyle); frames are Qt's

// Static texts.
constexpr DWORD SS_LEFT = 0x00000000u;
constexpr DWORD SS_CENTER = 0x00000001u;
constexpr DWORD SS_RIGHT = 0x00000002u;
constexpr DWORD SS_LEFTNOWORDWRAP = 0x0000000Cu;
constexpr DWORD SS_NOPREFIX = 0x00000080u;

// Edits.
constexpr DWORD ES_AUTOHSCROLL = 0x00000080u;
constexpr DWORD ES_READONLY = 0x00000800u;
constexpr DWORD ES_NUMBER = 0x00002000u;

// Drop-down lists.
constexpr DWORD CBS_DROPDOWNLIST = 0x00000003u;
constexpr DWORD CBS_SORT = 0x00000100u;

// Progress bars.
constexpr DWORD PBS_SMOOTH = 0x00000001u;

// Up-down controls.
constexpr DWORD UDS_SETBUDDYINT = 0x00000002u;
constexpr DWORD UDS_ALIGNRIGHT = 0x00000004u;
constexpr DWORD UDS_AUTOBUDDY = 0x00000010u;
constexpr DWORD UDS_ARROWKEYS = 0x00000020u;

// List views.
constexpr DWORD LVS_REPORT = 0x00000001u;
constexpr DWORD LVS_SINGLESEL = 0x00000004u;
constexpr DWORD LVS_SHOWSELALWAYS = 0x00000008u;

/// One control of a template. Designated initializers keep tables readable; omitted
/// fields are 0 / empty.
struct DialogItem {
    int id = IDC_STATIC;                     // numeric control id, IDC_STATIC for none
    ControlKind kind = ControlKind::Static;  // what the item becomes
    const char* text = "";                   // UTF-8 caption; the icon id for Icon items
    int x = 0;                               // left edge, dialog units
    int y = 0;                               // top edge, dialog units
    int cx = 0;                              // width, dialog units
    int cy = 0;                              // height, dialog units
    DWORD style = 0;                         // WS_* and kind-specific style bits
    DWORD exStyle = 0;                       // WS_EX_* bits (accepted, no effect)
};

/// The dialog itself: caption, client size and font.
struct DialogHeader {
    const char* caption = "";               // UTF-8 window title
    int width = 0;                          // client width, dialog units
    int height = 0;                         // client height, dialog units
    const char* fontFace = "MS Shell Dlg";  // the classic dialog faces map to the desktop's sans
    int pointSize = 8;                      // font size in points
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    DWORD exStyle = 0;
};

/// A complete template: resource id, header and the controls in tab order.
struct DialogTemplate {
    int id = 0;  // the template's resource id (IDD_...)
    DialogHeader header;
    std::span<const DialogItem> items;  // in tab order
};

}  // namespace sys::qt
