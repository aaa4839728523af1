// What zelwipe needs of the system it runs on beyond the platform layer: its arguments and its
// console (and the stop requests of cli/stop_signals.h). One source per host (host_posix.cpp,
// host_win32.cpp); this header includes nothing of the platform layer, so the Windows one can
// include the system's headers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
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

#if defined(_WIN32)
/// What a TARGET name reached, opened once without following it when it is itself a link,
/// junction or other reparse point.
struct OpenedTarget {
    enum class Kind {
        Missing,  // nothing of that name (or a path through nothing): the disk list decides
        File,     // a regular file
        Link,     // a symbolic link, junction or other reparse point
        Folder,
        Device,  // a console, pipe, NUL, serial port and the like
        Other,   // anything else that opens (a volume, a partition)
        Failed,  // it could not be opened or examined: `error` says why
    };
    Kind kind = Kind::Failed;
    std::string error;
    /// For a file: its size in bytes, the name every later open of it uses (UTF-8, the
    /// system's own name for the held file, every link on the way resolved), and the file
    /// held open for reading without leave to delete or rename it (nor a folder on its path),
    /// so that name reaches this file for as long as it is held.
    std::uint64_t size = 0;
    std::string reach;
    std::shared_ptr<const void> held;
};
OpenedTarget OpenTarget(const std::string& name);
#endif

}  // namespace zelwipe
