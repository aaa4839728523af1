// Numeric ids of the disk selection dialog's template and controls.
#pragma once

constexpr int IDD_ZELDISKDLG = 7102;   // the dialog template
constexpr int IDC_LIST2 = 7018;        // the grouped disk list
constexpr int IDC_DRIVEPATH = 7019;    // device path of the selected disk
constexpr int IDC_VOLUMES = 1000;      // drive letters of the selected disk
constexpr int IDC_MOUNTPOINTS = 1001;  // mount points of the selected disk
constexpr int IDC_REFRESH = 1002;      // lists the disks anew
constexpr int IDC_MEDIUM = 1003;       // solid state or rotating, and TRIM
constexpr int IDC_SANITIZE = 1004;     // the firmware erase actions and their state
constexpr int IDC_SECURITY = 1005;     // the ATA security state
constexpr int IDC_HIDDEN = 1006;       // sectors hidden by a Host Protected Area or an overlay
