#include <sys/prctl.h>

#include <QApplication>
#include <QSettings>
#include <cstdio>
#include <stdexcept>

#include "app/datafolder.h"
#include "app/frmbase.h"
#include "app/screenshot.h"
#include "platform/gui/icon.h"
#include "platform/gui/qtui.h"
#include "shell/appstate.h"
#include "shell/apptitle.h"
#include "shell/auditlog.h"

// orvane-dbm-window: the window of orvane-dbm, which starts it in its own
// place (the same process) when it is given no command.

namespace {

constexpr int UsageExit = 2;  // as the command line's bad usage

}  // namespace

int main(int argc, char** argv) {
    // Seen by process lists as the program the operator started.
    ::prctl(PR_SET_NAME, "orvane-dbm", 0, 0, 0);
    QStringList arguments;
    QString given;
    if (!app::takeProgramArguments(argc, argv, arguments, given)) {
        return UsageExit;
    }
    if (arguments.size() > 1) {
        std::fprintf(stderr, "orvane-dbm-window takes no command: run orvane-dbm instead.\n");
        return UsageExit;
    }

    QApplication application(argc, argv);
    // The settings (the folder used last) live under these names.
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationName(QStringLiteral("orvane-dbm"));
    QApplication::setWindowIcon(gui::appIcon());

    gui::QtUi ui(QString::fromLatin1(shell::AppTitle), gui::appIcon());
    try {
        QSettings settings;
        app::enterDataFolder(given, settings);
    } catch (const std::runtime_error& e) {
        ui.message(QString::fromStdString(e.what()), gui::Icon::Exclamation);
        return UsageExit;
    }
    shell::setAuditLogEnabled(true);

    shell::AppState state;
    app::frmbase base(state, ui);
    base.show();

    // ORVANE_SCREENSHOT=file.png: picture of the main window, then exit.
    const QString screenshot = qEnvironmentVariable("ORVANE_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        app::screenshotAndQuit(base, screenshot);
    }
    return application.exec();
}
