#pragma once

#include <QString>

namespace operators {

// The password scrambling of the operators table. Trims the spaces at both
// ends of `source` (the caller's text is changed), then for every character
// but the last exchanges the two halves of its Windows-1252 code and inverts
// every bit. The transform undoes itself, so it both stores and reads a
// password; the last character is never processed (its result has one
// character less than the trimmed source).
void Scramble(QString& source, QString& result);

}  // namespace operators
