// The program's version record.
#pragma once

namespace version_info {
inline constexpr char kFileVersion[] = "1.0.0.1";  // the fixed part
inline constexpr char kProductVersion[] = "1.0.0.1";
inline constexpr char kFileVersionText[] = "1.0.0.0";  // the string table (0x0409, 1252)
inline constexpr char kProductVersionText[] = "1.0.0.0";
inline constexpr char kSpecialBuild[] = "english build";
inline constexpr char kCompanyName[] = "ZEL";
inline constexpr char kFileDescription[] = "ZEL Quillane disk eraser";
inline constexpr char kProductName[] = "ZEL Quillane";
inline constexpr char kLegalCopyright[] = "Copyright (C) ZEL. All rights reserved.";
}  // namespace version_info
