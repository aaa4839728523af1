// Export marker of the platform layer. zelsys is built with hidden visibility, so only the
// calls and classes marked here are visible to its users; the backends' insides stay inside.
#pragma once

#if defined(ZEL_USE_DLLEXPORT)  // set by the build where shared libraries have import tables
#if defined(ZELSYS_BUILDING)
#define ZELSYS_API __declspec(dllexport)
#else
#define ZELSYS_API __declspec(dllimport)
#endif
#else
#define ZELSYS_API __attribute__((visibility("default")))
#endif
