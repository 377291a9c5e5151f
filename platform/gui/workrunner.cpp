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
      m_tracker(tracker),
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

void ProgressDialog::update() {
    const progress::Tracker::Snapshot now = m_tracker.snapshot();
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
    m_tracker.requestCancel();
    update();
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

void runOnWorker(const std::function<void()>& work, progress::Tracker& tracker, QWidget* parent,
                 const std::function<void(ProgressDialog&)>& onShown) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread() || progress::current()) {
        progress::Scope scope(progress::current() ? progress::current() : &tracker);
        work();
        return;
    }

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
    std::unique_ptr<ProgressDialog> dialog;
    QElapsedTimer clock;
    clock.start();
    bool shown = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (over.load()) {
            loop.quit();
            return;
        }
        if (!shown && clock.elapsed() >= kProgressDelayMs) {
            loop.quit();  // on to the second part, with the dialog up
            return;
        }
        if (dialog) {
            dialog->update();
        }
    });
    poll.start();
    // Until the dialog is up nothing blocks the windows, so the operator's
    // clicks and keys wait (they reach the windows afterwards, where the
    // modal dialog turns them away); painting and timers go on.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!over.load()) {
        dialog = std::make_unique<ProgressDialog>(tracker, parent);
        dialog->show();
        shown = true;
        if (onShown) {
            onShown(*dialog);
        }
        if (!over.load()) {
            loop.exec();
        }
        dialog->finish();
    }
    poll.stop();
    worker.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace gui
