#pragma once

#include <stdexcept>
#include <string>

namespace accessdb {

// The one error type of the Access import: a number and a text naming the
// file (and the table and row where reading stopped). The numbers are those
// of the database engine's table where the meaning is the same, so the window
// and the command line tell them as they tell the engine's.
class ImportError : public std::runtime_error {
public:
    ImportError(int number, const std::string& text) : std::runtime_error(text), m_number(number) {}
    int number() const noexcept { return m_number; }
    std::string text() const { return what(); }

private:
    int m_number;
};

namespace err {
constexpr int Internal = 3000;       // anything else (a failed fork, a pipe)
constexpr int FileNotFound = 3024;   // the Access file, or the destination's folder, is missing
constexpr int DiskFull = 3026;       // no space left while writing the new database
constexpr int IoError = 3043;        // a read or write failed on the disk
constexpr int Corrupt = 3049;        // the Access file is damaged or truncated
constexpr int NoPermission = 3051;   // the file cannot be read or the folder written
constexpr int AlreadyExists = 3204;  // the destination exists and may not be replaced
constexpr int NotAccess = 3343;      // the file is not an Access database
}  // namespace err

}  // namespace accessdb
