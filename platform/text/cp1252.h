#pragma once

#include <QString>
#include <string>

namespace text {

// Windows-1252, the code page of the stored operator passwords: one byte per
// character. The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the control characters of the same number, so every
// byte 0..255 converts both ways: a scrambled password can hold any byte and
// must read back unchanged.

// Code of one character, or -1 when Windows-1252 has no code for it.
int toCp1252(QChar c);
// Character of a code 0..255.
QChar fromCp1252(unsigned char code);

// Whole texts; a character without a code becomes '?' (0x3F).
std::string encodeCp1252(const QString& s);
QString decodeCp1252(const std::string& bytes);

}  // namespace text
