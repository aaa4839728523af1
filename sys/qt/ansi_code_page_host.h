// What the code page takes from the host: its other character sets, and the one in force.
#pragma once

#include <memory>
#include <string>

#include "sys/qt/ansi_code_page.h"

namespace sys::qt {

/// A code page for a character set the host knows (not UTF-8, not Windows-1252); `upper` is the
/// name in capitals, kept as the code page's name. Null when the host does not know it.
std::unique_ptr<AnsiCodePage> HostCodePage(const std::string& name, const std::string& upper);

/// The character set in force: the locale's on POSIX systems, the system's ANSI code page on
/// Windows ("CP1252", "UTF-8" for code page 65001).
std::string HostCharset();

}  // namespace sys::qt
