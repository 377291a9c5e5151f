// A window described as a table, and the checker every window's test runs
// on the result: the checker must find each fault a table can hold, or the
// windows' tests would pass on a broken layout.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <stdexcept>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/twips.h"
#include "tests/support/windowcheck.h"

namespace {

using enum gui::ControlType;

constexpr float kWidth = 3000;
constexpr float kHeight = 1500;
constexpr gui::ControlDef kPanel = {Panel, "Panel", "", "", {0, 0, kWidth, kHeight}};

// A window of the test's size, named as the windows are.
struct Window {
    QWidget widget;
    Window() {
        widget.setObjectName(QStringLiteral("Window"));
        gui::setFixedClientSize(widget, kWidth, kHeight);
    }
};

TEST(WindowTable, MakeBuildsPlacesAndNamesEachControlInItsContainer) {
    const gui::ControlDef table[] = {
        kPanel,
        {Label, "NameLabel", "Panel", "Name", {120, 120, 900, 255}},
        {TextBox, "NameBox", "Panel", "", {1080, 120, 1800, 315}, "NameLabel"},
        {List, "Files", "Panel", "", {120, 480, 1500, 900}, "", "Files"},
        {Button, "Ok", "Panel", "&Ok", {1800, 960, 1080, 420}},
    };
    Window w;
    const gui::Controls built = gui::make(w.widget, table);

    auto* box = built.get<QLineEdit>("NameBox");
    EXPECT_EQ(box->parentWidget(), built.get<gui::Panel3D>("Panel"));
    EXPECT_EQ(box->geometry(),
              QRect(gui::pixelsX(1080), gui::pixelsY(120), gui::pixelsX(1800), gui::pixelsY(315)));
    // Known by its label's caption.
    EXPECT_EQ(box->accessibleName(), "Name");
    EXPECT_EQ(built.get<QPushButton>("Ok")->text(), "&Ok");
    EXPECT_EQ(built.get<QPushButton>("Ok")->accessibleName(), "Ok");
    EXPECT_EQ(built.get<QListWidget>("Files")->accessibleName(), "Files");
    testing_support::expectWellFormed(
        w.widget,
        {{"NameBox", "Panel", "Name"}, {"Files", "Panel", "Files"}, {"Ok", "Panel", "Ok"}});

    // A misspelt name or the wrong type fails at once.
    EXPECT_THROW(built.get<QPushButton>("NameBox"), std::logic_error);
    EXPECT_THROW(built.get<QPushButton>("Cancel"), std::logic_error);
}

TEST(WindowTable, AContainerOrALabelListedAfterItsUseIsRefused) {
    const std::vector<std::vector<gui::ControlDef>> tables = {
        {{Button, "Ok", "Panel", "Ok", {0, 0, 900, 420}}, kPanel},
        {kPanel, {TextBox, "Box", "Panel", "", {0, 0, 900, 315}, "Label"}},
    };
    for (const auto& table : tables) {
        Window w;
        EXPECT_THROW(gui::make(w.widget, table), std::logic_error);
    }
}

TEST(WindowCheck, FindsEachFaultOfALayout) {
    struct Case {
        const char* what;
        gui::ControlDef control;
        const char* failure;
    };
    const gui::ControlDef ok = {Button, "Ok", "Panel", "Ok", {120, 120, 1080, 420}};
    const Case cases[] = {
        {"out of its container",
         {Button, "Cancel", "Panel", "Cancel", {2400, 120, 1080, 420}},
         "Cancel reaches out of Panel"},
        {"over another control",
         {Button, "Cancel", "Panel", "Cancel", {600, 300, 1080, 420}},
         "Ok covers Cancel"},
        {"a box nothing names", {TextBox, "Box", "Panel", "", {120, 900, 900, 315}}, "Box"},
        {"a control without a name",
         {Button, "", "Panel", "Cancel", {1800, 120, 1080, 420}},
         "has no name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        const std::vector<gui::ControlDef> table = {kPanel, ok, c.control};
        gui::make(w.widget, table);
        EXPECT_NONFATAL_FAILURE(testing_support::expectWellFormed(w.widget, {}), c.failure);
    }
}

// Rectangles designed edge to edge in twips can round onto one common pixel
// line; that is a shared edge, not one control over another.
TEST(WindowCheck, ASharedPixelLineIsNoOverlap) {
    const gui::ControlDef table[] = {
        {Panel, "Top", "", "", {0, 0, kWidth, 615}},
        {Panel, "Rest", "", "", {0, 600, kWidth, 900}},
    };
    Window w;
    gui::make(w.widget, table);
    ASSERT_EQ(w.widget.findChild<QWidget*>("Top")->geometry().bottom(),
              w.widget.findChild<QWidget*>("Rest")->geometry().top());
    testing_support::expectWellFormed(w.widget, {{"Top", "Window", ""}, {"Rest", "Window", ""}});
}

}  // namespace
