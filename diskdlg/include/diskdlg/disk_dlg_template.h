// Template 7102, "Select Hard Disk": the disk list, the three detail edits and the two
// buttons, in tab order, in dialog units.
#pragma once

#include "diskdlg/resource.h"
#include "sys/qt/dialog_template.h"
#include "sys/ui.h"

namespace zel_diskdlg {

using namespace sys::qt;

// Detail edits show a text to read or copy, never to type into.
inline constexpr sys::DWORD kDetailEditStyle =
    ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;

inline constexpr DialogItem kZelDiskDlgItems[] = {
    {.id = IDC_LIST2,
     .kind = ControlKind::ListView,
     .x = 7,
     .y = 7,
     .cx = 464,
     .cy = 200,
     .style = LVS_REPORT | LVS_SINGLESEL | WS_BORDER | WS_TABSTOP,
     .exStyle = WS_EX_CLIENTEDGE},
    {.id = IDC_STATIC,
     .kind = ControlKind::Static,
     .text = "Drive path",
     .x = 5,
     .y = 274,
     .cx = 39,
     .cy = 13,
     .style = SS_LEFT},
    {.id = IDC_DRIVEPATH,
     .kind = ControlKind::Edit,
     .x = 45,
     .y = 273,
     .cx = 372,
     .cy = 14,
     .style = kDetailEditStyle},
    {.id = sys::IDOK,
     .kind = ControlKind::DefPushButton,
     .text = "Select",
     .x = 421,
     .y = 273,
     .cx = 50,
     .cy = 14,
     .style = WS_DISABLED | WS_TABSTOP},
    {.id = sys::IDCANCEL,
     .kind = ControlKind::PushButton,
     .text = "Cancel",
     .x = 421,
     .y = 289,
     .cx = 50,
     .cy = 14,
     .style = WS_TABSTOP},
    {.id = IDC_VOLUMES,
     .kind = ControlKind::Edit,
     .x = 87,
     .y = 210,
     .cx = 114,
     .cy = 14,
     .style = kDetailEditStyle},
    {.id = IDC_STATIC,
     .kind = ControlKind::Static,
     .text = "Volumes",
     .x = 50,
     .y = 213,
     .cx = 27,
     .cy = 8,
     .style = SS_LEFT},
    {.id = IDC_MOUNTPOINTS,
     .kind = ControlKind::Edit,
     .x = 260,
     .y = 210,
     .cx = 210,
     .cy = 14,
     .style = kDetailEditStyle},
    {.id = IDC_STATIC,
     .kind = ControlKind::Static,
     .text = "Mount Points",
     .x = 215,
     .y = 213,
     .cx = 44,
     .cy = 8,
     .style = SS_LEFT},
    // A disk plugged in after the dialog opened is listed once this is pressed.
    {.id = IDC_REFRESH,
     .kind = ControlKind::PushButton,
     .text = "&Refresh",
     .x = 367,
     .y = 289,
     .cx = 50,
     .cy = 14,
     .style = WS_TABSTOP},
};

inline constexpr DialogTemplate kZelDiskDlgTemplate{
    .id = IDD_ZELDISKDLG,
    .header = {.caption = "Select Hard Disk",
               .width = 478,
               .height = 310,
               .fontFace = "MS Shell Dlg",
               .pointSize = 8,
               .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE},
    .items = kZelDiskDlgItems,
};

}  // namespace zel_diskdlg
