/*
 * Tests the maintenance audit log from formatting to file. auditLine turns one AuditRecord, a time
 * and an operator into a single line of seven tab-separated fields: time with its offset, operator
 * or "-", command, files joined by "|", range, counts and result. Characters that would break that
 * line are escaped. appendAuditLine adds finished lines to the log in a given folder and reports
 * failure through its return value and an optional reason. audit and AuditScope write into the
 * current folder, and only after the log is turned on, so the tests that write use LogOn and
 * change folder with CurrentDirGuard into a TempDir.
 */
#include "shell/auditlog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTimeZone>
#include <fstream>
#include <sstream>

#include "tests/support/tempdir.h"

namespace {

// The log on for one test, off again after it, as the flows' own tests
// expect.
struct LogOn {
    LogOn() { shell::setAuditLogEnabled(true); }
    // Turning the log off in the destructor also runs when an assertion ends the test early, so
    // the next test again starts with the log off.
    ~LogOn() { shell::setAuditLogEnabled(false); }
};

// Reads in binary so no newline translation hides a torn last line. A file that does not end in
// '\n' means a write was cut short. The newline is dropped from each entry, and an empty file
// gives no lines and passes the check.
std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "the file ends with a whole line";
    std::vector<std::string> lines;
    std::string line;
    std::istringstream split(text);
    while (std::getline(split, line)) {
        lines.push_back(line);
    }
    return lines;
}

TEST(AuditLog, OneLineOfSevenTabSeparatedFields) {
    // A fixed instant at +02:00, so the first field must show the offset as "+02:00".
    const QDateTime when(QDate(2001, 3, 31), QTime(8, 0, 5), QTimeZone(2 * 3600));
    struct Case {
        const char* what;
        shell::AuditRecord record;
        QString op;
        QString line;
    };
    shell::AuditRecord copy{QStringLiteral("copy-events"),
                          {QStringLiteral("/data/events.mdb"), QStringLiteral("march.mdb")},
                          QStringLiteral("2001-03-01..2001-03-31"),
                          QStringLiteral("copied=1523"),
                          QStringLiteral("ok")};
    // Only the command and one file are set: range and counts print as "-", and the result is set
    // on the next line.
    shell::AuditRecord failed{QStringLiteral("compact"), {QStringLiteral("/data/x.mdb")}};
    failed.result = shell::AuditRecord::error(3045);
    // A file name holding a tab, a newline, a pipe, a backslash and a control byte. The expected
    // line escapes each one, so the fields and the line end stay where a reader splits them.
    shell::AuditRecord hostile{QStringLiteral("repair"), {QStringLiteral("/d/a\tb\nc|d\\e\x01.mdb")}};
    const Case cases[] = {
        {"a range copied", copy, QStringLiteral("0001"),
         "2001-03-31T08:00:05+02:00\t0001\tcopy-events\t/data/events.mdb|march.mdb\t"
         "2001-03-01..2001-03-31\tcopied=1523\tok\n"},
        {"an error, nobody logged in", failed, QString(),
         "2001-03-31T08:00:05+02:00\t-\tcompact\t/data/x.mdb\t-\t-\terror=3045\n"},
        {"a name that would break the line", hostile, QStringLiteral("0002"),
         "2001-03-31T08:00:05+02:00\t0002\trepair\t/d/a\\tb\\nc\\|d\\\\e\\x01.mdb\t-\t-\tok\n"},
    };
    for (const auto& c : cases) {
        const QString line = shell::auditLine(c.record, when, c.op);
        EXPECT_EQ(line, c.line) << c.what;
        // Six tabs mean exactly seven fields, whatever the file names held.
        EXPECT_EQ(line.count(QLatin1Char('\t')), 6) << c.what;
        EXPECT_EQ(line.count(QLatin1Char('\n')), 1) << c.what;
    }
    // The same moment as the local time above, two hours earlier in UTC: the offset is written as
    // "+00:00", not as a letter.
    const QDateTime utc(QDate(2001, 3, 31), QTime(6, 0, 5), QTimeZone::utc());
    EXPECT_TRUE(shell::auditLine(failed, utc, QString()).startsWith("2001-03-31T06:00:05+00:00\t"));
}

TEST(AuditLog, LinesAreAppendedWholeEvenByConcurrentProcesses) {
    testing_support::TempDir dir;
    // The log already holds one line before the children start, so their writes must append to it,
    // not replace it.
    ASSERT_TRUE(shell::appendAuditLine(dir.path(), "first\tline\n"));
    // Several processes at once, each line in one write: none may be split
    // or run into another.
    constexpr int kChildren = 4;
    // 4 children × 200 lines each. Every line is "childN", a tab, 3000 'x' and a newline, long
    // enough that a write made in pieces would show up as a wrong length.
    constexpr int kLines = 200;
    std::vector<pid_t> children;
    for (int c = 0; c < kChildren; ++c) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit so the copied test framework's exit handlers do not run
        // in it. Its exit code carries whether every append succeeded.
        if (pid == 0) {
            const std::string line =
                "child" + std::to_string(c) + "\t" + std::string(3000, 'x') + "\n";
            bool ok = true;
            for (int i = 0; i < kLines; ++i) {
                // The call comes before `&& ok`, so a failed append does not stop the later ones
                // from running.
                ok = shell::appendAuditLine(dir.path(), line) && ok;
            }
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::vector<std::string> lines = linesOf(dir.file(shell::AuditLogName));
    // 1 + 4 × 200 = 801 lines, so no line was lost or split in two.
    ASSERT_EQ(lines.size(), 1u + kChildren * kLines);
    EXPECT_EQ(lines[0], "first\tline");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // 6 + 1 + 3000 = 3007 characters once the newline is dropped.
        ASSERT_EQ(lines[i].size(), 6u + 1u + 3000u) << "line " << i;
        ASSERT_EQ(lines[i].substr(0, 5), "child") << "line " << i;
    }
}

TEST(AuditLog, AFolderThatCannotTakeTheLogIsReportedNotThrown) {
    testing_support::TempDir dir;
    std::string why;
    // A folder that does not exist: the failure comes back as false with a reason, not as an
    // exception.
    EXPECT_FALSE(shell::appendAuditLine(dir.file("missing"), "x\n", &why));
    // The reason names the full path of the log inside the given folder.
    EXPECT_NE(why.find(dir.file("missing") + "/maintenance.log"), std::string::npos) << why;
}

TEST(AuditLog, AuditWritesInTheCurrentFolderByTheOperatorLoggedIn) {
    testing_support::TempDir dir;
    {
        testing_support::CurrentDirGuard cwd(dir.path());
        shell::audit({QStringLiteral("compact"), {QStringLiteral("off.mdb")}});
        // The log is still off here, so audit() leaves no file behind.
        EXPECT_FALSE(std::ifstream(dir.file(shell::AuditLogName)).good()) << "off unless turned on";
    }
    LogOn on;
    testing_support::CurrentDirGuard cwd(dir.path());
    shell::setAuditOperator(QStringLiteral("0001"));
    shell::audit({QStringLiteral("delete-events"),
                {QStringLiteral("events.mdb")},
                QStringLiteral("all"),
                QStringLiteral("deleted=20"),
                QStringLiteral("ok")});
    // With the operator cleared, the second field prints as "-".
    shell::setAuditOperator(QString());
    // No result was given, and the line still ends in "ok".
    shell::audit({QStringLiteral("compact"), {QStringLiteral("other.mdb")}});
    const std::vector<std::string> lines = linesOf(dir.file(shell::AuditLogName));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\t0001\tdelete-events\tevents.mdb\tall\tdeleted=20\tok"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("\t-\tcompact\tother.mdb\t-\t-\tok"), std::string::npos) << lines[1];
}

TEST(AuditLog, AScopeWritesOneLineHoweverTheCommandEnds) {
    LogOn on;
    testing_support::TempDir dir;
    testing_support::CurrentDirGuard cwd(dir.path());
    try {
        // The scope is destroyed by the unwinding, without ok() or error(), and writes "failed".
        shell::AuditScope scope(QStringLiteral("repair"), {QStringLiteral("x.mdb")});
        throw std::runtime_error("escaped");
    } catch (const std::runtime_error&) {
    }
    {
        shell::AuditScope scope(QStringLiteral("copy-events"), {QStringLiteral("a.mdb")},
                              shell::auditRange(false, QDate(2001, 3, 1), QDate(2001, 4, 1)));
        scope.setCounts(QStringLiteral("copied=5"));
        scope.ok();
    }
    {
        shell::AuditScope scope(QStringLiteral("delete-events"), {QStringLiteral("a.mdb")},
                              shell::auditRange(true, std::nullopt, std::nullopt));
        // An error code gives "error=3045"; with no counts set that field stays "-".
        scope.error(3045);
    }
    const std::vector<std::string> lines = linesOf(dir.file(shell::AuditLogName));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("\trepair\tx.mdb\t-\t-\tfailed"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\tcopy-events\ta.mdb\t2001-03-01..2001-04-01\tcopied=5\tok"),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("\tdelete-events\ta.mdb\tall\t-\terror=3045"), std::string::npos)
        << lines[2];
}

}  // namespace
