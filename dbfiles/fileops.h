#pragma once

#include <QString>

#include "app/context.h"

namespace dbfiles {

// Compacts a database file in place through "MDBNEW.MDB" and "oldmdb.BAK" in
// the current directory. Reports a failure itself ("Error compacting
// DataBase ! :" and the number) and returns false; never loses the database.
bool CompactDb(const app::Context& ctx, const QString& path);

// Copies the source (the caption of LblSource) to `target`; reports a
// failure with the I/O error table and returns false.
bool CopySourceDb(const app::Context& ctx, const QString& target);

// Copies `file` to DestFileName; failures as CopySourceDb.
bool CopyToDestFile(const app::Context& ctx, const QString& file);

// The message of the I/O error table for an error number.
QString ioErrorMessage(int number);

}  // namespace dbfiles
