#include "platform/gui/qtui.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/gui/icon.h"
#include "tests/platform/gui/print.h"

namespace {

const QString Title = QStringLiteral("Orvane DataBase Maintenance");

// Runs `act` on the modal window as soon as one is up. If none appears, or
// `act` leaves it open, it is closed as by its frame, so a failing test
// cannot hang in exec().
void whenModal(std::function<void(QWidget&)> act) {
    auto deadline = std::make_shared<QDeadlineTimer>(5000);
    // Only the pending timer owns the poll, so it is freed once it stops
    // rescheduling itself; holding itself would leak it.
    auto poll = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> self = poll;
    *poll = [act = std::move(act), deadline, self] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            act(*modal);
            if (QApplication::activeModalWidget() == modal) {
                modal->close();
            }
            return;
        }
        if (auto again = self.lock(); again && !deadline->hasExpired()) {
            QTimer::singleShot(10, [again] { (*again)(); });
        }
    };
    QTimer::singleShot(0, [poll] { (*poll)(); });
}

void press(QWidget& w, Qt::Key key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

QAbstractButton* buttonOf(QWidget& w, QMessageBox::StandardButton which) {
    auto* box = qobject_cast<QMessageBox*>(&w);
    return box ? box->button(which) : nullptr;
}

struct Seen {
    QString title;
    QString text;
    QString accessible;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
};

TEST(QtUi, MessageBoxShowsTitleIconAndTextAndAnswers) {
    using Action = std::function<void(QWidget&)>;
    const Action enter = [](QWidget& w) { press(w, Qt::Key_Return); };
    const Action escape = [](QWidget& w) { press(w, Qt::Key_Escape); };
    const Action frame = [](QWidget& w) { w.close(); };
    const Action cancel = [](QWidget& w) {
        if (auto* b = buttonOf(w, QMessageBox::Cancel)) {
            b->click();
        }
    };
    const Action yes = [](QWidget& w) {
        if (auto* b = buttonOf(w, QMessageBox::Yes)) {
            b->click();
        }
    };
    struct Case {
        const char* what;
        gui::Icon icon;
        gui::Buttons buttons;
        Action act;
        gui::Answer answer;
        QMessageBox::Icon shownIcon;
        int buttonCount;
    };
    const Case cases[] = {
        {"Enter takes the default OK", gui::Icon::Question, gui::Buttons::OkCancel, enter,
         gui::Answer::Ok, QMessageBox::Question, 2},
        {"Escape answers Cancel", gui::Icon::Question, gui::Buttons::OkCancel, escape,
         gui::Answer::Cancel, QMessageBox::Question, 2},
        {"the frame answers Cancel", gui::Icon::Question, gui::Buttons::OkCancel, frame,
         gui::Answer::Cancel, QMessageBox::Question, 2},
        {"Cancel answers Cancel", gui::Icon::Question, gui::Buttons::OkCancel, cancel,
         gui::Answer::Cancel, QMessageBox::Question, 2},
        {"the frame closes an OK box", gui::Icon::Exclamation, gui::Buttons::Ok, frame,
         gui::Answer::Ok, QMessageBox::Warning, 1},
        {"Enter closes an OK box", gui::Icon::Information, gui::Buttons::Ok, enter, gui::Answer::Ok,
         QMessageBox::Information, 1},
        // Replacing a file cannot be undone: only a deliberate Yes does it.
        {"Enter takes the default No", gui::Icon::Question, gui::Buttons::YesNo, enter,
         gui::Answer::No, QMessageBox::Question, 2},
        {"Escape answers No", gui::Icon::Question, gui::Buttons::YesNo, escape, gui::Answer::No,
         QMessageBox::Question, 2},
        {"the frame answers No", gui::Icon::Question, gui::Buttons::YesNo, frame, gui::Answer::No,
         QMessageBox::Question, 2},
        {"Yes answers Yes", gui::Icon::Question, gui::Buttons::YesNo, yes, gui::Answer::Yes,
         QMessageBox::Question, 2},
    };
    gui::QtUi ui(Title, gui::appIcon());
    for (const auto& c : cases) {
        Seen seen;
        whenModal([&seen, &c](QWidget& w) {
            auto* box = qobject_cast<QMessageBox*>(&w);
            ASSERT_NE(box, nullptr);
            seen = {box->windowTitle(), box->text(), box->accessibleName(), box->icon(),
                    static_cast<int>(box->buttons().size())};
            c.act(w);
        });
        const QString text = QStringLiteral("Copy of 00temp.mdb complete");
        EXPECT_EQ(ui.message(text, c.icon, c.buttons), c.answer) << c.what;
        EXPECT_EQ(seen.title, Title) << c.what;
        EXPECT_EQ(seen.text, text) << c.what;
        EXPECT_EQ(seen.accessible, text) << c.what;
        EXPECT_EQ(seen.icon, c.shownIcon) << c.what;
        EXPECT_EQ(seen.buttons, c.buttonCount) << c.what;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.what;
    }
}

TEST(QtUi, ScreenPointerIsTheOverrideCursor) {
    {
        gui::QtUi ui(Title, QIcon());
        EXPECT_EQ(ui.screenPointer(), gui::PointerDefault);
        ui.setScreenPointer(gui::PointerHourglass);
        ui.setScreenPointer(gui::PointerHourglass);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        EXPECT_EQ(ui.screenPointer(), gui::PointerHourglass);

        ui.setScreenPointer(gui::PointerDefault);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "one restore undoes it all";
        EXPECT_EQ(ui.screenPointer(), gui::PointerDefault);

        ui.setScreenPointer(gui::PointerHourglass);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "released with the Ui";
}

TEST(QtUi, WindowPointerIsTheWindowsCursor) {
    gui::QtUi ui(Title, QIcon());
    QWidget window;
    ui.setPointer(window, gui::PointerHourglass);
    EXPECT_EQ(window.cursor().shape(), Qt::WaitCursor);
    ui.setPointer(window, gui::PointerDefault);
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
}

TEST(QtUi, ShowModalReturnsTheDialogsResult) {
    gui::QtUi ui(Title, QIcon());
    QDialog dialog;
    whenModal([](QWidget& w) { static_cast<QDialog&>(w).accept(); });
    EXPECT_EQ(ui.showModal(dialog), QDialog::Accepted);
    whenModal([](QWidget& w) { w.close(); });
    EXPECT_EQ(ui.showModal(dialog), QDialog::Rejected);
}

}  // namespace
