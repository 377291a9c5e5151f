#include "dbfiles/fileops.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "platform/db/datasource.h"
#include "platform/db/error.h"
#include "platform/fs/fs.h"
#include "tests/dbfiles/fixture.h"

namespace {

using dbfiles_test::countEvents;
using dbfiles_test::Env;
using dbfiles_test::intact;
using dbfiles_test::makeEvents;
using testing_support::readFile;
using testing_support::writeFile;
namespace sfs = std::filesystem;

const QString kCompactError = QStringLiteral("Error compacting DataBase ! : ");

bool leftoversIn(const std::string& dir) {
    return sfs::exists(dir + "/MDBNEW.MDB") || sfs::exists(dir + "/oldmdb.BAK");
}

// Another process holding a database open exclusively for as long as this
// object lives: a plain SQLite connection in exclusive locking mode, or this
// program's own data source.
class ExclusiveHolder {
public:
    enum class Kind { Sqlite, DataSource };

    ExclusiveHolder(const std::string& path, Kind kind) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) {
            throw std::runtime_error("pipe");
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            holdAndWait(path, kind, ready[1], release[0]);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char byte = 0;
        m_holding = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~ExclusiveHolder() {
        ::close(m_release);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    bool holding() const { return m_holding; }

private:
    [[noreturn]] static void holdAndWait(const std::string& path, Kind kind, int ready,
                                         int release) {
        try {
            db::DataSource source("Holder", "eventi", true, false);
            dbfiles_test::SqlitePtr raw;
            if (kind == Kind::DataSource) {
                source.setDatabaseName(path);
                source.Refresh();
            } else {
                raw = dbfiles_test::openRaw(path);
                if (!raw || sqlite3_exec(raw.get(),
                                         "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT",
                                         nullptr, nullptr, nullptr) != SQLITE_OK) {
                    ::_exit(2);
                }
            }
            const char byte = 1;
            if (::write(ready, &byte, 1) != 1) {
                ::_exit(2);
            }
            char ignored;
            while (::read(release, &ignored, 1) > 0) {
            }
            ::_exit(0);
        } catch (...) {
            ::_exit(2);
        }
    }

    pid_t m_pid = -1;
    int m_release = -1;
    bool m_holding = false;
};

// --- Copy routines ---------------------------------------------------------

enum class Direction { FromSource, ToDestFile };

// Runs the routine of one direction from `from` to `to`.
bool copyWith(Env& env, Direction direction, const std::string& from, const std::string& to) {
    if (direction == Direction::FromSource) {
        env.main.caption = QString::fromStdString(from);
        return dbfiles::CopySourceDb(env.ctx, QString::fromStdString(to));
    }
    env.state.DestFileName = QString::fromStdString(to);
    return dbfiles::CopyToDestFile(env.ctx, QString::fromStdString(from));
}

class CopyRoutines : public ::testing::TestWithParam<Direction> {};

TEST_P(CopyRoutines, ReportRealFailuresWithTheTableAndKeepTheSource) {
    struct Case {
        const char* what;
        const char* from;  // in the test folder
        const char* to;
        int fault;  // errno the next write fails with, 0 for none
        QString message;
    };
    const Case cases[] = {
        {"missing source", "none.mdb", "out.mdb", 0, QStringLiteral("Error copying database : 53")},
        {"missing folder", "src.mdb", "nofolder/out.mdb", 0, QStringLiteral("Path not found !")},
        {"refused write", "src.mdb", "out.mdb", EACCES,
         QStringLiteral("Write protected disk or locked file !")},
        {"full disk", "src.mdb", "out.mdb", ENOSPC, QStringLiteral("Disk full !")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Env env;
        makeEvents(env.dir.file("src.mdb"), 50);
        const std::string before = readFile(env.dir.file("src.mdb"));
        fs::injectWriteFault(c.fault);
        const bool copied = copyWith(env, GetParam(), env.dir.file(c.from), env.dir.file(c.to));
        fs::injectWriteFault(0);

        EXPECT_FALSE(copied);
        ASSERT_EQ(env.ui.messages.size(), 1u);
        EXPECT_EQ(env.ui.messages[0].text, c.message);
        EXPECT_EQ(env.ui.messages[0].icon, gui::Icon::Exclamation);
        EXPECT_FALSE(sfs::exists(env.dir.file(c.to)));
        EXPECT_EQ(readFile(env.dir.file("src.mdb")), before);
    }
}

TEST_P(CopyRoutines, ReplaceAnExistingTarget) {
    Env env;
    makeEvents(env.dir.file("src.mdb"), 80);
    makeEvents(env.dir.file("old.mdb"), 5);

    EXPECT_TRUE(copyWith(env, GetParam(), env.dir.file("src.mdb"), env.dir.file("old.mdb")));
    EXPECT_TRUE(env.ui.messages.empty());
    EXPECT_EQ(readFile(env.dir.file("old.mdb")), readFile(env.dir.file("src.mdb")));
    EXPECT_EQ(countEvents(env.dir.file("old.mdb")), 80);
}

INSTANTIATE_TEST_SUITE_P(BothDirections, CopyRoutines,
                         ::testing::Values(Direction::FromSource, Direction::ToDestFile),
                         [](const auto& info) {
                             return info.param == Direction::FromSource ? "CopySourceDb"
                                                                        : "CopyToDestFile";
                         });

// --- Compaction -------------------------------------------------------------

TEST(CompactDb, CompactsAFileOfAnotherFolderThroughTheCurrentDirectory) {
    Env env;
    sfs::create_directory(env.dir.file("data"));
    const std::string db = env.dir.file("data/events.mdb");
    makeEvents(db, 3000);
    testing_support::exec(db, "DELETE FROM eventi WHERE id % 3 <> 0");
    const auto sizeBefore = sfs::file_size(db);

    EXPECT_TRUE(dbfiles::CompactDb(env.ctx, QString::fromStdString(db)));

    EXPECT_TRUE(env.ui.messages.empty());
    EXPECT_LT(sfs::file_size(db), sizeBefore);
    EXPECT_EQ(countEvents(db), 1000);
    EXPECT_TRUE(intact(db));
    EXPECT_FALSE(leftoversIn(env.dir.path()));
    EXPECT_FALSE(leftoversIn(env.dir.file("data")));
}

TEST(CompactDb, FailsWithoutHarmOnAFileAnotherProcessHoldsExclusively) {
    for (auto kind : {ExclusiveHolder::Kind::Sqlite, ExclusiveHolder::Kind::DataSource}) {
        SCOPED_TRACE(kind == ExclusiveHolder::Kind::Sqlite ? "sqlite" : "data source");
        Env env;
        const std::string db = env.dir.file("events.mdb");
        makeEvents(db, 200);
        const std::string before = readFile(db);
        {
            ExclusiveHolder holder(db, kind);
            ASSERT_TRUE(holder.holding());
            EXPECT_FALSE(dbfiles::CompactDb(env.ctx, QString::fromStdString(db)));
        }
        ASSERT_EQ(env.ui.messages.size(), 1u);
        EXPECT_EQ(env.ui.messages[0].text, kCompactError + QString::number(db::err::Locked));
        EXPECT_EQ(env.ui.messages[0].icon, gui::Icon::Exclamation);
        EXPECT_EQ(readFile(db), before);
        EXPECT_FALSE(leftoversIn(env.dir.path()));
    }
}

TEST(CopySourceDb, RefusesASourceAnotherProcessHoldsExclusively) {
    Env env;
    const std::string db = env.dir.file("events.mdb");
    makeEvents(db, 200);
    ExclusiveHolder holder(db, ExclusiveHolder::Kind::DataSource);
    ASSERT_TRUE(holder.holding());
    env.main.caption = QString::fromStdString(db);

    EXPECT_FALSE(dbfiles::CopySourceDb(env.ctx, env.path("copy.mdb")));
    EXPECT_EQ(env.ui.texts(),
              std::vector<QString>{QStringLiteral("Write protected disk or locked file !")});
}

TEST(CompactDb, LeftoversOfAnEarlierRunNeverReplaceTheDatabase) {
    // Stale files under both fixed names, each a different database; the
    // compaction either succeeds on the real file or fails on it, and in
    // neither case does a stale file take its place.
    struct Case {
        const char* what;
        bool validSource;
    };
    for (const Case c : {Case{"compaction succeeds", true}, Case{"compaction fails", false}}) {
        SCOPED_TRACE(c.what);
        Env env;
        sfs::create_directory(env.dir.file("data"));
        const std::string db = env.dir.file("data/events.mdb");
        if (c.validSource) {
            makeEvents(db, 321);
        } else {
            writeFile(db, "not a database, but the operator's file all the same");
        }
        const std::string before = readFile(db);
        makeEvents(env.dir.file("MDBNEW.MDB"), 7);
        makeEvents(env.dir.file("oldmdb.BAK"), 9);

        EXPECT_EQ(dbfiles::CompactDb(env.ctx, QString::fromStdString(db)), c.validSource);
        if (c.validSource) {
            EXPECT_EQ(countEvents(db), 321);
            EXPECT_TRUE(env.ui.messages.empty());
        } else {
            EXPECT_EQ(readFile(db), before);
            EXPECT_EQ(env.ui.messages.size(), 1u);
        }
        EXPECT_FALSE(leftoversIn(env.dir.path()));
    }
}

TEST(CompactDb, RefusesAPathThatIsOneOfItsOwnWorkingNames) {
    // Clearing the working names first must never delete the very file that
    // was asked for, however the path is spelt.
    Env env;
    sfs::create_directory(env.dir.file("elsewhere"));
    sfs::create_symlink(env.dir.file("oldmdb.BAK"), env.dir.file("elsewhere/link.mdb"));
    const std::string spellings[] = {"MDBNEW.MDB", "./oldmdb.BAK", env.dir.file("MDBNEW.MDB"),
                                     env.dir.file("elsewhere/../oldmdb.BAK"),
                                     env.dir.file("elsewhere/link.mdb")};
    for (const std::string& path : spellings) {
        SCOPED_TRACE(path);
        makeEvents(env.dir.file("MDBNEW.MDB"), 11);
        makeEvents(env.dir.file("oldmdb.BAK"), 12);
        env.ui.clear();

        EXPECT_FALSE(dbfiles::CompactDb(env.ctx, QString::fromStdString(path)));
        EXPECT_EQ(env.ui.texts(), std::vector<QString>{kCompactError + "58"});
        EXPECT_EQ(countEvents(env.dir.file("MDBNEW.MDB")), 11);
        EXPECT_EQ(countEvents(env.dir.file("oldmdb.BAK")), 12);
    }
}

TEST(CompactDb, CompactsTheFileALinkPointsToAndKeepsTheLink) {
    Env env;
    sfs::create_directory(env.dir.file("data"));
    const std::string real = env.dir.file("data/events.mdb");
    makeEvents(real, 150);
    sfs::create_symlink(real, env.dir.file("link.mdb"));

    EXPECT_TRUE(dbfiles::CompactDb(env.ctx, env.path("link.mdb")));
    EXPECT_TRUE(sfs::is_symlink(env.dir.file("link.mdb")));
    EXPECT_EQ(countEvents(real), 150);
    EXPECT_FALSE(leftoversIn(env.dir.path()));
}

// Where the database lies, seen from the current directory that holds the
// working names: there, in another folder, or on another file system (where
// no rename can reach it).
enum class Placement { CurrentDir, OtherFolder, OtherFileSystem };

TEST(CompactDb, AProcessKilledAtAnyStepLeavesEveryRowUnderThePath) {
    using namespace dbfiles::CompactStep;
    const int steps[] = {CheckNames, ClearLeftovers, Compact, KeepOld, Replace, DropOld};
    const std::string otherFs = testing_support::otherFileSystem();
    for (const Placement placement :
         {Placement::CurrentDir, Placement::OtherFolder, Placement::OtherFileSystem}) {
        if (placement == Placement::OtherFileSystem && otherFs.empty()) {
            continue;  // a machine without a RAM disk tests the other two
        }
        for (const int killedAt : steps) {
            SCOPED_TRACE(testing::Message()
                         << "step " << killedAt << ", placement " << static_cast<int>(placement));
            Env env;
            std::unique_ptr<testing_support::TempDir> far;
            std::string db = env.dir.file("events.mdb");
            if (placement == Placement::OtherFolder) {
                sfs::create_directory(env.dir.file("data"));
                db = env.dir.file("data/events.mdb");
            } else if (placement == Placement::OtherFileSystem) {
                far = std::make_unique<testing_support::TempDir>(otherFs);
                db = far->file("events.mdb");
            }
            makeEvents(db, 2000);

            const pid_t child = ::fork();
            if (child == 0) {
                dbfiles::setCompactStepHook([killedAt](int step) {
                    if (step == killedAt) {
                        ::kill(::getpid(), SIGKILL);
                    }
                });
                dbfiles::CompactDb(env.ctx, QString::fromStdString(db));
                ::_exit(3);  // the step never came
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

            EXPECT_EQ(countEvents(db), 2000);
            EXPECT_TRUE(intact(db));
            // Whatever the killed run left, the next one compacts and cleans up.
            EXPECT_TRUE(dbfiles::CompactDb(env.ctx, QString::fromStdString(db)));
            EXPECT_TRUE(env.ui.messages.empty());
            EXPECT_EQ(countEvents(db), 2000);
            EXPECT_TRUE(intact(db));
            EXPECT_FALSE(leftoversIn(env.dir.path()));
        }
    }
}

}  // namespace
