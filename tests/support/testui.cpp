/*
 * TestUi stands in for the program's user interface in tests: it records messages, pointer
 * changes, modal dialogs and progress reports, and answers questions from a queue the test fills.
 * runWork runs each long work on a worker thread under a RecordingTracker while this thread keeps
 * processing Qt events, then rethrows what the work threw. The tracker writes every report into
 * the TestUi under its mutex and, once, cancels the work at the step and report set by cancelAt.
 * clear resets the counters and records between phases of a test.
 */
#include "tests/support/testui.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

namespace testing_support {

// Records what the work reports and cancels it at the point the test set.
class RecordingTracker : public progress::Tracker {
public:
    explicit RecordingTracker(TestUi& ui) : m_ui(ui) {}

    // The count restarts at each step, so the step's own report is number 0 and its first done is
    // 1.
    void step(const std::string& words) override {
        progress::Tracker::step(words);
        m_reportsInStep = 0;
        record(true);
    }
    void total(long long units) override {
        progress::Tracker::total(units);
        record(false);
    }
    void done(long long units) override {
        progress::Tracker::done(units);
        ++m_reportsInStep;
        record(true);
    }
    void finishing() override {
        progress::Tracker::finishing();
        record(false);
    }

private:
    // The snapshot is taken after the base class has applied the call, so each record shows this
    // report's values. The mutex is needed because this runs on the worker thread while the test
    // thread may call cancelAt or clear.
    void record(bool mayCancel) {
        const Snapshot now = snapshot();
        std::lock_guard lock(m_ui.m_reportsMutex);
        m_ui.reports.push_back({now.words, now.total, now.done, now.percent(), now.finishing});
        // For example, after cancelAt("Copying", 2), step("Copying") records 0, the first done 1
        // and the second done 2, which cancels. Setting the report to -1 makes the cancel happen
        // only once.
        if (mayCancel && m_ui.m_cancelReport >= 0 && now.words == m_ui.m_cancelWords &&
            m_reportsInStep == m_ui.m_cancelReport) {
            m_ui.m_cancelReport = -1;
            m_ui.lastCancelHonoured = requestCancel();
        }
    }

    TestUi& m_ui;
    int m_reportsInStep = 0;
};

void TestUi::cancelAt(std::string words, int report) {
    std::lock_guard lock(m_reportsMutex);
    m_cancelWords = std::move(words);
    m_cancelReport = report;
    lastCancelHonoured = false;
}

void TestUi::runWork(const std::function<void()>& work) {
    ++worksRun;
    // A tracker already current on this thread means this is work nested in a followed work: it
    // runs inline and reports to the outer tracker, and counts in worksRun but not in
    // worksInSession.
    if (progress::current()) {
        work();  // inside work already followed
        return;
    }
    if (m_sessionDepth > 0) {
        ++worksInSession;
    }
    gui::BusyPointer busy(*this);
    RecordingTracker tracker(*this);
    std::exception_ptr failure;
    std::atomic<bool> over{false};
    // An exception cannot cross threads on its own, so it is kept as an exception_ptr and rethrown
    // on this thread after join.
    std::thread worker([&] {
        progress::Scope scope(&tracker);
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        over.store(true);
    });
    QElapsedTimer clock;
    clock.start();
    bool timedOut = false;
    // Events are processed for up to 10 ms at a time so dialogs and pointer changes made during
    // the work are handled. After 120000 ms the work is cancelled once, but the loop still waits
    // for it to end.
    while (!over.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!timedOut && clock.elapsed() > 120000) {
            timedOut = true;
            ADD_FAILURE() << "long work still running after two minutes: cancelled";
            tracker.requestCancel();
        }
    }
    worker.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void TestUi::beginProgressSession() {
    // Only the outermost session counts; calls made while one is already open only deepen it.
    if (m_sessionDepth++ == 0) {
        ++sessionsBegun;
    }
}

gui::Answer TestUi::message(const QString& text, gui::Icon icon, gui::Buttons buttons) {
    messages.push_back({text, icon, buttons, m_screenPointer});
    // An Ok-only message gets Ok without taking a queued answer; others take the next one, or Yes
    // for YesNo and Ok otherwise when the queue is empty.
    if (buttons == gui::Buttons::Ok) {
        return gui::Answer::Ok;
    }
    if (m_answers.empty()) {
        return buttons == gui::Buttons::YesNo ? gui::Answer::Yes : gui::Answer::Ok;
    }
    gui::Answer a = m_answers.front();
    m_answers.pop_front();
    return a;
}

void TestUi::setScreenPointer(gui::Pointer code) {
    m_screenPointer = code;
    screenPointers.push_back(code);
}

void TestUi::setPointer(QWidget& window, gui::Pointer code) {
    windowPointers.push_back(code);
    // The code is kept as an int property on the widget, where a test can read it back.
    window.setProperty("mousePointer", static_cast<int>(code));
}

int TestUi::showModal(QDialog& dialog) {
    ++modalsShown;
    dialog.setModal(true);
    dialog.show();
    if (!m_modals.empty()) {
        auto handler = std::move(m_modals.front());
        m_modals.pop_front();
        // The dialog is shown, not run in an event loop, so the handler must act on it
        // synchronously; only one queued handler is used per dialog.
        handler(dialog);
    }
    if (dialog.isVisible()) {
        dialog.close();  // as the frame's close button: runs closeEvent, then reject
    }
    // The result is whatever the handler set with accept or done, or the rejection from closing
    // it.
    return dialog.result();
}

std::vector<QString> TestUi::texts() const {
    std::vector<QString> out;
    for (const auto& m : messages) {
        out.push_back(m.text);
    }
    return out;
}

void TestUi::clear() {
    messages.clear();
    beeps = 0;
    screenPointers.clear();
    windowPointers.clear();
    modalsShown = 0;
    reports.clear();
    worksRun = 0;
    sessionsBegun = 0;
    worksInSession = 0;
    std::lock_guard lock(m_reportsMutex);
    // Only the cancel point is reset; the stored words stay, but no longer match anything while
    // the report is -1.
    m_cancelReport = -1;
}

}  // namespace testing_support
