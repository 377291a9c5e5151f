#include "dbfiles/fileops.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "dbfiles/workfiles.h"
#include "platform/db/datasource.h"
#include "platform/db/error.h"
#include "platform/fs/fs.h"
#include "tests/dbfiles/fixture.h"
#include "tests/support/holdingchild.h"

namespace {

using dbfiles_test::countEvents;
using dbfiles_test::Env;
using dbfiles_test::intact;
using dbfiles_test::makeEvents;
using testing_support::readFile;
using testing_support::writeFile;
namespace fs = std::filesystem;

const QString kCompactError = QStringLiteral("Error compacting DataBase ! : ");

// Work files, or the lock file that owns them, left in a folder.
bool leftoversIn(const std::string& dir) {
    return fs::exists(dir + "/MDBNEW.MDB") || fs::exists(dir + "/oldmdb.BAK") ||
           fs::exists(dir + "/orvane-dbm.lock");
}

QString notOurs(const Env& env, const char* name) {
    return QString(name) + " in " + QString::fromStdString(env.dir.path()) +
           " was not made by this program, so it is left as it is. Move or rename it, then try "
           "again.";
}

// Another process holding a database open exclusively for as long as the
// result lives: a plain SQLite connection in exclusive locking mode, or this
// program's own data source.
enum class HeldBy { Sqlite, DataSource };

std::unique_ptr<testing_support::HoldingChild> holdExclusively(const std::string& path, HeldBy by) {
    if (by == HeldBy::Sqlite) {
        return std::make_unique<testing_support::ExclusiveSqliteHolder>(path);
    }
    return std::make_unique<testing_support::HoldingChild>([path](const auto& holding) {
        db::DataSource source("Holder", "eventi", true, false);
        source.setDatabaseName(path);
        source.Refresh();
        holding(true);
    });
}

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
        int fault;      // errno the next write fails with, 0 for none
        int syncFault;  // errno the flush of the copy fails with, 0 for none
        QString message;
    };
    const Case cases[] = {
        {"missing source", "none.mdb", "out.mdb", 0, 0,
         QStringLiteral("Error copying database : 53")},
        {"missing folder", "src.mdb", "nofolder/out.mdb", 0, 0, QStringLiteral("Path not found !")},
        {"refused write", "src.mdb", "out.mdb", EACCES, 0,
         QStringLiteral("Write protected disk or locked file !")},
        {"full disk", "src.mdb", "out.mdb", ENOSPC, 0, QStringLiteral("Disk full !")},
        // A copy that never reached the disk is no copy: it must not stand
        // under the target's name.
        {"failing flush", "src.mdb", "out.mdb", 0, EIO, QStringLiteral("Device I/O error !")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Env env;
        makeEvents(env.dir.file("src.mdb"), 50);
        const std::string before = readFile(env.dir.file("src.mdb"));
        files::injectWriteFault(c.fault);
        files::injectSyncFault(c.syncFault);
        const bool copied = copyWith(env, GetParam(), env.dir.file(c.from), env.dir.file(c.to));
        files::injectWriteFault(0);
        files::injectSyncFault(0);

        EXPECT_FALSE(copied);
        ASSERT_EQ(env.ui.messages.size(), 1u);
        EXPECT_EQ(env.ui.messages[0].text, c.message);
        EXPECT_EQ(env.ui.messages[0].icon, gui::Icon::Exclamation);
        EXPECT_FALSE(fs::exists(env.dir.file(c.to)));
        EXPECT_EQ(readFile(env.dir.file("src.mdb")), before);
        EXPECT_EQ(testing_support::entries(env.dir.path()), std::set<std::string>{"src.mdb"});
    }
}

TEST(IoErrorMessage, EveryNumberOfTheTableAndAnyOther) {
    const std::pair<int, const char*> table[] = {
        {57, "Device I/O error !"},
        {58, "File already exist !"},
        {61, "Disk full !"},
        {64, "Bad file Name !"},
        {67, "Too many files !"},
        {68, "Device unavailable !"},
        {70, "Write protected disk or locked file !"},
        {71, "Disk not ready !"},
        {75, "Path/file access error !"},
        {76, "Path not found !"},
        {53, "Error copying database : 53"},
        {3043, "Error copying database : 3043"},
    };
    for (const auto& [number, text] : table) {
        EXPECT_EQ(dbfiles::ioErrorMessage(number), QString(text)) << number;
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
    fs::create_directory(env.dir.file("data"));
    const std::string db = env.dir.file("data/events.mdb");
    makeEvents(db, 3000);
    testing_support::exec(db, "DELETE FROM eventi WHERE id % 3 <> 0");
    const auto sizeBefore = fs::file_size(db);

    EXPECT_TRUE(dbfiles::CompactDb(env.ctx, QString::fromStdString(db)));

    EXPECT_TRUE(env.ui.messages.empty());
    EXPECT_LT(fs::file_size(db), sizeBefore);
    EXPECT_EQ(countEvents(db), 1000);
    EXPECT_TRUE(intact(db));
    EXPECT_FALSE(leftoversIn(env.dir.path()));
    EXPECT_FALSE(leftoversIn(env.dir.file("data")));
}

TEST(CompactDb, FailsWithoutHarmOnAFileAnotherProcessHoldsExclusively) {
    for (auto by : {HeldBy::Sqlite, HeldBy::DataSource}) {
        SCOPED_TRACE(by == HeldBy::Sqlite ? "sqlite" : "data source");
        Env env;
        const std::string db = env.dir.file("events.mdb");
        makeEvents(db, 200);
        const std::string before = readFile(db);
        {
            const auto holder = holdExclusively(db, by);
            ASSERT_TRUE(holder->holding());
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
    const auto holder = holdExclusively(db, HeldBy::DataSource);
    ASSERT_TRUE(holder->holding());
    env.main.caption = QString::fromStdString(db);

    EXPECT_FALSE(dbfiles::CopySourceDb(env.ctx, env.path("copy.mdb")));
    EXPECT_EQ(env.ui.texts(),
              std::vector<QString>{QStringLiteral("Write protected disk or locked file !")});
}

TEST(CompactDb, AFileUnderAWorkNameThatIsNotOursIsLeftAlone) {
    // The operator's own files under the fixed names: nothing proves them
    // leftovers of this program, so they are neither deleted nor put in the
    // database's place; the compaction is refused and says why.
    struct Case {
        const char* what;
        bool compacted;  // a file under "MDBNEW.MDB"
        bool keptOld;    // a file under "oldmdb.BAK"
    };
    for (const Case c : {Case{"MDBNEW.MDB", true, false}, Case{"oldmdb.BAK", false, true},
                         Case{"both", true, true}}) {
        SCOPED_TRACE(c.what);
        Env env;
        fs::create_directory(env.dir.file("data"));
        const std::string db = env.dir.file("data/events.mdb");
        makeEvents(db, 321);
        const std::string before = readFile(db);
        if (c.compacted) {
            makeEvents(env.dir.file("MDBNEW.MDB"), 7);
        }
        if (c.keptOld) {
            makeEvents(env.dir.file("oldmdb.BAK"), 9);
        }

        EXPECT_FALSE(dbfiles::CompactDb(env.ctx, QString::fromStdString(db)));
        EXPECT_EQ(env.ui.texts(),
                  std::vector<QString>{notOurs(env, c.compacted ? "MDBNEW.MDB" : "oldmdb.BAK")});
        EXPECT_EQ(readFile(db), before);
        EXPECT_EQ(countEvents(env.dir.file("MDBNEW.MDB")), c.compacted ? 7 : -1);
        EXPECT_EQ(countEvents(env.dir.file("oldmdb.BAK")), c.keptOld ? 9 : -1);
        EXPECT_FALSE(fs::exists(env.dir.file("orvane-dbm.lock")));
    }
}

TEST(CompactDb, NeverDeletesTheSelectedSourceNamedLikeAWorkFile) {
    // Compacting any file once cleared the work names first, deleting the
    // open source when it was called MDBNEW.MDB, and still said completed.
    Env env;
    env.makeOperators();
    makeEvents(env.dir.file("MDBNEW.MDB"), 40);
    env.selectSource("./MDBNEW.MDB");
    makeEvents(env.dir.file("other.mdb"), 10);
    shell::CloseSourceDbs(env.state, env.main);

    EXPECT_FALSE(dbfiles::CompactDb(env.ctx, env.path("other.mdb")));
    EXPECT_EQ(env.ui.texts(), std::vector<QString>{notOurs(env, "MDBNEW.MDB")});
    EXPECT_EQ(countEvents(env.dir.file("MDBNEW.MDB")), 40);
    EXPECT_EQ(countEvents(env.dir.file("other.mdb")), 10);
}

TEST(CompactDb, KeepsThePermissionsAndRefusesAReadOnlyDatabase) {
    // The compacted file once came with the default mode: a 0600 operator.mdb
    // became readable by every user, and a write-protected file writable.
    struct Case {
        mode_t mode;
        bool compacts;
    };
    const ::mode_t oldMask = ::umask(022);
    for (const Case c : {Case{0600, true}, Case{0640, true}, Case{0660, true}, Case{0664, true},
                         Case{0400, false}, Case{0444, false}}) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mode);
        Env env;
        const std::string db = env.dir.file("operator.mdb");
        makeEvents(db, 300);
        testing_support::exec(db, "DELETE FROM eventi WHERE id % 2 = 0");
        ASSERT_EQ(::chmod(db.c_str(), c.mode), 0);
        const std::string before = readFile(db);

        EXPECT_EQ(dbfiles::CompactDb(env.ctx, QString::fromStdString(db)), c.compacts);

        struct stat st {};
        ASSERT_EQ(::stat(db.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);  // root ignores modes: check the bits
        if (c.compacts) {
            EXPECT_TRUE(env.ui.messages.empty());
            EXPECT_EQ(countEvents(db), 150);
            EXPECT_LT(fs::file_size(db), before.size());
        } else {
            EXPECT_EQ(env.ui.texts(),
                      std::vector<QString>{QString::fromStdString(db) +
                                           " is read-only, so it was not compacted and is left "
                                           "as it is."});
            EXPECT_EQ(readFile(db), before);
        }
        EXPECT_FALSE(leftoversIn(env.dir.path()));
    }
    ::umask(oldMask);
}

TEST(CompactDb, AFailureAfterTheCompactionIsReportedAndCleansUp) {
    // The disk fails at one of the later steps; the database stays whole
    // under its path and no work file is left for the operator to find.
    using namespace dbfiles::CompactStep;
    struct Case {
        const char* what;
        int step;   // the step the fault is armed before
        bool sync;  // a failing flush rather than a failing write
        int number;
        bool compacted;  // the new file already stands under the path
    };
    const Case cases[] = {
        {"flush of the compacted file", KeepOld - 1, true, files::err::DeviceIo, false},
        {"keeping the old file", KeepOld, false, files::err::DeviceIo, false},
        {"putting the new file in place", Replace, false, files::err::DiskFull, false},
        {"dropping the old file", DropOld, false, files::err::DeviceIo, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Env env;
        const std::string db = env.dir.file("events.mdb");
        makeEvents(db, 500);
        testing_support::exec(db, "DELETE FROM eventi WHERE id > 250");
        const std::string before = readFile(db);
        dbfiles::setCompactStepHook([&c](int step) {
            if (step == c.step) {
                if (c.sync) {
                    files::injectSyncFault(EIO);
                } else {
                    files::injectWriteFault(c.number == files::err::DiskFull ? ENOSPC : EIO);
                }
            }
        });
        const bool done = dbfiles::CompactDb(env.ctx, QString::fromStdString(db));
        dbfiles::setCompactStepHook({});
        files::injectWriteFault(0);
        files::injectSyncFault(0);

        EXPECT_FALSE(done);
        EXPECT_EQ(env.ui.texts(), std::vector<QString>{kCompactError + QString::number(c.number)});
        EXPECT_EQ(countEvents(db), 250);
        EXPECT_TRUE(intact(db));
        if (!c.compacted) {
            EXPECT_EQ(readFile(db), before);
        }
        EXPECT_FALSE(leftoversIn(env.dir.path()));
    }
}

TEST(CompactDb, RefusesANameWithNoRoomForTheEnginesFilesBesideIt) {
    Env env;
    for (const size_t length : {size_t{241}, size_t{242}, size_t{250}}) {
        SCOPED_TRACE(length);
        env.ui.clear();
        const std::string name = std::string(length - 4, 'e') + ".mdb";
        // Made under a short name: making it needs room beside it too.
        makeEvents(env.dir.file("short.mdb"), 20);
        fs::rename(env.dir.file("short.mdb"), env.dir.file(name));

        const bool done = dbfiles::CompactDb(env.ctx, env.path(name));

        EXPECT_EQ(done, length <= 241);
        if (length > 241) {
            ASSERT_EQ(env.ui.messages.size(), 1u);
            EXPECT_TRUE(env.ui.messages[0].text.endsWith(
                " is too long: the database engine needs room for its work files beside it "
                "(at most 241 bytes). Nothing was changed."));
        }
        EXPECT_EQ(countEvents(env.dir.file(name)), 20);
        EXPECT_FALSE(leftoversIn(env.dir.path()));
    }
}

TEST(CompactDb, RefusesAPathThatIsOneOfItsOwnWorkingNames) {
    // Clearing the working names first must never delete the very file that
    // was asked for, however the path is spelt.
    Env env;
    fs::create_directory(env.dir.file("elsewhere"));
    fs::create_symlink(env.dir.file("oldmdb.BAK"), env.dir.file("elsewhere/link.mdb"));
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
    fs::create_directory(env.dir.file("data"));
    const std::string real = env.dir.file("data/events.mdb");
    makeEvents(real, 150);
    fs::create_symlink(real, env.dir.file("link.mdb"));

    EXPECT_TRUE(dbfiles::CompactDb(env.ctx, env.path("link.mdb")));
    EXPECT_TRUE(fs::is_symlink(env.dir.file("link.mdb")));
    EXPECT_EQ(countEvents(real), 150);
    EXPECT_FALSE(leftoversIn(env.dir.path()));
}

QString busy(const Env& env) {
    return "Another copy of the program is working in " + QString::fromStdString(env.dir.path()) +
           ". Try again when it has finished.";
}

// Another instance of the program, owning the work files of the current
// directory until this object goes.
struct OtherInstance : testing_support::ChildHolding<dbfiles::WorkFiles> {
    OtherInstance() : ChildHolding(std::vector<std::string>{}) {}
};

TEST(CompactDb, RefusesAtOnceWhileAnotherInstanceWorksInTheFolder) {
    Env env;
    const std::string db = env.dir.file("events.mdb");
    makeEvents(db, 100);
    const std::string before = readFile(db);
    {
        OtherInstance other;
        ASSERT_TRUE(other.holding());
        EXPECT_FALSE(dbfiles::CompactDb(env.ctx, QString::fromStdString(db)));
        EXPECT_EQ(env.ui.texts(), std::vector<QString>{busy(env)});
        EXPECT_EQ(readFile(db), before);
        EXPECT_FALSE(fs::exists(env.dir.file("MDBNEW.MDB")));
    }
    // Once it has finished, the folder is free again.
    env.ui.clear();
    EXPECT_TRUE(dbfiles::CompactDb(env.ctx, QString::fromStdString(db)));
    EXPECT_FALSE(leftoversIn(env.dir.path()));
}

TEST(CompactDb, TwoInstancesRacingInOneFolderNeverSwapDatabases) {
    // Two processes in one current directory, the second started a moment
    // after the first, each compacting its own file through the same fixed
    // work names. Each must either compact its own file or refuse; neither
    // file may ever hold the other's events. Repeated with varying delays
    // until the two have overlapped a few times, bounded in time.
    Env env;
    const std::string x = env.dir.file("x.mdb");
    const std::string y = env.dir.file("y.mdb");
    makeEvents(x, 3000);
    makeEvents(y, 1700);
    std::mt19937 random(12);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int rounds = 0;
    int overlaps = 0;
    while (rounds < 60 && (rounds < 12 || overlaps < 3) &&
           std::chrono::steady_clock::now() < deadline) {
        ++rounds;
        const auto lag = std::chrono::microseconds(random() % 20000);
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        pid_t children[2];
        for (int i = 0; i < 2; ++i) {
            children[i] = ::fork();
            if (children[i] == 0) {
                ::close(go[1]);
                ::alarm(60);  // never outlives a broken test
                char byte;
                if (::read(go[0], &byte, 1) < 0) {
                    ::_exit(4);
                }
                if (i == 1) {
                    std::this_thread::sleep_for(lag);
                }
                env.ui.clear();
                const bool done = dbfiles::CompactDb(env.ctx, QString::fromStdString(i ? y : x));
                if (done && env.ui.messages.empty()) {
                    ::_exit(0);
                }
                ::_exit(env.ui.texts() == std::vector<QString>{busy(env)} ? 1 : 2);
            }
        }
        ::close(go[0]);
        ::close(go[1]);  // both start
        int outcome[2];
        for (int i = 0; i < 2; ++i) {
            int status = 0;
            ASSERT_EQ(::waitpid(children[i], &status, 0), children[i]);
            ASSERT_TRUE(WIFEXITED(status));
            outcome[i] = WEXITSTATUS(status);
            EXPECT_TRUE(outcome[i] == 0 || outcome[i] == 1) << "round " << rounds;
        }
        if (outcome[0] == 1 || outcome[1] == 1) {
            ++overlaps;
        }
        ASSERT_EQ(countEvents(x), 3000) << "round " << rounds;
        ASSERT_EQ(countEvents(y), 1700) << "round " << rounds;
        ASSERT_FALSE(leftoversIn(env.dir.path())) << "round " << rounds;
    }
    EXPECT_TRUE(intact(x));
    EXPECT_TRUE(intact(y));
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
                fs::create_directory(env.dir.file("data"));
                db = env.dir.file("data/events.mdb");
            } else if (placement == Placement::OtherFileSystem) {
                far = std::make_unique<testing_support::TempDir>(otherFs);
                db = far->file("events.mdb");
            }
            makeEvents(db, 2000);

            const int ended = testing_support::runInChild([&] {
                dbfiles::setCompactStepHook([killedAt](int step) {
                    if (step == killedAt) {
                        ::kill(::getpid(), SIGKILL);
                    }
                });
                dbfiles::CompactDb(env.ctx, QString::fromStdString(db));
                return 3;  // the step never came
            });
            ASSERT_EQ(ended, 128 + SIGKILL);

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
