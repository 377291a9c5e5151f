/*
 * Writes the sample SQLite files used by the demo, the tests and the benchmarks. Each create
 * function hands a filling lambda to build(), which deletes any old file, opens a new one and runs
 * the fill inside a single transaction. If anything throws, build() deletes the file again. Fills
 * use exec, prepare, bindText and step, which turn each SQLite error into a std::runtime_error
 * naming the failing SQL. Event rows are drawn from an mt19937 seeded from the options, so within
 * one build the same options give the same rows. addEvents() is the one function that opens an
 * existing file instead of building a new one.
 */
#include "tools/sampledb.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>

#include "operators/cripta/cripta.h"

namespace sampledb {

namespace {

// These deleters let unique_ptr close the connection and finalize statements on every exit path,
// including the exceptions thrown by raise().
struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStmt {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using DbPtr = std::unique_ptr<sqlite3, CloseDb>;
using StmtPtr = std::unique_ptr<sqlite3_stmt, FinalizeStmt>;

[[noreturn]] void raise(sqlite3* db, const std::string& what) {
    // A null handle means SQLite could not even allocate a connection, so there is no error
    // message to ask for.
    throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

void exec(sqlite3* db, const std::string& sql) {
    // sqlite3_exec runs every statement in the text, so one call can create and fill several
    // tables.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        raise(db, sql);
    }
}

StmtPtr prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be stepped many times, as the
    // insert loops do.
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) !=
        SQLITE_OK) {
        raise(db, sql);
    }
    return StmtPtr(raw);
}

void bindText(sqlite3_stmt* stmt, int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes before returning.
    sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

void bindText(sqlite3_stmt* stmt, int index, const QString& value) {
    // The UTF-8 temporary dies after this call; the transient binding has already copied it.
    bindText(stmt, index, value.toUtf8().toStdString());
}

void step(sqlite3* db, sqlite3_stmt* stmt) {
    // Only insert statements go through here, so any result but SQLITE_DONE, a row included, is
    // treated as an error named by the statement's SQL.
    if (sqlite3_step(stmt) != SQLITE_DONE) {
        raise(db, sqlite3_sql(stmt));
    }
    // The reset keeps the current bindings and readies the statement for the next row.
    sqlite3_reset(stmt);
}

// A new database file at `path` (an older one there is replaced), filled by
// `fill` inside one transaction. The file keeps a rollback journal, as the
// system's databases do; a failed fill leaves no file behind.
template <typename Fill>
void build(const std::string& path, Fill fill) {
    std::error_code ec;
    // Errors are ignored, since usually no old file exists; the file and any leftover journal both
    // go, so the new file starts from nothing.
    std::filesystem::remove(path, ec);
    std::filesystem::remove(path + "-journal", ec);
    {
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // The handle is owned at once, because even a failed open can return a handle that must be
        // closed.
        DbPtr db(raw);
        if (rc != SQLITE_OK) {
            raise(raw, "cannot create " + path);
        }
        try {
            // Sample files are rebuilt, never repaired: no need to sync each step.
            exec(db.get(), "PRAGMA journal_mode=DELETE");
            exec(db.get(), "PRAGMA synchronous=OFF");
            // A negative cache size is in KiB: 65536 KiB, or 64 MiB of page cache for the bulk
            // inserts.
            exec(db.get(), "PRAGMA cache_size=-65536");
            // One transaction covers the whole fill, so the rows are committed once instead of
            // once per insert.
            exec(db.get(), "BEGIN");
            fill(db.get());
            exec(db.get(), "COMMIT");
        } catch (...) {
            // Closing first rolls back the open transaction and releases the file before it is
            // deleted.
            db.reset();
            std::filesystem::remove(path, ec);
            std::filesystem::remove(path + "-journal", ec);
            throw;
        }
    }
}

QString storedPassword(const QString& password) {
    // The check decodes every stored character but the last, so one extra
    // character closes the value (it also keeps trailing spaces of the
    // password from being trimmed).
    const QString extra = QStringLiteral("#");
    QString src = password + extra;
    QString out;
    operators::Scramble(src, out);
    // The closing '#' is appended after scrambling, so it stays plain in the stored value.
    return out + extra;
}

void writeOperators(sqlite3* db, const std::vector<Operator>& operators) {
    // Every column is TEXT, so codes such as 0001 keep their leading zeros.
    exec(db, "CREATE TABLE Operatori(CodOperatore TEXT, Password TEXT, Accessi TEXT, Nome TEXT)");
    auto insert = prepare(db, "INSERT INTO Operatori VALUES(?,?,?,?)");
    for (const Operator& op : operators) {
        bindText(insert.get(), 1, op.code);
        bindText(insert.get(), 2, storedPassword(op.password));
        bindText(insert.get(), 3, op.rights);
        // Nome is derived from the code: code 0001 gives "Operatore 0001".
        bindText(insert.get(), 4, QStringLiteral("Operatore ") + op.code);
        step(db, insert.get());
    }
}

std::chrono::sys_days parseDay(const std::string& day) {
    int y = 0;
    unsigned m = 0;
    unsigned d = 0;
    char tail = 0;
    // The scan must stop at exactly three fields; any text after the day fills tail and makes the
    // count 4. "01/03/2001" stops at '/' with one field.
    if (std::sscanf(day.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) != 3) {
        throw std::invalid_argument("not a day (YYYY-MM-DD): " + day);
    }
    const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m),
                                          std::chrono::day(d)};
    // This catches days the scan lets through, such as 2001-02-29 or month 13.
    if (!ymd.ok()) {
        throw std::invalid_argument("no such day: " + day);
    }
    return std::chrono::sys_days(ymd);
}

// "YYYY-MM-DD HH:MM:SS" without the cost of a formatting library per row.
void writeStamp(char* out, const std::chrono::year_month_day& ymd, int second) {
    // Writes width digits from right to left, zero-padded: value 7 with width 2 gives "07".
    auto put = [](char* p, int value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            p[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    put(out, static_cast<int>(ymd.year()), 4);
    out[4] = '-';
    put(out + 5, static_cast<int>(static_cast<unsigned>(ymd.month())), 2);
    out[7] = '-';
    put(out + 8, static_cast<int>(static_cast<unsigned>(ymd.day())), 2);
    out[10] = ' ';
    // The second of the day splits into hours, minutes and seconds: 3661 gives 01:01:01.
    put(out + 11, second / 3600, 2);
    out[13] = ':';
    put(out + 14, second / 60 % 60, 2);
    out[16] = ':';
    put(out + 17, second % 60, 2);
}

// writeEvents() uses index k to pick the description and stores tipo as k+1.
constexpr std::array<const char*, 6> kDescriptions = {
    "Allarme", "Guasto", "Ripristino", "Inserimento", "Disinserimento", "Manomissione",
};

void writeOtherTables(sqlite3* db) {
    // These rows are fixed, the same in every events file whatever the options.
    exec(db,
         "CREATE TABLE sensori(id INTEGER PRIMARY KEY, nome TEXT, periferica INTEGER, "
         "tipo INTEGER);"
         "CREATE TABLE Periferiche(id INTEGER PRIMARY KEY, nome TEXT, indirizzo INTEGER);"
         "CREATE TABLE config(chiave TEXT PRIMARY KEY, valore TEXT);"
         "CREATE TABLE Ev42(id INTEGER PRIMARY KEY, codice INTEGER, testo TEXT);"
         "INSERT INTO Periferiche VALUES(1,'Centrale ingresso',1),(2,'Centrale magazzino',2),"
         "(3,'Concentratore uffici',3);"
         "INSERT INTO sensori VALUES(1,'Porta principale',1,1),(2,'Finestra corridoio',1,2),"
         "(3,'Volumetrico magazzino',2,3),(4,'Sirena esterna',2,4),(5,'Porta uffici',3,1);"
         "INSERT INTO config VALUES('versione','3.2'),('impianto','Sede centrale'),"
         "('lingua','ITA');"
         "INSERT INTO Ev42 VALUES(1,42,'Evento di prova'),(2,43,'Test periodico'),"
         "(3,44,'Batteria scarica');");
}

void writeEvents(sqlite3* db, const EventsOptions& options) {
    // Zero events is allowed and gives an empty table; days below 1 are refused before the share
    // formula divides by them.
    if (options.events < 0 || options.days < 1) {
        throw std::invalid_argument("events must be >= 0 and days >= 1");
    }
    // The day is parsed before any table is made; a bad one throws, and build() deletes the file.
    const std::chrono::sys_days first = parseDay(options.firstDay);
    exec(db,
         "CREATE TABLE eventi(id INTEGER PRIMARY KEY, dataevento TEXT NOT NULL, "
         "sensore INTEGER, periferica INTEGER, tipo INTEGER, descrizione TEXT)");
    auto insert = prepare(db, "INSERT INTO eventi VALUES(?,?,?,?,?,?)");

    // Every draw comes from this one generator in a fixed order: all of a day's seconds, then a
    // sensor and a type per row. Changing that order changes every file for a given seed.
    std::mt19937 gen(options.seed);
    std::uniform_int_distribution<int> second(0, 86399);
    std::uniform_int_distribution<int> sensor(1, 5);
    std::uniform_int_distribution<int> type(0, static_cast<int>(kDescriptions.size()) - 1);
    std::vector<int> times;
    // Twenty zeroed bytes; writeStamp() fills 19 and the binding passes a length of 19, so no
    // terminator is relied on.
    char stamp[20] = {};
    std::int64_t id = 0;
    for (int d = 0; d < options.days; ++d) {
        // Day d gets the events whose even share falls on it.
        const std::int64_t end = options.events * (d + 1) / options.days;
        // end is cumulative, so shares differ by at most one: 10 events over 3 days give ends 3, 6
        // and 10, so shares of 3, 3 and 4.
        times.resize(static_cast<size_t>(end - id));
        for (int& t : times) {
            t = second(gen);
        }
        // Midnight is where a date range's upper bound falls: make sure the
        // samples have stamps exactly there.
        if (!times.empty() && d % 7 == 0) {
            times[0] = 0;
        }
        // Sorting within the day makes ids rise with stamps across the whole table, since the days
        // are visited in order.
        std::sort(times.begin(), times.end());
        // Day d's date is first plus d days, so month ends and leap days come from the calendar:
        // 2000-02-20 plus 9 days is 2000-02-29.
        const std::chrono::year_month_day ymd{first + std::chrono::days(d)};
        for (int t : times) {
            ++id;
            writeStamp(stamp, ymd, t);
            const int s = sensor(gen);
            const int k = type(gen);
            sqlite3_bind_int64(insert.get(), 1, id);
            // The copy is transient because stamp is overwritten for the next row.
            sqlite3_bind_text(insert.get(), 2, stamp, 19, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert.get(), 3, s);
            // Periferica follows from the sensor: sensors 1 to 5 map to 1, 1, 2, 2 and 3, the same
            // assignment as in the sensori table.
            sqlite3_bind_int(insert.get(), 4, (s + 1) / 2);
            sqlite3_bind_int(insert.get(), 5, k + 1);
            // The descriptions are string literals that live for the whole run, so SQLite may keep
            // the pointer.
            sqlite3_bind_text(insert.get(), 6, kDescriptions[static_cast<size_t>(k)], -1,
                              SQLITE_STATIC);
            step(db, insert.get());
        }
    }
    // Built after the rows: one sort instead of five million index inserts.
    exec(db, "CREATE INDEX idx_eventi_dataevento ON eventi(dataevento)");
}

}  // namespace

std::vector<Operator> demoOperators() {
    // Only 0001 has '1' as a fifth rights character; 0002 has '0' there, and 0003 has only three
    // characters.
    return {
        {QStringLiteral("0001"), QStringLiteral("ADMIN"), QStringLiteral("11111")},
        {QStringLiteral("0002"), QStringLiteral("guest"), QStringLiteral("11110")},
        {QStringLiteral("0003"), QStringLiteral("sera3"), QStringLiteral("111")},
    };
}

void createOperators(const std::string& path, const std::vector<Operator>& operators) {
    // Called with an empty list, this gives the table with no rows.
    build(path, [&](sqlite3* db) { writeOperators(db, operators); });
}

void createLanguages(const std::string& path) {
    build(path, [](sqlite3* db) {
        exec(db,
             "CREATE TABLE lingue(id INTEGER PRIMARY KEY, lingua TEXT, testo TEXT);"
             "INSERT INTO lingue VALUES(1,'ITA','Italiano'),(2,'ENG','English'),"
             "(3,'DEU','Deutsch'),(4,'FRA','Fran\xC3\xA7"
             "ais');");
    });
}

void createEvents(const std::string& path, const EventsOptions& options) {
    build(path, [&](sqlite3* db) {
        writeEvents(db, options);
        writeOtherTables(db);
    });
}

// Opens without SQLITE_OPEN_CREATE, so a missing file fails instead of an empty one being made.
void addEvents(const std::string& path, const std::vector<std::string>& stamps) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    DbPtr db(raw);
    if (rc != SQLITE_OK) {
        raise(raw, "cannot open " + path);
    }
    exec(db.get(), "BEGIN");
    // No id is bound, so the integer primary key gives each new row the next id after the largest
    // one present.
    auto insert = prepare(db.get(),
                          "INSERT INTO eventi(dataevento, sensore, periferica, tipo, descrizione) "
                          "VALUES(?, 1, 1, 1, 'Prova')");
    for (const std::string& stamp : stamps) {
        bindText(insert.get(), 1, stamp);
        step(db.get(), insert.get());
    }
    // If a step throws before this point, closing the handle leaves the transaction uncommitted,
    // and SQLite rolls it back.
    exec(db.get(), "COMMIT");
}

void createDemoFolder(const std::string& dir) {
    // Creates the folder and its archive subfolder; folders that already exist are kept.
    std::filesystem::create_directories(dir + "/archive");
    createOperators(dir + "/operator.mdb", demoOperators());
    createLanguages(dir + "/language.mdb");
    // 731 days from 2000-01-01 run to 2001-12-31, and 50000 events over them give 68 or 69 per
    // day.
    createEvents(dir + "/events.mdb", {50000, "2000-01-01", 731, 2001});
    // 366 days cover all of the leap year 2000.
    createEvents(dir + "/archive/events-2000.mdb", {20000, "2000-01-01", 366, 2000});
}

}  // namespace sampledb
