#pragma once

#include "shell/appstate.h"
#include "shell/mainview.h"

namespace shell {

// Opens `OperatoriDbs`, then `EventiDbs`, each on the database name it holds.
// Throws db::DbError; the calling command reports it.
void RefreshSourceDbs(AppState& state);

// When a source is selected (non-empty `LblSource`), closes the database of
// `OperatoriDbs`, then of `EventiDbs`; otherwise touches nothing.
void CloseSourceDbs(AppState& state, const MainView& main);

// The pair as the commands use it, every failure reported to the operator.
struct Context;

// Closes the source databases before a command works on their files; a
// failure is reported and the command goes on (the file step then fails on
// its own and says so). True when they closed.
bool CloseSourceDbsReported(const Context& ctx);

// Reopens the source databases after a command. A failure is reported; the
// source is then left closed and its label emptied, so that the label shows
// a path only while that source is open and the commands needing one are
// disabled. True when they opened.
bool RefreshSourceDbsReported(const Context& ctx);

}  // namespace shell
