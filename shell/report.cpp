#include "shell/report.h"

#include "platform/db/error.h"
#include "platform/fs/fs.h"
#include "platform/progress/progress.h"

namespace shell {

QString errorMessage(const std::exception& error) {
    const QString text = QString::fromStdString(error.what());
    if (auto* e = dynamic_cast<const db::DbError*>(&error)) {
        return text + QStringLiteral(" (Error %1)").arg(e->number());
    }
    if (auto* e = dynamic_cast<const files::FsError*>(&error)) {
        return text + QStringLiteral(" (Error %1)").arg(e->number());
    }
    return text;
}

bool runReported(gui::Ui& ui, const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const progress::Cancelled& e) {
        // The operator's own choice, not a fault.
        ui.message(QString::fromUtf8(e.what()), gui::Icon::Information);
        return false;
    } catch (const std::exception& e) {
        ui.message(errorMessage(e), gui::Icon::Exclamation);
        return false;
    }
}

bool runCommand(gui::Ui& ui, MainView& main, const std::function<void()>& handler) {
    if (runReported(ui, handler)) {
        return true;
    }
    ui.setScreenPointer(gui::Pointer::Default);
    main.setPointer(gui::Pointer::Default);
    return false;
}

}  // namespace shell
