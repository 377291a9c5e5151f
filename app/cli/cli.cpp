#include "app/cli/cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/cli/archive.h"
#include "app/cli/consoleui.h"
#include "dbfiles/accessimport.h"
#include "dbfiles/fileops.h"
#include "dbfiles/selectfile.h"
#include "dbfiles/workfiles.h"
#include "events/commands.h"
#include "events/rangefilter.h"
#include "operators/oper1.h"
#include "platform/db/error.h"
#include "platform/db/recordset.h"
#include "platform/fs/fs.h"
#include "platform/text/numbers.h"
#include "shell/appstate.h"
#include "shell/auditlog.h"
#include "shell/context.h"
#include "shell/paths.h"
#include "shell/report.h"
#include "shell/sourcedbs.h"

#ifndef ORVANE_VERSION
#define ORVANE_VERSION "0"
#endif

namespace cli {

namespace {

// A command line that cannot be run as written.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& text) : std::runtime_error(text.toStdString()), text(text) {}
    QString text;
};

struct Command {
    const char* name;
    int files;             // positional file arguments after the command
    const char* synopsis;  // for the help text
    QStringList options;   // the options it takes
};

const QStringList kLogin = {"operator", "password-file", "operators"};

const std::vector<Command>& commands() {
    static const std::vector<Command> all = {
        {"compact", 1, "compact FILE", {}},
        {"repair", 1, "repair FILE", {}},
        {"copy", 2, "copy SOURCE DEST [--force]", {"force", "operators"}},
        {"copy-events", 2,
         "copy-events SOURCE DEST (--from DATE --to DATE | --all) [--verify] [--force] [LOGIN]",
         QStringList{"from", "to", "all", "verify", "force"} + kLogin},
        {"delete-events", 1, "delete-events SOURCE (--from DATE --to DATE | --all) [--yes] [LOGIN]",
         QStringList{"from", "to", "all", "yes"} + kLogin},
        {"check", 1, "check FILE", {}},
        {"import", 2, "import ACCESS_FILE DEST [--force]", {"force"}},
    };
    return all;
}

struct Options {
    QString command;
    QStringList files;
    EventRange range;
    bool yes = false;
    bool force = false;
    bool verify = false;
    QString operatorCode;
    QString passwordFile;
    QString operatorsFile = QStringLiteral("operator.mdb");
};

QString description() {
    QString text = QStringLiteral(
        "Orvane DataBase Maintenance. Without arguments the window opens; with a command it "
        "runs without a window.\n\nCommands:\n");
    for (const Command& c : commands()) {
        text += QStringLiteral("  ") + QString::fromLatin1(c.synopsis) + QLatin1Char('\n');
    }
    text += QStringLiteral(
        "\nLOGIN: --operator CODE [--password-file FILE] [--operators FILE], needed when the "
        "operators database lists operators.\nDates are written 2001-03-01; the range runs from "
        "the start of the From day to the "
        "start of the To day.\nThe password of --operator is read from standard input (one "
        "line) or from --password-file.\n\nExit codes: 0 done, 1 failed (nothing lost), 2 bad "
        "usage, 3 login refused or right missing, 4 another instance holds the work files.");
    return text;
}

QDate isoDate(const QString& option, const QString& text) {
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (!form.match(text).hasMatch() || !date.isValid()) {
        throw UsageError(QStringLiteral("--") + option + QStringLiteral(": '") + text +
                         QStringLiteral("' is not a date written YYYY-MM-DD"));
    }
    return date;
}

// Help and version print and end here; anything else wrong is a UsageError.
std::optional<int> parse(const QStringList& arguments, Options& o) {
    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do."),
                                 QStringLiteral("command [FILE...]"));
    parser.addOptions({
        {"from", "First day of the range (YYYY-MM-DD).", "DATE"},
        {"to", "Day the range ends, at its start (YYYY-MM-DD).", "DATE"},
        {"all", "Every event instead of a range."},
        {"verify", "copy-events: read the archive back and compare it with the source."},
        {"yes", "delete-events: answer OK to the question instead of asking."},
        {"force", "Replace an existing destination file instead of refusing."},
        {"operator", "Operator code for the login.", "CODE"},
        {"password-file", "Read the password from FILE (mode 600 or stricter).", "FILE"},
        {"operators", "The operators database (default: operator.mdb here).", "FILE"},
    });
    if (!parser.parse(arguments)) {
        throw UsageError(parser.errorText());
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        printOut(parser.helpText());
        return exitcode::Ok;
    }
    if (parser.isSet(version)) {
        printOut(QCoreApplication::applicationName() + QLatin1Char(' ') +
                 QCoreApplication::applicationVersion());
        return exitcode::Ok;
    }
    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        throw UsageError(QStringLiteral("no command given"));
    }
    o.command = positional.takeFirst();
    const Command* command = nullptr;
    for (const Command& c : commands()) {
        if (o.command == QLatin1String(c.name)) {
            command = &c;
        }
    }
    if (!command) {
        throw UsageError(QStringLiteral("unknown command '") + o.command + QLatin1Char('\''));
    }
    if (positional.size() != command->files) {
        throw UsageError(QStringLiteral("usage: orvane-dbm ") +
                         QString::fromLatin1(command->synopsis));
    }
    for (const QString& file : positional) {
        if (file.isEmpty()) {
            throw UsageError(QStringLiteral("an empty file name"));
        }
    }
    o.files = positional;
    for (const QString& name : parser.optionNames()) {
        if (!command->options.contains(name)) {
            throw UsageError(QStringLiteral("--") + name + QStringLiteral(" is no option of ") +
                             o.command);
        }
    }
    for (const char* single : {"from", "to", "operator", "password-file", "operators"}) {
        if (parser.values(QString::fromLatin1(single)).size() > 1) {
            throw UsageError(QStringLiteral("--") + QString::fromLatin1(single) +
                             QStringLiteral(" given twice"));
        }
    }
    if (command->options.contains(QStringLiteral("all"))) {
        o.range.all = parser.isSet(QStringLiteral("all"));
        const bool from = parser.isSet(QStringLiteral("from"));
        const bool to = parser.isSet(QStringLiteral("to"));
        if (o.range.all == (from || to) || from != to) {
            throw UsageError(QStringLiteral("give either --from DATE --to DATE, or --all"));
        }
        if (!o.range.all) {
            o.range.from = isoDate(QStringLiteral("from"), parser.value(QStringLiteral("from")));
            o.range.to = isoDate(QStringLiteral("to"), parser.value(QStringLiteral("to")));
            if (o.range.to < o.range.from) {
                throw UsageError(QStringLiteral("the range ends before it starts"));
            }
        }
    }
    o.yes = parser.isSet(QStringLiteral("yes"));
    o.force = parser.isSet(QStringLiteral("force"));
    o.verify = parser.isSet(QStringLiteral("verify"));
    o.operatorCode = parser.value(QStringLiteral("operator"));
    o.passwordFile = parser.value(QStringLiteral("password-file"));
    if (parser.isSet(QStringLiteral("operators"))) {
        o.operatorsFile = parser.value(QStringLiteral("operators"));
    }
    if (!o.passwordFile.isEmpty() && o.operatorCode.isEmpty()) {
        throw UsageError(QStringLiteral("--password-file needs --operator"));
    }
    return std::nullopt;
}

// The password of the login: never an argument, where every user of the
// machine could read it.
class PasswordRefused : public std::runtime_error {
public:
    explicit PasswordRefused(const QString& text)
        : std::runtime_error(text.toStdString()), text(text) {}
    QString text;
};

QString firstLine(const std::string& bytes) {
    std::string line = bytes.substr(0, bytes.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return QString::fromLocal8Bit(line);
}

QString passwordFromFile(const QString& path) {
    const int fd = ::open(shell::toNative(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        throw PasswordRefused(path + QStringLiteral(": cannot be read (") +
                              QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(")."));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        throw PasswordRefused(path + QStringLiteral(": not a regular file."));
    }
    // Checked on the file opened, so no swap of the name can slip past it.
    if ((st.st_mode & 077) != 0) {
        throw PasswordRefused(
            path + QStringLiteral(": others than its owner may use it (mode %1); refused. "
                                  "Make it readable by its owner only (chmod 600).")
                       .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0')));
    }
    std::string bytes;
    char buffer[512];
    for (ssize_t n; bytes.size() < 4096 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return firstLine(bytes);
}

QString passwordFromInput(const QString& code) {
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal) {
        printErr(QStringLiteral("Password for operator ") + code + QStringLiteral(":"));
        if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    }
    if (!read) {
        throw PasswordRefused(QStringLiteral("No password on standard input for operator ") + code +
                              QLatin1Char('.'));
    }
    return firstLine(line);
}

// Everything one command works with: the window's state, its main window
// seen headless, and the console in place of the message boxes.
struct Session {
    explicit Session(const Options& options)
        : o(options), ui(Answers{options.yes, options.force}, spinner), main(spinner) {}

    const Options& o;
    Spinner spinner;
    ConsoleUi ui;
    HeadlessMain main;
    shell::AppState state;
    shell::Context ctx{state, main, ui};

    // What the flows showed, as an exit code; prints the success line.
    int result(const QString& refusedName, const QString& suffix = QString()) {
        spinner.stop();
        const Outcome& out = ui.outcome();
        if (!out.failure.isEmpty() || out.declined) {
            return exitcode::Failed;  // already said on standard error
        }
        if (!out.completed.isEmpty()) {
            printOut(out.completed + suffix);
            return exitcode::Ok;
        }
        if (out.beeps > 0) {
            // The window only beeps at a name it won't take.
            printErr(refusedName + QStringLiteral(" was refused: a database name ends in mdb."));
        } else {
            printErr(QStringLiteral("Nothing was done."));
        }
        return exitcode::Failed;
    }

    // The files no work-file step may delete, beside those the flows add.
    std::vector<std::string> kept(const QStringList& files) const {
        std::vector<std::string> keep = dbfiles::heldFiles(ctx);
        keep.push_back(shell::toNative(o.operatorsFile));
        for (const QString& file : files) {
            keep.push_back(shell::toNative(file));
        }
        return keep;
    }
};

// Runs `body` holding the work files of the current folder for the whole
// command, so a second instance is told at once (exit 4) instead of half way.
// The holds the window's routines take inside join this one.
int holdingWorkFiles(Session& s, const QStringList& files, const std::function<int()>& body) {
    try {
        dbfiles::WorkFiles hold(s.kept(files));
        return body();
    } catch (const dbfiles::WorkRefused& refused) {
        printErr(refused.message());
        return exitcode::Busy;
    } catch (const files::FsError& e) {
        printErr(dbfiles::ioErrorMessage(e.number()));
        return exitcode::Failed;
    }
}

// Selects the source as the selection dialog does (the operators database
// and the source opened), without running the source rule's login dialog.
std::optional<int> selectSource(Session& s, const QString& source) {
    if (!dbfiles::acceptedName(source)) {
        printErr(source + QStringLiteral(" was refused: a database name ends in mdb."));
        return exitcode::Failed;
    }
    operators::SetSourceDb(s.state, source);
    s.state.OperatoriDbs.setDatabaseName(shell::toNative(s.o.operatorsFile));
    try {
        shell::RefreshSourceDbs(s.state);
    } catch (const db::DbError& e) {
        shell::runReported(s.ui, [&] { s.state.OperatoriDbs.Close(); });
        shell::runReported(s.ui, [&] { s.state.EventiDbs.Close(); });
        printErr(dbfiles::selectFailureMessage(dbfiles::SelectMode::Source, source, e));
        return exitcode::Failed;
    }
    s.state.SourceSelected = true;
    s.main.caption = source;
    return std::nullopt;
}

// The login the window asks for when the operators table lists anyone.
std::optional<int> login(Session& s) {
    bool listed = false;
    const bool read = shell::runReported(s.ui, [&] {
        const db::Recordset& operators = s.state.OperatoriDbs.recordset();
        listed = !(operators.BOF() && operators.EOF_());
    });
    if (!read) {
        return exitcode::Failed;
    }
    if (!listed) {
        return std::nullopt;  // nobody to log in as: the window asks nothing either
    }
    if (s.o.operatorCode.isEmpty()) {
        printErr(
            QStringLiteral("A login is needed: give --operator CODE; the password is read "
                           "from standard input or from --password-file."));
        return exitcode::Refused;
    }
    QString password;
    try {
        password = s.o.passwordFile.isEmpty() ? passwordFromInput(s.o.operatorCode)
                                              : passwordFromFile(s.o.passwordFile);
    } catch (const PasswordRefused& refused) {
        printErr(refused.text);
        return exitcode::Refused;
    }
    bool valid = false;
    if (!shell::runReported(
            s.ui, [&] { valid = operators::ValidateLogin(s.ctx, s.o.operatorCode, password); })) {
        return exitcode::Failed;
    }
    if (!valid) {
        printErr(QStringLiteral("Login refused for operator ") + s.o.operatorCode +
                 QLatin1Char('.'));
        return exitcode::Refused;
    }
    return std::nullopt;
}

// The date boxes hold the dates as the operator's locale writes them, so the
// window's messages read as they do there; ISO when the locale could not
// read its own form back.
QString boxText(const text::DateLocale& locale, const QDate& date) {
    const QString shown = locale.shortDate(date);
    return locale.parse(shown) == date ? shown : date.toString(Qt::ISODate);
}

void setRange(Session& s) {
    s.main.all = s.o.range.all;
    if (!s.o.range.all) {
        s.main.from = boxText(s.state.Locale, s.o.range.from);
        s.main.to = boxText(s.state.Locale, s.o.range.to);
    }
}

int fileAction(Session& s, dbfiles::SelectMode mode) {
    const QString file = s.o.files.at(0);
    if (dbfiles::isAccessDatabase(file)) {
        // The window offers the import in its own dialog; here it is a
        // command of its own, so that its destination is named.
        printErr(file +
                 QStringLiteral(" is an Access database: bring it over first with "
                                "'orvane-dbm import ") +
                 file + QStringLiteral(" NEW.mdb'. Nothing was done."));
        return exitcode::Failed;
    }
    const auto body = [&] {
        shell::runReported(s.ui, [&] { dbfiles::SelectDatabaseFile(s.ctx, mode, file); });
        return s.result(file);
    };
    // Compaction works through the fixed work files of this folder; a
    // repair only beside the file itself.
    return mode == dbfiles::SelectMode::Compact ? holdingWorkFiles(s, {file}, body) : body();
}

int copy(Session& s) {
    if (auto refused = selectSource(s, s.o.files.at(0))) {
        return *refused;
    }
    // What the destination dialog's Copy does with the typed name.
    s.state.CopyEventsMode = false;
    shell::runReported(s.ui, [&] { dbfiles::CopyToDestination(s.ctx, s.o.files.at(1)); });
    return s.result(s.o.files.at(1));
}

int copyEvents(Session& s) {
    const QString source = s.o.files.at(0);
    const QString dest = s.o.files.at(1);
    if (auto refused = selectSource(s, source)) {
        return *refused;
    }
    if (auto refused = login(s)) {
        return *refused;
    }
    setRange(s);
    return holdingWorkFiles(s, {dest}, [&] {
        // What the destination dialog stores before Copy Events goes on.
        s.state.CopyEventsMode = true;
        s.state.DestFileName = dest;
        shell::runReported(s.ui, [&] { events::CopyEventsToDestination(s.ctx); });
        if (!s.o.verify || !s.ui.outcome().failure.isEmpty() ||
            s.ui.outcome().completed.isEmpty()) {
            return s.result(dest);
        }
        // The source is open (exclusively) again after the copy: let it go
        // to read it, holding the work files still.
        if (!shell::CloseSourceDbsReported(s.ctx)) {
            return s.result(dest);
        }
        const Verification verified = verifyArchive(source, dest, s.o.range);
        if (!verified.differences.isEmpty()) {
            printErr(QStringLiteral("Verification of ") + dest + QStringLiteral(" failed: ") +
                     verified.differences.join(QStringLiteral("; ")));
            return exitcode::Failed;
        }
        return s.result(
            dest, QStringLiteral(" Verified: %1 events, every field equal.").arg(verified.events));
    });
}

int deleteEvents(Session& s) {
    const QString source = s.o.files.at(0);
    if (auto refused = selectSource(s, source)) {
        return *refused;
    }
    if (auto refused = login(s)) {
        return *refused;
    }
    if (!s.main.deleteVisible()) {
        // The window hides Delete Events from this operator.
        printErr(QStringLiteral("Operator ") + s.o.operatorCode +
                 QStringLiteral(" may not delete events."));
        return exitcode::Refused;
    }
    setRange(s);
    return holdingWorkFiles(s, {}, [&] {
        shell::runReported(s.ui, [&] { events::DeleteButton_Click(s.ctx); });
        return s.result(source);
    });
}

int check(const QString& file) {
    if (!QFile::exists(file)) {
        printErr(QStringLiteral("Could not find file '") + file + QStringLiteral("'."));
        return exitcode::Failed;
    }
    Spinner spinner;  // a check reads every page: long on a big file
    spinner.start();
    const CheckResult checked = checkFile(file);
    spinner.stop();
    if (!checked.error.isEmpty()) {
        printErr(file + QStringLiteral(" cannot be checked: ") + checked.error);
        return exitcode::Failed;
    }
    QStringList counts;
    for (const TableCount& table : checked.tables) {
        counts << table.name + QLatin1Char(' ') + text::groupedNumber(table.rows) +
                      (table.rows == 1 ? QStringLiteral(" row") : QStringLiteral(" rows"));
    }
    const QString tables =
        counts.isEmpty() ? QStringLiteral("no tables") : counts.join(QStringLiteral(", "));
    if (!checked.problems.isEmpty()) {
        printErr(file + QStringLiteral(" is damaged: ") +
                 checked.problems.join(QStringLiteral("; ")) + QStringLiteral(" (") + tables +
                 QStringLiteral(")"));
        return exitcode::Failed;
    }
    printOut(file + QStringLiteral(" is sound: ") + tables + QLatin1Char('.'));
    return exitcode::Ok;
}

// Brings an Access file over into a new database through the window's own
// routine (the overwrite question answered by --force or on the terminal):
// one line per table, then the window's completion text.
int importAccess(Session& s) {
    const QString source = s.o.files.at(0);
    const QString dest = s.o.files.at(1);
    if (!dbfiles::isAccessDatabase(source)) {
        printErr(source + (QFile::exists(source) ? QStringLiteral(" is not an Access database.")
                                                 : QStringLiteral(" was not found.")));
        return exitcode::Failed;
    }
    std::optional<accessdb::ImportResult> imported;
    shell::runReported(s.ui,
                       [&] { imported = dbfiles::ImportAccessFile(s.ctx, source, dest, false); });
    if (!imported) {
        return s.result(dest);  // refused, declined or failed: already said
    }
    s.spinner.stop();
    for (const QString& line : dbfiles::importCountLines(*imported)) {
        printOut(line);
    }
    printOut(QStringLiteral("Import of ") + QFileInfo(source).fileName() +
             QStringLiteral(" completed !"));
    return exitcode::Ok;
}

}  // namespace

int run(const QStringList& arguments) {
    QCoreApplication::setApplicationName(QStringLiteral("orvane-dbm"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    Options o;
    try {
        if (auto done = parse(arguments, o)) {
            return *done;
        }
    } catch (const UsageError& e) {
        printErr(QStringLiteral("orvane-dbm: ") + e.text);
        printErr(QStringLiteral("Try 'orvane-dbm --help'."));
        return exitcode::Usage;
    }
    // The routines of the window that a command runs write its line in the
    // maintenance log; this one is written when they wrote none (a refused
    // login, a file that could not be selected, check).
    const bool ranged =
        o.command == QLatin1String("copy-events") || o.command == QLatin1String("delete-events");
    // The log names a copy of a database as the window's command does.
    const QString logged =
        o.command == QLatin1String("copy") ? QStringLiteral("copy-database") : o.command;
    shell::AuditScope audit(
        logged, o.files,
        ranged ? shell::auditRange(o.range.all, o.range.from, o.range.to) : QStringLiteral("-"));
    const int code = [&]() -> int {
        if (o.command == QLatin1String("check")) {
            return check(o.files.at(0));
        }
        Session s(o);
        if (o.command == QLatin1String("import")) {
            return importAccess(s);
        }
        if (o.command == QLatin1String("compact")) {
            return fileAction(s, dbfiles::SelectMode::Compact);
        }
        if (o.command == QLatin1String("repair")) {
            return fileAction(s, dbfiles::SelectMode::Repair);
        }
        if (o.command == QLatin1String("copy")) {
            return copy(s);
        }
        if (o.command == QLatin1String("copy-events")) {
            return copyEvents(s);
        }
        return deleteEvents(s);
    }();
    if (code == exitcode::Ok) {
        audit.ok();
    }
    return code;
}

}  // namespace cli
