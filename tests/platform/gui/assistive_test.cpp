// What assistive technology and the keyboard do to the controls, through the
// same interfaces a screen reader and an operator use: QAccessible and key
// events.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QVBoxLayout>

#include "platform/gui/accessibility.h"
#include "platform/gui/controls.h"

namespace {

// Shared fixture: a shown, active window holding a date box, a command button and a check box,
// plus a counter of the box's lostFocus signals. The widgets have the window as parent, so they go
// with it when the fixture is destroyed.
struct Window {
    QWidget window;
    gui::MaskedDateBox* box = new gui::MaskedDateBox(&window);
    gui::CommandButton3D* button = new gui::CommandButton3D(QStringLiteral("Copy"), &window);
    gui::CheckBox3D* all = new gui::CheckBox3D(QStringLiteral("All"), &window);
    int lostFocus = 0;

    Window() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(box);
        layout->addWidget(button);
        layout->addWidget(all);
        // Only the string "1/3/01" is rewritten, to "01/03/2001"; any other text passes through
        // unchanged. This lets a test tell the shown form from the stored one.
        box->setDisplayFormat([](const QString& t) {
            return t == QStringLiteral("1/3/01") ? QStringLiteral("01/03/2001") : t;
        });
        QObject::connect(box, &gui::MaskedDateBox::lostFocus, [this] { ++lostFocus; });
        window.show();
        // The window is made active and the focus placed on the button, so the box starts
        // unfocused. Later setFocus calls then produce real focus-in and focus-out events.
        QApplication::setActiveWindow(&window);
        button->setFocus();
        // Cleared after setup so that each test counts only the focus changes it makes itself.
        lostFocus = 0;
    }
};

// A null interface is reported as a test failure but is still returned to the caller.
QAccessibleInterface* accessible(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    EXPECT_NE(a, nullptr);
    return a;
}

// Three edit paths, each run with the box focused and unfocused: six runs. Each run builds a fresh
// Window so that focus and counters do not carry over.
TEST(AssistiveTechnology, TextSetThroughTheInterfaceIsWhatTheBoxHolds) {
    // Every way a screen reader changes a line edit's text.
    struct Case {
        const char* what;
        std::function<void(QAccessibleInterface&)> edit;
    };
    const Case cases[] = {
        {"setText",
         [](QAccessibleInterface& a) { a.setText(QAccessible::Value, QStringLiteral("1/3/01")); }},
        {"replaceText",
         [](QAccessibleInterface& a) {
             // Replacing from 0 to characterCount covers the whole current text, so the box must
             // end with exactly the new string.
             a.editableTextInterface()->replaceText(0, a.textInterface()->characterCount(),
                                                    QStringLiteral("1/3/01"));
         }},
        {"deleteText then insertText",
         [](QAccessibleInterface& a) {
             // The text is emptied first and then inserted at 0. The box must end as in the
             // one-step cases.
             a.editableTextInterface()->deleteText(0, a.textInterface()->characterCount());
             a.editableTextInterface()->insertText(0, QStringLiteral("1/3/01"));
         }},
    };
    for (const auto& c : cases) {
        for (bool focused : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (focused ? ", focused" : ", not focused"));
            Window w;
            // Starts from a different date so that the edit is a real change.
            w.box->setText(QStringLiteral("12/31/2000"));
            if (focused) {
                w.box->setFocus(Qt::TabFocusReason);
                ASSERT_TRUE(w.box->hasFocus());
            }
            QAccessibleInterface* a = accessible(w.box);
            ASSERT_NE(a->editableTextInterface(), nullptr);

            c.edit(*a);

            EXPECT_EQ(w.box->text(), QStringLiteral("1/3/01"));
            if (focused) {
                // While the box is focused, the raw text is shown and no lostFocus has fired yet.
                // The focus move that follows causes the focus-out.
                EXPECT_EQ(w.box->shownText(), QStringLiteral("1/3/01"));
                EXPECT_EQ(w.lostFocus, 0);
                w.button->setFocus(Qt::TabFocusReason);
            }
            // Once the focus is elsewhere the text is kept and shown as a date,
            // and the window has heard of the change once.
            EXPECT_EQ(w.box->text(), QStringLiteral("1/3/01"));
            // After the focus leaves, "1/3/01" goes through the display format to "01/03/2001".
            // The accessible Value must report this shown form, not text().
            EXPECT_EQ(w.box->shownText(), QStringLiteral("01/03/2001"));
            EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("01/03/2001"));
            // In the unfocused runs the box never had the focus. So this passes only if an edit
            // made through the interface emits lostFocus by itself.
            EXPECT_GE(w.lostFocus, 1);
        }
    }
}

// Focusing and then unfocusing the box, with no edit, must keep the typed text and emit lostFocus
// exactly once, for the single focus-out.
TEST(AssistiveTechnology, TheBoxOwnDisplayIsNoEdit) {
    Window w;
    w.box->setText(QStringLiteral("1/3/01"));
    w.box->setFocus(Qt::TabFocusReason);
    w.button->setFocus(Qt::TabFocusReason);
    // Formatting and unformatting on focus changes never replace the typed
    // text with the shown one, nor count as a change from outside.
    EXPECT_EQ(w.box->text(), QStringLiteral("1/3/01"));
    EXPECT_EQ(w.lostFocus, 1);
}

TEST(AssistiveTechnology, EveryChangeOfACheckBoxIsSignalled) {
    Window w;
    int toggled = 0;
    QObject::connect(w.all, &QAbstractButton::toggled, [&] { ++toggled; });
    QAccessibleInterface* a = accessible(w.all);
    ASSERT_NE(a->actionInterface(), nullptr);
    // Two toggle actions through the action interface must turn the check on and then off, with
    // one toggled signal each.
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(w.all->isChecked());
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(w.all->isChecked());
    EXPECT_EQ(toggled, 2);
}

// Return and keypad Enter, which carries KeypadModifier, must click the focused button as Space
// does; Ctrl+Return and a letter must not. Both press and release are sent, as a real keystroke
// delivers them.
TEST(Keyboard, EnterOnAFocusedButtonPressesItAsSpaceDoes) {
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int clicks;
    };
    const Case cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, 1},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, 1},
        {"Space", Qt::Key_Space, Qt::NoModifier, 1},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, 0},
        {"a letter", Qt::Key_A, Qt::NoModifier, 0},
    };
    for (const auto& c : cases) {
        Window w;
        int clicked = 0;
        QObject::connect(w.button, &QAbstractButton::clicked, [&] { ++clicked; });
        w.button->setFocus(Qt::TabFocusReason);
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(w.button, &press);
        QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers);
        QApplication::sendEvent(w.button, &release);
        EXPECT_EQ(clicked, c.clicks) << c.what;
    }
}

// The expected values follow (L1 + 0.05) / (L2 + 0.05), with the lighter luminance on top. Black
// and white give 1.05 / 0.05 = 21 in either order, and a colour against itself gives 1.
TEST(Contrast, RatioFollowsTheGuidelinesFormula) {
    EXPECT_NEAR(gui::contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(gui::contrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    // Two mid-range pairs check the curve itself, not only its ends, within 0.01.
    EXPECT_NEAR(gui::contrastRatio(QColor(119, 119, 119), Qt::white), 4.48, 0.01);
    EXPECT_NEAR(gui::contrastRatio(QColor(0, 0, 255), QColor(192, 192, 192)), 4.72, 0.01);
    EXPECT_NEAR(gui::contrastRatio(Qt::red, Qt::red), 1.0, 1e-9);
}

// A dark palette as desktop themes set it, with the usual light blue links.
QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(53, 53, 53));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Link, QColor(42, 130, 218));
    return p;
}

// For light and dark palettes, with links that suit them or not, valueColors must meet three
// conditions. It must keep at least kMinContrast between background and text, and return a
// background darker than lightness 128 exactly when the theme is dark. Its background must also
// differ from the window colour.
TEST(Contrast, ValueColorsKeepTheirContrastInLightAndDarkThemes) {
    QPalette light;
    light.setColor(QPalette::Window, QColor(239, 239, 239));
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Link, QColor(0, 0, 255));
    QPalette pale = light;  // a link colour too light for the grey bar
    pale.setColor(QPalette::Link, QColor(120, 160, 255));
    QPalette darkRed = darkPalette();
    // A dark red link on the dark window: the mirror case of the pale link on the light grey
    // window.
    darkRed.setColor(QPalette::Link, QColor(120, 0, 0));

    struct Case {
        const char* what;
        QPalette palette;
        bool darkBar;
    };
    const Case cases[] = {
        {"light", light, false},
        {"light, pale links", pale, false},
        {"dark", darkPalette(), true},
        {"dark, dark links", darkRed, true},
    };
    for (const auto& c : cases) {
        const gui::ValueColors v = gui::valueColors(c.palette);
        EXPECT_GE(gui::contrastRatio(v.background, v.text), gui::kMinContrast) << c.what;
        EXPECT_EQ(v.background.lightness() < 128, c.darkBar) << c.what;
        EXPECT_NE(v.background, c.palette.color(QPalette::Window)) << c.what << ": set off";
    }
    // A light grey theme: a silver bar and pure blue text.
    const gui::ValueColors lightBar = gui::valueColors(light);
    // In the plain light theme, the bar's red channel must be within 2 of 192, and the text must
    // be the palette's own pure blue link colour.
    EXPECT_NEAR(lightBar.background.red(), 192, 2);
    EXPECT_EQ(lightBar.text, QColor(0, 0, 255));
}

}  // namespace
