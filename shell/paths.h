#pragma once

// The one conversion between the paths the windows hold (QString) and the
// paths the system and the layers below take (bytes in a std::string). It
// lives in shell because every subsystem links shell and may use Qt, while
// platform/fs and platform/db stay free of Qt: they only ever see the
// native form. QFile's encoding of file names is the one used, so a name
// is spelt the same way whichever layer hands it on.

#include <QString>
#include <string>

namespace shell {

// A path as the system takes it.
std::string toNative(const QString& path);

// A path the system gave, as the windows show it.
QString fromNative(const std::string& path);

}  // namespace shell
