#pragma once

#include <QString>
#include <QStringList>

class QSettings;

namespace app {

// Where the program finds its databases. The data sources name
// "operator.mdb" and "language.mdb" without a folder, so the program works
// in the folder that holds them; a launcher starts it in the home folder, so
// the folder used last is remembered.
constexpr char OperatorsFile[] = "operator.mdb";
// The settings key of the folder used last.
constexpr char DataFolderKey[] = "dataFolder";

bool holdsOperators(const QString& folder);

// The folder to work in: the one given (--dir), else the current one when
// it holds operator.mdb, else the remembered one when that still holds it,
// else the current one.
QString chooseDataFolder(const QString& given, const QString& current, const QString& remembered);

// Chooses the folder (as above) from the current directory and `settings`,
// makes it the current directory and, when it holds operator.mdb,
// remembers it. Returns the folder in use; throws std::runtime_error, naming
// the folder, when it cannot be entered.
QString enterDataFolder(const QString& given, QSettings& settings);

// Takes "--dir DIR" or "--dir=DIR" out of `arguments` (the program's
// name first, left in place) and returns DIR, empty when not given. The
// folder is entered before anything else, so the window and the commands
// both work there. Throws std::invalid_argument when DIR is missing or empty.
QString takeDataFolderArgument(QStringList& arguments);

// The program's arguments (its name first) with --dir taken out into
// `folder`. False, after saying why on standard error, when --dir has no
// folder.
bool takeProgramArguments(int argc, char** argv, QStringList& arguments, QString& folder);

// The message shown once at start-up when the folder has no operator.mdb.
QString missingOperatorsMessage(const QString& folder);

}  // namespace app
