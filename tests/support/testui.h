#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gui/ui.h"
#include "platform/progress/progress.h"

namespace testing_support {

// A Ui for tests: records every message, beep and pointer change, answers
// questions from a queue (OK, or Yes to a Yes/No question, when the queue is
// empty), and lets a test drive
// a real modal dialog's widgets while it is shown.
class TestUi : public gui::Ui {
public:
    struct Message {
        QString text;
        gui::Icon icon;
        gui::Buttons buttons;
        // The screen-wide pointer set when the box came up (the real Ui
        // shows the normal one over a box whatever is set; a command that
        // left the hourglass on around its messages shows here).
        gui::Pointer screenPointer = gui::Pointer::Default;
    };

    gui::Answer message(const QString& text, gui::Icon icon, gui::Buttons buttons) override;
    void beep() override { ++beeps; }
    gui::Pointer screenPointer() const override { return m_screenPointer; }
    void setScreenPointer(gui::Pointer code) override;
    void setPointer(QWidget& window, gui::Pointer code) override;
    // Runs the next queued dialog handler on the shown dialog. A dialog left
    // open by the handler (or shown with none queued) is rejected, as if
    // closed by its frame, so no test can hang on a modal window.
    int showModal(QDialog& dialog) override;
    // Runs the work on a thread of its own, as the desktop does, under the
    // screen-wide hourglass, while this thread handles its events; records
    // every report of the work and
    // cancels it where cancelAt() said. A work still running after two
    // minutes is cancelled and the test fails, so no test hangs.
    void runWork(const std::function<void()>& work) override;
    void beginProgressSession() override;
    void endProgressSession() override { --m_sessionDepth; }

    // Cancels long work at a set point: when a step named `words` makes its
    // `report`-th report of work done (0: as the step begins), in whichever
    // work of the command reaches it. Cleared once used, and by clear().
    void cancelAt(std::string words, int report = 0);

    // One report of long work, as the tracker holds it after the call.
    struct Report {
        std::string words;
        long long total = 0;
        long long done = 0;
        int percent = -1;
        bool finishing = false;
    };
    std::vector<Report> reports;  // of every work run, in order
    int worksRun = 0;
    int sessionsBegun = 0;            // outermost progress sessions
    int worksInSession = 0;           // works run (not nested) while one was open
    bool lastCancelHonoured = false;  // the last cancelAt() was taken

    // Queue the answers of the next questions, in order.
    void answer(gui::Answer a) { m_answers.push_back(a); }
    // Queue what to do with the next dialog shown modally.
    void onModal(std::function<void(QDialog&)> handler) { m_modals.push_back(std::move(handler)); }

    std::vector<Message> messages;
    int beeps = 0;
    std::vector<gui::Pointer> screenPointers;  // every value set, in order
    std::vector<gui::Pointer> windowPointers;  // every value set, in order
    int modalsShown = 0;

    // Texts of the messages, for short assertions.
    std::vector<QString> texts() const;
    void clear();

private:
    gui::Pointer m_screenPointer = gui::Pointer::Default;
    int m_sessionDepth = 0;
    std::deque<gui::Answer> m_answers;
    std::deque<std::function<void(QDialog&)>> m_modals;
    std::mutex m_reportsMutex;
    std::string m_cancelWords;
    int m_cancelReport = -1;  // -1: no cancel asked
    friend class RecordingTracker;
};

}  // namespace testing_support
