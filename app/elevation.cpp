#include "app/elevation.h"

#include <cstddef>
#include <vector>

#include "disklib/drive.h"
#include "sys/error.h"
#include "sys/fileapi.h"
#include "sys/setupapi.h"

namespace elevation {

Offer Decide(const Facts& facts) {
    if (facts.admin || facts.disks == 0 || facts.deniedDisks < facts.disks)
        return Offer::None;
    if (facts.restarted || facts.pkexec.isEmpty())
        return Offer::Tell;
    return Offer::Restart;
}

const std::vector<const char*>& SessionVariables() {
    static const std::vector<const char*> names = {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY",
                                                   "XDG_RUNTIME_DIR"};
    return names;
}

QStringList RestartCommand(const QString& pkexec, const QString& program,
                           const QStringList& arguments,
                           const std::function<std::optional<QString>(const char*)>& environment) {
    QStringList command{pkexec, program};
    for (const char* name : SessionVariables()) {
        const std::optional<QString> value = environment(name);
        if (value && !value->isEmpty())
            command << QStringLiteral("--session-env")
                    << QString::fromLatin1(name) + QLatin1Char('=') + *value;
    }
    command << arguments;
    return command;
}

QString Message(Offer offer) {
    const QString why = QStringLiteral(
        "Reading and erasing disks needs administrator rights, and ZEL Quillane runs without "
        "them: none of the disks of this machine can be opened.");
    switch (offer) {
        case Offer::Restart:
            return why + QStringLiteral(
                             "\n\nStart ZEL Quillane again as administrator? You will be asked "
                             "for the administrator's password.");
        case Offer::Tell:
#ifdef _WIN32
            return why + QStringLiteral(
                             "\n\nStart ZEL Quillane as administrator: right-click "
                             "ZEL_Quillane.exe and choose \"Run as administrator\".");
#else
            return why + QStringLiteral(
                             "\n\nStart ZEL Quillane as administrator, for example with "
                             "\"pkexec ZEL_Quillane\" or \"sudo ZEL_Quillane\".");
#endif
        case Offer::None:
            break;
    }
    return {};
}

Facts Gather(bool admin, bool restarted, const QString& pkexec) {
    Facts facts;
    facts.admin = admin;
    facts.restarted = restarted;
    facts.pkexec = pkexec;
    if (admin)
        return facts;  // an administrator's disks are left alone
    void* set = Drive::GetDeviceInfoSet();
    if (set == sys::INVALID_HANDLE_VALUE)
        return facts;
    for (sys::DWORD i = 0;; ++i) {
        const std::optional<std::u16string> path = Drive::GetInterfacePath(set, i);
        if (!path)
            break;
        ++facts.disks;
        if (path->empty())
            continue;
        // Opened as the disk list opens a disk, for reading only, and closed again: nothing is
        // read or written.
        const sys::HANDLE disk = sys::CreateFileW(path->c_str(), sys::GENERIC_READ,
                                                  sys::FILE_SHARE_READ | sys::FILE_SHARE_WRITE,
                                                  nullptr, sys::OPEN_EXISTING, 0, nullptr);
        if (disk == sys::INVALID_HANDLE_VALUE) {
            if (sys::GetLastError() == sys::ERROR_ACCESS_DENIED)
                ++facts.deniedDisks;
        } else {
            sys::CloseHandle(disk);
        }
    }
    sys::SetupDiDestroyDeviceInfoList(set);
    return facts;
}

}  // namespace elevation
