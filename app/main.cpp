#include <QApplication>

#include "app/appstate.h"
#include "app/apptitle.h"
#include "app/frmbase.h"
#include "app/screenshot.h"
#include "platform/gui/icon.h"
#include "platform/gui/qtui.h"

int main(int argc, char** argv) {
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
