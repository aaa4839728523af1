// Administrator rights at start-up: reading and erasing disks needs them. Without them every
// disk would show as one that could not be opened, so the program says so once and offers to
// start itself again through pkexec, the way desktop disk tools do.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace elevation {

/// What start-up knows when it decides.
struct Facts {
    bool admin = false;      // the process may open disks as it likes (root)
    int disks = 0;           // disks of the machine's disk set
    int deniedDisks = 0;     // of them, those that refused to open for want of rights
    bool restarted = false;  // this process already is the restart through pkexec
    QString pkexec;          // the pkexec program; empty when it is not installed
};

enum class Offer {
    None,     // nothing to say: the rights are there, or some disk opens anyway
    Restart,  // say it and offer the restart through pkexec
    Tell,     // say it, without an offer (no pkexec, or the restart did not help)
};

/// The decision: no message for an administrator, for a machine without disks and where any
/// disk opened; otherwise the restart is offered unless pkexec is missing or this already is
/// the restart (no loop of restarts).
Offer Decide(const Facts& facts);

/// The names of the session's environment that the restarted program needs to reach the
/// display, which pkexec does not pass on by itself.
const std::vector<const char*>& SessionVariables();

/// The command line of the restart: `pkexec` (as found), the program's absolute path, a
/// "--session-env NAME=VALUE" pair for each of SessionVariables() that `environment` holds,
/// and the program's own arguments (without its name). `environment` answers a name with its
/// value, or nothing when unset.
QStringList RestartCommand(const QString& pkexec, const QString& program,
                           const QStringList& arguments,
                           const std::function<std::optional<QString>(const char*)>& environment);

/// The message of the start-up box for `offer` (Restart: a yes/no question).
QString Message(Offer offer);

/// The facts of this process and machine: the disk set of the installed backend is walked and
/// every disk opened for reading and writing, as the disk list would, and closed again at once
/// (only when the process is no administrator; an administrator's disks are not touched).
Facts Gather(bool admin, bool restarted, const QString& pkexec);

}  // namespace elevation
