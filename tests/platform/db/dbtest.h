#pragma once

// Fixtures for the engine's tests, made with SQLite directly so that what a
// test checks never depends on the engine under test.

#include <functional>
#include <string>
#include <vector>
#include "tests/support/holdingchild.h"

namespace dbtest {

// Creates a new database file and runs `sql` on it.
void createDb(const std::string& path, const std::string& sql);

// Runs `sql` on an existing file.
void execSql(const std::string& path, const std::string& sql);

// The rows of a query, columns joined by '|', null shown as "NULL".
std::vector<std::string> rows(const std::string& path, const std::string& sql);

// The first column of the first row of a query, as an integer.
long long scalar(const std::string& path, const std::string& sql);

// An events database: eventi(id, dataevento, descrizione) indexed on
// dataevento, with one row per stamp (ids from 1, in the order given), and
// a small table sensori that deletes of events must not touch.
void createEvents(const std::string& path, const std::vector<std::string>& stamps);

// The stamps left in eventi, in id order.
std::vector<std::string> stamps(const std::string& path);

// What a second process sees when it tries to read the file.
enum class Probe { Readable, Locked, Failed };
Probe probeFromOtherProcess(const std::string& path);

// A second process that holds a file exclusively until destroyed; throws
// when it could not take the file.
class OtherProcessHolder : public testing_support::ExclusiveSqliteHolder {
public:
    explicit OtherProcessHolder(const std::string& path);
};

// Runs `body` in a child process and returns its exit code (or 128 + signal);
// the child is killed after `seconds`, so a test never hangs on it.
int runInChild(const std::function<int()>& body, int seconds = 60);

// The names in a folder, sorted.
std::vector<std::string> filesIn(const std::string& dir);

// The number of the DbError an action throws; 0 when it throws none.
int errorNumber(const std::function<void()>& action);

}  // namespace dbtest
