/*
 * Defers the grab with a single-shot timer tied to the start-up window, so it runs inside the
 * event loop.
 */
#include "app/screenshot.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QTimer>

#include "app/frmbase.h"
#include "app/scarica.h"

namespace app {

void screenshotAndQuit(frmbase& base, const QString& path, int delayMs) {
    QTimer::singleShot(delayMs, &base, [&base, path] {
        Scarica* main = base.mainWindow();
        // No main window yet counts as a failed save.
        const bool saved = main && main->grab().save(path);
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

}  // namespace app
