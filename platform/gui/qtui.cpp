#include "platform/gui/qtui.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <utility>

#include "platform/gui/workrunner.h"

namespace gui {

namespace {

// The hourglass is Qt's wait cursor: the shape every desktop theme draws for
// "wait, nothing can be clicked"; the normal pointer is the arrow.
Qt::CursorShape shapeOf(Pointer pointer) {
    return pointer == Pointer::Hourglass ? Qt::WaitCursor : Qt::ArrowCursor;
}

QMessageBox::Icon boxIcon(Icon icon) {
    switch (icon) {
        case Icon::Information:
            return QMessageBox::Information;
        case Icon::Exclamation:
            return QMessageBox::Warning;
        case Icon::Question:
            return QMessageBox::Question;
        case Icon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

QtUi::QtUi(QString title, QIcon icon) : m_title(std::move(title)), m_icon(std::move(icon)) {}

void QtUi::closeProgress() {
    // A box or dialog of the command follows: the progress of its works so
    // far is not left up under or beside it. A box asked while a work runs
    // (the main window asking whether to cancel it) leaves it: the work
    // still reports there.
    if (m_session && !runningWork()) {
        m_session->closeDialog();
    }
}

QtUi::~QtUi() {
    if (m_overriding && QApplication::instance()) {
        QApplication::restoreOverrideCursor();
    }
}

Answer QtUi::message(const QString& text, Icon icon, Buttons buttons) {
    // A message waits for the operator, not the other way round: the normal
    // pointer over it and over every window behind it, whatever pointer a
    // window or the screen has meanwhile. The override is stacked, so what
    // was there before is back once the box is answered.
    struct NormalPointer {
        NormalPointer() { QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor)); }
        ~NormalPointer() { QApplication::restoreOverrideCursor(); }
        NormalPointer(const NormalPointer&) = delete;
        NormalPointer& operator=(const NormalPointer&) = delete;
    } normal;
    closeProgress();
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(m_title);
    box.setWindowIcon(m_icon);
    box.setIcon(boxIcon(icon));
    box.setText(text);
    box.setAccessibleName(text);
    if (buttons == Buttons::YesNo) {
        QPushButton* yes = box.addButton(QMessageBox::Yes);
        QPushButton* no = box.addButton(QMessageBox::No);
        box.setDefaultButton(no);
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes ? Answer::Yes : Answer::No;
    }
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    if (buttons == Buttons::OkCancel) {
        // Escape and the frame's close button both press Cancel.
        box.setEscapeButton(box.addButton(QMessageBox::Cancel));
    } else {
        box.setEscapeButton(ok);
    }
    box.exec();
    return box.clickedButton() == ok ? Answer::Ok : Answer::Cancel;
}

void QtUi::beep() {
    QApplication::beep();
}

void QtUi::setScreenPointer(Pointer pointer) {
    m_screenPointer = pointer;
    if (pointer == Pointer::Default) {
        if (m_overriding) {
            QApplication::restoreOverrideCursor();
            m_overriding = false;
        }
    } else if (m_overriding) {
        QApplication::changeOverrideCursor(QCursor(shapeOf(pointer)));
    } else {
        QApplication::setOverrideCursor(QCursor(shapeOf(pointer)));
        m_overriding = true;
    }
}

void QtUi::setPointer(QWidget& window, Pointer pointer) {
    if (pointer == Pointer::Default) {
        window.unsetCursor();
    } else {
        window.setCursor(shapeOf(pointer));
    }
}

int QtUi::showModal(QDialog& dialog) {
    closeProgress();
    return dialog.exec();
}

void QtUi::runWork(const std::function<void()>& work) {
    if (progress::current()) {
        work();  // inside work already followed, under its pointer
        return;
    }
    BusyPointer busy(*this);
    // The dialog answers the operator: the pointer says busy, yet that
    // Cancel can be pressed.
    const auto busyButAnswering = [](ProgressDialog&) {
        QApplication::changeOverrideCursor(QCursor(Qt::BusyCursor));
    };
    if (m_session) {
        m_session->run(work, busyButAnswering);
        return;
    }
    progress::Tracker tracker;
    runOnWorker(work, tracker, QApplication::activeWindow(), busyButAnswering);
}

void QtUi::beginProgressSession() {
    if (m_sessionDepth++ == 0) {
        m_session = std::make_unique<WorkSession>(QApplication::activeWindow());
    }
}

void QtUi::endProgressSession() {
    if (m_sessionDepth > 0 && --m_sessionDepth == 0) {
        m_session.reset();
    }
}

}  // namespace gui
