/*
 * Converts paths between QString and native bytes using QFile's file-name encoding both ways.
 */
#include "shell/paths.h"

#include <QByteArray>
#include <QFile>

namespace shell {

std::string toNative(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString fromNative(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace shell
