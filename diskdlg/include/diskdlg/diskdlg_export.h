// Export marker of the disk selection dialog library. The library is built with hidden
// visibility, so only the class marked here is visible to its users.
#pragma once

#if defined(ZEL_USE_DLLEXPORT)  // set by the build where shared libraries have import tables
#if defined(ZELDISKDLG_BUILDING)
#define ZELDISKDLG_API __declspec(dllexport)
#else
#define ZELDISKDLG_API __declspec(dllimport)
#endif
#else
#define ZELDISKDLG_API __attribute__((visibility("default")))
#endif
