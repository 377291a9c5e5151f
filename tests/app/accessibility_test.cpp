// Operators use screen readers, and test tools read the same interface: every
// named control of every window must say what it is.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <functional>
#include <memory>

#include "app/scarica.h"
#include "dbfiles/destfile.h"
#include "dbfiles/frmopen.h"
#include "operators/frmpassw.h"
#include "platform/gui/controls.h"
#include "platform/gui/twips.h"
#include "tests/app/mainwindow.h"
#include "tests/support/tempdir.h"
#include "tests/support/testui.h"
#include "tests/support/windowcheck.h"
#include "tools/sampledb.h"

namespace {

using testing_support::expectNamed;
using testing_support::shownCaption;

// Opens the main window before each test; the dialogs of the cases are built from its context.
class Accessibility : public app_test::MainWindowTest {
protected:
    void SetUp() override { openWindow(); }
};

TEST_F(Accessibility, EveryWindowNamesItsControls) {
    const shell::Context& ctx = window->context();
    // The main window must carry the name test tools look for before its controls are checked.
    EXPECT_EQ(window->objectName(), QStringLiteral("Scarica"));
    expectNamed(*window);

    struct Case {
        const char* window;
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    // Each case builds its window only inside the loop, so one dialog lives at a time; both modes
    // of frmOpen must keep the same object name.
    const Case cases[] = {
        {"frmpassw", "frmpassw", [&] { return std::make_unique<operators::frmpassw>(ctx); }},
        {"frmOpen select", "frmOpen",
         [&] { return std::make_unique<dbfiles::frmOpen>(ctx, dbfiles::SelectMode::Source); }},
        {"frmOpen repair", "frmOpen",
         [&] { return std::make_unique<dbfiles::frmOpen>(ctx, dbfiles::SelectMode::Repair); }},
        {"DestFile", "DestFile", [&] { return std::make_unique<dbfiles::DestFile>(ctx); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        std::unique_ptr<QWidget> w = c.make();
        // Test tools find a window by its name as they find its controls.
        EXPECT_EQ(w->objectName(), QString::fromLatin1(c.name));
        expectNamed(*w);
    }
}

TEST_F(Accessibility, TextBoxesAreKnownByTheirLabels) {
    const shell::Context& ctx = window->context();
    dbfiles::DestFile dest(ctx);
    operators::frmpassw login(ctx);
    struct Case {
        QWidget* window;
        const char* box;
        const char* label;
    };
    // Each text box takes its accessible name from its label's caption, spaces and colon included,
    // so a screen reader says the words the screen shows.
    const Case cases[] = {
        {window.get(), "Dal", "From"},
        {window.get(), "Al", "To"},
        {&dest, "FileName", "Destination File  :"},
        {&login, "Codice", "Operator code"},
        {&login, "Password", "Password"},
    };
    for (const Case& c : cases) {
        // A box missing by name stops the test at once rather than being dereferenced as null.
        auto* box = c.window->findChild<QWidget*>(QString::fromLatin1(c.box));
        ASSERT_NE(box, nullptr) << c.box;
        EXPECT_EQ(box->accessibleName(), QString::fromLatin1(c.label)) << c.box;
    }
}

// The pixels a caption may take inside its control, as the style lays the
// control out; -1 for a control without a caption.
int captionRoom(QWidget& w) {
    // Each branch asks the style for the area it gives the caption, using an option filled as the
    // control would fill it to paint itself.
    QStyle* style = w.style();
    if (auto* check = qobject_cast<QCheckBox*>(&w)) {
        QStyleOptionButton o;
        o.initFrom(check);
        o.text = check->text();
        return style->subElementRect(QStyle::SE_CheckBoxContents, &o, check).width();
    }
    if (auto* button = qobject_cast<QPushButton*>(&w)) {
        QStyleOptionButton o;
        o.initFrom(button);
        o.text = button->text();
        return style->subElementRect(QStyle::SE_PushButtonContents, &o, button).width();
    }
    if (auto* frame = qobject_cast<QGroupBox*>(&w)) {
        QStyleOptionGroupBox o;
        o.initFrom(frame);
        o.text = frame->title();
        o.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        // For a frame the caption may run from the label's left edge to the frame's right edge, so
        // the room is the width minus that offset.
        const QRect label =
            style->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxLabel, frame);
        return frame->width() - label.left();
    }
    if (auto* label = qobject_cast<QLabel*>(&w)) {
        // A negative indent counts as none; a contents width of 100 with margin 3 and indent 5
        // leaves 100 - 6 - 5 = 89.
        const int indent = label->indent() > 0 ? label->indent() : 0;
        return label->contentsRect().width() - 2 * label->margin() - indent;
    }
    // Any other kind of control has no caption here and is skipped by the caller.
    return -1;
}

// Every caption of every window fits its control at the design size, in
// the fonts that stand in for the designed ones.
TEST_F(Accessibility, EveryCaptionFitsItsControl) {
    const shell::Context& ctx = window->context();
    const std::pair<const char*, std::function<std::unique_ptr<QWidget>()>> others[] = {
        {"frmpassw", [&] { return std::make_unique<operators::frmpassw>(ctx); }},
        {"DestFile", [&] { return std::make_unique<dbfiles::DestFile>(ctx); }},
        {"frmOpen",
         [&] { return std::make_unique<dbfiles::frmOpen>(ctx, dbfiles::SelectMode::Source); }},
    };
    // The dialogs stay alive in windows for the whole test, while all lists them after the main
    // window.
    std::vector<std::unique_ptr<QWidget>> windows;
    std::vector<QWidget*> all = {window.get()};
    for (const auto& [name, make] : others) {
        windows.push_back(make());
        all.push_back(windows.back().get());
    }
    int measured = 0;
    for (QWidget* top : all) {
        // Shown first, so each control has been polished and laid out as on screen before its
        // sizes are read.
        top->show();
        for (QWidget* w : top->findChildren<QWidget*>()) {
            const QString text = shownCaption(*w);
            const int room = captionRoom(*w);
            // Blank captions, controls without caption room and controls hidden within their
            // window are left out.
            if (text.trimmed().isEmpty() || room < 0 || !w->isVisibleTo(top)) {
                continue;
            }
            ++measured;
            const QFontMetrics metrics(w->font());
            const std::string name =
                top->objectName().toStdString() + "/" + w->objectName().toStdString();
            // A caption's width in the control's own font must fit its room; labels and buttons
            // must also be at least one line of that font tall.
            EXPECT_LE(metrics.horizontalAdvance(text), room)
                << name << " '" << text.toStdString() << "'";
            if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)) {
                EXPECT_LE(metrics.height(), w->height()) << name;
            }
        }
    }
    // Guards against a pass that measured nothing because every control was skipped.
    EXPECT_GT(measured, 20);
}

// A screen reader changes the date boxes and "All" through the accessibility
// interface, not through the mouse or the keyboard; the commands must see
// exactly what the operator would have done by hand.
class AssistiveTechnology : public app_test::MainWindowTest {
protected:
    // The operators database is opened before the window, and a source is selected so the event
    // commands start enabled.
    void SetUp() override {
        sampledb::createOperators(dir.file("operator.mdb"), {});
        state.OperatoriDbs.setDatabaseName("operator.mdb");
        state.OperatoriDbs.Refresh();
        openWindow();
        window->show();
        // The window is made active and the focus parked on CompButton, so later focus moves leave
        // a box as the operator's would.
        QApplication::setActiveWindow(window.get());
        window->setSourceCaption(QString::fromStdString(dir.file("events.mdb")));
        window->findChild<QWidget*>(QStringLiteral("CompButton"))->setFocus();
    }
    // Dates are written in the program's own short-date format, so the boxes read them as they
    // would typed text.
    QString date(int y, int m, int d) const { return state.Locale.shortDate(QDate(y, m, d)); }
    QAccessibleInterface* accessible(const char* name) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(control(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    // Copy and delete of events are the commands the range rule governs.
    bool eventCommands() const {
        return window->isEnabled(shell::Command::CopyEv) &&
               window->isEnabled(shell::Command::Delete);
    }
};

TEST_F(AssistiveTechnology, DateSetThroughTheInterfaceIsTheDateTheCommandsUse) {
    ASSERT_TRUE(eventCommands());
    // From after To: the range rule turns the event commands off, as a typed
    // date would once the focus left.
    accessible("Dal")->setText(QAccessible::Value, date(2031, 1, 1));
    EXPECT_EQ(window->fromText(), date(2031, 1, 1));
    EXPECT_FALSE(eventCommands());
    // The rejected range also sounds a beep.
    EXPECT_GE(ui.beeps, 1);

    // Set while the box has the focus: kept when the focus leaves.
    control("Al")->setFocus(Qt::TabFocusReason);
    // The whole text is replaced through the editable-text interface while the box has the focus,
    // as a reader edits it.
    accessible("Al")->editableTextInterface()->replaceText(
        0, accessible("Al")->textInterface()->characterCount(), date(2032, 2, 2));
    EXPECT_EQ(window->toText(), date(2032, 2, 2));
    // Leaving the box is when a typed date is taken; the value set through the interface must
    // survive it, and the now valid range re-enables the commands.
    control("CompButton")->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(window->toText(), date(2032, 2, 2)) << "not thrown away on leaving";
    EXPECT_EQ(control<gui::MaskedDateBox>("Al")->text(), date(2032, 2, 2));
    EXPECT_TRUE(eventCommands());
}

TEST_F(AssistiveTechnology, AllToggledThroughTheInterfaceAppliesTheRangeRule) {
    control<gui::MaskedDateBox>("Dal")->setText(date(2031, 1, 1));
    control<gui::MaskedDateBox>("Al")->setText(date(2001, 1, 1));
    // Reassigning the same caption reruns the source-change rule, so the reversed range takes
    // effect without a focus move.
    window->setSourceCaption(window->sourceCaption());
    ASSERT_FALSE(eventCommands());
    QAccessibleActionInterface* action = accessible("DataTutte")->actionInterface();
    ASSERT_NE(action, nullptr);

    // Toggling All turns the date boxes off and lifts the range rule, although they still hold the
    // reversed dates.
    action->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(window->allEvents());
    EXPECT_FALSE(control("Dal")->isEnabled());
    EXPECT_FALSE(control("Al")->isEnabled());
    EXPECT_TRUE(eventCommands());

    action->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(window->allEvents());
    EXPECT_TRUE(control("Dal")->isEnabled());
    EXPECT_FALSE(eventCommands()) << "the reversed range counts again";
}

}  // namespace
