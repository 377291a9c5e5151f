/*
 * Checks the application image as a 32 by 32 icon. Every visible pixel must be fully opaque and
 * taken from the 16-colour palette, on a transparent ground, with at least four colours used.
 */
#include "platform/gui/icon.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

TEST(Icon, ThirtyTwoPixelsInSixteenColoursWithHardEdges) {
    const QImage image = gui::appImage();
    ASSERT_EQ(image.size(), QSize(32, 32));
    const QVector<QRgb> palette = gui::iconPalette();
    ASSERT_EQ(palette.size(), 16);
    QSet<QRgb> used;
    int transparent = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb px = image.pixel(x, y);
            if (qAlpha(px) == 0) {
                ++transparent;
                continue;
            }
            // No smoothing: no half-transparent edge, no blended colour.
            EXPECT_EQ(qAlpha(px), 255) << x << "," << y;
            // The pixel is rebuilt with qRgb so that it compares as an opaque colour against the
            // palette entries, whatever its stored alpha.
            EXPECT_TRUE(palette.contains(qRgb(qRed(px), qGreen(px), qBlue(px))))
                << x << "," << y << " " << std::hex << px;
            used.insert(px);
        }
    }
    EXPECT_LE(used.size(), 16);
    // The cylinder: its outline, body, bands and lid, on a transparent ground.
    EXPECT_GE(used.size(), 4);
    EXPECT_GT(transparent, 0);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // Two sample points pin the navy body and the blue lid.
    EXPECT_EQ(image.pixel(15, 21), qRgb(0, 0, 128)) << "the navy body";
    EXPECT_EQ(image.pixel(15, 6), qRgb(0, 0, 255)) << "the blue lid";
}

}  // namespace
