#pragma once

#include <string>

#include "platform/error/numbered_error.h"

namespace db {

// The one error type of the database engine: a number from the README's
// table and a text naming the file (and table or field). The numbers stay
// as they are because operators read them in messages and quote them when
// they report a problem.
class DbError : public errors::NumberedError {
public:
    DbError(int number, const std::string& text, int sqliteCode = 0)
        : errors::NumberedError(number, text), m_sqliteCode(sqliteCode) {}
    // SQLite's extended result code behind the error (SQLITE_IOERR_FSYNC,
    // say), 0 when the engine found the fault itself: one number covers
    // several of SQLite's causes, and this tells them apart in a log.
    int sqliteCode() const noexcept { return m_sqliteCode; }

private:
    int m_sqliteCode;
};

// Error numbers. Keep the README's table in step with this list
// (tests/platform/db/error_numbers_test.cpp holds the two together).
namespace err {
constexpr int NotOpen = 3420;          // the data source or database is not open
constexpr int NoCurrentRecord = 3021;  // the record set has no current record
constexpr int Syntax = 3075;           // an SQL text or criterion outside the dialect
constexpr int FileNotFound = 3024;     // the database file (or its folder) does not exist
constexpr int Locked = 3045;           // another connection holds the file exclusively
constexpr int NotADatabase = 3343;     // the file is not a database
constexpr int TableNotFound = 3078;    // no table of that name in the database
constexpr int FieldNotFound = 3265;    // no field of that name in the table
constexpr int AlreadyExists = 3204;    // the new database's name is taken
constexpr int ReadOnly = 3027;         // the database was opened read-only or cannot be written
constexpr int DiskFull = 3026;         // no space left on the disk
constexpr int IoError = 3043;          // the disk or network failed a read or write
constexpr int NoPermission = 3051;     // the file cannot be opened (permissions, ...)
constexpr int Corrupt = 3049;          // the database file is damaged
constexpr int NoEmptyName = 3055;      // an empty file name
constexpr int OutOfMemory = 3035;      // not enough memory
constexpr int Constraint = 3316;       // a constraint or trigger refused the change
constexpr int Internal = 3000;         // any other failure inside the engine
}  // namespace err

}  // namespace db
