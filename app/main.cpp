#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/datafolder.h"
#include "platform/fs/fs.h"
#include "shell/auditlog.h"

// orvane-dbm: with a command it runs it as a console tool; without one it
// becomes the window's program (orvane-dbm-window, in libexec). The two are
// apart so that a command, which a script may run every minute, loads Qt's
// core only and not the graphical libraries: that was most of its start-up.

namespace {

constexpr int UsageExit = 2;  // as the command line's bad usage
constexpr int FailedExit = 1;

int runCommandLine(int argc, char** argv, QStringList arguments, const QString& folder) {
    QCoreApplication application(argc, argv);
    // The settings (the folder used last) live under these names.
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationName(QStringLiteral("orvane-dbm"));
    if (!folder.isEmpty() && !QDir::setCurrent(folder)) {
        std::fprintf(
            stderr,
            "orvane-dbm: cannot use the folder '%s': it is no folder or cannot be entered\n",
            qUtf8Printable(folder));
        return UsageExit;
    }
    shell::setAuditLogEnabled(true);
    return cli::run(arguments);
}

// Where the window's program is: where the install puts it, relative to this
// program (whatever the prefix); then the one this build tree made, so that
// a program run from there uses its own; last the full path the build was
// configured to install it at (this program copied elsewhere). Never from
// the current folder, which may be a folder of an operator's files.
std::vector<std::string> windowCandidates() {
    std::vector<std::string> candidates;
    if (const std::string folder = files::programFolder(); !folder.empty()) {
        candidates.push_back(folder + "/" ORVANE_WINDOW_FROM_BIN);
    }
    candidates.push_back(ORVANE_WINDOW_BUILT);
    candidates.push_back(ORVANE_WINDOW_INSTALLED);
    return candidates;
}

// Becomes the window's program, with the same arguments and the same
// process (its identifier, its parent, its standard files).
int runWindow(char** argv) {
    std::string looked;
    const std::string program = files::firstRunnable(windowCandidates(), looked);
    if (!program.empty()) {
        ::execv(program.c_str(), argv);
        std::fprintf(stderr, "orvane-dbm: cannot start the window's program %s: %s\n",
                     program.c_str(), std::strerror(errno));
        return FailedExit;
    }
    std::fprintf(stderr,
                 "orvane-dbm: the window's program, orvane-dbm-window, is missing (looked for "
                 "%s). Commands still run: see orvane-dbm --help.\n",
                 looked.c_str());
    return FailedExit;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    QString folder;
    if (!app::takeProgramArguments(argc, argv, arguments, folder)) {
        return UsageExit;
    }
    // --dir alone opens the window in that folder.
    return arguments.size() > 1 ? runCommandLine(argc, argv, arguments, folder) : runWindow(argv);
}
