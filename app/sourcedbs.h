#pragma once

#include "app/appstate.h"
#include "app/mainview.h"

namespace app {

// Opens `OperatoriDbs`, then `EventiDbs`, each on the database name it holds.
// Throws db::DbError; the calling command reports it.
void RefreshSourceDbs(AppState& state);

// When a source is selected (non-empty `LblSource`), closes the database of
// `OperatoriDbs`, then of `EventiDbs`; otherwise touches nothing.
void CloseSourceDbs(AppState& state, const MainView& main);

}  // namespace app
