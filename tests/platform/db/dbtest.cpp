#include "tests/platform/db/dbtest.h"

#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "platform/db/error.h"

namespace dbtest {

namespace {

struct Connection {
    explicit Connection(const std::string& path, int flags) {
        if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
            std::string message = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            throw std::runtime_error("cannot open " + path + ": " + message);
        }
    }
    ~Connection() { sqlite3_close(db); }
    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error("SQL failed: " + message + " in: " + sql);
        }
    }
    sqlite3* db = nullptr;
};

}  // namespace

void createDb(const std::string& path, const std::string& sql) {
    Connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).exec(sql);
}

void execSql(const std::string& path, const std::string& sql) {
    Connection(path, SQLITE_OPEN_READWRITE).exec(sql);
}

std::vector<std::string> rows(const std::string& path, const std::string& sql) {
    Connection connection(path, SQLITE_OPEN_READONLY);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(connection.db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot prepare: " + sql);
    }
    std::vector<std::string> result;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            if (i) {
                row += '|';
            }
            auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            row += text ? text : "NULL";
        }
        result.push_back(row);
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
        throw std::runtime_error("query failed: " + sql);
    }
    return result;
}

long long scalar(const std::string& path, const std::string& sql) {
    auto result = rows(path, sql);
    if (result.empty()) {
        throw std::runtime_error("no row: " + sql);
    }
    return std::stoll(result.front());
}

void createEvents(const std::string& path, const std::vector<std::string>& stamps) {
    Connection connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    connection.exec(
        "CREATE TABLE eventi(id INTEGER PRIMARY KEY, dataevento DATETIME, descrizione TEXT);"
        "CREATE INDEX eventi_dataevento ON eventi(dataevento);"
        "CREATE TABLE sensori(codice TEXT, nome TEXT);"
        "INSERT INTO sensori VALUES('S1', 'Porta'), ('S2', 'Finestra');"
        "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(connection.db, "INSERT INTO eventi(dataevento, descrizione) VALUES(?1, ?2)",
                       -1, &insert, nullptr);
    for (const auto& stamp : stamps) {
        sqlite3_bind_text(insert, 1, stamp.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, ("event at " + stamp).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    connection.exec("COMMIT");
}

std::vector<std::string> stamps(const std::string& path) {
    return rows(path, "SELECT dataevento FROM eventi ORDER BY id");
}

int runInChild(const std::function<int()>& body, int seconds) {
    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        alarm(static_cast<unsigned>(seconds));
        int code = 99;
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Probe probeFromOtherProcess(const std::string& path) {
    int code = runInChild([&] {
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        }
        sqlite3_close(db);
        return rc == SQLITE_OK ? 0 : rc == SQLITE_BUSY ? 1 : 2;
    });
    return code == 0 ? Probe::Readable : code == 1 ? Probe::Locked : Probe::Failed;
}

OtherProcessHolder::OtherProcessHolder(const std::string& path) : ExclusiveSqliteHolder(path) {
    if (!holding()) {
        throw std::runtime_error("the other process could not lock " + path);
    }
}

int errorNumber(const std::function<void()>& action) {
    try {
        action();
    } catch (const db::DbError& e) {
        return e.number();
    }
    return 0;
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace dbtest
