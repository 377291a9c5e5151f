/*
 * Checks conversion between twips and pixels, where 1440 twips make an inch at the given dots per
 * inch, and the helpers that read and set a widget's geometry in twips. The conversions are tested
 * at fixed resolutions, the screen size against the primary screen's geometry, and placement
 * against real widgets. Widgets hold whole pixels, so values read back are only checked to within
 * half a pixel.
 */
#include "platform/gui/twips.h"

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

struct Conversion {
    float twips;
    double dpi;
    int pixels;
};

TEST(Twips, ConvertsToPixelsAtTheGivenResolution) {
    // At 96 dpi one pixel is 15 twips, so 7 twips (0.47 px) rounds to 0 and 8 twips (0.53 px)
    // rounds to 1. 5055 twips at 144 dpi is exactly 505.5 px, and this half rounds up to 506.
    const Conversion cases[] = {
        {0, 96, 0},       {1440, 96, 96},  {15, 96, 1},      {7, 96, 0},  // under half a pixel
        {8, 96, 1},       {8415, 96, 561}, {8415, 120, 701},              // 701.25
        {5055, 144, 506}, {-240, 96, -16},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gui::twipsToPixels(c.twips, c.dpi), c.pixels) << c.twips << " at " << c.dpi;
    }
    EXPECT_FLOAT_EQ(gui::pixelsToTwips(561, 96), 8415);
    // 1440 / 120 gives 12 twips per pixel.
    EXPECT_FLOAT_EQ(gui::pixelsToTwips(1, 120), 12);
    EXPECT_FLOAT_EQ(gui::pixelsToTwips(-16, 96), -240);
}

TEST(Twips, ScreenSizeFollowsTheScreensResolution) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_FLOAT_EQ(gui::screenWidth(), screen.width() * 1440.0 / gui::dpiX());
    EXPECT_FLOAT_EQ(gui::screenHeight(), screen.height() * 1440.0 / gui::dpiY());
}

TEST(Twips, ControlPlacedInTwipsReadsBackWithinOnePixel) {
    QWidget window;
    QWidget* child = new QWidget(&window);
    gui::place(*child, 240, 120, 2535, 375);
    // The tolerance is half of twipsX(1) and twipsY(1), because the geometry is stored in whole
    // pixels.
    const float pixelX = gui::twipsX(1);
    const float pixelY = gui::twipsY(1);
    EXPECT_NEAR(gui::Left(*child), 240, pixelX / 2);
    EXPECT_NEAR(gui::Top(*child), 120, pixelY / 2);
    EXPECT_NEAR(gui::Width(*child), 2535, pixelX / 2);
    EXPECT_NEAR(gui::Height(*child), 375, pixelY / 2);

    gui::setLeft(*child, 600);
    gui::setTop(*child, 900);
    EXPECT_NEAR(gui::Left(*child), 600, pixelX / 2);
    EXPECT_NEAR(gui::Top(*child), 900, pixelY / 2);
    EXPECT_NEAR(gui::Width(*child), 2535, pixelX / 2) << "moving keeps the size";
}

TEST(Twips, WindowHasAFixedClientAreaAndMovesByItsFrame) {
    QWidget window;
    gui::setFixedClientSize(window, 7365, 4020);
    // Equal minimum and maximum sizes fix the client area.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_EQ(window.width(), gui::pixelsX(7365));
    EXPECT_EQ(window.height(), gui::pixelsY(4020));

    window.show();
    gui::setLeft(window, 1500);
    gui::setTop(window, 3000);
    EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(gui::pixelsX(1500), gui::pixelsY(3000)));
    EXPECT_FLOAT_EQ(gui::Left(window), gui::twipsX(gui::pixelsX(1500)));
    EXPECT_FLOAT_EQ(gui::Top(window), gui::twipsY(gui::pixelsY(3000)));
    // The outer size includes whatever frame the platform draws.
    EXPECT_FLOAT_EQ(gui::Width(window), gui::twipsX(window.frameGeometry().width()));
    EXPECT_GE(gui::Height(window), gui::twipsY(gui::pixelsY(4020)));
}

}  // namespace
