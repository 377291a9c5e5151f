#include "tests/operators/operatorsdb.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "shell/sourcedbs.h"
#include "operators/cripta/cripta.h"
#include "operators/oper1.h"

namespace operators_test {

namespace {

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct Finalize {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;
using StmtHandle = std::unique_ptr<sqlite3_stmt, Finalize>;

DbHandle openFile(const std::string& path) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    DbHandle db(raw);
    if (rc != SQLITE_OK) {
        throw std::runtime_error("cannot open " + path);
    }
    return db;
}

StmtHandle prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
    return StmtHandle(raw);
}

void bindText(sqlite3_stmt* st, int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(st, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

}  // namespace

void setField(const std::string& path, const QString& code, const std::string& field,
              const std::optional<QString>& value) {
    DbHandle db = openFile(path);
    StmtHandle st =
        prepare(db.get(), "UPDATE Operatori SET " + field + " = ?1 WHERE CodOperatore = ?2");
    if (value) {
        bindText(st.get(), 1, *value);
    } else {
        sqlite3_bind_null(st.get(), 1);
    }
    bindText(st.get(), 2, code);
    if (sqlite3_step(st.get()) != SQLITE_DONE || sqlite3_changes(db.get()) != 1) {
        throw std::runtime_error("no operator " + code.toStdString());
    }
}

void execSql(const std::string& path, const std::string& sql) {
    DbHandle db = openFile(path);
    char* error = nullptr;
    if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(text);
    }
}

QString storedPassword(const QString& plain, QChar last) {
    QString source = plain + QLatin1Char('~');
    QString scrambled;
    operators::Scramble(source, scrambled);
    return scrambled + last;
}

void OperatorsDb::openOperators() {
    operators::SetSourceDb(state, QString::fromStdString(dir.file("events.mdb")));
    state.OperatoriDbs.Refresh();
}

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
