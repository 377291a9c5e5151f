/*
 * Tests for the custom controls, each run in a shown, active window so that focus changes arrive
 * as real focus events. DateWindow holds a date box whose display format rewrites one fixed date,
 * a second button to take the focus, and a counter of the box's lostFocus signal. The date box
 * tests move the focus back and forth and compare text(), the text as typed, with shownText(),
 * what the box displays. The remaining tests check the object and accessible names that
 * nameControl gives, and that Windows font families resolve to fonts that are installed.
 */
#include "platform/gui/controls.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/gui/accessibility.h"
#include "platform/gui/fonts.h"
#include "tests/support/print.h"

namespace {

// A window with a date box and a button to move the focus to, shown and
// active so that focus changes happen as they do on a desktop.
struct DateWindow {
    QWidget window;
    gui::MaskedDateBox* box = new gui::MaskedDateBox(&window);
    gui::CommandButton3D* other = new gui::CommandButton3D(QStringLiteral("Other"), &window);
    int lostFocus = 0;

    DateWindow() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(box);
        layout->addWidget(other);
        // Stands in for a locale's short date form: one fixed date is
        // rewritten, any other text shown as typed.
        box->setDisplayFormat([](const QString& t) {
            return t == QStringLiteral("1/3/01") ? QStringLiteral("01/03/2001") : t;
        });
        QObject::connect(box, &gui::MaskedDateBox::lostFocus, [this] { ++lostFocus; });
        window.show();
        QApplication::setActiveWindow(&window);
        other->setFocus();
        lostFocus = 0;  // showing the window focused the box first
    }

    // Each character goes out as a KeyPress with Key_unknown that carries only its text, so the
    // box takes it as typed input with no key meaning attached; no release is sent.
    void type(const QString& text) {
        for (QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(box, &press);
        }
    }
};

// The typed text stays raw in text() all the way through; only what is displayed swaps between the
// formatted form (unfocused) and the raw form (focused).
TEST(MaskedDateBox, ShowsTheFormattedDateOnlyWithoutTheFocus) {
    DateWindow w;
    w.box->setText(QStringLiteral("1/3/01"));
    EXPECT_EQ(w.box->shownText(), QStringLiteral("01/03/2001"));
    EXPECT_EQ(w.box->text(), QStringLiteral("1/3/01"));

    w.box->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(w.box->hasFocus());
    EXPECT_EQ(w.box->shownText(), QStringLiteral("1/3/01"));

    w.other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(w.box->shownText(), QStringLiteral("01/03/2001"));
    EXPECT_EQ(w.box->text(), QStringLiteral("1/3/01"));
}

TEST(MaskedDateBox, KeepsWhatTheOperatorTypedAndSignalsLostFocus) {
    DateWindow w;
    w.box->setText(QStringLiteral("25/12/99"));
    w.box->setFocus(Qt::MouseFocusReason);
    // Selecting everything first makes the typed characters replace "25/12/99" instead of being
    // inserted into it.
    w.box->selectAll();
    w.type(QStringLiteral("1/3/01"));
    EXPECT_EQ(w.box->text(), QStringLiteral("1/3/01"));
    EXPECT_EQ(w.lostFocus, 0);

    // A real focus move to the other button is the one event that counts: the counter goes from 0
    // to 1.
    w.other->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(w.lostFocus, 1);
    EXPECT_EQ(w.box->text(), QStringLiteral("1/3/01")) << "never the formatted form";
    EXPECT_EQ(w.box->shownText(), QStringLiteral("01/03/2001"));

    // Text that is no date is shown as typed, with or without the focus.
    w.box->setFocus(Qt::MouseFocusReason);
    w.box->selectAll();
    w.type(QStringLiteral("soon"));
    w.other->setFocus(Qt::MouseFocusReason);
    // One lostFocus per real focus-out, so the count is 2. "soon" is not matched by the display
    // format, so it is shown exactly as typed.
    EXPECT_EQ(w.lostFocus, 2);
    EXPECT_EQ(w.box->shownText(), QStringLiteral("soon"));
}

// The focus-out events are sent by hand with Popup and ActiveWindow reasons. Neither may count as
// a lost focus or switch the display to the formatted form.
TEST(MaskedDateBox, PopupOrWindowSwitchIsNoLostFocus) {
    DateWindow w;
    w.box->setText(QStringLiteral("1/3/01"));
    w.box->setFocus(Qt::MouseFocusReason);
    for (Qt::FocusReason reason : {Qt::PopupFocusReason, Qt::ActiveWindowFocusReason}) {
        QFocusEvent out(QEvent::FocusOut, reason);
        QApplication::sendEvent(w.box, &out);
        EXPECT_EQ(w.lostFocus, 0) << reason;
        EXPECT_EQ(w.box->shownText(), QStringLiteral("1/3/01")) << reason;
    }
}

// Text set by code while the box has the focus stays unformatted, just as typed text does.
TEST(MaskedDateBox, TextSetWhileFocusedIsShownRaw) {
    DateWindow w;
    w.box->setFocus(Qt::MouseFocusReason);
    w.box->setText(QStringLiteral("1/3/01"));
    EXPECT_EQ(w.box->shownText(), QStringLiteral("1/3/01"));
}

TEST(Accessibility, ControlsAreKnownByTheirCaptionsAndTextBoxesByTheirLabels) {
    QWidget window;
    auto* button = new gui::CommandButton3D(QStringLiteral("Copy Events"), &window);
    auto* check = new gui::CheckBox3D(QStringLiteral("All"), &window);
    auto* frame = new gui::Frame3D(QStringLiteral("Operator code"), &window);
    auto* label = new gui::Label(QStringLiteral("From"), &window);
    auto* panel = new gui::Panel3D(&window);
    auto* box = new gui::MaskedDateBox(&window);

    struct Case {
        QWidget* control;
        const char* name;
        const char* accessible;
    };
    // Each control gets an object name. The box's overload also takes the label, and the label's
    // caption "From" becomes the box's accessible name. The panel has no caption, so its
    // accessible name is expected to be empty.
    gui::nameControl(*button, QStringLiteral("CopyEvButton"));
    gui::nameControl(*check, QStringLiteral("DataTutte"));
    gui::nameControl(*frame, QStringLiteral("FrmCodice"));
    gui::nameControl(*label, QStringLiteral("LabelDal"));
    gui::nameControl(*panel, QStringLiteral("PanelComm"));
    gui::nameControl(*box, QStringLiteral("Dal"), *label);
    const Case cases[] = {
        {button, "CopyEvButton", "Copy Events"},
        {check, "DataTutte", "All"},
        {frame, "FrmCodice", "Operator code"},
        {label, "LabelDal", "From"},
        {panel, "PanelComm", ""},
        {box, "Dal", "From"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.control->objectName(), QString::fromLatin1(c.name));
        EXPECT_EQ(c.control->accessibleName(), QString::fromLatin1(c.accessible)) << c.name;
    }
}

TEST(Fonts, WindowsFamiliesResolveToInstalledFonts) {
    struct Case {
        const char* windows;
        const char* installed;
    };
    const Case cases[] = {{"MS Sans Serif", "DejaVu Sans"}, {"Arial", "Liberation Sans"}};
    for (const auto& c : cases) {
        // A Windows family is requested at 8.25 pt bold. QFontInfo reports the family actually
        // matched, which must be the installed substitute; the requested point size must stay
        // exactly 8.25.
        const QFont f = gui::font(QString::fromLatin1(c.windows), 8.25, true);
        const QFontInfo info(f);
        EXPECT_EQ(info.family(), QString::fromLatin1(c.installed)) << c.windows;
        EXPECT_TRUE(info.bold()) << c.windows;
        EXPECT_DOUBLE_EQ(f.pointSizeF(), 8.25) << c.windows;
    }
}

}  // namespace
