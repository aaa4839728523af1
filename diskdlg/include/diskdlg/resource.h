// Numeric ids of the disk selection dialog's template and controls.
#pragma once

constexpr int IDD_ZELDISKDLG = 7102;   // the dialog template
constexpr int IDC_LIST2 = 7018;        // the grouped disk list
constexpr int IDC_DRIVEPATH = 7019;    // device path of the selected disk
constexpr int IDC_VOLUMES = 1000;      // drive letters of the selected disk
constexpr int IDC_MOUNTPOINTS = 1001;  // mount points of the selected disk
constexpr int IDC_REFRESH = 1002;      // lists the disks anew
