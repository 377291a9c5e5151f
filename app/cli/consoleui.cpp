/*
 * Stands in for the window's desktop on a console. Messages become lines on standard output or
 * standard error. Questions are answered from the command-line Answers or else the terminal. The
 * hourglass becomes a Spinner drawn on standard error. ConsoleUi records what each message
 * reported in its Outcome, which the command line turns into an exit code. runWork gives long work
 * a progress::Tracker that the Spinner's thread draws as a bar. The drawing thread and the calling
 * thread share the followed tracker, the running flag and the drawn length under one mutex.
 */
#include "app/cli/consoleui.h"

#include <unistd.h>

#include <QDialog>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace cli {

namespace {

// Writes in the terminal's 8-bit encoding and flushes after every line, so each line is out before
// anything else is written to either stream.
void print(std::FILE* stream, const QString& line) {
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace

void printOut(const QString& line) {
    print(stdout, line);
}

void printErr(const QString& line) {
    print(stderr, line);
}

bool askTerminal(const QString& question) {
    // Never blocks without a terminal: with standard input redirected or closed it answers No
    // without reading, and end of input also counts as No.
    if (!::isatty(STDIN_FILENO)) {
        return false;
    }
    const QByteArray prompt = (question + QStringLiteral(" [y/N] ")).toLocal8Bit();
    std::fwrite(prompt.constData(), 1, static_cast<size_t>(prompt.size()), stderr);
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        return false;
    }
    // Only "y" or "yes" count as yes, in any case and with surrounding spaces ignored.
    const QString typed = QString::fromLocal8Bit(answer).trimmed().toLower();
    return typed == QLatin1String("y") || typed == QLatin1String("yes");
}

namespace {

// One line of progress: the step, a bar and the percentage; a spinner while
// the amount is unknown.
std::string progressLine(const progress::Tracker::Snapshot& now, int frame) {
    static const char frames[] = {'|', '/', '-', '\\'};
    std::string words = now.words.empty() ? std::string("working") : now.words;
    if (now.finishing) {
        words += " (finishing)";
    }
    const int percent = now.percent();
    // A negative percentage means the amount of work is unknown, so a spinner frame is shown
    // instead of a bar.
    if (percent < 0) {
        return words + "... " + frames[frame % 4];
    }
    constexpr int width = 30;
    // Example: at 45 percent, 45 * 30 / 100 rounds down to 13, so the bar is 13 '#' and 17 '.',
    // followed by " 45%".
    const int filled = percent * width / 100;
    char figure[16];
    std::snprintf(figure, sizeof figure, "%3d%%", percent);
    return words + " [" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(width - filled), '.') + "] " + figure;
}

}  // namespace

struct Spinner::Impl {
    // Taken once at construction; when standard error is no terminal, start does nothing, so
    // nothing is ever drawn and logs stay clean.
    const bool shown = ::isatty(STDERR_FILENO) != 0;
    std::mutex mutex;
    std::condition_variable wake;
    bool running = false;
    const progress::Tracker* followed = nullptr;
    size_t drawn = 0;  // length of the line on the screen
    std::thread thread;

    // With the mutex held.
    void draw(std::string line) {
        // Pads over the end of a longer line drawn before.
        const size_t length = line.size();
        // Example: after a 35-character line, a 20-character one gets 15 spaces; drawn then
        // records 20, since the old tail is already blanked.
        if (length < drawn) {
            line.append(drawn - length, ' ');
        }
        drawn = length;
        std::fprintf(stderr, "\r%s", line.c_str());
        std::fflush(stderr);
    }

    void run() {
        static const char frames[] = {'|', '/', '-', '\\'};
        std::unique_lock lock(mutex);
        // The lock is held while drawing and released only inside wait_for, so follow and stop
        // change the state between frames; stop's notify ends a wait early instead of after the
        // full 100 or 200 milliseconds.
        for (int i = 0; running; ++i) {
            draw(followed ? progressLine(followed->snapshot(), i)
                          : std::string("working... ") + frames[i % 4]);
            wake.wait_for(lock, std::chrono::milliseconds(followed ? 100 : 200));
        }
        // Clears the indicator so the result line starts on a clean line.
        std::fprintf(stderr, "\r%s\r", std::string(drawn, ' ').c_str());
        std::fflush(stderr);
        // Reset so that the first line of a later start needs no padding.
        drawn = 0;
    }
};

Spinner::Spinner() : m_impl(std::make_unique<Impl>()) {}

Spinner::~Spinner() {
    stop();
}

void Spinner::start() {
    Impl& s = *m_impl;
    // A second start while the thread lives is ignored, so at most one thread draws.
    if (!s.shown || s.thread.joinable()) {
        return;
    }
    s.running = true;
    // The lambda holds the Impl by reference; the destructor joins the thread through stop before
    // the Impl is freed.
    s.thread = std::thread([&s] { s.run(); });
}

bool Spinner::running() const {
    // True from start until stop has joined the thread; always false when standard error is no
    // terminal.
    return m_impl->thread.joinable();
}

void Spinner::follow(const progress::Tracker* tracker) {
    Impl& s = *m_impl;
    std::lock_guard lock(s.mutex);
    if (s.followed && !tracker && s.running) {
        // Work shorter than a frame is still seen, and a bar ends where the
        // work ended.
        s.draw(progressLine(s.followed->snapshot(), 0));
    }
    // Changed under the mutex, so once follow returns the thread no longer reads the previous
    // tracker.
    s.followed = tracker;
}

void Spinner::stop() {
    Impl& s = *m_impl;
    // Returns at once when the thread was never started or has already been joined.
    if (!s.thread.joinable()) {
        return;
    }
    {
        std::lock_guard lock(s.mutex);
        // Cleared under the mutex before the notify, so the thread cannot miss the change between
        // its check of running and its wait.
        s.running = false;
    }
    s.wake.notify_all();
    s.thread.join();
}

gui::Answer ConsoleUi::message(const QString& text, gui::Icon icon, gui::Buttons buttons) {
    // A message box would stop the hourglass being seen; so does a line here.
    m_spinner.stop();
    // Newlines become spaces so that every message is a single line, fit for a log or a prompt.
    const QString oneLine = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    switch (buttons) {
        case gui::Buttons::OkCancel: {
            // --yes answers without asking; otherwise the terminal is asked, and with no terminal
            // the answer is Cancel.
            const bool ok = m_answers.confirm || askTerminal(oneLine);
            // declined only ever turns true, so one refused question is still seen after later
            // ones are accepted.
            m_outcome.declined = m_outcome.declined || !ok;
            if (!ok) {
                // On a terminal the question is on the screen already.
                printErr(::isatty(STDIN_FILENO)
                             ? QStringLiteral("Cancelled.")
                             : oneLine + QStringLiteral(" Cancelled: no terminal to ask on "
                                                        "(give --yes to confirm)."));
            }
            return ok ? gui::Answer::Ok : gui::Answer::Cancel;
        }
        case gui::Buttons::YesNo: {
            const bool yes = m_answers.overwrite || askTerminal(oneLine);
            m_outcome.declined = m_outcome.declined || !yes;
            if (!yes) {
                printErr(oneLine + QStringLiteral(" No (give --force to replace it)."));
            }
            return yes ? gui::Answer::Yes : gui::Answer::No;
        }
        case gui::Buttons::Ok:
            break;
    }
    // With Ok alone, the icon decides: Information is the completion text, and any other icon is
    // recorded as the failure and printed at once.
    if (icon == gui::Icon::Information) {
        m_outcome.completed = oneLine;
        if (!holdCompletion) {
            printOut(oneLine);
        }
    } else {
        m_outcome.failure = oneLine;
        printErr(oneLine);
    }
    return gui::Answer::Ok;
}

void ConsoleUi::setScreenPointer(gui::Pointer code) {
    // Kept so that screenPointer reports the pointer last set, even when the spinner draws
    // nothing.
    m_pointer = code;
    if (code == gui::Pointer::Hourglass) {
        m_spinner.start();
    } else {
        m_spinner.stop();
    }
}

void ConsoleUi::setPointer(QWidget&, gui::Pointer code) {
    setScreenPointer(code);
}

int ConsoleUi::showModal(QDialog&) {
    printErr(QStringLiteral("internal error: a dialog was to be shown without a display"));
    return QDialog::Rejected;
}

void ConsoleUi::runWork(const std::function<void()>& work) {
    // When a tracker is already current (work inside other work), the work reports to that tracker
    // and draws nothing of its own.
    if (progress::current()) {
        work();
        return;
    }
    progress::Tracker tracker;
    // Shown for the work alone when no hourglass is on already (a compaction
    // or repair of the command line sets none).
    struct Following {
        Spinner& spinner;
        bool started;
        ~Following() {
            spinner.follow(nullptr);
            if (started) {
                spinner.stop();
            }
        }
    } following{m_spinner, !m_spinner.running()};
    m_spinner.follow(&tracker);
    m_spinner.start();
    // Declared after the guard, so on return or on an exception the scope ends first. The guard
    // then draws the last bar and stops, and the tracker, declared first, outlives both.
    progress::Scope scope(&tracker);
    work();
}

void HeadlessMain::setPointer(gui::Pointer code) {
    if (code == gui::Pointer::Hourglass) {
        m_spinner.start();
    } else {
        m_spinner.stop();
    }
}

}  // namespace cli
