// Copy Events and Delete Events on large events databases, side by side with
// the same work done by the sqlite3 shell and cp.
//
//   bench_events FOLDER [--events 1000000,5000000] [--reps N]
//
// FOLDER keeps the generated databases (reused when present) and the work
// files. Each run is a child process, so its peak memory (max RSS) is
// measured alone; the shell's figure is the largest of its commands.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/appstate.h"
#include "shell/context.h"
#include "shell/mainview.h"
#include "shell/sourcedbs.h"
#include "events/commands.h"
#include "platform/gui/ui.h"
#include "tools/sampledb.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Answers every question with its yes and types the destination into the
// destination dialog.
class HeadlessUi : public gui::Ui {
public:
    // Keeps the path that showModal later types into the file-name field of the destination
    // dialog.
    explicit HeadlessUi(QString destination) : m_destination(std::move(destination)) {}
    // Every text is kept in order, because runChild judges success by the last one only; a Yes/No
    // question gets Yes, and any other button set gets Ok.
    gui::Answer message(const QString& text, gui::Icon, gui::Buttons buttons) override {
        messages.push_back(text);
        return buttons == gui::Buttons::YesNo ? gui::Answer::Yes : gui::Answer::Ok;
    }
    void beep() override { ++beeps; }
    gui::Pointer screenPointer() const override { return m_pointer; }
    void setScreenPointer(gui::Pointer code) override { m_pointer = code; }
    void setPointer(QWidget&, gui::Pointer) override {}
    // The dialog is never shown: its widgets are found by object name, and if either is missing it
    // is rejected at once. Otherwise the destination is typed and Copy is clicked, and whatever
    // result that click left on the dialog is returned.
    int showModal(QDialog& dialog) override {
        auto* name = dialog.findChild<QLineEdit*>("FileName");
        auto* copy = dialog.findChild<QAbstractButton*>("CopyButton");
        if (!name || !copy) {
            return QDialog::Rejected;
        }
        name->setText(m_destination);
        copy->click();
        return dialog.result();
    }

    std::vector<QString> messages;
    int beeps = 0;

private:
    QString m_destination;
    // Stored so that screenPointer returns whatever was last set.
    gui::Pointer m_pointer = gui::Pointer::Default;
};

// A main view with fixed answers: every command enabled, Delete visible, not all events. From and
// to are returned exactly as runChild stored them from the command line.
class PlainMainView : public shell::MainView {
public:
    QString sourceCaption() const override { return caption; }
    void setSourceCaption(const QString& c) override { caption = c; }
    QString fromText() const override { return from; }
    QString toText() const override { return to; }
    bool allEvents() const override { return false; }
    void setDatesEnabled(bool) override {}
    bool isEnabled(shell::Command) const override { return true; }
    void setEnabled(shell::Command, bool) override {}
    bool deleteVisible() const override { return true; }
    void setDeleteVisible(bool) override {}
    void setPointer(gui::Pointer) override {}

    QString caption;
    QString from;
    QString to;
};

// One benchmarked job. From and to go into the program's date fields, while first and last go into
// the shell's SQL, so that both sides select the same days.
struct Work {
    const char* name;
    bool copy;         // Copy Events, else Delete Events
    const char* from;  // United States order
    const char* to;
    const char* first;  // the same bounds as stored stamps
    const char* last;
};

// Each job runs against every master size, in this order, once per rep.
const Work works[] = {
    {"copy month", true, "3/1/2002", "3/31/2002", "2002-03-01 00:00:00", "2002-03-31 00:00:00"},
    {"copy year", true, "1/1/2002", "12/31/2002", "2002-01-01 00:00:00", "2002-12-31 00:00:00"},
    {"delete month", false, "3/1/2002", "3/31/2002", "2002-03-01 00:00:00", "2002-03-31 00:00:00"},
};

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// Reads the whole file; a file that cannot be opened gives an empty string.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The child: opens the source as the program does, then times one command.
int runChild(int argc, char** argv) {
    // Expected argv: self, --child, copy or delete, source, destination, from, to; with fewer, the
    // child exits with 2.
    if (argc < 7) {
        return 2;
    }
    // Set before QApplication is built, so the child needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const std::string op = argv[2];
    const QString source = argv[3];
    HeadlessUi ui(argv[4]);
    PlainMainView main;
    main.from = argv[5];
    main.to = argv[6];
    main.caption = source;
    shell::AppState state;
    // A United States locale, so that "3/1/2002" in the from field is read month first, as Work's
    // from and to are written.
    state.Locale = text::DateLocale(QLocale("en_US"));
    // Relative names resolve inside the work folder, because the launcher changes into it before
    // exec.
    state.OperatoriDbs.setDatabaseName("operator.mdb");
    state.EventiDbs.setDatabaseName(source.toStdString());
    // Opens the source databases as the program does, before the context that the command uses is
    // built.
    shell::RefreshSourceDbs(state);
    shell::Context ctx{state, main, ui};

    // Only the command is timed, not Qt start-up or opening the source; the parent replaces the
    // launcher's whole-process time with this figure.
    const auto start = Clock::now();
    if (op == "copy") {
        events::CopyEvButton_Click(ctx);
    } else {
        events::DeleteButton_Click(ctx);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // A run counts as done only when the last message ends with "completed !"; the messages are
    // printed only when it did not.
    const bool done = !ui.messages.empty() && ui.messages.back().endsWith("completed !");
    for (const auto& m : ui.messages) {
        if (!done) {
            std::cerr << "  message: " << m.toStdString() << "\n";
        }
    }
    // Written to the current folder (the work folder), where main reads it back.
    writeText("seconds.txt", std::to_string(seconds));
    return done ? 0 : 1;
}

struct Run {
    double seconds = 0;
    // ru_maxrss as wait4 reports it, which is in kilobytes on Linux.
    long maxRssKb = 0;
    bool ok = false;
};

// Runs go through a launcher forked at start, before the bench has grown:
// a child inherits its parent's resident pages until it execs, and they
// would count in its peak. The launcher stays a few MiB.
struct Launcher {
    // The write end for requests and the read end for replies; -1 until startLauncher fills them
    // in.
    int requests = -1;
    int replies = -1;
};

// Reads one byte at a time so nothing past the newline is taken out of the pipe. It returns false
// on end of file or error, and a partial last line is lost.
bool readLine(int fd, std::string& line) {
    line.clear();
    char c;
    while (read(fd, &c, 1) == 1) {
        if (c == '\n') {
            return true;
        }
        line += c;
    }
    return false;
}

// Each request line holds tab-separated fields: the folder, then the program path and its
// arguments. The loop ends when the requests pipe closes or a reply cannot be written.
[[noreturn]] void launcherLoop(int requests, int replies) {
    for (std::string line; readLine(requests, line);) {
        std::vector<std::string> fields;
        std::stringstream in(line);
        // Tabs split the fields, so no argument may contain a tab or a newline.
        for (std::string f; std::getline(in, f, '\t');) {
            fields.push_back(f);
        }
        // Taken before fork, so the seconds include fork, exec and process start-up.
        const auto start = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(fields[0].c_str()) != 0) {
                _exit(127);
            }
            std::vector<char*> argv;
            // fields[1] becomes argv[0] and the path given to execv, which does not search PATH,
            // so callers pass full paths.
            for (size_t i = 1; i < fields.size(); ++i) {
                argv.push_back(fields[i].data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        // wait4 returns the child's own usage; its ru_maxrss also covers the descendants the child
        // waited for, which is how one figure covers every sqlite3 command of a script.
        wait4(pid, &status, 0, &usage);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // A signal, a failed chdir or exec (127) or any non-zero status counts as a failure.
        const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // The reply has the form "1 maxrss seconds" or "0 maxrss seconds", because a bool goes
        // through to_string as 0 or 1.
        const std::string reply = std::to_string(ok) + " " + std::to_string(usage.ru_maxrss) + " " +
                                  std::to_string(seconds) + "\n";
        if (write(replies, reply.data(), reply.size()) < 0) {
            break;
        }
    }
    // _exit, so the forked copy runs none of the parent's exit handlers or static destructors.
    _exit(0);
}

// Must run before the bench allocates anything, which is why main calls it even before checking
// its arguments.
Launcher startLauncher() {
    int req[2];
    int rep[2];
    if (pipe(req) != 0 || pipe(rep) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    if (fork() == 0) {
        // Each side closes the pipe ends it does not use, so that when the parent exits the
        // launcher reads end of file and stops.
        close(req[1]);
        close(rep[0]);
        launcherLoop(req[0], rep[1]);
    }
    close(req[0]);
    close(rep[1]);
    return {req[1], rep[0]};
}

// Runs a program in `dir`: wall time and the peak RSS of it and of every
// process it waited for.
Run spawn(const Launcher& launcher, const std::vector<std::string>& args, const std::string& dir) {
    // Sends one request and blocks until its reply arrives; requests are handled one at a time.
    std::string request = dir;
    for (const auto& a : args) {
        request += "\t" + a;
    }
    request += "\n";
    if (write(launcher.requests, request.data(), request.size()) < 0) {
        std::perror("launcher");
        std::exit(1);
    }
    std::string reply;
    if (!readLine(launcher.replies, reply)) {
        std::cerr << "launcher gone\n";
        std::exit(1);
    }
    Run run;
    int ok = 0;
    // The order matches the reply the launcher writes: ok, peak RSS, then seconds.
    std::stringstream(reply) >> ok >> run.maxRssKb >> run.seconds;
    run.ok = ok != 0;
    return run;
}

// Does the same work with the sqlite3 shell and cp. Copy deletes the complement of the range in a
// temporary copy, vacuums it into a new file, swaps the two and copies the result to dest.mdb.
// Delete removes the range in place, then vacuums and swaps. set -e makes any failing command fail
// the whole script.
std::string shellScript(const Work& w) {
    // Both bounds are inclusive, compared as quoted text against the stored stamps.
    const std::string range =
        std::string("dataevento >= '") + w.first + "' AND dataevento <= '" + w.last + "'";
    std::ostringstream s;
    s << "set -e\n";
    if (w.copy) {
        s << "cp source.mdb 00temp.mdb && sync 00temp.mdb\n"
          << "sqlite3 00temp.mdb \"DELETE FROM eventi WHERE NOT (" << range << ")\"\n"
          << "sqlite3 00temp.mdb \"VACUUM INTO 'MDBNEW.MDB'\" && sync MDBNEW.MDB\n"
          << "mv 00temp.mdb oldmdb.BAK && mv MDBNEW.MDB 00temp.mdb && rm oldmdb.BAK\n"
          << "cp 00temp.mdb dest.mdb && sync dest.mdb && rm 00temp.mdb && sync .\n";
    } else {
        s << "sqlite3 source.mdb \"DELETE FROM eventi WHERE " << range << "\"\n"
          << "sqlite3 source.mdb \"VACUUM INTO 'MDBNEW.MDB'\" && sync MDBNEW.MDB\n"
          << "mv source.mdb oldmdb.BAK && mv MDBNEW.MDB source.mdb && rm oldmdb.BAK && sync .\n";
    }
    return s.str();
}

// A fresh work folder holding a copy of the master as the source.
void prepare(const std::string& master, const std::string& dir) {
    // The folder is wiped so every run starts from a fresh copy of the master. An operators
    // database is created with an empty list, and the source is synced so its writing is not
    // timed.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(master, dir + "/source.mdb");
    sampledb::createOperators(dir + "/operator.mdb", {});
    if (std::system(("sync " + dir + "/source.mdb").c_str()) != 0) {
        std::cerr << "sync failed\n";
    }
}

long long countEvents(const std::string& path) {
    // The path is quoted with single quotes for the shell.
    const std::string cmd = "sqlite3 '" + path + "' 'SELECT count(*) FROM eventi'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        return -1;
    }
    long long n = -1;
    // Gives -1 when the output is not a number.
    if (std::fscanf(p, "%lld", &n) != 1) {
        n = -1;
    }
    pclose(p);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    // Children branch off here before a launcher is started, so they never start one of their own.
    if (argc > 1 && std::string(argv[1]) == "--child") {
        return runChild(argc, argv);
    }
    const Launcher launcher = startLauncher();
    if (argc < 2) {
        std::cerr << "usage: bench_events FOLDER [--events 1000000,5000000] [--reps N]\n";
        return 2;
    }
    // Made absolute because the runs execute in other folders.
    const std::string folder = fs::absolute(argv[1]).string();
    std::vector<long long> sizes = {1000000, 5000000};
    int reps = 1;
    // Options are read in pairs, and any unknown option is skipped together with its value.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--events") {
            sizes.clear();
            std::stringstream list(argv[i + 1]);
            for (std::string n; std::getline(list, n, ',');) {
                sizes.push_back(std::stoll(n));
            }
        } else if (opt == "--reps") {
            reps = std::stoi(argv[i + 1]);
        }
    }
    fs::create_directories(folder);
    // The launcher execs a full path, so this is the program's own resolved path.
    const std::string self = fs::canonical("/proc/self/exe").string();

    std::printf("%-10s %-13s %9s %9s %6s %10s %10s %10s\n", "events", "work", "ours s", "shell s",
                "ratio", "ours MiB", "shell MiB", "rows");
    for (long long n : sizes) {
        const std::string master = folder + "/events-" + std::to_string(n) + ".mdb";
        // An existing master is reused; only missing ones are generated.
        if (!fs::exists(master)) {
            std::cerr << "creating " << master << "\n";
            sampledb::EventsOptions options;
            options.events = n;
            options.firstDay = "2000-01-01";
            options.days = 1827;  // five years: a month is under 2%, a year 20%
            sampledb::createEvents(master, options);
        }
        for (const Work& w : works) {
            double ours = 0;
            double shell = 0;
            long oursRss = 0;
            long shellRss = 0;
            long long oursRows = -1;
            long long shellRows = -1;
            for (int r = 0; r < reps; ++r) {
                const std::string dir = folder + "/run";
                prepare(master, dir);
                Run a = spawn(launcher,
                              {self, "--child", w.copy ? "copy" : "delete", "source.mdb",
                               "dest.mdb", w.from, w.to},
                              dir);
                // Ours is the child's timing of the command alone, while the shell's time is the
                // launcher's whole wall time for the script.
                a.seconds = std::stod(readText(dir + "/seconds.txt"));
                if (!a.ok) {
                    std::cerr << "our run failed: " << w.name << "\n";
                    return 1;
                }
                // Rows are counted in dest.mdb after a copy and in source.mdb after a delete.
                oursRows = countEvents(dir + (w.copy ? "/dest.mdb" : "/source.mdb"));
                prepare(master, dir);
                writeText(dir + "/run.sh", shellScript(w));
                const Run b = spawn(launcher, {"/bin/bash", "run.sh"}, dir);
                if (!b.ok) {
                    std::cerr << "shell run failed: " << w.name << "\n";
                    return 1;
                }
                shellRows = countEvents(dir + (w.copy ? "/dest.mdb" : "/source.mdb"));
                // Each rep adds its share, so the result is the mean; for example, 2 reps of 1.0 s
                // and 1.4 s give 1.2.
                ours += a.seconds / reps;
                shell += b.seconds / reps;
                // Memory is the largest peak seen over the reps, not the mean.
                oursRss = std::max(oursRss, a.maxRssKb);
                shellRss = std::max(shellRss, b.maxRssKb);
            }
            // The ratio is ours over the shell's: 1.2 s against 0.8 s prints 1.50. When the two
            // row counts disagree, DIFFER is printed instead.
            std::printf("%-10lld %-13s %9.2f %9.2f %6.2f %10.1f %10.1f %10s\n", n, w.name, ours,
                        shell, ours / shell, oursRss / 1024.0, shellRss / 1024.0,
                        oursRows == shellRows ? std::to_string(oursRows).c_str() : "DIFFER");
            std::fflush(stdout);
        }
    }
    // Only the work folder is removed; the master databases stay for later runs.
    fs::remove_all(folder + "/run");
    return 0;
}
