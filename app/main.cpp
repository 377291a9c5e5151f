#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <cstdio>
#include <stdexcept>

#include "shell/appstate.h"
#include "shell/apptitle.h"
#include "shell/auditlog.h"
#include "app/cli/cli.h"
#include "app/frmbase.h"
#include "app/screenshot.h"
#include "platform/gui/icon.h"
#include "platform/gui/qtui.h"

namespace {

constexpr int UsageExit = 2;  // as the command line's bad usage

void nameTheProgram() {
    // The settings (the folder used last) live under these names.
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationName(QStringLiteral("orvane-dbm"));
}

// With a command the program runs as a console tool: no display is needed,
// so no QApplication (which would want one) and no widget is made.
int runCommandLine(int argc, char** argv, QStringList arguments, const QString& folder) {
    QCoreApplication application(argc, argv);
    nameTheProgram();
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

int runWindow(int argc, char** argv, const QString& given) {
    QApplication application(argc, argv);
    nameTheProgram();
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

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    QString folder;
    try {
        folder = app::takeDataFolderArgument(arguments);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "orvane-dbm: %s\nTry 'orvane-dbm --help'.\n", e.what());
        return UsageExit;
    }
    // --dir alone opens the window in that folder.
    return arguments.size() > 1 ? runCommandLine(argc, argv, arguments, folder)
                                : runWindow(argc, argv, folder);
}
