/*
 * Drives the main window through its widgets and accessors. It covers the opening state, control
 * layout and captions, and the theme colours of the source bar. It also covers tab order, which
 * commands the source caption and date range enable, the login asked when operators are on file,
 * and the quit and Enter paths. The MainWindow fixture opens the window on a fresh current folder
 * and counts calls of the end-of-program callback; openOperators writes an operator.mdb and opens
 * the operators data source on it, so each test decides whether a source change needs a login. The
 * test UI records beeps, messages, modal dialogs and pointer changes for the checks.
 */
#include "app/scarica.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "dbfiles/destfile.h"
#include "operators/frmpassw.h"
#include "platform/gui/accessibility.h"
#include "platform/gui/controls.h"
#include "platform/gui/twips.h"
#include "shell/apptitle.h"
#include "shell/placement.h"
#include "tests/app/mainwindow.h"
#include "tests/support/print.h"
#include "tests/support/tempdir.h"
#include "tests/support/testui.h"
#include "tests/support/windowcheck.h"
#include "tools/sampledb.h"

namespace {

using shell::Command;

// The main window on a fresh folder (the current directory, where
// operator.mdb lives), with a stand-in start-up window and the end of the
// program counted instead of done.
class MainWindow : public app_test::MainWindowTest {
protected:
    // Number of times the end-of-program callback ran; the Quit button and closing the window each
    // add one.
    int quits = 0;

    // Each test gets its own window, and the callback only counts, so ending the program never
    // stops the test run.
    void SetUp() override {
        openWindow([this] { ++quits; });
    }
    gui::MaskedDateBox* dal() { return control<gui::MaskedDateBox>("Dal"); }
    gui::MaskedDateBox* al() { return control<gui::MaskedDateBox>("Al"); }

    // Opens the operators data source on an operator.mdb listing `count`
    // of the demo operators.
    void openOperators(std::size_t count) {
        // std::min keeps resize from growing the list past the demo operators, which would add
        // default-built entries; a count of 0 writes an operator.mdb with no operators.
        auto all = sampledb::demoOperators();
        all.resize(std::min(count, all.size()));
        sampledb::createOperators(dir.file("operator.mdb"), all);
        // The relative name resolves against the current folder, where the file was just written,
        // and Refresh then opens it.
        state.OperatoriDbs.setDatabaseName("operator.mdb");
        state.OperatoriDbs.Refresh();
    }

    // Dates are formatted with the state's own locale, so typed text always matches the short date
    // format the window expects.
    QString date(int y, int m, int d) const { return state.Locale.shortDate(QDate(y, m, d)); }
};

// The five commands tied to a chosen source, used to check all of them at once.
const Command allCommands[] = {Command::Copy, Command::Compact, Command::Search, Command::Delete,
                               Command::CopyEv};

TEST_F(MainWindow, OpensTitledCentredWithTodayAndNoSource) {
    EXPECT_EQ(window->windowTitle(), QString::fromLatin1(shell::AppTitle));
    EXPECT_EQ(window->fromText(), state.Locale.today());
    EXPECT_EQ(window->toText(), state.Locale.today());
    EXPECT_EQ(window->sourceCaption(), QString());
    EXPECT_FALSE(window->allEvents());

    // The start-up window is the reference area of the dialogs, then hidden.
    EXPECT_FLOAT_EQ(state.BaseWidth, gui::Width(base));
    EXPECT_FLOAT_EQ(state.BaseHeight, gui::Height(base));
    EXPECT_TRUE(base.isHidden());
    EXPECT_EQ(
        window->pos(),
        QPoint(gui::pixelsX(shell::centeredOnScreen(gui::screenWidth(), gui::Width(*window))),
               gui::pixelsY(shell::centeredOnScreen(gui::screenHeight(), gui::Height(*window)))));
    EXPECT_EQ(window->size(), QSize(gui::pixelsX(8415), gui::pixelsY(5055)));
    EXPECT_EQ(ui.screenPointer(), gui::Pointer::Default);

    struct Expect {
        const char* name;
        bool enabled;
    };
    // Without a source only selecting, compacting, repairing and quitting are on; the source
    // commands stay off until one is chosen.
    const Expect buttons[] = {
        {"SSCommand1", true},    {"CompButton", true},    {"RepairButton", true},
        {"QuitButton", true},    {"CopyButton", false},   {"CompactButton", false},
        {"SearchButton", false}, {"DeleteButton", false}, {"CopyEvButton", false},
    };
    for (const auto& b : buttons) {
        EXPECT_EQ(control(b.name)->isEnabled(), b.enabled) << b.name;
    }
    // Delete Events is visible before any login has settled the operator's rights.
    EXPECT_TRUE(window->deleteVisible());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(ui.beeps, 0);
    EXPECT_EQ(ui.modalsShown, 0);
}

TEST_F(MainWindow, ControlsAreNamedInsideTheirContainersApartAndCaptioned) {
    testing_support::expectWellFormed(*window,
                                      {
                                          {"PanelBottoni", "Scarica", ""},
                                          {"CompButton", "PanelBottoni", "Compact DataBase"},
                                          {"RepairButton", "PanelBottoni", "Repair Database"},
                                          {"QuitButton", "PanelBottoni", "Quit"},
                                          {"PanelComm", "Scarica", ""},
                                          {"FrmTraduzioni", "PanelComm", ""},
                                          {"SSCommand1", "FrmTraduzioni", "Select Database"},
                                          {"Label1", "FrmTraduzioni", "DataBase : "},
                                          {"LblSource", "FrmTraduzioni", "DataBase : "},
                                          {"CompactButton", "FrmTraduzioni", "Compact DataBase"},
                                          {"CopyButton", "FrmTraduzioni", "Copy DataBase"},
                                          {"SearchButton", "FrmTraduzioni", "Search "},
                                          {"Frame3D1", "FrmTraduzioni", ""},
                                          {"DataTutte", "Frame3D1", "All"},
                                          {"LabelDal", "Frame3D1", "From"},
                                          {"Dal", "Frame3D1", "From"},
                                          {"LabelAl", "Frame3D1", "To"},
                                          {"Al", "Frame3D1", "To"},
                                          {"CopyEvButton", "Frame3D1", "Copy Events"},
                                          {"DeleteButton", "Frame3D1", "Delete Events"},
                                      });
    // No caption runs into the control beside it.
    EXPECT_LT(gui::Left(*control("Dal")) + gui::Width(*control("Dal")),
              gui::Left(*control("LabelAl")));
    // Each right edge must fall strictly left of the next control, so captions and boxes never
    // overlap.
    EXPECT_LT(gui::Left(*control("LabelAl")) + gui::Width(*control("LabelAl")),
              gui::Left(*control("Al")));
}

// The path stands out as a value in the window's theme: a bar set off from
// the window, the link colour on it, readable in a light and a dark palette,
// also when the theme changes while the window is open.
TEST_F(MainWindow, SourceBarIsReadableInLightAndDarkThemes) {
    QPalette light;
    light.setColor(QPalette::Window, QColor(239, 239, 239));
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Link, QColor(0, 0, 255));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Link, QColor(42, 130, 218));
    struct Case {
        const char* what;
        QPalette palette;
        bool darkBar;
    };
    // The repeated dark case checks that the bar follows a theme change made while the window is
    // open, not only the first palette.
    const Case cases[] = {
        {"dark", dark, true}, {"light", light, false}, {"dark again", dark, true}};
    for (const auto& c : cases) {
        window->setPalette(c.palette);
        const QPalette p = control("LblSource")->palette();
        const QColor bar = p.color(QPalette::Window);
        const QColor text = p.color(QPalette::WindowText);
        // 4.5 is the contrast ratio WCAG requires for normal text.
        EXPECT_GE(gui::contrastRatio(bar, text), 4.5) << c.what;
        EXPECT_EQ(bar.lightness() < 128, c.darkBar) << c.what;
        // The bar must differ from the window background so that the path reads as a value set
        // apart.
        EXPECT_NE(bar, c.palette.color(QPalette::Window)) << c.what;
        EXPECT_TRUE(control("LblSource")->autoFillBackground());
    }
    // A light grey theme shows the path as the link colour on silver.
    window->setPalette(light);
    EXPECT_EQ(control("LblSource")->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // Silver has about 192 in each channel; the margin of 2 allows for small rounding in the
    // derived bar colour.
    EXPECT_NEAR(control("LblSource")->palette().color(QPalette::Window).red(), 192, 2);
}

TEST_F(MainWindow, TabVisitsTheCommandsInOrderAndSkipsSearch) {
    // With a source and a valid range every command can take the focus
    // (leaving a date box re-applies the rule on the way).
    openOperators(0);
    // With no operators on file, setting the caption takes no login.
    window->setSourceCaption(QString::fromStdString(dir.file("events.mdb")));
    window->show();
    QApplication::setActiveWindow(window.get());
    control("CompButton")->setFocus(Qt::TabFocusReason);
    std::vector<QString> visited;
    // Each pass records the focus before pressing Tab, so eleven passes cover the ten other
    // controls and return to SSCommand1.
    for (int i = 0; i < 11; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        visited.push_back(focus->objectName());
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(focus, &tab);
    }
    const std::vector<QString> expected = {
        "CompButton", "RepairButton", "QuitButton",   "CompactButton", "CopyButton", "DataTutte",
        "Dal",        "Al",           "CopyEvButton", "DeleteButton",  "SSCommand1"};
    EXPECT_EQ(visited, expected);
    // Search is visible yet absent from the order, so Tab skips it rather than it being hidden.
    EXPECT_TRUE(control("SearchButton")->isVisible());
}

TEST_F(MainWindow, SourceChangeFollowsTheCaptionAndTheRange) {
    struct Case {
        const char* what;
        bool source;
        QString from;
        QString to;
        bool all;
        bool eventCommands;
        int beeps;
    };
    // With All ticked, the event commands follow the source whatever text the boxes hold. An
    // invalid range beeps twice with a source and once without, and leaves the event commands off
    // either way.
    const Case cases[] = {
        {"source, one-day range", true, date(2001, 3, 1), date(2001, 3, 1), false, true, 0},
        {"source, year first", true, date(2001, 12, 31), date(2002, 1, 1), false, true, 0},
        {"source, To before From", true, date(2001, 3, 2), date(2001, 3, 1), false, false, 2},
        {"source, From not a date", true, "soon", date(2001, 3, 1), false, false, 2},
        {"source, All ticked", true, date(2001, 3, 2), "", true, true, 0},
        {"no source, valid range", false, date(2001, 3, 1), date(2001, 3, 31), false, false, 0},
        {"no source, invalid range", false, date(2001, 3, 2), date(2001, 3, 1), false, false, 1},
        {"no source, All ticked", false, "", "", true, false, 0},
    };
    openOperators(0);
    for (const auto& c : cases) {
        dal()->setText(c.from);
        al()->setText(c.to);
        control<QCheckBox>("DataTutte")->setChecked(c.all);
        // Clears records left by this case's setup, so only the caption change is counted.
        ui.clear();

        // The caption change is what runs the rule, after the boxes and the checkbox have been
        // set.
        window->setSourceCaption(c.source ? dir.file("events.mdb").c_str() : QString());

        for (Command cmd : {Command::Copy, Command::Compact, Command::Search}) {
            EXPECT_EQ(window->isEnabled(cmd), c.source) << c.what;
        }
        EXPECT_EQ(window->isEnabled(Command::Delete), c.eventCommands) << c.what;
        EXPECT_EQ(window->isEnabled(Command::CopyEv), c.eventCommands) << c.what;
        EXPECT_EQ(ui.beeps, c.beeps) << c.what;
        EXPECT_EQ(ui.modalsShown, 0) << c.what << ": no operators, no login";
        EXPECT_TRUE(ui.messages.empty()) << c.what;
        EXPECT_EQ(window->fromText(), c.from) << c.what << ": the rule leaves the boxes alone";
    }
}

TEST_F(MainWindow, OperatorsOnFileAskForTheLoginOnEveryChoice) {
    openOperators(1);
    const QString source = QString::fromStdString(dir.file("events.mdb"));
    for (int choice = 1; choice <= 2; ++choice) {
        window->setSourceCaption(source);
        // The login opens again on the second choice of the same source, once per choice.
        EXPECT_EQ(ui.modalsShown, choice);
        // The dialog left unanswered is closed by its frame; whatever it did
        // to the caption, the commands follow it.
        const bool selected = !window->sourceCaption().isEmpty();
        EXPECT_EQ(window->isEnabled(Command::Copy), selected);
        EXPECT_EQ(window->isEnabled(Command::CopyEv), selected);
        // A closed operators source is reported instead of asking for the login (see the next
        // test), so it is reopened before the next choice.
        state.OperatoriDbs.Refresh();
    }
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(MainWindow, UnreadableOperatorsAreReportedAndTheSourceGivenUp) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    // A data source never given a database and one opened then closed both count as unreadable.
    const Case cases[] = {
        {"never opened", [] {}},
        {"closed",
         [this] {
             openOperators(2);
             state.OperatoriDbs.Close();
         }},
    };
    for (const auto& c : cases) {
        // prepare runs before ui.clear, so its own effects are not counted.
        c.prepare();
        ui.clear();
        window->setSourceCaption(QString::fromStdString(dir.file("events.mdb")));

        ASSERT_EQ(ui.messages.size(), 1u) << c.what;
        EXPECT_EQ(ui.messages[0].icon, gui::Icon::Exclamation) << c.what;
        // The message carries the number 3420, the caption is cleared and every command goes off,
        // with no login shown.
        EXPECT_TRUE(ui.messages[0].text.contains(QStringLiteral("3420"))) << c.what;
        EXPECT_EQ(window->sourceCaption(), QString()) << c.what;
        for (Command cmd : allCommands) {
            EXPECT_FALSE(window->isEnabled(cmd)) << c.what;
        }
        EXPECT_EQ(ui.modalsShown, 0) << c.what;
    }
}

TEST_F(MainWindow, SearchChangesNothing) {
    openOperators(0);
    window->setSourceCaption(QString::fromStdString(dir.file("events.mdb")));
    ui.clear();
    // A snapshot of each command's state before Search, compared with the state after it.
    std::vector<bool> before;
    for (Command c : allCommands) {
        before.push_back(window->isEnabled(c));
    }

    control<QAbstractButton>("SearchButton")->click();

    std::vector<bool> after;
    for (Command c : allCommands) {
        after.push_back(window->isEnabled(c));
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(window->sourceCaption(), QString::fromStdString(dir.file("events.mdb")));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(ui.beeps, 0);
    EXPECT_EQ(ui.modalsShown, 0);
    // Not even a pointer change is recorded, and the end-of-program callback never runs.
    EXPECT_TRUE(ui.screenPointers.empty());
    EXPECT_EQ(quits, 0);
}

TEST_F(MainWindow, QuitAndTheFramesCloseEndTheProgram) {
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"Quit", [this] { control<QAbstractButton>("QuitButton")->click(); }},
        {"frame", [this] { window->close(); }},
    };
    for (const auto& [what, act] : ways) {
        // Closing hides the window, so it is shown again before each way, and the counter restarts
        // at zero.
        window->show();
        quits = 0;
        act();
        EXPECT_EQ(quits, 1) << what;
        EXPECT_TRUE(ui.messages.empty()) << what;
    }
}

TEST_F(MainWindow, DateControlsReachTheEnablingRule) {
    openOperators(0);
    window->setSourceCaption(QString::fromStdString(dir.file("events.mdb")));
    window->show();
    QApplication::setActiveWindow(window.get());

    // An invalid range typed into either box takes effect when it loses the
    // focus: both event commands off, one beep for each.
    for (gui::MaskedDateBox* box : {dal(), al()}) {
        // Both boxes start on the same valid day, then only the focused box changes, so that To
        // falls before From.
        dal()->setText(date(2001, 3, 1));
        al()->setText(date(2001, 3, 1));
        box->setFocus(Qt::MouseFocusReason);
        box->setText(box == dal() ? date(2001, 4, 1) : date(2001, 2, 1));
        ui.clear();
        // Moving the focus away is what applies the rule, so the records are cleared just before
        // it.
        control("CompButton")->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(ui.beeps, 2) << box->objectName().toStdString();
        EXPECT_FALSE(window->isEnabled(Command::CopyEv));
        EXPECT_FALSE(window->isEnabled(Command::Delete));
    }

    // "All" disables the boxes and makes the range valid.
    ui.clear();
    // All disables both boxes and enables the event commands without a beep, even though the loop
    // left an invalid range behind.
    control<QAbstractButton>("DataTutte")->click();
    EXPECT_FALSE(dal()->isEnabled());
    EXPECT_FALSE(al()->isEnabled());
    EXPECT_TRUE(window->isEnabled(Command::CopyEv));
    EXPECT_TRUE(window->isEnabled(Command::Delete));
    EXPECT_EQ(ui.beeps, 0);
}

TEST_F(MainWindow, FileCommandsOpenTheirDialogs) {
    // Each file command shows one modal dialog and leaves the pointer at the default afterwards.
    for (const char* name : {"SSCommand1", "CompButton", "RepairButton"}) {
        ui.clear();
        control<QAbstractButton>(name)->click();
        EXPECT_EQ(ui.modalsShown, 1) << name;
        EXPECT_EQ(ui.screenPointer(), gui::Pointer::Default) << name;
    }
}

void pressEnter(QWidget* w) {
    // ASSERT_NE in a void helper returns only from the helper; the calling test carries on.
    ASSERT_NE(w, nullptr);
    // Both a press and a release are sent, as a real keystroke delivers both.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Enter on a focused button presses it, in the main window and in the
// dialogs, as Space does.
TEST_F(MainWindow, EnterPressesTheFocusedButton) {
    window->show();
    QApplication::setActiveWindow(window.get());
    control("CompButton")->setFocus(Qt::TabFocusReason);
    pressEnter(QApplication::focusWidget());
    EXPECT_EQ(ui.modalsShown, 1) << "the selection dialog opened";

    control("QuitButton")->setFocus(Qt::TabFocusReason);
    pressEnter(QApplication::focusWidget());
    EXPECT_EQ(quits, 1);

    // The destination dialog: Copy by Enter takes the typed name, Cancel by
    // Enter leaves it untouched.
    state.CopyEventsMode = true;
    for (const char* button : {"CopyButton", "CancelButton"}) {
        // Cleared on each pass, so a name left by Copy cannot make Cancel look as if it set one.
        state.DestFileName.clear();
        dbfiles::DestFile dialog(window->context());
        dialog.show();
        child<QLineEdit>(dialog, "FileName")->setText(QStringLiteral("march.mdb"));
        child(dialog, button)->setFocus(Qt::TabFocusReason);
        pressEnter(child(dialog, button));
        const bool copy = std::string(button) == "CopyButton";
        EXPECT_EQ(dialog.result(), copy ? QDialog::Accepted : QDialog::Rejected) << button;
        EXPECT_EQ(state.DestFileName, copy ? QStringLiteral("march.mdb") : QString()) << button;
    }

    // The login's Cancel by Enter gives the source up.
    openOperators(1);
    state.EventiDbs.setDatabaseName(dir.file("events.mdb"));
    operators::frmpassw login(window->context());
    login.show();
    child(login, "CancelButton")->setFocus(Qt::TabFocusReason);
    pressEnter(child(login, "CancelButton"));
    EXPECT_EQ(login.result(), QDialog::Rejected);
    EXPECT_EQ(window->sourceCaption(), QString());
}

}  // namespace
