// Every command leaves exactly one line in the maintenance log, from the
// window and from the command line: done, failed, refused or given up, with
// the files, the range and the counts it had reached.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <string>

#include "dbfiles/commands.h"
#include "events/commands.h"
#include "operators/frmpassw.h"
#include "operators/oper1.h"
#include "shell/auditlog.h"
#include "shell/sourcedbs.h"
#include "tests/support/dialogs.h"
#include "tests/support/flowenv.h"
#include "tests/support/peek.h"
#include "tests/support/program.h"
#include "tools/sampledb.h"

namespace {

namespace fs = std::filesystem;

// The log on for one test, off again after it, as the flows' own tests
// expect.
struct LogOn {
    LogOn() { shell::setAuditLogEnabled(true); }
    // The destructor also clears the operator, so a login made in one test never shows in the
    // next.
    ~LogOn() {
        shell::setAuditLogEnabled(false);
        shell::setAuditOperator(QString());
    }
};

// The lines of the log in `folder`, each split into its fields.
std::vector<QStringList> logOf(const std::string& folder) {
    // The log is read as one text, split on newlines with empty lines dropped, then each line
    // split on tabs.
    const QString text = QString::fromStdString(
        testing_support::readFile(folder + "/" + std::string(shell::AuditLogName)));
    std::vector<QStringList> lines;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        lines.push_back(line.split(QLatin1Char('\t')));
    }
    return lines;
}

// What a line must say, time aside. A field ending in "*" is a prefix.
struct Expected {
    // Fields in log order after the time: operator, command, files, range, counts and result, with
    // "-" where a command has none.
    const char* op;
    const char* command;
    QString files;
    const char* range;
    const char* counts;
    const char* result;
};

void expectOneLine(const std::string& folder, const Expected& e) {
    const std::vector<QStringList> lines = logOf(folder);
    // Exactly one line: a command that logged twice or not at all fails here before any field is
    // compared.
    ASSERT_EQ(lines.size(), 1u);
    const QStringList& f = lines.front();
    // Seven fields: the time, which is ignored, then the six checked ones, which is why field i+1
    // is matched against wanted[i].
    ASSERT_EQ(f.size(), 7) << f.join('\t').toStdString();
    const auto matches = [](const QString& field, const QString& want) {
        // A trailing "*" makes the rest a prefix, so "kept=*" matches "kept=12" and "error=*" any
        // error text; otherwise the field must be equal.
        return want.endsWith(QLatin1Char('*')) ? field.startsWith(want.chopped(1)) : field == want;
    };
    const QString wanted[] = {QString::fromLatin1(e.op),
                              QString::fromLatin1(e.command),
                              e.files,
                              QString::fromLatin1(e.range),
                              QString::fromLatin1(e.counts),
                              QString::fromLatin1(e.result)};
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(matches(f.at(i + 1), wanted[i]))
            << "field " << i + 1 << ": " << f.at(i + 1).toStdString() << ", wanted "
            << wanted[i].toStdString() << "\n"
            << f.join('\t').toStdString();
    }
}

// --- The window's commands, through the routines its buttons run ----------

// A folder with an operators database listing nobody, a selected source of
// 40 events in the first months of 2001, another database and a file that
// is no database.
struct Folder : testing_support::FlowEnv {
    // The source is set and opened as a selection leaves it, and the range set to March 2001, so
    // the range field reads 2001-03-01..2001-04-01.
    Folder() {
        sampledb::createOperators(dir.file("operator.mdb"), {});
        sampledb::EventsOptions events;
        events.events = 40;
        events.days = 120;
        sampledb::createEvents(dir.file("events.mdb"), events);
        sampledb::createEvents(dir.file("other.mdb"), events);
        testing_support::writeFile(dir.file("junk.mdb"), std::string(4096, 'j'));
        operators::SetSourceDb(state, source());
        shell::RefreshSourceDbs(state);
        // The caption is set as well, since closing the source databases is skipped while it is
        // empty.
        main.caption = source();
        main.from = state.Locale.shortDate(QDate(2001, 3, 1));
        main.to = state.Locale.shortDate(QDate(2001, 4, 1));
    }
    ~Folder() {
        // Both databases are closed before the temporary folder goes away.
        state.EventiDbs.Close();
        state.OperatoriDbs.Close();
    }
    // The canonical folder, for the line of a source chosen by bare name, which the log records as
    // a full path.
    QString here() const { return QString::fromStdString(fs::canonical(dir.path()).string()); }
    QString source() const { return QString::fromStdString(dir.file("events.mdb")); }
    QString path(const char* name) const { return QString::fromStdString(dir.file(name)); }
};

TEST(AuditedCommands, EveryCommandOfTheWindowLeavesOneLine) {
    LogOn on;
    struct Case {
        const char* what;
        std::function<void(Folder&)> act;
        std::function<Expected(const Folder&)> expected;
    };
    const Case cases[] = {
        {"a source chosen by its name alone",
         [](Folder& f) {
             testing_support::queueChoosePath(f.ui, QStringLiteral("other.mdb"));
             dbfiles::SSCommand1_Click(f.ctx);
         },
         [](const Folder& f) {
             // A name given alone is logged resolved against the canonical folder.
             return Expected{"-", "select", f.here() + "/other.mdb", "-", "-", "ok"};
         }},
        {"the choice of a source given up", [](Folder& f) { dbfiles::SSCommand1_Click(f.ctx); },
         [](const Folder&) { return Expected{"-", "select", "-", "-", "-", "cancelled"}; }},
        {"the source compacted", [](Folder& f) { dbfiles::CompactButton_Click(f.ctx); },
         [](const Folder& f) { return Expected{"-", "compact", f.source(), "-", "-", "ok"}; }},
        {"a compaction of the source cancelled",
         [](Folder& f) {
             // The compaction is cancelled at the progress step named "Compacting"; the source
             // path is still logged.
             f.ui.cancelAt("Compacting");
             dbfiles::CompactButton_Click(f.ctx);
         },
         [](const Folder& f) {
             return Expected{"-", "compact", f.source(), "-", "-", "cancelled"};
         }},
        {"a chosen file compacted",
         [](Folder& f) {
             testing_support::queueChoosePath(f.ui, f.path("other.mdb"));
             dbfiles::CompButton_Click(f.ctx);
         },
         [](const Folder& f) {
             return Expected{"-", "compact", f.path("other.mdb"), "-", "-", "ok"};
         }},
        {"a chosen file repaired, with what was kept",
         [](Folder& f) {
             testing_support::queueChoosePath(f.ui, f.path("other.mdb"));
             dbfiles::RepairButton_Click(f.ctx);
         },
         [](const Folder& f) {
             // Repair records how much it kept; only the "kept=" prefix is checked, since the
             // number depends on the file.
             return Expected{"-", "repair", f.path("other.mdb"), "-", "kept=*", "ok"};
         }},
        {"a repair of a file that is no database, then the dialog closed",
         [](Folder& f) {
             testing_support::queueChoosePath(f.ui, f.path("junk.mdb"));
             dbfiles::RepairButton_Click(f.ctx);
         },
         [](const Folder& f) {
             // A file of repeated bytes is no database; the repair fails and the result is
             // "error=" followed by its message.
             return Expected{"-", "repair", f.path("junk.mdb"), "-", "-", "error=*"};
         }},
        {"the source copied",
         [](Folder& f) {
             testing_support::queueDestination(f.ui, f.path("copy.mdb"));
             dbfiles::CopyButton_Click(f.ctx);
         },
         [](const Folder& f) {
             // Two files are joined by "|", source first, then destination.
             return Expected{"-", "copy-database", f.source() + "|" + f.path("copy.mdb"), "-", "-",
                             "ok"};
         }},
        {"a copy over an existing file refused at the question",
         [](Folder& f) {
             testing_support::queueDestination(f.ui, f.path("other.mdb"));
             // The destination already exists, so the overwrite question is asked and answered No.
             f.ui.answer(gui::Answer::No);
             dbfiles::CopyButton_Click(f.ctx);
         },
         [](const Folder& f) {
             return Expected{"-", "copy-database", f.source() + "|" + f.path("other.mdb"), "-",
                             "-", "cancelled"};
         }},
        {"the events of March copied",
         [](Folder& f) {
             testing_support::queueDestination(f.ui, f.path("march.mdb"));
             events::CopyEvButton_Click(f.ctx);
         },
         [](const Folder& f) {
             // The range field gives From and To as ISO dates joined by "..", whatever the
             // short-date form the boxes use.
             return Expected{"-",
                             "copy-events",
                             f.source() + "|" + f.path("march.mdb"),
                             "2001-03-01..2001-04-01",
                             "-",
                             "ok"};
         }},
        {"a copy of events given up at the destination",
         [](Folder& f) { events::CopyEvButton_Click(f.ctx); },
         [](const Folder& f) {
             // With no destination queued only the source is logged, although the range is already
             // known.
             return Expected{"-", "copy-events", f.source(), "2001-03-01..2001-04-01",
                             "-", "cancelled"};
         }},
        {"every event deleted",
         [](Folder& f) {
             // With All ticked the range field reads "all", and the deleted count equals the 40
             // events the sample holds.
             f.main.all = true;
             f.ui.answer(gui::Answer::Ok);
             events::DeleteButton_Click(f.ctx);
         },
         [](const Folder& f) {
             return Expected{"-", "delete-events", f.source(), "all", "deleted=40", "ok"};
         }},
        {"a deletion given up at the question",
         [](Folder& f) {
             // Cancel at the confirmation leaves no count, only the range that would have applied.
             f.ui.answer(gui::Answer::Cancel);
             events::DeleteButton_Click(f.ctx);
         },
         [](const Folder& f) {
             return Expected{"-", "delete-events", f.source(), "2001-03-01..2001-04-01",
                             "-", "cancelled"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh Folder, so its log starts empty and holds only the line of that
        // one command.
        Folder f;
        c.act(f);
        expectOneLine(f.dir.path(), c.expected(f));
    }
}

// The operator of a line is whoever logged in for the source; a change of
// the source ends that.
TEST(AuditedCommands, TheOperatorIsTheOneLoggedInForTheSource) {
    LogOn on;
    testing_support::FlowEnv env;
    sampledb::createOperators(env.dir.file("operator.mdb"), sampledb::demoOperators());
    env.state.OperatoriDbs.setDatabaseName("operator.mdb");
    env.state.OperatoriDbs.Refresh();
    // A refused login must not set the operator; only a successful one records its code.
    EXPECT_FALSE(operators::ValidateLogin(env.ctx, QStringLiteral("0001"), QStringLiteral("bad")));
    EXPECT_EQ(shell::auditOperator(), QString());
    ASSERT_TRUE(operators::ValidateLogin(env.ctx, QStringLiteral("0001"), QStringLiteral("ADMIN")));
    EXPECT_EQ(shell::auditOperator(), QStringLiteral("0001"));
    env.state.OperatoriDbs.Close();
}

// --- The command line, as the real program --------------------------------

testing_support::ProgramRun dbm(const std::string& dir, const QStringList& args) {
    // Runs the built command-line program in dir with the arguments, giving back its exit code and
    // error output.
    return testing_support::runProgram(QStringLiteral(ORVANE_DBM), dir, args);
}

TEST(AuditedCommands, EveryCommandOfTheCommandLineLeavesOneLine) {
    // admin and guest log in as 0001 and 0002 through password files; march is the same range the
    // window cases use.
    const QStringList admin = {"--operator", "0001", "--password-file", "admin.pw"};
    const QStringList guest = {"--operator", "0002", "--password-file", "guest.pw"};
    const QStringList march = {"--from", "2001-03-01", "--to", "2001-04-01"};
    struct Case {
        QStringList args;
        int code;
        Expected expected;
    };
    // The ok cases exit 0, the refused ones 3, and those with a missing input 1, each still
    // leaving its line. Paths are logged as given on the command line, not made absolute. A guest
    // who logs in but may not delete is named on the line, while a wrong password leaves the
    // operator as "-".
    const Case cases[] = {
        {{"compact", "events.mdb"}, 0, {"-", "compact", "events.mdb", "-", "-", "ok"}},
        {{"repair", "events.mdb"}, 0, {"-", "repair", "events.mdb", "-", "kept=*", "ok"}},
        {{"copy", "events.mdb", "copy.mdb"},
         0,
         {"-", "copy-database", "events.mdb|copy.mdb", "-", "-", "ok"}},
        {QStringList{"copy-events", "events.mdb", "march.mdb"} + march + admin,
         0,
         {"0001", "copy-events", "events.mdb|march.mdb", "2001-03-01..2001-04-01", "-", "ok"}},
        {QStringList{"delete-events", "events.mdb", "--all", "--yes"} + admin,
         0,
         {"0001", "delete-events", "events.mdb", "all", "deleted=40", "ok"}},
        // Refused before the routines of the window ran: still a line.
        {QStringList{"delete-events", "events.mdb", "--all", "--yes"} + guest,
         3,
         {"0002", "delete-events", "events.mdb", "all", "-", "failed"}},
        {QStringList{"copy-events", "events.mdb", "march.mdb"} + march +
             QStringList{"--operator", "0001", "--password-file", "guest.pw"},
         3,
         {"-", "copy-events", "events.mdb|march.mdb", "2001-03-01..2001-04-01", "-", "failed"}},
        {{"copy", "missing.mdb", "copy.mdb"},
         1,
         {"-", "copy-database", "missing.mdb|copy.mdb", "-", "-", "failed"}},
        {{"check", "events.mdb"}, 0, {"-", "check", "events.mdb", "-", "-", "ok"}},
        // An Access file that is not there: refused before any import.
        {{"import", "missing.accdb", "new.mdb"},
         1,
         {"-", "import", "missing.accdb|new.mdb", "-", "-", "failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Every case starts from a new folder with the demo operators, 40 events over 120 days and
        // both password files, so one line means one run.
        testing_support::TempDir dir;
        sampledb::createOperators(dir.file("operator.mdb"), sampledb::demoOperators());
        sampledb::EventsOptions events;
        events.events = 40;
        events.days = 120;
        sampledb::createEvents(dir.file("events.mdb"), events);
        // Each password file holds one password and a newline; both are then limited to their
        // owner's access.
        testing_support::writeFile(dir.file("admin.pw"), "ADMIN\n");
        testing_support::writeFile(dir.file("guest.pw"), "guest\n");
        ::chmod(dir.file("admin.pw").c_str(), 0600);
        ::chmod(dir.file("guest.pw").c_str(), 0600);

        const auto r = dbm(dir.path(), c.args);
        // The program's error output is shown when the exit code differs.
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        expectOneLine(dir.path(), c.expected);
    }
}

}  // namespace
