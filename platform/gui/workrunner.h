#pragma once

#include <QDialog>
#include <functional>

#include "platform/progress/progress.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace gui {

// The progress of one piece of long work: its step in words, a bar and
// Cancel. Escape and the frame's close button press Cancel; once the work is
// finishing (putting a file in place) Cancel is disabled and the dialog says
// so. It shows what the tracker holds each time update() is called.
class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    ProgressDialog(progress::Tracker& tracker, QWidget* parent);
    void update();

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

    progress::Tracker& m_tracker;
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

// The tracker of the work runOnWorker is running now, null when none (for
// the main window, which asks before it closes). Window thread only.
progress::Tracker* runningWork();

}  // namespace gui
