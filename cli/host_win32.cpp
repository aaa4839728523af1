// zelwipe's host on Windows.
#include <windows.h>
// After <windows.h>:
#include <io.h>
#include <shellapi.h>

#include <atomic>

#include "cli/stop_signals.h"
#include "host.h"

namespace zelwipe {

namespace {

std::string Utf8(const wchar_t* text) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.pop_back();  // the terminator
    return out;
}

// The UTF-16 form of a UTF-8 text; empty when it is no UTF-8.
std::wstring Wide(const std::string& text) {
    const int length =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
    if (length <= 1)
        return {};
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, out.data(), length);
    out.pop_back();  // the terminator
    return out;
}

// A console, not a file, pipe or NUL (which _isatty counts as a terminal too).
bool IsConsole(DWORD which) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

}  // namespace

std::vector<std::string> HostArguments(int, char**) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide && i < count; ++i)
        args.push_back(Utf8(wide[i]));
    if (wide)
        ::LocalFree(wide);
    return args;
}

void PrepareHostConsole() {
    ::SetConsoleOutputCP(CP_UTF8);
}

bool StdinIsTerminal() {
    return IsConsole(STD_INPUT_HANDLE);
}

bool StderrIsTerminal() {
    return IsConsole(STD_ERROR_HANDLE);
}

bool MakeOwnFolder(const std::string& path, std::string* error) {
    const std::wstring wide = Wide(path);
    if (!wide.empty() && ::CreateDirectoryW(wide.c_str(), nullptr))
        return true;
    *error = "system error " + std::to_string(wide.empty() ? ERROR_INVALID_NAME : ::GetLastError());
    return false;
}

std::string FileIdentity(const std::string& path) {
    HANDLE file =
        ::CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
    if (!ok)
        return {};
    const unsigned long long index =
        (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(index);
}

std::string HostName() {
    wchar_t name[256] = {};
    DWORD length = 256;
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &length))
        return {};
    return Utf8(name);
}

unsigned TerminalWidth(std::FILE* stream) {
    const auto console = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (console != INVALID_HANDLE_VALUE && ::GetConsoleScreenBufferInfo(console, &info)) {
        const int width = info.srWindow.Right - info.srWindow.Left + 1;
        if (width > 0)
            return static_cast<unsigned>(width);
    }
    return 80;
}

// The console's control events reach a handler on a thread of their own. For Ctrl-C and
// Ctrl-Break it notes the request and reports it handled, so the process lives on and the main
// thread stops the run. When the console window closes (or the session ends) Windows ends the
// process once the handler returns: it then waits a little for the run to end, so the log
// gets its closing record.
namespace {

std::atomic<int> g_pending{0};
std::atomic<bool> g_active{false};

// How long the handler of a closing console waits for the run to end; Windows gives it about
// five seconds.
constexpr DWORD kCloseWaitMs = 4000;

// Set with every request, for Wait. Never closed: the handler may still run at exit.
HANDLE Arrived() {
    static const HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event;
}

BOOL WINAPI OnControl(DWORD event) {
    // The event number plus one, so that Ctrl-C (0) counts as a request.
    g_pending.store(static_cast<int>(event) + 1);
    if (Arrived())
        ::SetEvent(Arrived());
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    for (DWORD waited = 0; g_active.load() && waited < kCloseWaitMs; waited += 50)
        ::Sleep(50);
    return TRUE;
}

}  // namespace

BlockedStopSignals::BlockedStopSignals() {
    g_pending.store(0);
    g_active.store(true);
    ::SetConsoleCtrlHandler(OnControl, TRUE);
}

BlockedStopSignals::~BlockedStopSignals() {
    g_active.store(false);
    ::SetConsoleCtrlHandler(OnControl, FALSE);
    g_pending.store(0);
}

int BlockedStopSignals::Take() {
    return g_pending.exchange(0);
}

int BlockedStopSignals::Wait(double seconds) {
    if (const int request = Take())
        return request;
    const double milliseconds = seconds > 0 ? seconds * 1000 : 0;
    if (Arrived())
        ::WaitForSingleObject(Arrived(),
                              milliseconds < 4e9 ? static_cast<DWORD>(milliseconds) : INFINITE - 1);
    else
        ::Sleep(static_cast<DWORD>(milliseconds < 4e9 ? milliseconds : 4e9));
    return Take();
}

}  // namespace zelwipe

namespace zelwipe {

namespace {

std::string SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length ? Utf8(text) : std::string{};
    if (text)
        ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return (message.empty() ? "system error" : message) + " (error " + std::to_string(code) + ")";
}

std::shared_ptr<const void> Hold(HANDLE handle) {
    return std::shared_ptr<const void>(
        handle, [](const void* held) { ::CloseHandle(const_cast<void*>(held)); });
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// True when `name` opens the file `info` describes.
bool Reaches(const std::wstring& name, const BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE file = ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION reached{};
    const bool same = ::GetFileInformationByHandle(file, &reached) && SameFile(reached, info);
    ::CloseHandle(file);
    return same;
}

// The system's own name for an open file, every link and junction on its way resolved: on the
// volume's own name where that opens the file (a drive letter can be taken away or
// reassigned), else on its drive letter.
std::wstring FinalName(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info) {
    for (const DWORD volume : {VOLUME_NAME_GUID, VOLUME_NAME_DOS}) {
        std::wstring name(MAX_PATH, L'\0');
        DWORD length = 0;
        for (;;) {
            length = ::GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()),
                                                 FILE_NAME_NORMALIZED | volume);
            if (length == 0 || length < name.size())
                break;
            name.resize(length + 1);
        }
        name.resize(length);
        if (length && Reaches(name, info))
            return name;
    }
    return {};
}

}  // namespace

OpenedTarget OpenTarget(const std::string& name) {
    OpenedTarget t;
    const std::wstring wide = Wide(name);
    if (wide.empty()) {
        t.error = SystemMessage(ERROR_INVALID_NAME);
        return t;
    }
    // Looked at for its attributes only, the link itself rather than what it leads to, and
    // with no data access: opening a device for reading may already do something.
    HANDLE look = ::CreateFileW(
        wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (look == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
            error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME)
            t.kind = OpenedTarget::Kind::Missing;
        else
            t.error = SystemMessage(error);
        return t;
    }
    const std::shared_ptr<const void> looked = Hold(look);
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(look) != FILE_TYPE_DISK) {
        t.kind = OpenedTarget::Kind::Device;
        return t;
    }
    if (!::GetFileInformationByHandle(look, &info)) {
        t.kind = OpenedTarget::Kind::Other;  // a volume or partition has no file information
        return t;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        t.kind = OpenedTarget::Kind::Link;
        return t;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        t.kind = OpenedTarget::Kind::Folder;
        return t;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
        t.kind = OpenedTarget::Kind::Device;
        return t;
    }
    // The file that was looked at, opened again through the handle (not the name) for
    // reading, sharing neither deletion nor renaming: while it is held, no other file can take
    // its name, nor can a folder on its path be renamed.
    HANDLE held = ::ReOpenFile(look, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    if (held == INVALID_HANDLE_VALUE) {
        t.error = SystemMessage(::GetLastError());
        return t;
    }
    t.held = Hold(held);
    const std::wstring reach = FinalName(held, info);
    if (reach.empty()) {
        t.error = "the system gives no name that reaches it again";
        t.held.reset();
        return t;
    }
    t.kind = OpenedTarget::Kind::File;
    t.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    t.reach = Utf8(reach.c_str());
    return t;
}

}  // namespace zelwipe
