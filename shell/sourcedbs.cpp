/*
 * Opens and closes the two source databases held in AppState, and wraps both in reporting so that
 * a command goes on after a failure.
 */
#include "shell/sourcedbs.h"

#include "shell/context.h"
#include "shell/report.h"

namespace shell {

void RefreshSourceDbs(AppState& state) {
    state.OperatoriDbs.Refresh();
    state.EventiDbs.Refresh();
}

void CloseSourceDbs(AppState& state, const MainView& main) {
    if (main.sourceCaption().isEmpty()) {
        return;
    }
    state.OperatoriDbs.Close();
    state.EventiDbs.Close();
}

bool CloseSourceDbsReported(const Context& ctx) {
    return runReported(ctx.ui, [&] { CloseSourceDbs(ctx.state, ctx.main); });
}

bool RefreshSourceDbsReported(const Context& ctx) {
    if (runReported(ctx.ui, [&] { RefreshSourceDbs(ctx.state); })) {
        return true;
    }
    // A failed refresh may leave the operators database open, so both are closed. The label is
    // emptied only when it shows a path, because each assignment reruns the source-change rule.
    ctx.state.OperatoriDbs.Close();
    ctx.state.EventiDbs.Close();
    if (!ctx.main.sourceCaption().isEmpty()) {
        ctx.main.setSourceCaption(QString());
    }
    return false;
}

}  // namespace shell
