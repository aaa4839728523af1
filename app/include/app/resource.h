// Resource and command ids of the main program.
#pragma once

#include "sys/types.h"

// Dialog templates, strings and icons.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDD_ZEL_QUILLANE_DIALOG = 102;
constexpr int IDD_HELP = 104;
constexpr int IDR_MAINFRAME = 128;
constexpr int IDD_CUSTOM_ERASE = 132;
constexpr int IDD_ERASE_QUESTION = 136;     // the question before an erasure: Yes, No
constexpr int IDD_ERASE_OR_SANITIZE = 137;  // the same with Overwrite, Sanitize instead, Cancel

// Controls of the main window.
constexpr int IDC_EXIT = 8;
constexpr int IDC_SELECT_DISK = 1000;
constexpr int IDC_PROGRESS = 1001;
constexpr int IDC_START = 1002;
constexpr int IDC_DRIVE_INFO = 1003;
constexpr int IDC_ERASE_METHOD = 1004;
constexpr int IDC_STATUS = 1005;
constexpr int IDC_SETTINGS = 1022;
constexpr int IDC_RUN_FIGURES = 1006;  // percent, rate, elapsed and time left of a run
constexpr int IDC_VERIFY = 1007;       // read-back after erasing: none, last pass, all passes
constexpr int ID_HELP = 57670;         // the framework's help command

// Controls of the custom erase options dialog.
constexpr int IDC_ERASE_ONES = 1014;
constexpr int IDC_ERASE_ZEROS = 1015;
constexpr int IDC_ERASE_RANDOM = 1016;
constexpr int IDC_ERASE_TEXT = 1017;
constexpr int IDC_CUSTOM_TEXT = 1018;
constexpr int IDC_SIGNATURE_AT_END = 1019;
constexpr int IDC_SECTOR_NUMBER_AT_START = 1020;
constexpr int IDC_SIGNATURE = 1021;
constexpr int IDC_PASSES = 1023;
constexpr int IDC_PASSES_SPIN = 1024;

// Controls of the help window.
constexpr int IDC_HELP_TEXT = 1100;
constexpr int IDC_HELP_ABOUT = 1101;

// Controls of the question before an erasure.
constexpr int IDC_QUESTION_ICON = 1200;
constexpr int IDC_QUESTION_TEXT = 1201;
constexpr int IDC_OPERATOR_LABEL = 1202;
constexpr int IDC_OPERATOR = 1203;

// Window menu.
constexpr sys::UINT IDM_ABOUTBOX = 0x0010;
constexpr sys::UINT WM_SYSCOMMAND = 0x0112;
constexpr sys::UINT SC_MINIMIZE = 0xF020;
constexpr sys::UINT SC_CLOSE = 0xF060;

/// The program's name as message boxes show it in their caption.
inline constexpr char16_t kProgramName[] = u"ZEL Quillane";
