#pragma once

// Fixtures for the engine's tests, made with SQLite directly so that what a
// test checks never depends on the engine under test. The direct reads and
// writes themselves and the other processes come from tests/support.

#include <functional>
#include <string>
#include <vector>

#include "tests/support/holdingchild.h"
#include "tests/support/peek.h"
#include "tests/support/tempdir.h"

namespace dbtest {

using testing_support::createDb;
using testing_support::filesIn;
using testing_support::Probe;
using testing_support::probeFromOtherProcess;
using testing_support::runInChild;
using testing_support::scalar;

// An events database: eventi(id, dataevento, descrizione) indexed on
// dataevento, with one row per stamp (ids from 1, in the order given), and
// a small table sensori that deletes of events must not touch.
void createEvents(const std::string& path, const std::vector<std::string>& stamps);

// The stamps left in eventi, in id order.
std::vector<std::string> stamps(const std::string& path);

// The number of the DbError an action throws; 0 when it throws none.
int errorNumber(const std::function<void()>& action);

}  // namespace dbtest
