/*
 * Tests Copy Events by driving events::CopyEvButton_Click with a queued destination over the
 * SourceFixture's source of 2,000 generated events plus the edge stamps. Each test checks the
 * messages shown, which route built the file (events::LastCopyRoute), the stamps and other tables
 * in the result, and which names stay in the work folder. takeTheSteps puts a trigger on eventi,
 * which turns a range copy from building the file directly into copying, deleting and compacting.
 * Faults come from the step hooks and files::injectWriteFault, and TearDown clears them before it
 * checks that the source still holds every event and table.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include <QRegularExpression>
#include <functional>

#include "dbfiles/fileops.h"
#include "events/commands.h"
#include "platform/fs/fs.h"
#include "platform/text/numbers.h"
#include "tests/events/fixture.h"
#include "tests/support/pointers.h"
#include "tests/support/tempdir.h"
#include "tools/sampledb.h"

namespace {

using events_test::entries;
using events_test::stamps;
using Strings = std::vector<std::string>;
using Names = std::set<std::string>;
using testing_support::expectHourglassOnlyDuringWork;

class CopyEvents : public events_test::SourceFixture {
public:
    // The hooks and the write fault are cleared before the source is closed and read, so a fault
    // armed by one test cannot strike this closing or the checks below. The stamps and tables are
    // compared with the values SetUp took, so every test, including the failing ones, must leave
    // the source whole.
    void TearDown() override {
        dbfiles::setCompactStepHook({});
        events::setStepHook({});
        files::injectWriteFault(0);
        // Whatever happened, the source keeps every event and table.
        shell::CloseSourceDbs(state, main);
        EXPECT_EQ(stamps(source), sourceStamps);
        EXPECT_EQ(events_test::otherTables(source), sourceOthers);
    }
};

TEST_F(CopyEvents, AllEventsIsAPlainCopyOfTheSource) {
    main.all = true;
    main.from = "garbage";  // ignored while "All" is ticked
    testing_support::queueDestination(ui, "all.mdb");
    // The source is closed before its bytes are read and refreshed afterwards, so the bytes come
    // from the file on disk and the command still finds the source open.
    shell::CloseSourceDbs(state, main);
    const std::string before = testing_support::readFile(source);
    shell::RefreshSourceDbs(state);

    events::CopyEvButton_Click(ctx);

    EXPECT_TRUE(state.CopyEventsMode);
    EXPECT_EQ(state.DestFileName, "all.mdb");
    // Byte equality shows that "All" copies the file as it is, with no filtering and no
    // compaction.
    EXPECT_EQ(testing_support::readFile(inWork("all.mdb")), before);
    EXPECT_EQ(entries(work), (Names{"all.mdb", "operator.mdb"}));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Copy of all Events in all.mdb completed !");
    EXPECT_EQ(ui.messages[0].icon, gui::Icon::Information);
    expectHourglassOnlyDuringWork(main, ui, true);
    testing_support::expectOneProgressSession(ui);
    EXPECT_TRUE(state.EventiDbs.isOpen());
    EXPECT_TRUE(state.OperatoriDbs.isOpen());
}

// From 1/3/2001 to 31/3/2001 the copy keeps 2001-03-01 00:00:00 up to 2001-03-31 00:00:00
// inclusive. Of the edge stamps, 2001-02-28 23:59:59, 2001-03-31 00:00:01, 2001-03-31 23:59:59 and
// 2001-04-01 00:00:00 fall outside, so four marchStamps stay. The 2,000 generated events all fall
// in 2000.
TEST_F(CopyEvents, RangeKeepsTheEventsFromTheFromDayToMidnightOfTheToDay) {
    // Built directly from the kept rows, or (when eventi has a trigger) by
    // copying the source, deleting the rest and compacting: the same file.
    for (const bool steps : {false, true}) {
        SCOPED_TRACE(steps ? "by the steps" : "built directly");
        // The trigger added here stays on the source, so the second pass takes the steps.
        if (steps) {
            takeTheSteps();
        }
        ui.clear();
        // The first pass's march.mdb is removed, so the second pass is not asked whether to
        // replace it.
        std::filesystem::remove(inWork("march.mdb"));  // no question to answer
        testing_support::queueDestination(ui, "march.mdb");

        events::CopyEvButton_Click(ctx);

        ASSERT_EQ(ui.texts(),
                  (std::vector<QString>{
                      "Copy Events from 01/03/2001 to 31/03/2001 in march.mdb completed !"}));
        EXPECT_EQ(ui.messages[0].icon, gui::Icon::Information);
        EXPECT_EQ(events::LastCopyRoute(),
                  steps ? events::CopyRoute::Steps : events::CopyRoute::Direct);
        const std::string dest = inWork("march.mdb");
        EXPECT_EQ(stamps(dest), events_test::marchStamps);
        EXPECT_EQ(events_test::otherTables(dest), sourceOthers);
        // Compacted: the pages of the 2,000 events of 2000 are gone.
        EXPECT_EQ(events_test::freePages(dest), 0);
        // Four events kept out of more than 2,000 must leave the compacted destination under half
        // the size of the source.
        EXPECT_LT(std::filesystem::file_size(dest) * 2, std::filesystem::file_size(source));
        EXPECT_TRUE(testing_support::intact(dest));
        // Neither the temporary copy nor the compaction's files are left.
        EXPECT_EQ(entries(work), (Names{"march.mdb", "operator.mdb"}));
        expectHourglassOnlyDuringWork(main, ui, true);
        testing_support::expectOneProgressSession(ui);
        main.pointers.clear();
        EXPECT_TRUE(state.EventiDbs.isOpen());
        EXPECT_TRUE(state.OperatoriDbs.isOpen());
        // Only the steps open the temporary copy to delete from it.
        EXPECT_EQ(state.EventiDb.DatabaseName(), steps ? "00temp.mdb" : "");
        EXPECT_FALSE(state.EventiDb.isOpen());
    }
}

TEST_F(CopyEvents, BuiltDirectlyInTheDestinationsFolderWithoutATemporaryCopy) {
    // Just before it is renamed into place, the file is the one hidden
    // partial file beside the destination, complete; no 00temp.mdb was made.
    const std::string out = inWork("out");
    std::filesystem::create_directory(out);
    Names workSeen;
    Names outSeen;
    Strings partialStamps;
    // On the direct route the Filter step must never run. At CopyToDest the hook records what both
    // folders hold and reads the partial file while it still sits beside the destination.
    events::setStepHook([&](int step) {
        EXPECT_NE(step, events::CopyStep::Filter);
        if (step != events::CopyStep::CopyToDest) {
            return;
        }
        workSeen = entries(work);
        outSeen = entries(out);
        // The file is read only when out holds exactly one entry; the ASSERT below fails for any
        // other count.
        if (outSeen.size() == 1) {
            const std::string partial = out + "/" + *outSeen.begin();
            EXPECT_TRUE(testing_support::intact(partial));
            partialStamps = stamps(partial);
        }
    });
    testing_support::queueDestination(ui, QString::fromStdString(out + "/march.mdb"));

    events::CopyEvButton_Click(ctx);

    ASSERT_EQ(ui.messages.size(), 1u) << events_test::shown(ui);
    EXPECT_TRUE(ui.messages[0].text.endsWith("/out/march.mdb completed !"));
    EXPECT_EQ(events::LastCopyRoute(), events::CopyRoute::Direct);
    EXPECT_FALSE(workSeen.count("00temp.mdb"));
    ASSERT_EQ(outSeen.size(), 1u);
    // The partial file is hidden: a dot, the destination's name, ".part-" and six letters or
    // digits, for example .march.mdb.part-a1B2c3.
    EXPECT_TRUE(QRegularExpression("^\\.march\\.mdb\\.part-[A-Za-z0-9]{6}$")
                    .match(QString::fromStdString(*outSeen.begin()))
                    .hasMatch())
        << *outSeen.begin();
    EXPECT_EQ(partialStamps, events_test::marchStamps);
    EXPECT_EQ(entries(out), Names{"march.mdb"});
    EXPECT_EQ(stamps(out + "/march.mdb"), events_test::marchStamps);
    // Afterwards work holds only operator.mdb and the folder out, so no temporary copy was made
    // there either.
    EXPECT_EQ(entries(work), (Names{"operator.mdb", "out"}));
}

// With ORVANE_DEBUG set, each range copy says which way its file was made.
TEST_F(CopyEvents, TheDebugLogSaysWhichRouteRan) {
    // DebugLog captures qDebug lines for its whole scope, so the two copies must log exactly one
    // line each: the direct route first, then the steps.
    events_test::DebugLog log;
    for (const bool steps : {false, true}) {
        if (steps) {
            takeTheSteps();
        }
        std::filesystem::remove(inWork("march.mdb"));
        testing_support::queueDestination(ui, "march.mdb");
        events::CopyEvButton_Click(ctx);
    }

    const QString of = "Copy Events of " + QString::fromStdString(source);
    EXPECT_EQ(log.lines,
              (std::vector<QString>{of + " built directly, rows copied as stored, index built from "
                                         "them: idx_eventi_dataevento",
                                    of + " by copy, delete, compaction: trigger stamped is on "
                                         "eventi"}));
    // The march.mdb left here is the one made by the steps, and it holds the same four stamps.
    EXPECT_EQ(stamps(inWork("march.mdb")), events_test::marchStamps);
}

// A one-day range keeps only the midnight of that day: 31/3/2001 to 31/3/2001 keeps 2001-03-31
// 00:00:00 but not 00:00:01. A range with no events still makes a destination, with an empty
// eventi and every other table.
TEST_F(CopyEvents, NarrowAndEmptyRanges) {
    struct Case {
        const char* from;
        const char* to;
        Strings kept;
    };
    const Case cases[] = {
        {"31/3/2001", "31/3/2001", {"2001-03-31 00:00:00"}},  // one day: only its midnight
        {"1/1/1990", "31/12/1990", {}},                       // no events: empty eventi
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " .. " + c.to);
        ui.clear();
        std::filesystem::remove(inWork("narrow.mdb"));  // no question to answer
        main.from = c.from;
        main.to = c.to;
        testing_support::queueDestination(ui, "narrow.mdb");

        events::CopyEvButton_Click(ctx);

        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_TRUE(ui.messages[0].text.endsWith(" in narrow.mdb completed !"));
        EXPECT_EQ(stamps(inWork("narrow.mdb")), c.kept);
        EXPECT_EQ(events_test::otherTables(inWork("narrow.mdb")), sourceOthers);
        EXPECT_EQ(entries(work), (Names{"narrow.mdb", "operator.mdb"}));
    }
}

TEST_F(CopyEvents, CompletionShowsTheDatesInTheShortForm) {
    struct Case {
        const char* locale;
        const char* from;
        const char* to;
    };
    // The inputs use each locale's own day and month order, two-digit years and a dash, so the
    // dates must be parsed by state.Locale.
    const Case cases[] = {{"it_IT", "1/3/01", "31-3-2001"}, {"en_US", "3/1/01", "3/31/01"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        useLocale(c.locale);
        main.from = c.from;
        main.to = c.to;
        ui.clear();
        std::filesystem::remove(inWork("short.mdb"));  // no question to answer
        testing_support::queueDestination(ui, "short.mdb");

        events::CopyEvButton_Click(ctx);

        const QString expected = "Copy Events from " + state.Locale.shortDate({2001, 3, 1}) +
                                 " to " + state.Locale.shortDate({2001, 3, 31}) +
                                 " in short.mdb completed !";
        EXPECT_EQ(ui.texts(), std::vector<QString>{expected});
        EXPECT_EQ(stamps(inWork("short.mdb")), events_test::marchStamps);
    }
    // A fixed string anchors the expected text, since the loop builds it with the same shortDate
    // that the command uses.
    EXPECT_EQ(text::DateLocale(QLocale("it_IT")).shortDate({2001, 3, 1}), "01/03/2001");
}

// The first copy sets DestFileName to first.mdb. Every later dialog is dismissed, either by
// pressing Cancel or with nothing queued, and in all four cases it must leave no message, no file
// and the earlier destination name.
TEST_F(CopyEvents, CancelAfterAnEarlierCopyTouchesNothing) {
    main.all = true;
    testing_support::queueDestination(ui, "first.mdb");
    events::CopyEvButton_Click(ctx);
    ASSERT_TRUE(std::filesystem::exists(inWork("first.mdb")));
    // first.mdb is removed, so any file a dismissed run makes shows up in entries(work).
    std::filesystem::remove(inWork("first.mdb"));

    const std::function<void()> closings[] = {
        [&] { testing_support::queuePress(ui, "CancelButton"); },
        [] {},  // no handler: the dialog is closed by its frame
    };
    for (bool all : {true, false}) {
        for (const auto& close : closings) {
            SCOPED_TRACE(all ? "all" : "range");
            main.all = all;
            ui.clear();
            main.pointers.clear();
            close();

            events::CopyEvButton_Click(ctx);

            EXPECT_EQ(ui.modalsShown, 1);
            EXPECT_TRUE(ui.messages.empty());
            EXPECT_TRUE(main.pointers.empty());
            EXPECT_EQ(entries(work), (Names{"operator.mdb"}));
            EXPECT_EQ(state.DestFileName, "first.mdb");
            EXPECT_TRUE(state.EventiDbs.isOpen());
        }
    }
}

// These destinations are refused before anything is written: the source itself, on both routes,
// and the temporary 00temp.mdb for a range, even when it is written with a "./" prefix.
TEST_F(CopyEvents, RefusesDestinationsThatWouldLoseData) {
    struct Case {
        bool all;
        std::function<QString(CopyEvents&)> dest;
        QString message;
    };
    const Case cases[] = {
        {false, [](CopyEvents& t) { return QString::fromStdString(t.source); },
         "The destination file is the source database !"},
        {true, [](CopyEvents& t) { return QString::fromStdString(t.source); },
         "The destination file is the source database !"},
        {false, [](CopyEvents&) { return QString("./00temp.mdb"); },
         "The destination file is the temporary file 00temp.mdb !"},
    };
    for (const auto& c : cases) {
        main.all = c.all;
        const QString dest = c.dest(*this);
        SCOPED_TRACE(dest.toStdString());
        ui.clear();
        testing_support::queueDestination(ui, dest);

        events::CopyEvButton_Click(ctx);

        EXPECT_EQ(ui.texts(), std::vector<QString>{c.message});
        EXPECT_EQ(entries(work), (Names{"operator.mdb"}));
        EXPECT_TRUE(state.EventiDbs.isOpen());
    }
}

// One failing step each: its one message, no completion, the source reopened,
// and no full copy of the source left behind in the temporary file.
struct Failure {
    const char* name;
    std::function<void(CopyEvents&)> arrange;
    const char* dest;
    // The pattern must match the whole message, because it is wrapped in anchoredPattern.
    const char* message;  // a pattern
    Names left;           // what the folder holds afterwards
};

// gtest prints the parameter by this name in failure output, not as the struct's bytes.
void PrintTo(const Failure& f, std::ostream* os) {
    *os << f.name;
}

class CopyEventsFailure : public CopyEvents, public ::testing::WithParamInterface<Failure> {};

// Each case must end with exactly one exclamation message matching its pattern, the source open
// again, no destination and the folder holding just the listed names.
TEST_P(CopyEventsFailure, StopsAtTheFailingStep) {
    const Failure& f = GetParam();
    f.arrange(*this);
    ui.clear();
    testing_support::queueDestination(ui, f.dest);

    events::CopyEvButton_Click(ctx);

    ASSERT_EQ(ui.messages.size(), 1u) << events_test::shown(ui);
    EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(f.message))
                    .match(ui.messages[0].text)
                    .hasMatch())
        << ui.messages[0].text.toStdString();
    EXPECT_EQ(ui.messages[0].icon, gui::Icon::Exclamation);
    expectHourglassOnlyDuringWork(main, ui, true);
    EXPECT_TRUE(state.EventiDbs.isOpen());
    EXPECT_FALSE(std::filesystem::exists(inWork(f.dest)));
    EXPECT_EQ(entries(work), f.left);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CopyEventsFailure,
    ::testing::Values(Failure{"Filter",
                              [](CopyEvents& t) {
                                  // A trigger on eventi sends the copy by the steps, and this one
                                  // aborts every DELETE, so deleting from the temporary copy
                                  // fails.
                                  t.alterSource(
                                      "CREATE TRIGGER keep BEFORE DELETE ON eventi "
                                      "BEGIN SELECT RAISE(ABORT, 'kept'); END;");
                              },
                              "dest.mdb", "Error copying events : \\d+", Names{"operator.mdb"}},
                      // The compaction's failures meet only the steps: a file built
                      // directly is compact already.
                      Failure{"Compaction",
                              [](CopyEvents& t) {
                                  t.takeTheSteps();
                                  // The write fault is armed only when the compaction reaches
                                  // KeepOld, so the copy and the delete before it succeed.
                                  dbfiles::setCompactStepHook([](int step) {
                                      if (step == dbfiles::CompactStep::KeepOld) {
                                          files::injectWriteFault(EIO);
                                      }
                                  });
                              },
                              "dest.mdb", "Error compacting DataBase ! : 57",
                              Names{"operator.mdb"}},
                      // Someone's own file under the compaction's work name:
                      // left alone, and the command says why.
                      Failure{"WorkNameInUse",
                              [](CopyEvents& t) {
                                  t.takeTheSteps();
                                  // A directory under the compaction's work name MDBNEW.MDB must
                                  // be reported and left in place, which is why left lists it.
                                  std::filesystem::create_directory(t.inWork("MDBNEW.MDB"));
                              },
                              "dest.mdb",
                              "MDBNEW.MDB in .*/work was not made by this program, so it is left "
                              "as it is\\. Move or rename it, then try again\\.",
                              Names{"MDBNEW.MDB", "operator.mdb"}},
                      Failure{"CopyToDestination", [](CopyEvents&) {}, "missing/dest.mdb",
                              "Path not found !", Names{"operator.mdb"}},
                      // Built directly beside the destination, the file cannot be
                      // renamed into place: neither it nor a destination stays.
                      Failure{"PlaceTheBuiltFile",
                              [](CopyEvents&) {
                                  // With no trigger the copy is built directly, and the fault
                                  // armed at CopyToDest makes renaming the built file into place
                                  // fail.
                                  events::setStepHook([](int step) {
                                      if (step == events::CopyStep::CopyToDest) {
                                          files::injectWriteFault(EIO);
                                      }
                                  });
                              },
                              "dest.mdb", "Device I/O error !", Names{"operator.mdb"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyEvents, AMissingSourceStopsAtTheFirstCopy) {
    // The source disappears while the program holds it open.
    const std::string away = source + ".away";
    // The source is renamed while the program holds it open, so the first copy fails and reopening
    // it fails too.
    std::filesystem::rename(source, away);
    testing_support::queueDestination(ui, "dest.mdb");

    events::CopyEvButton_Click(ctx);
    // The source is put back before the assertions, so TearDown finds it under its own name.
    std::filesystem::rename(away, source);

    ASSERT_GE(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Error copying database : 53");
    // Reopening the vanished source is reported too, and the program goes on.
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1].icon, gui::Icon::Exclamation);
    EXPECT_EQ(entries(work), (Names{"operator.mdb"}));
    expectHourglassOnlyDuringWork(main, ui, true);
}

TEST_F(CopyEvents, ATemporaryFileThatIsNotOursIsLeftAlone) {
    // Nothing proves it a leftover of this program: it may be the
    // operator's own file, so it is neither replaced nor deleted.
    testing_support::writeFile(inWork("00temp.mdb"), "the operator's notes");
    testing_support::queueDestination(ui, "march.mdb");

    events::CopyEvButton_Click(ctx);

    EXPECT_EQ(ui.texts(), std::vector<QString>{"00temp.mdb in " + QString::fromStdString(work) +
                                               " was not made by this program, so it is left "
                                               "as it is. Move or rename it, then try again."});
    // Content and name are untouched, so the file was neither replaced nor removed.
    EXPECT_EQ(testing_support::readFile(inWork("00temp.mdb")), "the operator's notes");
    EXPECT_EQ(entries(work), (Names{"00temp.mdb", "operator.mdb"}));
    EXPECT_TRUE(state.EventiDbs.isOpen());
}

// FilterCopiedEvents is called directly on three kinds of file: an absent one, a plain text file
// and a database without eventi. Each must report its own number and leave EventiDb closed.
TEST_F(CopyEvents, FilterReportsWhyTheCopyCouldNotBeOpened) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        int number;
    };
    const Case cases[] = {
        {"missing", [](const std::string&) {}, 3024},
        {"not a database", [](const std::string& p) { testing_support::writeFile(p, "text"); },
         3343},
        {"no eventi",
         [](const std::string& p) {
             sampledb::createOperators(p, {});  // a database, but of operators
         },
         3078},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The number is part of the file name, so each case has its own file and none sees a file
        // left by another.
        const std::string file = inWork(std::string("copy-") + std::to_string(c.number) + ".mdb");
        c.make(file);
        ui.clear();
        EXPECT_FALSE(events::FilterCopiedEvents(ctx, QString::fromStdString(file)));
        EXPECT_EQ(ui.texts(),
                  std::vector<QString>{"Error copying events :" + text::numberText(c.number)});
        EXPECT_FALSE(state.EventiDb.isOpen());
    }
    // With "All" there is nothing to filter, and nothing is opened.
    main.all = true;
    ui.clear();
    // With "All" ticked it returns true, even for a file that does not exist.
    EXPECT_TRUE(events::FilterCopiedEvents(ctx, "nowhere.mdb"));
    EXPECT_TRUE(ui.messages.empty());
}

}  // namespace
