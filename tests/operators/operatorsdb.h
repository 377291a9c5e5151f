#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "shell/appstate.h"
#include "shell/context.h"
#include "tests/support/fakemain.h"
#include "tests/support/flowenv.h"
#include "tests/support/peek.h"
#include "tests/support/tempdir.h"
#include "tests/support/testui.h"
#include "tools/sampledb.h"

namespace operators_test {

// Writes one field of one operator straight into the file, bypassing the
// engine: for stored values no login screen could produce (nulls, odd
// passwords). `value` nullopt stores a null.
void setField(const std::string& path, const QString& code, const std::string& field,
              const std::optional<QString>& value);

// The stored form of a password: scrambled, then one more character that the
// check never decodes.
QString storedPassword(const QString& plain, QChar last = QLatin1Char('#'));

// A fresh folder as the current directory, holding operator.mdb, with the
// program's state, a main view and a desktop seam around it.
class OperatorsDb : public ::testing::Test, protected testing_support::FlowEnv {
protected:
    std::string operatorFile() const { return dir.file("operator.mdb"); }
    void create(const std::vector<sampledb::Operator>& operators) {
        sampledb::createOperators(operatorFile(), operators);
    }
    // Binds the data sources as choosing `events.mdb` would and opens the
    // operators table only.
    void openOperators();
    // Creates an events database too (once) and opens both, as choosing it
    // as the source does; the main view's caption names it.
    void openSource();
};

}  // namespace operators_test
