#include "dbfiles/frmopen.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <algorithm>
#include <filesystem>

#include "tests/dbfiles/fixture.h"

namespace {

using dbfiles_test::Env;
using dbfiles_test::makeEvents;
namespace sfs = std::filesystem;

template <typename T>
T& control(QWidget& window, const char* name) {
    T* widget = window.findChild<T*>(name);
    if (!widget) {
        throw std::runtime_error(std::string("no control ") + name);
    }
    return *widget;
}

QStringList entries(const QListWidget& list) {
    QStringList out;
    for (int i = 0; i < list.count(); ++i) {
        out << list.item(i)->text();
    }
    out.sort();
    return out;
}

// The folder with a few databases, a file of another kind and a subfolder.
void fillFolder(const Env& env) {
    makeEvents(env.dir.file("a.mdb"), 3);
    makeEvents(env.dir.file("B.MDB"), 3);
    testing_support::writeFile(env.dir.file("notes.txt"), "x");
    sfs::create_directory(env.dir.file("sub"));
    makeEvents(env.dir.file("sub/inner.mdb"), 3);
}

TEST(FrmOpen, LoadsInEachModeOnTheCurrentDirectory) {
    struct Case {
        short mode;
        const char* frame;
        const char* button;
    };
    const Case cases[] = {
        {1, "Select Source Database", "&Select"},
        {3, "Select Database to be Repaired", "&Repair"},
        {4, "Select Database to Compact", "&Compact"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Env env;
        fillFolder(env);
        env.state.OpenMode = c.mode;
        dbfiles::frmOpen dialog(env.ctx);

        EXPECT_EQ(control<QGroupBox>(dialog, "frmSelectFile").title(), c.frame);
        EXPECT_EQ(control<QPushButton>(dialog, "SelectFile").text(), c.button);
        EXPECT_EQ(control<QPushButton>(dialog, "AnnullaSelectFile").text(), "&Cancel");
        auto& name = control<QLineEdit>(dialog, "NomeFile");
        EXPECT_EQ(name.text(), "*.mdb");
        EXPECT_EQ(name.maxLength(), 100);
        const QString here = QString::fromStdString(sfs::canonical(env.dir.path()).string());
        EXPECT_EQ(dialog.folder(), here);
        EXPECT_EQ(entries(control<QListWidget>(dialog, "File1")), QStringList({"B.MDB", "a.mdb"}));
        EXPECT_TRUE(entries(control<QListWidget>(dialog, "Dir1")).contains("sub"));
        EXPECT_EQ(control<QComboBox>(dialog, "Drive1").currentText(),
                  QStorageInfo(here).rootPath());
    }
}

TEST(FrmOpen, BrowsingPutsTheFolderAndTheNameTogether) {
    Env env;
    fillFolder(env);
    env.state.OpenMode = 4;
    dbfiles::frmOpen dialog(env.ctx);
    auto& dirs = control<QListWidget>(dialog, "Dir1");
    auto& files = control<QListWidget>(dialog, "File1");
    const QString here = dialog.folder();

    emit dirs.itemActivated(dirs.findItems("sub", Qt::MatchExactly).at(0));
    EXPECT_EQ(dialog.folder(), here + "/sub");
    EXPECT_EQ(control<QLabel>(dialog, "CurrentFolder").text(), here + "/sub");
    EXPECT_EQ(entries(files), QStringList{"inner.mdb"});
    files.setCurrentRow(0);
    EXPECT_EQ(control<QLineEdit>(dialog, "NomeFile").text(), here + "/sub/inner.mdb");

    emit dirs.itemActivated(dirs.findItems("..", Qt::MatchExactly).at(0));
    EXPECT_EQ(dialog.folder(), here);
}

TEST(FrmOpen, JoinsWithOneSeparatorAlsoAtTheRoot) {
    EXPECT_EQ(dbfiles::joinPath("/", "x.mdb"), "/x.mdb");
    EXPECT_EQ(dbfiles::joinPath("/media/usb/", "x.mdb"), "/media/usb/x.mdb");
    EXPECT_EQ(dbfiles::joinPath("/data", "x.mdb"), "/data/x.mdb");
}

TEST(FrmOpen, ADriveThatCannotBeReadKeepsTheLists) {
    struct Case {
        const char* what;
        std::string root;
        QString message;
    };
    Env env;
    fillFolder(env);
    const Case cases[] = {
        {"gone", env.dir.file("unplugged"), QStringLiteral("Device unavailable error.")},
        {"not a folder", env.dir.file("notes.txt"), QStringLiteral("Illegal function call.")},
    };
    env.state.OpenMode = 1;
    dbfiles::frmOpen dialog(env.ctx);
    auto& drive = control<QComboBox>(dialog, "Drive1");
    const QString folder = dialog.folder();
    const int driveBefore = drive.currentIndex();
    const QStringList filesBefore = entries(control<QListWidget>(dialog, "File1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        env.ui.clear();
        drive.addItem(QString::fromStdString(c.root));
        drive.setCurrentIndex(drive.count() - 1);

        EXPECT_EQ(env.ui.beeps, 1);
        ASSERT_EQ(env.ui.messages.size(), 1u);
        EXPECT_EQ(env.ui.messages[0].text, c.message);
        EXPECT_EQ(env.ui.messages[0].icon, gui::Icon::Exclamation);
        EXPECT_EQ(dialog.folder(), folder);
        EXPECT_EQ(entries(control<QListWidget>(dialog, "File1")), filesBefore);
        EXPECT_EQ(drive.currentIndex(), driveBefore);
    }
}

TEST(FrmOpen, OffersTheRootAndNoKernelFileSystems) {
    const QStringList roots = dbfiles::mountedRoots();
    ASSERT_FALSE(roots.isEmpty());
    EXPECT_EQ(roots.front(), "/");
    for (const QString& root : roots) {
        EXPECT_FALSE(root.startsWith("/proc") || root.startsWith("/sys")) << root.toStdString();
    }
}

}  // namespace
