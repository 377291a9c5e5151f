#include "platform/gui/workrunner.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <exception>
#include <thread>

namespace gui {

namespace {

progress::Tracker* gRunning = nullptr;

// Marks `tracker` as the running work while it lives.
class Running {
public:
    explicit Running(progress::Tracker& tracker) : m_previous(gRunning) { gRunning = &tracker; }
    ~Running() { gRunning = m_previous; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    progress::Tracker* m_previous;
};

}  // namespace

progress::Tracker* runningWork() {
    return gRunning;
}

ProgressDialog::ProgressDialog(progress::Tracker& tracker, QWidget* parent)
    : QDialog(parent),
      m_tracker(&tracker),
      m_label(new QLabel(this)),
      m_bar(new QProgressBar(this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)) {
    setObjectName(QStringLiteral("ProgressDialog"));
    setWindowTitle(QApplication::applicationDisplayName());
    setWindowModality(Qt::ApplicationModal);
    m_label->setObjectName(QStringLiteral("Step"));
    m_label->setMinimumWidth(320);
    m_bar->setObjectName(QStringLiteral("Progress"));
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_cancel->setObjectName(QStringLiteral("CancelButton"));
    m_cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &ProgressDialog::cancel);
    update();
}

void ProgressDialog::follow(progress::Tracker& tracker) {
    m_tracker = &tracker;
    update();
}

void ProgressDialog::pause() {
    m_tracker = nullptr;
    m_cancel->setEnabled(false);
}

void ProgressDialog::update() {
    if (!m_tracker) {
        return;
    }
    const progress::Tracker::Snapshot now = m_tracker->snapshot();
    QString words = QString::fromStdString(now.words);
    if (words.isEmpty()) {
        words = QStringLiteral("Working");
    }
    if (now.finishing) {
        words += QStringLiteral(": finishing, this cannot be cancelled any more...");
    } else if (now.cancelRequested) {
        words = QStringLiteral("Cancelling...");
    } else {
        words += QStringLiteral("...");
    }
    m_label->setText(words);
    const int percent = now.percent();
    if (percent < 0) {
        m_bar->setRange(0, 0);  // busy: the amount is not known yet
    } else {
        m_bar->setRange(0, 100);
        m_bar->setValue(percent);
    }
    m_cancel->setEnabled(!now.finishing && !now.cancelRequested);
}

void ProgressDialog::finish() {
    m_over = true;
    done(QDialog::Accepted);
    hide();
}

void ProgressDialog::cancel() {
    if (m_tracker) {
        m_tracker->requestCancel();
        update();
    }
}

void ProgressDialog::reject() {
    // Escape: the same as Cancel; the dialog stays until the work has stopped.
    if (m_over) {
        QDialog::reject();
        return;
    }
    if (m_cancel->isEnabled()) {
        cancel();
    }
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
    if (m_over) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    reject();
}

namespace {

// Runs `work` on a thread of its own with `tracker` as its sink while this
// thread handles events. `dialog` is the progress dialog, up already or made
// here once the work (with `waitedMs` before it) has lasted the delay; it is
// left up, paused, for the caller to close or reuse.
void runFollowed(const std::function<void()>& work, progress::Tracker& tracker, QWidget* parent,
                 const std::function<void(ProgressDialog&)>& onUp,
                 std::unique_ptr<ProgressDialog>& dialog, qint64& waitedMs) {
    Running running(tracker);
    std::exception_ptr failure;
    std::atomic<bool> over{false};
    std::thread worker([&] {
        progress::Scope scope(&tracker);
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        over.store(true);
    });

    QEventLoop loop;
    QTimer poll;
    poll.setInterval(25);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (over.load()) {
            loop.quit();
            return;
        }
        if (!dialog && waitedMs + clock.elapsed() >= kProgressDelayMs) {
            loop.quit();  // on to the second part, with the dialog up
            return;
        }
        if (dialog) {
            dialog->update();
        }
    });
    poll.start();
    if (dialog) {
        dialog->follow(tracker);
        if (onUp) {
            onUp(*dialog);
        }
    } else {
        // Until the dialog is up nothing blocks the windows, so the
        // operator's clicks and keys wait (they reach the windows afterwards,
        // where the modal dialog turns them away); painting and timers go on.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!over.load()) {
            dialog = std::make_unique<ProgressDialog>(tracker, parent);
            dialog->show();
            if (onUp) {
                onUp(*dialog);
            }
        } else {
            waitedMs += clock.elapsed();
        }
    }
    if (dialog && !over.load()) {
        loop.exec();
    }
    if (dialog) {
        dialog->update();
        dialog->pause();
    }
    poll.stop();
    worker.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

bool runsInPlace() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() != app->thread() || progress::current();
}

}  // namespace

void runOnWorker(const std::function<void()>& work, progress::Tracker& tracker, QWidget* parent,
                 const std::function<void(ProgressDialog&)>& onShown) {
    if (runsInPlace()) {
        progress::Scope scope(progress::current() ? progress::current() : &tracker);
        work();
        return;
    }
    std::unique_ptr<ProgressDialog> dialog;
    qint64 waited = 0;
    struct Close {
        std::unique_ptr<ProgressDialog>& dialog;
        ~Close() {
            if (dialog) {
                dialog->finish();
            }
        }
    } close{dialog};
    runFollowed(work, tracker, parent, onShown, dialog, waited);
}

WorkSession::WorkSession(QWidget* parent) : m_parent(parent) {}

WorkSession::~WorkSession() {
    closeDialog();
}

void WorkSession::run(const std::function<void()>& work,
                      const std::function<void(ProgressDialog&)>& onUp) {
    progress::Tracker tracker;
    if (runsInPlace()) {
        progress::Scope scope(progress::current() ? progress::current() : &tracker);
        work();
        return;
    }
    runFollowed(work, tracker, m_parent, onUp, m_dialog, m_waitedMs);
}

void WorkSession::closeDialog() {
    if (m_dialog) {
        m_dialog->finish();
        m_dialog.reset();
    }
    m_waitedMs = 0;
}

}  // namespace gui

// The meta-object code beside its class, so that a program linking one of
// these classes does not pull in those of every other.
#include "moc_workrunner.cpp"
