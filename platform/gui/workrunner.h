#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "platform/progress/progress.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace gui {

// The progress of one piece of long work: its step in words, a bar and
// Cancel. Escape and the frame's close button press Cancel; once the work is
// finishing (putting a file in place) Cancel is disabled and the dialog says
// so. It shows what the tracker of the work it follows holds each time
// update() is called.
class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    ProgressDialog(progress::Tracker& tracker, QWidget* parent);
    void update();
    // The next work of the same command: its own tracker, its steps.
    void follow(progress::Tracker& tracker);
    // Between two works of a command: nothing runs that a Cancel could stop,
    // so Cancel is disabled until the next work is followed (a click there
    // would be lost, or reach work that must finish).
    void pause();

    QLabel& label() const { return *m_label; }
    QProgressBar& bar() const { return *m_bar; }
    QPushButton& cancelButton() const { return *m_cancel; }

    // Closing only by the runner, once the work is over.
    void finish();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void cancel();

    progress::Tracker* m_tracker;  // null between works
    QLabel* m_label;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    bool m_over = false;
};

// How long work runs before its progress dialog appears: shorter work shows
// nothing at all.
constexpr int kProgressDelayMs = 500;

// Runs `work` on a thread of its own with `tracker` as its progress sink,
// while this (the window's) thread keeps handling events, and returns when
// the work is over, rethrowing what it threw. User input is held back until
// the dialog is up; from then on the dialog is modal. `onShown`, when set, is
// called once with the dialog when it appears (tests drive it there). Called
// off the window's thread, or inside work already followed, it runs `work`
// on the spot.
void runOnWorker(const std::function<void()>& work, progress::Tracker& tracker, QWidget* parent,
                 const std::function<void(ProgressDialog&)>& onShown = {});

// The works of one command in a row under one progress dialog, so the
// operator sees one window from the first step to the last rather than one
// flashing up per step. The dialog appears once the command's works have
// lasted about half a second in all, stays up between them (its step words
// and percentage those of the work running, Cancel disabled in between), and
// closes when the session ends or before a message box (closeDialog()). Each
// work has a tracker of its own: a Cancel taken by one never stops the next,
// and one work's finishing does not hold the next. Window thread only.
class WorkSession {
public:
    explicit WorkSession(QWidget* parent);
    ~WorkSession();
    WorkSession(const WorkSession&) = delete;
    WorkSession& operator=(const WorkSession&) = delete;

    // Runs one work as runOnWorker does; `onUp`, when set, is called with the
    // dialog once it is up for this work (at once when it is up already).
    void run(const std::function<void()>& work,
             const std::function<void(ProgressDialog&)>& onUp = {});
    // Closes the dialog (a message box follows); the next work waits its
    // half second again before a new one appears.
    void closeDialog();
    ProgressDialog* dialog() const { return m_dialog.get(); }

private:
    QWidget* m_parent;
    std::unique_ptr<ProgressDialog> m_dialog;
    qint64 m_waitedMs = 0;  // work time so far with no dialog up
};

// The tracker of the work runOnWorker is running now, null when none (for
// the main window, which asks before it closes). Window thread only.
progress::Tracker* runningWork();

}  // namespace gui
