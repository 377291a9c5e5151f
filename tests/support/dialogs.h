#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>
#include <functional>
#include <stdexcept>
#include <string>

#include "tests/support/testui.h"

namespace testing_support {

// Answering the program's dialogs as an operator would: by the names of
// their controls, as a screen reader or a test script finds them.

// The control `name` of type T inside `parent`, or null with a failure of
// the test. Safe inside a dialog's handler, where an exception would cross
// the code under test.
template <typename T = QWidget>
T* find(QWidget& parent, const char* name) {
    auto* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found) {
        ADD_FAILURE() << "no control " << name << " in " << parent.objectName().toStdString();
    }
    return found;
}

// The same as a reference, for a test's own body: throws std::runtime_error
// (which fails the test) when there is none.
template <typename T = QWidget>
T& control(QWidget& parent, const char* name) {
    auto* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found) {
        throw std::runtime_error(std::string("no control ") + name + " in " +
                                 parent.objectName().toStdString());
    }
    return *found;
}

// Puts `text` in the text box `box`; clicks the button `button`. A missing
// control fails the test and is skipped.
void fill(QWidget& dialog, const char* box, const QString& text);
void press(QWidget& dialog, const char* button);

// A key pressed and released on `target`, with the text it types; and a
// text typed one key at a time, as an operator types it.
void key(QWidget& target, int key, const QString& text = {});
void typeKeys(QWidget& target, const QString& text);

// On a shown dialog: the selection dialog (frmOpen) with `path` typed and
// Select pressed; the login (frmpassw) with a code and password and Ok
// pressed; the destination dialog (DestFile) with `name` typed and Copy
// pressed.
void choosePath(QWidget& dialog, const QString& path);
void logIn(QWidget& dialog, const QString& code, const QString& password);
void chooseDestination(QWidget& dialog, const QString& name);

// The same, queued on a TestUi for its next modal dialog, in order.
void queueChoosePath(TestUi& ui, const QString& path);
void queueLogIn(TestUi& ui, const QString& code, const QString& password);
void queueDestination(TestUi& ui, const QString& name);
// Queues a press of `button` (Cancel, say) on the next modal dialog.
void queuePress(TestUi& ui, const char* button);

// For the real desktop Ui, whose dialogs and message boxes run their own
// event loop: runs `act` on the modal window as soon as one is up (looking
// for five seconds). A window `act` leaves open is closed as by its frame, so
// a failing test cannot hang in exec().
void whenModal(std::function<void(QWidget&)> act);

}  // namespace testing_support
