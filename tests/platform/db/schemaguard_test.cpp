// The guard of a connection that writes a new file: while it fills the file
// it may read the one source it was given, attached read-only, and nothing
// else may be attached or written through it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "platform/db/schemaguard.h"
#include "platform/db/sqlite_api.h"
#include "tests/platform/db/dbtest.h"
#include "tests/support/peek.h"
#include "tests/support/tempdir.h"

namespace {

using db::detail::Guard;
using testing_support::TempDir;

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("''") : std::string(1, c);
    }
    return out + "'";
}

struct Filling {
    explicit Filling(const std::string& target, const std::string& source, Guard::Phase phase)
        : connection(db::detail::openConnection(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI,
                                                db::detail::Subject{target, {}})) {
        guard.phase = phase;
        guard.source = db::detail::readOnlyUri(source);
        db::detail::guardConnection(connection.get(), guard);
    }
    // SQLite's result of running `sql`, with the attach limit raised as the
    // range copy raises it, so that only the guard can refuse.
    int run(const std::string& sql) {
        sqlite3_limit(connection.get(), SQLITE_LIMIT_ATTACHED, 1);
        const int rc = sqlite3_exec(connection.get(), sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_limit(connection.get(), SQLITE_LIMIT_ATTACHED, 0);
        return rc;
    }
    std::string attachSource() {
        return "ATTACH '" + guard.source + "' AS " + db::detail::kSourceSchema;
    }
    Guard guard;
    db::detail::ConnectionPtr connection;
};

TEST(SchemaGuard, LetsAFillingConnectionReadItsSourceAndNothingMore) {
    TempDir dir;
    // A name with every character that means something in SQL or in a URI.
    const std::string source = dir.file("it's a ?#%& source.mdb");
    const std::string other = dir.file("other.mdb");
    const std::string target = dir.file("new.mdb");
    for (const std::string& path : {source, other, target}) {
        testing_support::createDb(path, "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    }
    const struct Case {
        const char* what;
        Guard::Phase phase;
        std::string sql;  // after the source was attached where the guard allows it
        int rc;
    } cases[] = {
        {"reading the source", Guard::Phase::Fill, "INSERT INTO main.t SELECT x FROM source.t",
         SQLITE_OK},
        {"writing the source", Guard::Phase::Fill, "INSERT INTO source.t VALUES (2)", SQLITE_AUTH},
        {"emptying the source", Guard::Phase::Fill, "DELETE FROM source.t", SQLITE_AUTH},
        {"changing the source's schema", Guard::Phase::Fill, "CREATE TABLE source.u(y)",
         SQLITE_AUTH},
        {"attaching another file", Guard::Phase::Fill, "ATTACH '" + other + "' AS o", SQLITE_AUTH},
        {"attaching the source under its plain name", Guard::Phase::Fill,
         "ATTACH " + quoted(source) + " AS o", SQLITE_AUTH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Filling filling(target, source, c.phase);
        ASSERT_EQ(filling.run(filling.attachSource()), SQLITE_OK)
            << sqlite3_errmsg(filling.connection.get());
        EXPECT_EQ(filling.run(c.sql), c.rc) << sqlite3_errmsg(filling.connection.get());
        EXPECT_EQ(filling.run(std::string("DETACH ") + db::detail::kSourceSchema), SQLITE_OK);
    }
    EXPECT_EQ(testing_support::query(source, "SELECT x FROM t"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(testing_support::query(target, "SELECT x FROM t"),
              (std::vector<std::string>{"1", "1"}));

    // Outside the filling, the source is not attached at all.
    for (const Guard::Phase phase : {Guard::Phase::Read, Guard::Phase::Create}) {
        Filling filling(target, source, phase);
        EXPECT_EQ(filling.run(filling.attachSource()), SQLITE_AUTH);
    }
}

}  // namespace
