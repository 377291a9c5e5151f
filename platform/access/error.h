#pragma once

#include "platform/db/error.h"
#include "platform/error/numbered_error.h"

namespace accessdb {

// The one error type of the Access import: a number and a text naming the
// file (and the table and row where reading stopped). The numbers are those
// of the database engine's table where the meaning is the same, so the window
// and the command line tell them as they tell the engine's.
class ImportError : public errors::NumberedError {
public:
    using errors::NumberedError::NumberedError;
};

namespace err {
// The engine's own constants, so that the two tables cannot drift apart.
constexpr int Internal = db::err::Internal;  // anything else (a failed fork, a pipe)
constexpr int FileNotFound =
    db::err::FileNotFound;  // the Access file, or the destination's folder, is missing
constexpr int DiskFull = db::err::DiskFull;  // no space left while writing the new database
constexpr int IoError = db::err::IoError;    // a read or write failed on the disk
constexpr int Corrupt = db::err::Corrupt;    // the Access file is damaged or truncated
constexpr int NoPermission =
    db::err::NoPermission;  // the file cannot be read or the folder written
constexpr int AlreadyExists =
    db::err::AlreadyExists;                       // the destination exists and may not be replaced
constexpr int NotAccess = db::err::NotADatabase;  // the file is not an Access database
}  // namespace err

}  // namespace accessdb
