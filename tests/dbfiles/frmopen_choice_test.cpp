// How the operator chooses a file in the selection dialog: by the mouse and
// the keyboard, by a name typed with or without its folder, and by paths as
// long as the system allows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <filesystem>
#include <string>

#include "dbfiles/frmopen.h"
#include "tests/dbfiles/fixture.h"
#include "tests/support/dialogs.h"

namespace {

using dbfiles_test::Env;
using dbfiles_test::makeEvents;
namespace fs = std::filesystem;

using testing_support::key;

void mouse(QWidget& widget, QEvent::Type type, const QPoint& at) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), Qt::LeftButton, held,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

using testing_support::control;

// The dialog in a mode, shown (so the mouse reaches its lists) and active.
struct Shown {
    Shown(Env& env, dbfiles::SelectMode mode) : dialog(env.ctx, mode) {
        dialog.show();
        QApplication::setActiveWindow(&dialog);
    }
    QLineEdit& name() { return control<QLineEdit>(dialog, "NomeFile"); }
    QListWidget& files() { return control<QListWidget>(dialog, "File1"); }
    QListWidget& dirs() { return control<QListWidget>(dialog, "Dir1"); }
    QListWidgetItem& file(const char* text) {
        const auto found = files().findItems(QString::fromLatin1(text), Qt::MatchExactly);
        if (found.isEmpty()) {
            throw std::runtime_error(std::string("no file ") + text);
        }
        return *found.first();
    }
    void click(QListWidgetItem& item, bool twice = false) {
        QListWidget& list = *item.listWidget();
        const QPoint at = list.visualItemRect(&item).center();
        // As the platform delivers a double-click: a click, then a
        // double-click event and its release.
        mouse(*list.viewport(), QEvent::MouseButtonPress, at);
        mouse(*list.viewport(), QEvent::MouseButtonRelease, at);
        if (twice) {
            mouse(*list.viewport(), QEvent::MouseButtonDblClick, at);
            mouse(*list.viewport(), QEvent::MouseButtonRelease, at);
        }
    }
    void enterFolder(const char* name) {
        emit dirs().itemActivated(
            dirs().findItems(QString::fromLatin1(name), Qt::MatchExactly).at(0));
    }

    dbfiles::frmOpen dialog;
};

bool compacted(const Env& env, const QString& path) {
    for (const QString& text : env.ui.texts()) {
        if (text == "Compact of " + path + " completed !") {
            return true;
        }
    }
    return false;
}

// Every click on a file puts its path in the name box, a click on the file
// already selected too: after the operator edited the name, the same file
// clicked again brings its path back.
TEST(FrmOpenChoice, EveryClickOnAFilePutsItsPathInTheNameBox) {
    Env env;
    makeEvents(env.dir.file("a.mdb"), 3);
    makeEvents(env.dir.file("b.mdb"), 3);
    Shown w(env, dbfiles::SelectMode::Compact);
    const QString here = w.dialog.folder();

    w.click(w.file("a.mdb"));
    EXPECT_EQ(w.name().text(), here + "/a.mdb");
    w.name().setText(QStringLiteral("edited.mdb"));
    w.click(w.file("a.mdb"));
    EXPECT_EQ(w.name().text(), here + "/a.mdb") << "the selected file clicked again";

    // The keyboard moves the selection: the name follows it.
    w.files().setFocus();
    key(w.files(), Qt::Key_Down);
    EXPECT_EQ(w.name().text(), here + "/b.mdb");
    EXPECT_TRUE(env.ui.messages.empty()) << "a click only chooses, it does not act";
    EXPECT_TRUE(w.dialog.isVisible());
}

// Enter in the name box and a double-click on a file are Select, as the
// button is: the file is acted on and the dialog closes.
TEST(FrmOpenChoice, EnterInTheNameAndADoubleClickOnAFileSelect) {
    Env env;
    makeEvents(env.dir.file("a.mdb"), 3);
    makeEvents(env.dir.file("b.mdb"), 3);
    {
        Shown w(env, dbfiles::SelectMode::Compact);
        w.name().setFocus();
        w.name().setText(env.path("a.mdb"));
        key(w.name(), Qt::Key_Return);
        EXPECT_TRUE(compacted(env, env.path("a.mdb"))) << env.ui.texts().size();
        EXPECT_EQ(w.dialog.result(), QDialog::Accepted);
    }
    env.ui.clear();
    {
        Shown w(env, dbfiles::SelectMode::Compact);
        w.click(w.file("b.mdb"), true);
        EXPECT_TRUE(compacted(env, w.dialog.folder() + "/b.mdb"));
        EXPECT_EQ(w.dialog.result(), QDialog::Accepted);
    }
    env.ui.clear();
    {
        // A name the rule refuses: a beep, and the dialog stays for another.
        Shown w(env, dbfiles::SelectMode::Compact);
        w.name().setFocus();
        w.name().setText(QStringLiteral("notes.txt"));
        key(w.name(), Qt::Key_Enter);
        EXPECT_EQ(env.ui.beeps, 1);
        EXPECT_TRUE(w.dialog.isVisible());
    }
}

// A name or a relative path typed in the name box is one of the folder the
// lists show: the operator sees that folder, not the one the program works
// in. An absolute path stays as typed.
TEST(FrmOpenChoice, ANameWithoutAFolderIsTakenFromTheListedFolder) {
    Env env;
    fs::create_directories(env.dir.file("sub/deeper"));
    makeEvents(env.dir.file("sub/inner.mdb"), 3);
    makeEvents(env.dir.file("sub/deeper/low.mdb"), 3);
    makeEvents(env.dir.file("top.mdb"), 3);
    const struct {
        const char* typed;
        const char* chosen;  // below the test's folder; "" when the typed path is absolute
    } cases[] = {
        {"inner.mdb", "sub/inner.mdb"},
        {"deeper/low.mdb", "sub/deeper/low.mdb"},
        {"../top.mdb", "sub/../top.mdb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        env.ui.clear();
        Shown w(env, dbfiles::SelectMode::Compact);
        w.enterFolder("sub");
        w.name().setText(QString::fromLatin1(c.typed));
        control<QPushButton>(w.dialog, "SelectFile").click();
        const QString expected = QString::fromStdString(fs::canonical(env.dir.path()).string()) +
                                 "/" + QString::fromLatin1(c.chosen);
        EXPECT_TRUE(compacted(env, expected))
            << (env.ui.texts().empty() ? std::string("no message")
                                       : env.ui.texts().front().toStdString());
    }
    EXPECT_EQ(dbfiles::chosenPath("/data/sub", env.path("top.mdb")), env.path("top.mdb"));
    EXPECT_EQ(dbfiles::chosenPath("/", "x.mdb"), "/x.mdb");
    EXPECT_EQ(dbfiles::chosenPath("/data", ""), "");
    EXPECT_EQ(dbfiles::chosenPath("/data", "mdb"), "mdb") << "refused as typed";
    EXPECT_EQ(dbfiles::chosenPath("/data", "notes.txt"), "notes.txt");
}

// A file deep in folders with long names is listed and can be chosen: the
// name box holds any path the system opens.
TEST(FrmOpenChoice, APathLongerThanAHundredCharactersCanBeChosen) {
    Env env;
    std::string deep;
    for (int level = 0; level < 12; ++level) {
        deep += "archive-of-the-events-" + std::to_string(level) + "/";
    }
    fs::create_directories(env.dir.file(deep));
    makeEvents(env.dir.file(deep + "events-of-march.mdb"), 3);
    const std::string full = fs::canonical(env.dir.path()).string() + "/" + deep;
    testing_support::CurrentDirGuard inDeep(full);
    const QString path = QString::fromStdString(full + "events-of-march.mdb");
    ASSERT_GT(path.size(), 300);

    Shown w(env, dbfiles::SelectMode::Compact);
    EXPECT_EQ(w.name().maxLength(), dbfiles::NameMaxLength);
    w.click(w.file("events-of-march.mdb"));
    EXPECT_EQ(w.name().text(), path) << "not cut";
    control<QPushButton>(w.dialog, "SelectFile").click();
    EXPECT_TRUE(compacted(env, path));

    // Typed, too: the box takes the longest path the system opens, and no
    // more.
    Shown again(env, dbfiles::SelectMode::Compact);
    const QString longest(dbfiles::NameMaxLength + 10, QLatin1Char('x'));
    again.name().setText(longest);
    EXPECT_EQ(again.name().text().size(), dbfiles::NameMaxLength);
}

}  // namespace
