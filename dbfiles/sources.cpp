/*
 * Closes the source databases before a command works on their files and reopens them after it,
 * with each failure reported by runReported; MainHourglass keeps the main window's hourglass up
 * for its scope.
 */
#include "dbfiles/sources.h"

#include "app/report.h"
#include "app/sourcedbs.h"

namespace dbfiles {

bool CloseSourceDbsReported(const app::Context& ctx) {
    return app::runReported(ctx.ui, [&] { app::CloseSourceDbs(ctx.state, ctx.main); });
}

bool ReopenSourceDbs(const app::Context& ctx) {
    if (app::runReported(ctx.ui, [&] { app::RefreshSourceDbs(ctx.state); })) {
        return true;
    }
    // Both are closed whatever the failed refresh reached, so the caption emptied next never names
    // a source left open.
    ctx.state.OperatoriDbs.Close();
    ctx.state.EventiDbs.Close();
    if (!ctx.main.sourceCaption().isEmpty()) {
        ctx.main.setSourceCaption(QString());
    }
    return false;
}

MainHourglass::MainHourglass(app::MainView& main) : m_main(main) {
    m_main.setPointer(gui::PointerHourglass);
}

MainHourglass::~MainHourglass() {
    m_main.setPointer(gui::PointerDefault);
}

}  // namespace dbfiles
