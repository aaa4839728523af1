#include "app/command_line.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/elevation.h"

CommandLine ParseCommandLine(const QStringList& arguments) {
    CommandLine line;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
            line.help = true;
        } else if (a == QStringLiteral("--")) {
            // Everything after it is a disk, even a name that starts with '-'.
            for (++i; i < arguments.size(); ++i) {
                if (!line.disk.isEmpty()) {
                    line.error = QStringLiteral("only one disk can be given");
                    return line;
                }
                line.disk = arguments[i];
            }
        } else if (a.startsWith(QLatin1Char('-'))) {
            line.error = QStringLiteral("unknown option '%1'").arg(a);
            return line;
        } else if (!line.disk.isEmpty()) {
            line.error = QStringLiteral("only one disk can be given");
            return line;
        } else if (a.isEmpty()) {
            line.error = QStringLiteral("the disk's name is empty");
            return line;
        } else {
            line.disk = a;
        }
    }
    return line;
}

QString UsageText() {
    return QStringLiteral(
        "Usage: ZEL_Quillane [DISK]\n"
        "Erases whole disks. Reading and erasing disks needs administrator rights.\n"
        "  DISK       the disk to choose at start, such as /dev/sdb (the checks of\n"
        "             \"Select Disk...\" apply; nothing is erased before Start)\n"
        "  --help     this text\n");
}

bool ApplySessionEnvironment(int& argc, char** argv, QString* error) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<char*> kept;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--session-env") == 0) {
            if (i + 1 >= argc) {
                *error = QStringLiteral("--session-env needs NAME=VALUE");
                return false;
            }
            const std::string pair = argv[++i];
            const std::size_t eq = pair.find('=');
            const std::string name = eq == std::string::npos ? pair : pair.substr(0, eq);
            bool known = false;
            for (const char* allowed : elevation::SessionVariables())
                known = known || name == allowed;
            if (eq == std::string::npos || !known) {
                *error = QStringLiteral(
                             "--session-env takes only the display's variables, not "
                             "'%1'")
                             .arg(QString::fromLocal8Bit(pair.c_str()));
                return false;
            }
            pairs.emplace_back(name, pair.substr(eq + 1));
            continue;
        }
        kept.push_back(argv[i]);
    }
    for (const auto& [name, value] : pairs)
        qputenv(name.c_str(), QByteArray::fromStdString(value));
    for (std::size_t i = 0; i < kept.size(); ++i)
        argv[i] = kept[i];
    argc = static_cast<int>(kept.size());
    argv[argc] = nullptr;
    return true;
}
