/*
 * Decides which folder the program works in and makes it the current directory, since the
 * databases are named without a folder. The --dir argument is first taken out of the argument
 * list. chooseDataFolder then weighs it against the current folder and the remembered folder.
 * enterDataFolder enters the result and remembers it only when it holds operator.mdb.
 */
#include "app/datafolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <cstdio>
#include <stdexcept>

namespace app {

bool holdsOperators(const QString& folder) {
    return QFileInfo(QDir(folder).filePath(QString::fromLatin1(OperatorsFile))).isFile();
}

QString chooseDataFolder(const QString& given, const QString& current, const QString& remembered) {
    if (!given.isEmpty()) {
        return given;
    }
    // Example: with no --dir, a current folder without operator.mdb and a remembered folder with
    // it, every test here is false and the remembered folder is returned; if neither folder holds
    // the file, the current one is kept.
    if (holdsOperators(current) || remembered.isEmpty() || !holdsOperators(remembered)) {
        return current;
    }
    return remembered;
}

QString enterDataFolder(const QString& given, QSettings& settings) {
    const QString folder = chooseDataFolder(
        given, QDir::currentPath(), settings.value(QString::fromLatin1(DataFolderKey)).toString());
    // Made absolute first so the error names a full path; the directory read back after entering
    // is what is stored and returned.
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    if (!QFileInfo(absolute).isDir() || !QDir::setCurrent(absolute)) {
        throw std::runtime_error("cannot use the folder '" + absolute.toStdString() +
                                 "': it is no folder or cannot be entered");
    }
    const QString entered = QDir::currentPath();
    // A folder without operator.mdb is entered but not remembered, so a start in some other folder
    // keeps the remembered one.
    if (holdsOperators(entered)) {
        settings.setValue(QString::fromLatin1(DataFolderKey), entered);
        settings.sync();
    }
    return entered;
}

QString takeDataFolderArgument(QStringList& arguments) {
    const QString option = QStringLiteral("--dir");
    QString folder;
    // Starts at 1 to leave the program's name in place. i is not advanced after a removal, because
    // the next argument has moved into position i. A later --dir replaces an earlier one.
    for (qsizetype i = 1; i < arguments.size();) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--")) {
            break;  // what follows are names, even one spelt --dir
        }
        if (argument == option) {
            if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty()) {
                throw std::invalid_argument("--dir needs a folder");
            }
            folder = arguments.at(i + 1);
            arguments.remove(i, 2);
        } else if (argument.startsWith(option + QLatin1Char('='))) {
            folder = argument.mid(option.size() + 1);
            if (folder.isEmpty()) {
                throw std::invalid_argument("--dir needs a folder");
            }
            arguments.remove(i);
        } else {
            ++i;
        }
    }
    return folder;
}

bool takeProgramArguments(int argc, char** argv, QStringList& arguments, QString& folder) {
    arguments.clear();
    for (int i = 0; i < argc; ++i) {
        // Every argument is decoded from the local 8-bit encoding, the name of the program
        // included.
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    try {
        folder = takeDataFolderArgument(arguments);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "orvane-dbm: %s\nTry 'orvane-dbm --help'.\n", e.what());
        return false;
    }
    return true;
}

QString missingOperatorsMessage(const QString& folder) {
    return QStringLiteral(
               "The operators database operator.mdb is not in the folder %1. Start the "
               "program in the folder of the databases, or with --dir FOLDER.")
        .arg(QDir::toNativeSeparators(folder));
}

}  // namespace app
