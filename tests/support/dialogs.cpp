/*
 * Helpers that drive the program's dialogs by the object names of their controls. fill and press
 * look a control up with find, which records a test failure and skips the action when the control
 * is absent. key delivers a press and a release synchronously with sendEvent. The named dialog
 * helpers combine fill and press, and the queue functions store them on a TestUi to run on its
 * next modal dialog. whenModal serves the real desktop Ui by polling for an active modal widget.
 */
#include "tests/support/dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <memory>

namespace testing_support {

void fill(QWidget& dialog, const char* box, const QString& text) {
    if (auto* edit = find<QLineEdit>(dialog, box)) {
        edit->setText(text);
    }
}

void press(QWidget& dialog, const char* button) {
    if (auto* b = find<QAbstractButton>(dialog, button)) {
        b->click();
    }
}

void key(QWidget& target, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(&target, &release);
}

void typeKeys(QWidget& target, const QString& text) {
    for (QChar c : text) {
        // Key code 0 with the character as text, so each character reaches the widget as typed
        // text.
        key(target, 0, QString(c));
    }
}

void choosePath(QWidget& dialog, const QString& path) {
    fill(dialog, "NomeFile", path);
    press(dialog, "SelectFile");
}

void logIn(QWidget& dialog, const QString& code, const QString& password) {
    fill(dialog, "Codice", code);
    fill(dialog, "Password", password);
    press(dialog, "CmdContinua");
}

void chooseDestination(QWidget& dialog, const QString& name) {
    fill(dialog, "FileName", name);
    press(dialog, "CopyButton");
}

void queueChoosePath(TestUi& ui, const QString& path) {
    // The path is captured by value because the lambda runs later, when the caller's argument may
    // be gone.
    ui.onModal([path](QDialog& d) { choosePath(d, path); });
}

void queueLogIn(TestUi& ui, const QString& code, const QString& password) {
    ui.onModal([code, password](QDialog& d) { logIn(d, code, password); });
}

void queueDestination(TestUi& ui, const QString& name) {
    ui.onModal([name](QDialog& d) { chooseDestination(d, name); });
}

void queuePress(TestUi& ui, const char* button) {
    // Only the pointer is captured, so the name must stay valid until the dialog appears; callers
    // pass literals.
    ui.onModal([button](QDialog& d) { press(d, button); });
}

void whenModal(std::function<void(QWidget&)> act) {
    // Shared by every rescheduled poll, so the five seconds count from this call and are not
    // renewed on each poll.
    auto deadline = std::make_shared<QDeadlineTimer>(5000);
    // Only the pending timer owns the poll, so it is freed once it stops
    // rescheduling itself; holding itself would leak it.
    auto poll = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> self = poll;
    *poll = [act = std::move(act), deadline, self] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // After act has run on a window, the poll stops; one call handles at most one modal
            // window.
            act(*modal);
            if (QApplication::activeModalWidget() == modal) {
                modal->close();
            }
            return;
        }
        // Polls every 10 ms until a modal window appears or the deadline passes. Each new timer
        // holds the poll alive only until its own turn.
        if (auto again = self.lock(); again && !deadline->hasExpired()) {
            QTimer::singleShot(10, [again] { (*again)(); });
        }
    };
    // The first look happens on the next event-loop pass, after the caller has entered the
    // dialog's exec().
    QTimer::singleShot(0, [poll] { (*poll)(); });
}

}  // namespace testing_support
