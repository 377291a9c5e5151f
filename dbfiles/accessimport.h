#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "platform/access/import.h"
#include "shell/context.h"

namespace dbfiles {

// Whether `path` is an Access database (.mdb of Jet 3 or 4, .accdb), told by
// its first bytes, whatever its name.
bool isAccessDatabase(const QString& path);

// The name the destination dialog proposes for the import of `accessPath`:
// beside it, its extension replaced by "-imported.mdb".
QString proposedImportName(const QString& accessPath);

// One line of counts per table: "Orders: 830 rows read, 830 rows written".
QStringList importCountLines(const accessdb::ImportResult& result);

// "Import of <name> completed !" and the lines of counts below it.
QString importCompletedMessage(const QString& name, const accessdb::ImportResult& result);

// Imports the Access file `source` into a new database `dest`, as the window
// and the command line both do it: refuses a destination the program holds,
// the Access file itself or a name that is not a database's (a beep), asks
// before an existing file is replaced, runs the import as long work (its
// progress one step per table, with Cancel), then shows the completion text (unless `announce` is
// false: the command line prints the counts itself) or what went wrong. The counts when `dest` was
// written; nothing, and nothing touched, otherwise.
std::optional<accessdb::ImportResult> ImportAccessFile(const shell::Context& ctx,
                                                       const QString& source, const QString& dest,
                                                       bool announce = true);

}  // namespace dbfiles
