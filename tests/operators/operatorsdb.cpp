/*
 * Provides the shared steps of the operator tests: writing a field straight into the operators
 * file through SQLite, building the stored form of a password with Scramble, and binding and
 * opening the data sources the way choosing an events file does.
 */
#include "tests/operators/operatorsdb.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "operators/cripta/cripta.h"
#include "operators/oper1.h"
#include "shell/sourcedbs.h"
#include "tests/support/peek.h"

namespace operators_test {

// The field name is pasted into the SQL and must be a real column, while both values are bound as
// parameters, so codes with quotes work. Anything but exactly one changed row throws, so an
// unknown code is reported.
void setField(const std::string& path, const QString& code, const std::string& field,
              const std::optional<QString>& value) {
    testing_support::SqliteFile db(path);
    sqlite3_stmt* raw = nullptr;
    const std::string sql = "UPDATE Operatori SET " + field + " = ?1 WHERE CodOperatore = ?2";
    if (sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db.handle()));
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, sqlite3_finalize);
    // SQLITE_TRANSIENT makes SQLite copy the text, because the UTF-8 buffer is gone once the
    // lambda returns.
    const auto bindText = [raw](int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(raw, index, utf8.constData(), static_cast<int>(utf8.size()),
                          SQLITE_TRANSIENT);
    };
    if (value) {
        bindText(1, *value);
    } else {
        sqlite3_bind_null(raw, 1);
    }
    bindText(2, code);
    if (sqlite3_step(raw) != SQLITE_DONE || sqlite3_changes(db.handle()) != 1) {
        throw std::runtime_error("no operator " + code.toStdString());
    }
}

QString storedPassword(const QString& plain, QChar last) {
    // Scramble drops the last character of its source, so the '~' is the one sacrificed, the whole
    // plain text is scrambled, and the check then drops the appended last character.
    QString source = plain + QLatin1Char('~');
    QString scrambled;
    operators::Scramble(source, scrambled);
    return scrambled + last;
}

void OperatorsDb::openOperators() {
    operators::SetSourceDb(state, QString::fromStdString(dir.file("events.mdb")));
    state.OperatoriDbs.Refresh();
}

// The events file is created only when missing, with ten events, so calling this again reuses it;
// the caption is set as the main view would set it.
void OperatorsDb::openSource() {
    if (!std::filesystem::exists(dir.file("events.mdb"))) {
        sampledb::EventsOptions options;
        options.events = 10;
        sampledb::createEvents(dir.file("events.mdb"), options);
    }
    operators::SetSourceDb(state, QString::fromStdString(dir.file("events.mdb")));
    shell::RefreshSourceDbs(state);
    main.caption = QString::fromStdString(dir.file("events.mdb"));
}

}  // namespace operators_test
