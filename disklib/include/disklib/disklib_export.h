// Export marker of the disk library. The library is built with hidden
// visibility, so only the classes marked here are visible to its users.
#pragma once

#if defined(ZEL_USE_DLLEXPORT)  // set by the build where shared libraries have import tables
#if defined(ZELDISKLIB_BUILDING)
#define ZELDISKLIB_API __declspec(dllexport)
#else
#define ZELDISKLIB_API __declspec(dllimport)
#endif
#else
#define ZELDISKLIB_API __attribute__((visibility("default")))
#endif
