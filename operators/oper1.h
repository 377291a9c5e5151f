#pragma once

#include <QString>

#include "shell/context.h"

namespace operators {

// Binds OperatoriDbs to "operator.mdb" and EventiDbs to `sourcePath`; opens
// nothing.
void SetSourceDb(shell::AppState& state, const QString& sourcePath);

// Seeks the operator in the open Operatori record set; the found record
// stays current. Throws db::DbError when the data source is not open.
bool OperatorExists(shell::AppState& state, const QString& code);

// Checks a typed password against the stored scrambled one (ignoring case);
// on success sets the visibility of Delete Events from the rights.
bool CheckPassword(const shell::Context& ctx, const QString& code, const QString& password);

// The length of every operator code.
constexpr int OperatorCodeLength = 4;

// The checks of the Ok button, in order: both texts given, a code of exactly
// 4 characters, a known operator, the right password. The table is looked at
// only once the first two pass. Throws db::DbError from the engine.
bool ValidateLogin(const shell::Context& ctx, const QString& code, const QString& password);

}  // namespace operators
