// The whole program as an operator drives it: the real main window, the real
// dialogs shown modally (answered through their widgets), the real engine on
// real files.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <filesystem>
#include <memory>

#include "app/scarica.h"
#include "platform/db/datasource.h"
#include "platform/gui/controls.h"
#include "platform/gui/twips.h"
#include "shell/sourcedbs.h"
#include "tests/app/mainwindow.h"
#include "tests/support/peek.h"
#include "tests/support/tempdir.h"
#include "tests/support/testui.h"
#include "tools/sampledb.h"

namespace {

namespace fs = std::filesystem;

using testing_support::queryNumber;

// Events of March 2001 as the range 1/3/2001 .. 31/3/2001 selects them: from
// the start of the first day up to the start of the last one.
const char* const kMarch =
    "SELECT count(*) FROM eventi WHERE dataevento >= '2001-03-01 00:00:00' "
    "AND dataevento <= '2001-03-31 00:00:00'";
// Every event in the source, used for totals before and after a command.
const char* const kAll = "SELECT count(*) FROM eventi";

// Each test runs on real files: demo operators in the current folder, the events source in a data
// subfolder, and dates read in Italian day/month/year order.
class Workflow : public app_test::MainWindowTest {
protected:
    std::string source;  // in a folder of its own, away from the current one

    void SetUp() override {
        sampledb::createOperators(dir.file("operator.mdb"), sampledb::demoOperators());
        fs::create_directory(dir.file("data"));
        source = dir.file("data/events.mdb");
        sampledb::EventsOptions options;
        // 5000 generated events spread over 181 days from 1 January 2001, so March lies well
        // inside the spread.
        options.events = 5000;
        options.firstDay = "2001-01-01";
        options.days = 181;
        sampledb::createEvents(source, options);
        // The edges of the range, to the second.
        sampledb::addEvents(source, {"2001-02-28 23:59:59", "2001-03-01 00:00:00",
                                     "2001-03-31 00:00:00", "2001-03-31 00:00:01"});

        // The Italian locale makes "1/3/01" read as the first of March.
        state.Locale = text::DateLocale(QLocale(QStringLiteral("it_IT")));
        openWindow();
    }

    QAbstractButton* button(const char* name) { return child<QAbstractButton>(*window, name); }

    void setRange(const QString& from, const QString& to) {
        child<gui::MaskedDateBox>(*window, "Dal")->setText(from);
        child<gui::MaskedDateBox>(*window, "Al")->setText(to);
    }

    // The path and login answers are queued before the click, because the dialogs it opens are
    // modal.
    void select(const QString& code, const QString& password) {
        testing_support::queueChoosePath(ui, QString::fromStdString(source));
        testing_support::queueLogIn(ui, code, password);
        button("SSCommand1")->click();
    }

    // A number from the source while the program holds it open (exclusively):
    // released for the look, then opened again as the program had it.
    long long sourceNumber(const char* sql) {
        // Both sources are closed so the file can be read, then reopened through RefreshSourceDbs
        // as the program had them.
        state.OperatoriDbs.Close();
        state.EventiDbs.Close();
        const long long n = queryNumber(source, sql);
        shell::RefreshSourceDbs(state);
        return n;
    }

    bool leftovers() const {
        // True when any of these working files exists in the current folder after a command.
        for (const char* name : {"00temp.mdb", "MDBNEW.MDB", "oldmdb.BAK"}) {
            if (fs::exists(dir.file(name))) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(Workflow, AnOperatorWithTheRightCopiesThenDeletesARange) {
    const long long total = queryNumber(source, kAll);
    const long long march = queryNumber(source, kMarch);
    // More than the two edge events added inside March, so generated events fall in the range too.
    ASSERT_GT(march, 2);

    // One two-digit year and one four-digit year; both read as 2001, as the message below shows.
    setRange(QStringLiteral("1/3/01"), QStringLiteral("31/3/2001"));
    select(QStringLiteral("0001"), QStringLiteral("admin"));  // letter case is ignored

    EXPECT_EQ(window->sourceCaption(), QString::fromStdString(source));
    EXPECT_TRUE(window->deleteVisible());
    for (const char* name : {"CopyButton", "CompactButton", "CopyEvButton", "DeleteButton"}) {
        EXPECT_TRUE(button(name)->isEnabled()) << name;
    }
    EXPECT_EQ(ui.beeps, 0);
    EXPECT_TRUE(state.EventiDbs.isOpen());

    ui.clear();
    testing_support::queueDestination(ui, QStringLiteral("march.mdb"));
    button("CopyEvButton")->click();
    ASSERT_EQ(ui.texts(),
              std::vector<QString>{QStringLiteral(
                  "Copy Events from 01/03/2001 to 31/03/2001 in march.mdb completed !")});
    // The copy holds exactly March's events plus the whole sensori table, and the source keeps its
    // total.
    EXPECT_EQ(queryNumber(dir.file("march.mdb"), kAll), march);
    EXPECT_EQ(queryNumber(dir.file("march.mdb"), "SELECT count(*) FROM sensori"),
              sourceNumber("SELECT count(*) FROM sensori"));
    EXPECT_TRUE(state.EventiDbs.isOpen());
    EXPECT_EQ(sourceNumber(kAll), total);
    EXPECT_FALSE(leftovers());

    ui.clear();
    button("DeleteButton")->click();  // the question is answered OK
    ASSERT_EQ(ui.texts(),
              (std::vector<QString>{
                  QStringLiteral("Delete events from 01/03/2001 to 31/03/2001 ?"),
                  QStringLiteral("Delete events from 01/03/2001 to 31/03/2001 completed !")}));
    EXPECT_TRUE(state.EventiDbs.isOpen());
    EXPECT_EQ(sourceNumber(kAll), total - march);
    EXPECT_EQ(sourceNumber(kMarch), 0);
    // The two edge events just outside the range survive: one second before 1 March and one second
    // after the start of 31 March.
    EXPECT_EQ(sourceNumber("SELECT count(*) FROM eventi WHERE dataevento IN "
                           "('2001-02-28 23:59:59', '2001-03-31 00:00:01')"),
              2);
    EXPECT_FALSE(leftovers());
}

TEST_F(Workflow, CopyingAllEventsMakesAPlainCopyOfTheSource) {
    select(QStringLiteral("0001"), QStringLiteral("ADMIN"));
    button("DataTutte")->click();
    EXPECT_FALSE(child<QWidget>(*window, "Dal")->isEnabled());

    ui.clear();
    testing_support::queueDestination(ui, QStringLiteral("all.mdb"));
    button("CopyEvButton")->click();
    EXPECT_EQ(ui.texts(),
              std::vector<QString>{QStringLiteral("Copy of all Events in all.mdb completed !")});
    state.EventiDbs.Close();
    // The source is closed first because the program holds it open; with All, the copy must match
    // it byte for byte.
    EXPECT_EQ(testing_support::readFile(dir.file("all.mdb")), testing_support::readFile(source));
}

TEST_F(Workflow, DeleteEventsIsHiddenFromAnOperatorWithoutTheRight) {
    select(QStringLiteral("0001"), QStringLiteral("ADMIN"));
    EXPECT_TRUE(window->deleteVisible());
    // Operator 0002 lacks the delete right, so Delete Events is hidden while copying stays on;
    // logging in as 0001 again shows it.
    select(QStringLiteral("0002"), QStringLiteral("guest"));
    EXPECT_FALSE(window->deleteVisible());
    EXPECT_TRUE(button("CopyEvButton")->isEnabled());
    select(QStringLiteral("0001"), QStringLiteral("ADMIN"));
    EXPECT_TRUE(window->deleteVisible());
}

TEST_F(Workflow, ACancelledLoginLeavesNoSourceSelectedNorLocked) {
    testing_support::queueChoosePath(ui, QString::fromStdString(source));
    ui.onModal([](QDialog& d) {  // two wrong tries, then Cancel
        testing_support::logIn(d, QStringLiteral("0001"), QStringLiteral("wrong"));
        testing_support::press(d, "CmdContinua");
        testing_support::press(d, "CancelButton");
    });
    button("SSCommand1")->click();

    // One beep for each rejected try, and no source kept after Cancel.
    EXPECT_EQ(ui.beeps, 2);
    EXPECT_EQ(window->sourceCaption(), QString());
    for (const char* name : {"CopyButton", "CompactButton", "CopyEvButton", "DeleteButton"}) {
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    }
    // Released: another exclusive user can open it at once.
    db::DataSource other("other", "eventi", true, false);
    other.setDatabaseName(source);
    EXPECT_NO_THROW(other.Refresh());
}

TEST_F(Workflow, CompactingTheSourceKeepsEveryEventAndReopensIt) {
    const long long total = queryNumber(source, kAll);
    select(QStringLiteral("0001"), QStringLiteral("ADMIN"));

    ui.clear();
    button("CompactButton")->click();
    // The message names the full source path.
    EXPECT_EQ(ui.texts(),
              std::vector<QString>{QStringLiteral("Compact of ") + QString::fromStdString(source) +
                                   QStringLiteral(" completed !")});
    // The source is open again after compacting, with every event still in it and no working file
    // left behind.
    EXPECT_TRUE(state.EventiDbs.isOpen());
    EXPECT_EQ(sourceNumber(kAll), total);
    EXPECT_FALSE(leftovers());
}

}  // namespace
