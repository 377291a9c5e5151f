/*
 * Refreshes the operators and events source databases, or closes them only when a source caption
 * is set.
 */
#include "app/sourcedbs.h"

namespace app {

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

}  // namespace app
