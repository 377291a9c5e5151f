#include <QApplication>
#include <QCoreApplication>

#include "app/appstate.h"
#include "app/apptitle.h"
#include "app/cli/cli.h"
#include "app/frmbase.h"
#include "app/screenshot.h"
#include "platform/gui/icon.h"
#include "platform/gui/qtui.h"

namespace {

// With a command the program runs as a console tool: no display is needed,
// so no QApplication (which would want one) and no widget is made.
int runCommandLine(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return cli::run(QCoreApplication::arguments());
}

int runWindow(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setWindowIcon(gui::appIcon());

    app::AppState state;
    gui::QtUi ui(QString::fromLatin1(app::AppTitle), gui::appIcon());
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
    return argc > 1 ? runCommandLine(argc, argv) : runWindow(argc, argv);
}
