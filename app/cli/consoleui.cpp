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
    const QString typed = QString::fromLocal8Bit(answer).trimmed().toLower();
    return typed == QLatin1String("y") || typed == QLatin1String("yes");
}

struct Spinner::Impl {
    const bool shown = ::isatty(STDERR_FILENO) != 0;
    std::mutex mutex;
    std::condition_variable wake;
    bool running = false;
    std::thread thread;

    void run() {
        static const char frames[] = {'|', '/', '-', '\\'};
        std::unique_lock lock(mutex);
        for (int i = 0; running; ++i) {
            std::fprintf(stderr, "\rworking... %c", frames[i % 4]);
            std::fflush(stderr);
            wake.wait_for(lock, std::chrono::milliseconds(200));
        }
        // Clears the indicator so the result line starts on a clean line.
        std::fprintf(stderr, "\r              \r");
        std::fflush(stderr);
    }
};

Spinner::Spinner() : m_impl(std::make_unique<Impl>()) {}

Spinner::~Spinner() {
    stop();
}

void Spinner::start() {
    Impl& s = *m_impl;
    if (!s.shown || s.thread.joinable()) {
        return;
    }
    s.running = true;
    s.thread = std::thread([&s] { s.run(); });
}

void Spinner::stop() {
    Impl& s = *m_impl;
    if (!s.thread.joinable()) {
        return;
    }
    {
        std::lock_guard lock(s.mutex);
        s.running = false;
    }
    s.wake.notify_all();
    s.thread.join();
}

gui::Answer ConsoleUi::message(const QString& text, gui::Icon icon, gui::Buttons buttons) {
    // A message box would stop the hourglass being seen; so does a line here.
    m_spinner.stop();
    const QString oneLine = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    switch (buttons) {
        case gui::Buttons::OkCancel: {
            const bool ok = m_answers.confirm || askTerminal(oneLine);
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

void ConsoleUi::setScreenPointer(int code) {
    m_pointer = code;
    if (code == gui::PointerHourglass) {
        m_spinner.start();
    } else {
        m_spinner.stop();
    }
}

void ConsoleUi::setPointer(QWidget&, int code) {
    setScreenPointer(code);
}

int ConsoleUi::showModal(QDialog&) {
    printErr(QStringLiteral("internal error: a dialog was to be shown without a display"));
    return QDialog::Rejected;
}

void HeadlessMain::setPointer(int code) {
    if (code == gui::PointerHourglass) {
        m_spinner.start();
    } else {
        m_spinner.stop();
    }
}

}  // namespace cli
