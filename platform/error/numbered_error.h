#pragma once

#include <stdexcept>
#include <string>

namespace errors {

// What every layer's error has in common: a number and a text naming what
// failed. The numbers stay stable because operators read them in messages
// and quote them when they report a problem; the text says which file (and
// table or field) it was. The window boundary and the command line catch
// this base to show an error of any layer the same way; the layers' own
// types (db::DbError, files::FsError, accessdb::ImportError) stay apart for
// callers that must tell a database failure from a file failure.
class NumberedError : public std::runtime_error {
public:
    NumberedError(int number, const std::string& text)
        : std::runtime_error(text), m_number(number) {}
    int number() const noexcept { return m_number; }
    std::string text() const { return what(); }

private:
    int m_number;
};

}  // namespace errors
