#pragma once

#include <stdexcept>
#include <string>

namespace db {

// The one error type of the database engine: a number (in the range operators
// know from the old Jet engine, see the README's table) and a text.
class DbError : public std::runtime_error {
public:
    DbError(int number, const std::string& text) : std::runtime_error(text), m_number(number) {}
    int number() const noexcept { return m_number; }
    std::string text() const { return what(); }

private:
    int m_number;
};

// Error numbers. Keep the README's table in step with this list.
namespace err {
constexpr int NotOpen = 3420;          // "Object invalid or no longer set."
constexpr int NoCurrentRecord = 3021;  // "No current record."
constexpr int Syntax = 3075;           // syntax error in an SQL text or criterion
constexpr int FileNotFound = 3024;     // "Could not find file '...'."
constexpr int Locked = 3045;           // "Could not use '...'; file already in use."
constexpr int NotADatabase = 3343;     // "Unrecognized database format '...'."
constexpr int TableNotFound = 3078;    // "The Microsoft Jet database engine cannot find the input table ..."
constexpr int FieldNotFound = 3265;    // "Item not found in this collection."
constexpr int AlreadyExists = 3204;    // "Database already exists."
constexpr int ReadOnly = 3027;         // "Cannot update. Database or object is read-only."
constexpr int DiskFull = 3026;         // "Not enough space on disk."
constexpr int IoError = 3043;          // "Disk or network error."
constexpr int NoPermission = 3051;     // "The engine cannot open the file '...'."
constexpr int Corrupt = 3049;          // "Cannot open database '...'. It may be corrupt."
constexpr int NoEmptyName = 3055;      // "Not a valid file name."
}  // namespace err

}  // namespace db
