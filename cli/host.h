// What zelwipe needs of the system it runs on beyond the platform layer: its arguments and its
// console (and the stop requests of cli/stop_signals.h). One source per host (host_posix.cpp,
// host_win32.cpp); this header includes nothing of the platform layer, so the Windows one can
// include the system's headers.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace zelwipe {

/// The arguments after the program's name, as UTF-8 (on Windows from the wide command line:
/// the narrow one is in the ANSI code page, which cannot name every file).
std::vector<std::string> HostArguments(int argc, char** argv);
/// Makes the console show the UTF-8 text zelwipe prints (Windows); nothing elsewhere.
void PrepareHostConsole();
/// True when standard input is a terminal the confirmation can be asked on.
bool StdinIsTerminal();
/// True when standard error is a terminal a progress bar can be drawn on.
bool StderrIsTerminal();
/// Makes a new folder that only its owner may use (mode 0700 on POSIX systems; on Windows it
/// takes its parent's access rules). False, and why in *error, when it cannot be made (it
/// exists already, say).
bool MakeOwnFolder(const std::string& path, std::string* error);

/// What tells one file from every other on this machine, whatever name it goes by (device and
/// inode; on Windows volume serial number and file index); empty when it cannot be learned.
std::string FileIdentity(const std::string& path);

/// This machine's host name; empty when it cannot be learned.
std::string HostName();

/// The width of the terminal or console the stream writes to, in columns; 80 when unknown.
unsigned TerminalWidth(std::FILE* stream);

}  // namespace zelwipe
