/*
 * Checks the placement arithmetic and how it is used. nearest rounds a float to an int, half
 * divides and truncates, and both centring formulas are pinned to worked twip values. CenterForm
 * and CenterOnBase are then run on a bare widget, and its position is compared with those formulas
 * after conversion from twips to pixels. The message window and two real dialogs are checked for
 * where they open, the pointer changes the test UI records, and the message window closing itself.
 */
#include "shell/placement.h"

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "app/frmbase.h"
#include "app/scarica.h"
#include "dbfiles/destfile.h"
#include "operators/frmpassw.h"
#include "platform/gui/twips.h"
#include "shell/appstate.h"
#include "shell/frmmsg.h"
#include "tests/app/wait.h"
#include "tests/support/tempdir.h"
#include "tests/support/testui.h"
#include "tests/support/windowcheck.h"

namespace {

TEST(Placement, NearestRoundsTiesToEvenAndHalfTruncates) {
    // Ties go to the even neighbour (0.5 to 0, 2.5 to 2, 2999.5 to 3000), other values go to the
    // closer integer, and values past the int range saturate at its ends.
    const std::pair<float, int> nearestCases[] = {
        {0.5f, 0},       {1.5f, 2},       {2.5f, 2},           {3.5f, 4},
        {-2.5f, -2},     {-0.5f, 0},      {2998.5f, 2998},     {2999.5f, 3000},
        {4500.4f, 4500}, {4500.6f, 4501}, {3e10f, 2147483647}, {-3e10f, -2147483647 - 1},
    };
    for (auto [x, n] : nearestCases) {
        EXPECT_EQ(shell::nearest(x), n) << x;
    }
    // half truncates toward zero, so 5999 gives 2999 and -3 gives -1, not -2.
    const std::pair<int, int> halfCases[] = {{5999, 2999},  {3001, 1500}, {-3, -1},
                                             {-1051, -525}, {0, 0},       {9000, 4500}};
    for (auto [x, h] : halfCases) {
        EXPECT_EQ(shell::half(x), h) << x;
    }
}

TEST(Placement, ScreenHalvesEachSizeAndBaseHalvesTheDifference) {
    struct Case {
        float area;
        float form;
        float onScreen;
        float onBase;
    };
    // The expected values fit screen = half(nearest(area)) - half(nearest(form)) and base =
    // half(nearest(area - form)). For 7365 and 8416 the screen value is 3682 - 4208 = -526, while
    // the difference -1051 halves to -525. For 101.5 and 0.5, 102 halves to 51 and 0 to 0, giving
    // 51, while the difference 101 halves to 50.
    const Case cases[] = {
        {9000, 3001, 3000, 2999},  // 4500 - 1500 against half(5999)
        {9000, 9000, 0, 0},        // as large as the area
        {7365, 8415, -525, -525},  // larger than the area: placed partly off it
        {7365, 8416, -526, -525},  // a negative difference truncates toward zero
        {101.5f, 0.5f, 51, 50},    // rounded each on its own against the difference
        {9600, 4000, 2800, 2800},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(shell::centeredOnScreen(c.area, c.form), c.onScreen)
            << c.area << " " << c.form;
        EXPECT_FLOAT_EQ(shell::centeredOnBase(c.area, c.form), c.onBase) << c.area << " " << c.form;
    }
}

// Where a window ends up for a Top and Left in twips: whole pixels.
QPoint pixelsAt(float left, float top) {
    // Each axis goes through its own twips-to-pixels conversion, the same one the positions under
    // test are expected to get.
    return {gui::pixelsX(left), gui::pixelsY(top)};
}

TEST(Placement, CenterFormCentresOnTheScreenAndRestoresThePointer) {
    for (gui::Pointer before : {gui::Pointer::Default, gui::Pointer::Hourglass}) {
        testing_support::TestUi ui;
        ui.setScreenPointer(before);
        // Clearing the record after setting the starting pointer leaves only the changes
        // CenterForm makes.
        ui.screenPointers.clear();
        QWidget form;
        gui::setFixedClientSize(form, 4095, 2415);
        // A starting place off centre, so a call that left the form alone would fail.
        form.move(3, 7);

        shell::CenterForm(ui, form);

        // The pointer goes to the hourglass and then back to what it was before, from a default
        // start and from an hourglass start alike.
        EXPECT_EQ(ui.screenPointers, (std::vector<gui::Pointer>{gui::Pointer::Hourglass, before}));
        EXPECT_EQ(ui.screenPointer(), before);
        const float top = shell::centeredOnScreen(gui::screenHeight(), gui::Height(form));
        const float left = shell::centeredOnScreen(gui::screenWidth(), gui::Width(form));
        EXPECT_EQ(form.pos(), pixelsAt(left, top));
        EXPECT_EQ(form.size(), QSize(gui::pixelsX(4095), gui::pixelsY(2415))) << "size untouched";
    }
}

TEST(Placement, CenterOnBaseKeepsThePlaceOnlyForAWidthOf9600) {
    struct Case {
        float width;
        float height;
        bool moves;
    };
    // Only a base width of exactly 9600 leaves the form where it was. The height plays no part, as
    // 9600 by 0 also stays put, while 9599 and 9601 both move it.
    const Case cases[] = {
        {9600, 7000, false}, {9600, 0, false},   {9599, 7000, true},
        {9601, 7000, true},  {7365, 4020, true},
    };
    for (const auto& c : cases) {
        shell::AppState state;
        state.BaseWidth = c.width;
        state.BaseHeight = c.height;
        QWidget form;
        gui::setFixedClientSize(form, 4095, 2415);
        form.move(3, 7);

        shell::CenterOnBase(state, form);

        const QPoint expected = c.moves
                                    ? pixelsAt(shell::centeredOnBase(c.width, gui::Width(form)),
                                               shell::centeredOnBase(c.height, gui::Height(form)))
                                    : QPoint(3, 7);
        EXPECT_EQ(form.pos(), expected) << c.width << " x " << c.height;
    }
}

TEST(MessageWindow, OpensCentredAndClosesItselfAfterTwoSeconds) {
    testing_support::TestUi ui;
    // QPointer turns null once the window is deleted, which is how the self-close is observed
    // below.
    QPointer<shell::frmMsg> window = new shell::frmMsg(ui);
    // Placed as it loads, before the platform adds a frame to it.
    EXPECT_EQ(window->pos(),
              pixelsAt(shell::centeredOnScreen(gui::screenWidth(), gui::Width(*window)),
                       shell::centeredOnScreen(gui::screenHeight(), gui::Height(*window))));
    // Constructing the window is enough to show the hourglass and then restore the default
    // pointer.
    EXPECT_EQ(ui.screenPointers,
              (std::vector<gui::Pointer>{gui::Pointer::Hourglass, gui::Pointer::Default}));
    window->show();
    testing_support::expectWellFormed(*window, {
                                                   {"Image1", "frmMsg", ""},
                                                   {"Label1", "frmMsg", "Label1"},
                                                   {"Label2", "frmMsg", "Label2"},
                                               });
    auto* image = window->findChild<QLabel*>(QStringLiteral("Image1"));
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->pixmap().isNull());
    EXPECT_EQ(window->timer().interval(), 2000);

    // Half a second before the 2000 ms interval the window must still exist; waitUntil then allows
    // up to its default 5000 ms for the deletion.
    spin(1500);
    EXPECT_FALSE(window.isNull()) << "still up before two seconds";
    EXPECT_TRUE(waitUntil([&] { return window.isNull(); }));
}

// With the real start-up window as the reference area, the login and the
// destination dialogs open in the middle of the screen, not near its corner.
TEST(Placement, DialogsOpenCentredOnTheScreen) {
    testing_support::TempDir dir;
    // The test runs in an empty temporary folder made current, and the guard restores the previous
    // folder on leaving scope.
    testing_support::CurrentDirGuard cwd(dir.path());
    shell::AppState state;
    testing_support::TestUi ui;
    app::frmbase base(state, ui, [] {});
    base.show();
    // The start-up window creates the main window through the event loop, so the test waits for it
    // before taking its context.
    ASSERT_TRUE(waitUntil([&] { return base.mainWindow() != nullptr; }));
    const shell::Context& ctx = base.mainWindow()->context();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();

    operators::frmpassw login(ctx);
    dbfiles::DestFile destination(ctx);
    for (QWidget* dialog : std::initializer_list<QWidget*>{&login, &destination}) {
        // frameGeometry includes the platform frame, so the visible window's centre is compared
        // with the primary screen's available area, within one pixel to allow for rounding.
        const QPoint centre = dialog->frameGeometry().center();
        EXPECT_LE(std::abs(centre.x() - area.center().x()), 1)
            << dialog->objectName().toStdString();
        EXPECT_LE(std::abs(centre.y() - area.center().y()), 1)
            << dialog->objectName().toStdString();
    }
}

}  // namespace
