#include "app/frmbase.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWindow>
#include <filesystem>

#include "app/scarica.h"
#include "platform/gui/accessibility.h"
#include "platform/gui/twips.h"
#include "tests/app/wait.h"
#include "tests/support/print.h"
#include "tests/support/tempdir.h"
#include "tests/support/testui.h"
#include "tools/sampledb.h"

namespace {

struct StartUp : ::testing::Test {
    testing_support::TempDir dir;
    testing_support::CurrentDirGuard cwd{dir.path()};
    shell::AppState state;
    testing_support::TestUi ui;
    int quits = 0;

    void SetUp() override { sampledb::createOperators(dir.file("operator.mdb"), {}); }
};

TEST_F(StartUp, BaseWindowOpensTheMainWindowOnceAQuarterSecondLater) {
    app::frmbase base(state, ui, [this] { ++quits; });
    base.show();
    EXPECT_EQ(base.windowTitle(), QString());
    EXPECT_FALSE(base.windowIcon().isNull());
    // The reference area of the dialogs: the screen's available area, so
    // they open centred on the screen; never drawn, so nothing flashes.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(base.frameGeometry(), area);
    EXPECT_TRUE(base.testAttribute(Qt::WA_DontShowOnScreen));
    EXPECT_EQ(gui::titleOnScreen(base), QString());
    EXPECT_EQ(base.timer().interval(), 250);
    EXPECT_EQ(base.mainWindow(), nullptr);

    ASSERT_TRUE(waitUntil([&] { return base.mainWindow() != nullptr; }));
    app::Scarica* main = base.mainWindow();
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(base.isHidden());
    EXPECT_FALSE(base.timer().isActive());
    EXPECT_EQ(base.timer().interval(), 0);
    EXPECT_FLOAT_EQ(state.BaseWidth, gui::twipsX(area.width()));
    EXPECT_FLOAT_EQ(state.BaseHeight, gui::twipsY(area.height()));

    spin(600);  // more than two further periods
    EXPECT_EQ(base.mainWindow(), main);
    EXPECT_TRUE(base.isHidden()) << "never shown again";
    EXPECT_TRUE(ui.messages.empty());

    // The end of the program reaches the main window.
    main->close();
    EXPECT_EQ(quits, 1);
}

TEST_F(StartUp, LanguagesDatabaseNeverHoldsUpTheStart) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        bool opens;
    };
    const Case cases[] = {
        {"missing", [](const std::string&) {}, false},
        {"not a database",
         [](const std::string& path) { testing_support::writeFile(path, "not a database"); },
         false},
        {"present", [](const std::string& path) { sampledb::createLanguages(path); }, true},
    };
    for (const auto& c : cases) {
        testing_support::TempDir folder;
        testing_support::CurrentDirGuard here(folder.path());
        c.make(folder.file("language.mdb"));
        sampledb::createOperators(folder.file("operator.mdb"), {});
        shell::AppState fresh;
        testing_support::TestUi quiet;

        app::frmbase base(fresh, quiet, [] {});
        base.show();

        EXPECT_EQ(fresh.LingueDb.isOpen(), c.opens) << c.what;
        EXPECT_TRUE(waitUntil([&] { return base.mainWindow() != nullptr; })) << c.what;
        EXPECT_TRUE(quiet.messages.empty()) << c.what;
    }
}

// A window without a caption shows none: Qt would put the program's name in
// the window system's title ("orvane-dbm" in the title bar and task list).
// On the offscreen platform this reads the window's own title; run under
// X11 (QT_QPA_PLATFORM=xcb, e.g. in xvfb-run) it reads _NET_WM_NAME as a
// window manager does, and also checks that a caption given later is shown.
TEST(WindowTitle, AnEmptyCaptionStaysEmptyOnTheScreen) {
    QWidget window;
    gui::keepTitleEmpty(window);
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle() != nullptr; }));
    spin(50);
    EXPECT_EQ(gui::titleOnScreen(window), QString());
    window.setWindowTitle(QString());  // Qt writes its fallback again
    spin(50);
    EXPECT_EQ(gui::titleOnScreen(window), QString());
    window.setWindowTitle(QStringLiteral("Form1"));
    spin(50);
    EXPECT_EQ(gui::titleOnScreen(window), QStringLiteral("Form1"));
}

TEST_F(StartUp, AMissingOperatorsDatabaseIsSaidOnceNamingTheFolder) {
    std::filesystem::remove(dir.file("operator.mdb"));
    app::frmbase base(state, ui, [] {});
    base.show();
    ASSERT_TRUE(waitUntil([&] { return base.mainWindow() != nullptr; }));
    spin(600);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, app::missingOperatorsMessage(QDir::currentPath()));
    EXPECT_TRUE(ui.messages[0].text.contains(QString::fromStdString(dir.path())));
    EXPECT_EQ(ui.messages[0].icon, gui::Icon::Exclamation);
}

// Folders with and without operator.mdb, for the choice of the folder.
struct DataFolder : ::testing::Test {
    testing_support::TempDir root;
    testing_support::CurrentDirGuard cwd{root.path()};
    QString withOps = folder("with", true);
    QString otherWithOps = folder("other", true);
    QString withoutOps = folder("without", false);
    QSettings settings{QString::fromStdString(root.file("settings.ini")), QSettings::IniFormat};

    QString folder(const char* name, bool operators) {
        const std::string path = root.file(name);
        std::filesystem::create_directory(path);
        if (operators) {
            sampledb::createOperators(path + "/operator.mdb", {});
        }
        return QString::fromStdString(path);
    }
};

TEST_F(DataFolder, GivenThenCurrentWithOperatorsThenRememberedThenCurrent) {
    struct Case {
        const char* what;
        QString given, current, remembered, chosen;
    };
    const Case cases[] = {
        {"given wins", withoutOps, withOps, otherWithOps, withoutOps},
        {"current holds it", "", withOps, otherWithOps, withOps},
        {"remembered holds it", "", withoutOps, withOps, withOps},
        {"remembered lost it", "", withoutOps, withoutOps + "/gone", withoutOps},
        {"nothing remembered", "", withoutOps, "", withoutOps},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::chooseDataFolder(c.given, c.current, c.remembered), c.chosen) << c.what;
    }
}

TEST_F(DataFolder, EnteredFolderIsRememberedOnlyWhenItHoldsOperators) {
    EXPECT_EQ(app::enterDataFolder(withOps, settings), withOps);
    EXPECT_EQ(QDir::currentPath(), withOps);
    EXPECT_EQ(settings.value(app::DataFolderKey).toString(), withOps);

    // Started elsewhere without --dir (a launcher): back to the remembered one.
    ASSERT_TRUE(QDir::setCurrent(withoutOps));
    EXPECT_EQ(app::enterDataFolder(QString(), settings), withOps);

    // A folder given without operator.mdb is used, not remembered.
    EXPECT_EQ(app::enterDataFolder(withoutOps, settings), withoutOps);
    EXPECT_EQ(settings.value(app::DataFolderKey).toString(), withOps);

    // Relative to the current directory, as a shell user types it.
    ASSERT_TRUE(QDir::setCurrent(root.path().c_str()));
    EXPECT_EQ(app::enterDataFolder(QStringLiteral("other"), settings), otherWithOps);
    EXPECT_EQ(settings.value(app::DataFolderKey).toString(), otherWithOps);

    try {
        app::enterDataFolder(withOps + "/missing", settings);
        FAIL() << "a missing folder is refused";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find((withOps + "/missing").toStdString()),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(QDir::currentPath(), otherWithOps) << "left where it was";
}

TEST(DataFolderArgument, TakenOutWhereverItStandsAndTheRestKept) {
    struct Case {
        QStringList arguments, rest;
        QString folder;
    };
    const QString p = QStringLiteral("orvane-dbm");
    const Case cases[] = {
        {{p}, {p}, {}},
        {{p, "--dir", "/srv/orvane"}, {p}, "/srv/orvane"},
        {{p, "--dir=/srv/my folder"}, {p}, "/srv/my folder"},
        {{p, "check", "--dir", "data", "events.mdb"}, {p, "check", "events.mdb"}, "data"},
        {{p, "--dir", "a", "--dir", "b"}, {p}, "b"},
        // After "--" everything is a name, even one spelt like the option.
        {{p, "check", "--", "--dir"}, {p, "check", "--", "--dir"}, {}},
    };
    for (const auto& c : cases) {
        QStringList arguments = c.arguments;
        EXPECT_EQ(app::takeDataFolderArgument(arguments), c.folder)
            << c.arguments.join(' ').toStdString();
        EXPECT_EQ(arguments, c.rest) << c.arguments.join(' ').toStdString();
    }
    for (QStringList bad :
         {QStringList{p, "--dir"}, QStringList{p, "--dir="}, QStringList{p, "--dir", ""}}) {
        EXPECT_THROW(app::takeDataFolderArgument(bad), std::invalid_argument)
            << bad.join(' ').toStdString();
    }
}

}  // namespace
