/*
 * Runs the operator login dialog as an operator would and checks what it leaves behind. Each test
 * builds an operators file with two operators (0001 with password "Secret" and rights "00001",
 * 0002 with "Plain" and "11110"), selects an events file as the source, then calls ShowLogin while
 * a modal hook runs the test's steps on the open dialog. The test UI counts beeps, messages and
 * dialogs shown, and the fake main view records captions and whether the delete button is visible.
 * A cancelled login deselects the source, so tests that show the dialog again call openSource and
 * clear the caption history before each new round.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>

#include "operators/frmpassw.h"
#include "operators/oper1.h"
#include "tests/operators/operatorsdb.h"
#include "tests/support/dialogs.h"
#include "tests/support/windowcheck.h"

namespace {

using operators_test::OperatorsDb;

// The widgets of a shown login dialog, found as a screen reader or a test
// script would find them: by their names.
struct Login {
    // Looks each widget up by object name, so renaming a widget in the dialog breaks these tests;
    // the check only records a failure and leaves the pointer null.
    explicit Login(QDialog& d)
        : dialog(d),
          codice(d.findChild<QLineEdit*>("Codice")),
          password(d.findChild<QLineEdit*>("Password")),
          ok(d.findChild<QAbstractButton*>("CmdContinua")),
          cancel(d.findChild<QAbstractButton*>("CancelButton")) {
        EXPECT_TRUE(codice && password && ok && cancel);
    }

    static void key(QWidget* target, int key) { testing_support::key(*target, key); }
    static void type(QWidget* box, const QString& text) { testing_support::typeKeys(*box, text); }
    // Return is what the operator's Enter sends; the tests use it to tell moving on from the code
    // box apart from logging in from the password box.
    void enterIn(QWidget* box) { key(box, Qt::Key_Return); }

    QDialog& dialog;
    QLineEdit* codice;
    QLineEdit* password;
    QAbstractButton* ok;
    QAbstractButton* cancel;
};

// Operator 0001's fifth rights character is '1' and 0002's is '0', so a login as 0001 shows the
// delete button and one as 0002 hides it.
class LoginDialog : public OperatorsDb {
protected:
    void SetUp() override {
        create({{"0001", "Secret", "00001"}, {"0002", "Plain", "11110"}});
        openSource();
    }
    // The path that openSource also writes into the main view's caption, so a caption equal to it
    // means the source is still selected.
    QString source() const { return QString::fromStdString(dir.file("events.mdb")); }
    // Shows the dialog with `steps` run on it while it is open.
    void show(std::function<void(Login&)> steps) {
        // The hook runs the steps while the dialog is modal; ShowLogin returns only once the
        // dialog has closed, so any check written after show sees the final state.
        ui.onModal([steps](QDialog& d) {
            Login login(d);
            steps(login);
        });
        operators::ShowLogin(ctx);
    }
    // A successful login keeps the caption, never rewrites it, and leaves both data sources open.
    void expectStillSelected() {
        EXPECT_EQ(main.caption, source());
        EXPECT_TRUE(main.captionHistory.empty());
        EXPECT_TRUE(state.OperatoriDbs.isOpen());
        EXPECT_TRUE(state.EventiDbs.isOpen());
    }
    // A cancel clears the caption exactly once, so the history holds one empty caption, and closes
    // both data sources.
    void expectCancelled() {
        EXPECT_EQ(main.caption, QString());
        EXPECT_EQ(main.captionHistory, std::vector<QString>{QString()});
        EXPECT_FALSE(state.OperatoriDbs.isOpen());
        EXPECT_FALSE(state.EventiDbs.isOpen());
    }
};

TEST_F(LoginDialog, LayoutNamesAndOrder) {
    show([](Login& l) {
        QDialog& d = l.dialog;
        EXPECT_EQ(d.windowTitle(), "Form1");
        // Each entry names a widget, its parent and the text it should carry, so the checked
        // widget tree also fixes the names that Login looks up.
        testing_support::expectWellFormed(d,
                                          {
                                              {"panelpass", "frmpassw", ""},
                                              {"FrmImpPassword", "panelpass", "Type in password"},
                                              {"FrmCodice", "FrmImpPassword", "Operator code"},
                                              {"Codice", "FrmCodice", "Operator code"},
                                              {"FrmPassword", "FrmImpPassword", "Password"},
                                              {"Password", "FrmPassword", "Password"},
                                              {"CmdContinua", "FrmImpPassword", "Ok"},
                                              {"CancelButton", "FrmImpPassword", "Cancel"},
                                          });

        // Ok stays visible but out of the tab order: Tab goes code, password,
        // Cancel and round again.
        EXPECT_TRUE(l.ok->isVisible());
        // Focus starts in the code box whenever the dialog opens.
        EXPECT_EQ(d.focusWidget(), l.codice);
        // Three Tabs go from code to password to Cancel and back to code, which shows that Ok is
        // skipped by the tab order.
        for (QWidget* next : {static_cast<QWidget*>(l.password), static_cast<QWidget*>(l.cancel),
                              static_cast<QWidget*>(l.codice)}) {
            Login::key(d.focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(d.focusWidget(), next) << next->objectName().toStdString();
        }
    });
}

// The code box holds at most four characters and the password box ten, so "00012" keeps "0001" and
// twelve letters keep "abcdefghij"; extra keys are dropped.
TEST_F(LoginDialog, BoxesKeepTheirLengthAndThePasswordShowsXs) {
    show([](Login& l) {
        Login::type(l.codice, "00012");
        Login::type(l.password, "abcdefghijkl");
        EXPECT_EQ(l.codice->text(), "0001");
        EXPECT_EQ(l.password->text(), "abcdefghij");
        EXPECT_EQ(l.password->displayText(), QString(10, QLatin1Char('X')));

        // Assistive technology learns the length, never the password.
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(l.password);
        ASSERT_TRUE(box);
        // The accessible value must not contain the typed letters, while the accessible name stays
        // "Password".
        EXPECT_FALSE(box->text(QAccessible::Value).contains("abc"));
        EXPECT_EQ(box->text(QAccessible::Name), "Password");
    });
}

// For an empty code and a full one alike, Enter only moves focus to the password box: the dialog
// stays open, the code is kept and nothing beeps.
TEST_F(LoginDialog, EnterInTheCodeBoxOnlyMovesOn) {
    for (const char* code : {"", "0001"}) {
        show([&](Login& l) {
            Login::type(l.codice, code);
            l.enterIn(l.codice);
            EXPECT_EQ(l.dialog.focusWidget(), l.password);
            EXPECT_TRUE(l.dialog.isVisible());
            EXPECT_EQ(l.codice->text(), code);
        });
        EXPECT_EQ(ui.beeps, 0) << code;
    }
}

// "sEcReT" is accepted for the stored "Secret", because the comparison ignores case; 0001's rights
// then turn the delete button on.
TEST_F(LoginDialog, EnterInThePasswordBoxLogsIn) {
    main.visibleDelete = false;
    show([](Login& l) {
        Login::type(l.codice, "0001");
        l.enterIn(l.codice);
        Login::type(l.password, "sEcReT");
        l.enterIn(l.password);
        EXPECT_FALSE(l.dialog.isVisible());
        EXPECT_EQ(l.dialog.result(), QDialog::Accepted);
    });
    EXPECT_EQ(ui.beeps, 0);
    EXPECT_TRUE(main.visibleDelete);
    expectStillSelected();
}

// The refusals cover an empty code, an empty password, a three-character code, an unknown code,
// another operator's password and a trailing space. Enter and Ok each add exactly one beep, and
// neither shows a message or clears a box.
TEST_F(LoginDialog, EveryRefusalIsABeepAndChangesNothing) {
    struct Refusal {
        const char* code;
        const char* password;
    };
    const Refusal refusals[] = {
        {"", ""},           {"", "Secret"},    {"0001", ""},        {"001", "Secret"},
        {"0009", "Secret"}, {"0001", "Plain"}, {"0001", "Secret "},
    };
    for (const Refusal& r : refusals) {
        ui.clear();
        main.visibleDelete = false;
        show([&](Login& l) {
            Login::type(l.codice, r.code);
            Login::type(l.password, r.password);
            l.password->setFocus();
            l.enterIn(l.password);
            EXPECT_EQ(ui.beeps, 1);
            l.ok->click();
            EXPECT_EQ(ui.beeps, 2);
            EXPECT_TRUE(l.dialog.isVisible());
            // After a refusal, focus goes back to the password box so the operator can type again.
            EXPECT_EQ(l.dialog.focusWidget(), l.password);
            EXPECT_EQ(l.codice->text(), r.code);
            EXPECT_EQ(l.password->text(), r.password);
            // Cancel ends it, as the operator would.
            l.cancel->click();
        });
        // Cancelling at the end of each round deselects the source, so the round then closes both
        // sources and reopens them before the next attempt.
        EXPECT_TRUE(ui.messages.empty()) << r.code << "/" << r.password;
        EXPECT_FALSE(main.visibleDelete);
        // Reselect for the next attempt.
        state.OperatoriDbs.Close();
        state.EventiDbs.Close();
        openSource();
        main.captionHistory.clear();
    }
}

// ValidateLogin turns down any code that is not four characters long, and any empty field, before
// it searches the table; with the table closed, a search would throw instead of returning false.
TEST_F(LoginDialog, ShortCodeNeverTouchesTheTable) {
    // With the operators table closed, any look-up would throw.
    state.OperatoriDbs.Close();
    for (const char* code : {"0", "00", "000", "00001"}) {
        EXPECT_FALSE(operators::ValidateLogin(ctx, code, "Secret")) << code;
    }
    EXPECT_FALSE(operators::ValidateLogin(ctx, "", "Secret"));
    EXPECT_FALSE(operators::ValidateLogin(ctx, "0001", ""));
}

TEST_F(LoginDialog, EmptyDecodedPasswordNeverLogsIn) {
    // setField needs the file while it is closed; Refresh then reopens the table so that it reads
    // the new value.
    state.OperatoriDbs.Close();  // held exclusively while open
    // The single stored character decodes to an empty password, so CheckPassword on its own
    // accepts an empty typed one, and only ValidateLogin's empty-field rule stops that login.
    operators_test::setField(operatorFile(), "0001", "Password", QString("Q"));
    state.OperatoriDbs.Refresh();
    EXPECT_TRUE(operators::CheckPassword(ctx, "0001", ""));
    EXPECT_FALSE(operators::ValidateLogin(ctx, "0001", ""));
}

TEST_F(LoginDialog, CancelAfterFailedAttemptsDeselectsTheSource) {
    // Cancel deselects the source both with no failed attempt and after three; the beep count
    // equals the number of failed attempts.
    for (int failures : {0, 3}) {
        show([&](Login& l) {
            Login::type(l.codice, "0001");
            Login::type(l.password, "wrong");
            for (int i = 0; i < failures; ++i) {
                l.enterIn(l.password);
            }
            l.cancel->click();
            EXPECT_FALSE(l.dialog.isVisible());
            EXPECT_EQ(l.dialog.result(), QDialog::Rejected);
        });
        EXPECT_EQ(ui.beeps, failures);
        expectCancelled();
        openSource();
        main.captionHistory.clear();
        ui.clear();
    }
}

TEST_F(LoginDialog, ClosingTheWindowIsCancelOnce) {
    // Closing the window, pressing Escape and leaving the dialog for its frame to close must each
    // act as one Cancel, with no beep and no message.
    const std::function<void(Login&)> closers[] = {
        [](Login& l) { l.dialog.close(); }, [](Login& l) { Login::key(l.codice, Qt::Key_Escape); },
        [](Login&) {},  // left open: closed by its frame after the handler
    };
    for (const auto& close : closers) {
        show(close);
        expectCancelled();
        EXPECT_EQ(ui.beeps, 0);
        EXPECT_TRUE(ui.messages.empty());
        openSource();
        main.captionHistory.clear();
    }
}

// A second showing after a failed attempt starts with both boxes empty and focus in the code box.
TEST_F(LoginDialog, SecondShowingStartsEmpty) {
    show([](Login& l) {
        Login::type(l.codice, "0001");
        Login::type(l.password, "wrong");
        l.enterIn(l.password);
    });
    openSource();
    show([](Login& l) {
        EXPECT_EQ(l.codice->text(), "");
        EXPECT_EQ(l.password->text(), "");
        EXPECT_EQ(l.dialog.focusWidget(), l.codice);
    });
    EXPECT_EQ(ui.modalsShown, 2);
}

// The button always reflects the most recent successful login; a failed login leaves the button as
// the previous round left it, which here is hidden.
TEST_F(LoginDialog, DeleteButtonFollowsWhoLoggedInLast) {
    struct Step {
        const char* code;
        const char* password;
        bool visible;
    };
    main.visibleDelete = false;
    const Step sequence[] = {
        {"0001", "Secret", true},
        {"0002", "Plain", false},
        {"0001", "wrong", false},  // a failed login (then Cancel) keeps it hidden
        {"0001", "Secret", true},
    };
    for (const Step& s : sequence) {
        show([&](Login& l) {
            Login::type(l.codice, s.code);
            Login::type(l.password, s.password);
            l.ok->click();
        });
        EXPECT_EQ(main.visibleDelete, s.visible) << s.code << "/" << s.password;
        // Only a successful login keeps the caption; a dialog left open is cancelled after the
        // handler, so the source must be selected again before the next step.
        if (!main.caption.isEmpty()) {
            continue;
        }
        openSource();
        main.captionHistory.clear();
    }
}

// With the operators source closed, the look-up throws, and the dialog turns that into one
// exclamation message rather than a beep. The dialog stays open, so Cancel still works.
TEST_F(LoginDialog, EngineErrorIsShownAndTheOperatorCanCancel) {
    // The operators data source is not open: every look-up fails.
    state.OperatoriDbs.Close();
    show([&](Login& l) {
        Login::type(l.codice, "0001");
        Login::type(l.password, "Secret");
        l.enterIn(l.password);
        EXPECT_TRUE(l.dialog.isVisible());
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].icon, gui::Icon::Exclamation);
        EXPECT_FALSE(ui.messages[0].text.isEmpty());
        EXPECT_EQ(ui.beeps, 0);
        l.cancel->click();
    });
    expectCancelled();
}

}  // namespace
