// The Debian package as a user gets it: built by CPack from this build
// folder, unpacked with dpkg-deb, and the unpacked program run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QStringList>

#include "tests/support/jetfiles.h"
#include "tests/support/program.h"
#include "tests/support/tempdir.h"

namespace {

// The build folder this test program was built in (it lives in tests/).
QString buildFolder() {
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath())
        .dir()
        .absoluteFilePath(QStringLiteral(".."));
}

using Outcome = testing_support::ProgramRun;

// Runs a program to its end, for at most `seconds`, both outputs in `out`.
Outcome run(const QString& program, const QStringList& args, int seconds = 120) {
    testing_support::RunOptions options;
    options.mergeOutputs = true;
    options.seconds = seconds;
    return testing_support::runProgram(program, args, options);
}

// Every file under `root`, relative to it, sorted.
QStringList filesUnder(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << QDir(root).relativeFilePath(it.next());
    }
    files.sort();
    return files;
}

TEST(Package, DebianPackageInstallsAWorkingProgramWithItsDesktopFiles) {
    const QString build = buildFolder();
    const QString program = QDir(build).absoluteFilePath(QStringLiteral("app/orvane-dbm"));
    if (!QFileInfo::exists(QDir(build).absoluteFilePath(QStringLiteral("CPackConfig.cmake"))) ||
        !QFileInfo(program).isExecutable()) {
        GTEST_SKIP() << "no program or packaging set-up in " << build.toStdString()
                     << ": build the target orvane-dbm first (script/package does)";
    }
    // script/setup installs every one of them: a missing tool is a fault of
    // the set-up, not a reason to pass.
    for (const char* tool :
         {"cpack", "dpkg-deb", "dpkg-shlibdeps", "desktop-file-validate", "appstreamcli"}) {
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            << tool << " is not installed (script/setup installs it)";
    }
    testing_support::TempDir dir;
    const QString out = QString::fromStdString(dir.file("out"));
    const Outcome cpack =
        run(QStringLiteral("cpack"),
            {QStringLiteral("--config"), build + QStringLiteral("/CPackConfig.cmake"),
             QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out});
    ASSERT_EQ(cpack.code, 0) << cpack.out.toStdString();
    const QStringList debs = QDir(out).entryList({QStringLiteral("*.deb")}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << cpack.out.toStdString();
    const QString deb = QDir(out).absoluteFilePath(debs.first());

    // Dependencies as dpkg-shlibdeps found them, with versions.
    const Outcome depends =
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
    ASSERT_EQ(depends.code, 0) << depends.out.toStdString();
    for (const char* lib : {"libc6 (>=", "libqt6widgets6", "libqt6core6", "libsqlite3-0 (>="}) {
        EXPECT_TRUE(depends.out.contains(QString::fromLatin1(lib)))
            << lib << " in " << depends.out.toStdString();
    }

    const QString root = QString::fromStdString(dir.file("root"));
    const Outcome unpack = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root});
    ASSERT_EQ(unpack.code, 0) << unpack.out.toStdString();
    const QStringList expected = {
        "usr/bin/orvane-dbm",
        "usr/libexec/orvane-dbm/orvane-access-reader",
        "usr/libexec/orvane-dbm/orvane-dbm-window",
        "usr/share/applications/orvane-dbm.desktop",
        "usr/share/icons/hicolor/128x128/apps/orvane-dbm.png",
        "usr/share/icons/hicolor/16x16/apps/orvane-dbm.png",
        "usr/share/icons/hicolor/256x256/apps/orvane-dbm.png",
        "usr/share/icons/hicolor/32x32/apps/orvane-dbm.png",
        "usr/share/icons/hicolor/48x48/apps/orvane-dbm.png",
        "usr/share/icons/hicolor/64x64/apps/orvane-dbm.png",
        "usr/share/icons/hicolor/scalable/apps/orvane-dbm.svg",
        "usr/share/man/man1/orvane-dbm.1",
        "usr/share/metainfo/com.orvane.dbm.metainfo.xml",
    };
    const QStringList unpacked = filesUnder(root);
    for (const QString& file : expected) {
        EXPECT_TRUE(unpacked.contains(file)) << file.toStdString();
    }
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QImage icon(QStringLiteral("%1/usr/share/icons/hicolor/%2x%2/apps/orvane-dbm.png")
                              .arg(root)
                              .arg(size));
        EXPECT_EQ(icon.size(), QSize(size, size));
    }

    // The unpacked program runs: it finds its libraries on this system.
    const Outcome version =
        run(root + QStringLiteral("/usr/bin/orvane-dbm"), {QStringLiteral("--version")}, 30);
    EXPECT_EQ(version.code, 0) << version.out.toStdString();
    EXPECT_TRUE(version.out.contains(QStringLiteral("1.0"))) << version.out.toStdString();

    // Without a command the unpacked program becomes the window's program
    // the package put beside it: the window opens (drawn off screen), and a
    // stand-in put there instead is what it then runs, with its arguments.
    {
        const QString installedProgram = root + QStringLiteral("/usr/bin/orvane-dbm");
        testing_support::RunOptions offscreen;
        offscreen.dir = dir.path();
        offscreen.seconds = 60;
        offscreen.environment = {{"QT_QPA_PLATFORM", "offscreen"},
                                 {"ORVANE_SCREENSHOT", QString::fromStdString(dir.file("w.png"))}};
        const Outcome window = testing_support::runProgram(installedProgram, {}, offscreen);
        EXPECT_EQ(window.code, 0) << testing_support::describe(window);
        EXPECT_FALSE(QImage(QString::fromStdString(dir.file("w.png"))).isNull());

        const std::string windowProgram =
            root.toStdString() + "/usr/libexec/orvane-dbm/orvane-dbm-window";
        ASSERT_TRUE(std::filesystem::remove(windowProgram));
        testing_support::writeFile(
            windowProgram, "#!/bin/sh\necho \"stand-in $*\" > '" + dir.file("window-ran") + "'\n");
        std::filesystem::permissions(windowProgram, std::filesystem::perms::owner_all);
        const Outcome standIn = testing_support::runProgram(
            installedProgram, {QStringLiteral("--dir"), QString::fromStdString(dir.path())},
            offscreen);
        EXPECT_EQ(standIn.code, 0) << testing_support::describe(standIn);
        EXPECT_EQ(testing_support::readFile(dir.file("window-ran")),
                  "stand-in --dir " + dir.path() + "\n");
    }

    // The desktop files pass the validators desktops and software centres use.
    {
        const Outcome v =
            run(QStringLiteral("desktop-file-validate"),
                {root + QStringLiteral("/usr/share/applications/orvane-dbm.desktop")});
        EXPECT_EQ(v.code, 0) << v.out.toStdString();
        EXPECT_TRUE(v.out.trimmed().isEmpty()) << v.out.toStdString();
    }
    {
        const Outcome v =
            run(QStringLiteral("appstreamcli"),
                {QStringLiteral("validate"), QStringLiteral("--no-net"),
                 root + QStringLiteral("/usr/share/metainfo/com.orvane.dbm.metainfo.xml")});
        EXPECT_EQ(v.code, 0) << v.out.toStdString();
    }

    // cmake --install puts the same files in place.
    const QString prefix = QString::fromStdString(dir.file("prefix"));
    const Outcome install = run(QStringLiteral("cmake"), {QStringLiteral("--install"), build,
                                                          QStringLiteral("--prefix"), prefix});
    ASSERT_EQ(install.code, 0) << install.out.toStdString();
    QStringList installed;
    for (const QString& f : filesUnder(prefix)) {
        installed << QStringLiteral("usr/") + f;
    }
    EXPECT_EQ(installed, unpacked);

    // The unpacked program reads Access files with the reader the package put
    // beside it in libexec: it imports, and a stand-in put there instead is
    // what it then runs.
    const std::string jet = jetFolder();
    if (!jet.empty()) {
        const QString installedProgram = root + QStringLiteral("/usr/bin/orvane-dbm");
        std::filesystem::copy_file(jet + "/DateTestDatabase.mdb", dir.file("dates.mdb"));
        const Outcome imported = testing_support::runProgram(
            installedProgram, dir.path(), {"import", "dates.mdb", "imported.mdb"});
        EXPECT_EQ(imported.code, 0) << testing_support::describe(imported);
        EXPECT_TRUE(std::filesystem::exists(dir.file("imported.mdb")));

        const std::string reader =
            root.toStdString() + "/usr/libexec/orvane-dbm/orvane-access-reader";
        ASSERT_TRUE(std::filesystem::remove(reader));
        testing_support::writeFile(reader,
                                   "#!/bin/sh\ntouch '" + dir.file("stand-in-ran") + "'\nexit 1\n");
        std::filesystem::permissions(reader, std::filesystem::perms::owner_all);
        const Outcome standIn = testing_support::runProgram(installedProgram, dir.path(),
                                                            {"import", "dates.mdb", "second.mdb"});
        EXPECT_EQ(standIn.code, 1) << testing_support::describe(standIn);
        EXPECT_TRUE(std::filesystem::exists(dir.file("stand-in-ran")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("second.mdb")));
    }
}

}  // namespace
