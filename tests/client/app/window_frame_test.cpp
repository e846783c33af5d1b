/*
 * Checks the window's geometry as plain arithmetic on rectangles, so no window or monitor is
 * needed. The cases follow a placement from the default rectangle through its stored bytes to its
 * scaling for another dpi, and then the hit test of the frame. They share no state and can run in
 * any order.
 */
#include "client/app/window_frame.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvanta::app {
namespace {

TEST(WindowFrame, DefaultWindowIsCentredAndFitsTheWorkArea) {
    // 400 x 680 at 96 dpi, centred: (1920 - 400) / 2 = 760 and (1040 - 680) / 2 = 180.
    EXPECT_EQ(defaultWindowRect({0, 0, 1920, 1040}, 96), (PixelRect{760, 180, 1160, 860}));
    // A low work area limits the height to its own less 32 DIPs.
    EXPECT_EQ(defaultWindowRect({0, 0, 1024, 600}, 96), (PixelRect{312, 16, 712, 584}));
    // At 144 dpi the size is 600 x 1020, and the work area's own corner is added: 100 + (3840 -
    // 600) / 2 = 1720.
    EXPECT_EQ(defaultWindowRect({100, 50, 3940, 2110}, 144), (PixelRect{1720, 570, 2320, 1590}));
    EXPECT_EQ(px(14, 144), 21);
}

TEST(WindowFrame, PlacementRecordRoundTripsAndRefusesDamage) {
    // Negative coordinates are valid: a monitor can lie left of the main one.
    const WindowPlacementRecord record{{-1200, 40, -400, 900}, true, 144};
    const auto bytes = encodePlacement(record);
    const auto back = decodePlacement(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->normal, record.normal);
    EXPECT_TRUE(back->maximized);
    EXPECT_EQ(back->dpi, 144u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[4], 0x50);  // -1200 little-endian
    EXPECT_EQ(bytes[7], 0xFF);

    // The dpi fills bytes 24 to 27, so 27 bytes cut off its end.
    EXPECT_FALSE(decodePlacement(bytes.data(), 27));
    auto wrongVersion = bytes;
    wrongVersion[0] = 2;
    EXPECT_FALSE(decodePlacement(wrongVersion.data(), wrongVersion.size()));
    auto noDpi = bytes;
    // Scaling divides by the stored dpi, so zero is refused on reading.
    noDpi[24] = noDpi[25] = noDpi[26] = noDpi[27] = 0;
    EXPECT_FALSE(decodePlacement(noDpi.data(), noDpi.size()));
}

TEST(WindowFrame, PlacementScalesToTheCurrentDpiAndKeepsTheMinimum) {
    // From 144 dpi to 96: two thirds of the size, the corner kept.
    EXPECT_EQ(scaledPlacement({{10, 20, 910, 1020}, false, 144}, 96),
              (PixelRect{10, 20, 610, 686}));
    // 600 x 843 at 144 dpi is 400 x 562 at 96, above the minimum; 570 x 840 is not.
    EXPECT_TRUE(scaledPlacement({{0, 0, 600, 843}, false, 144}, 96));
    // Scales to 380 x 560.
    EXPECT_FALSE(scaledPlacement({{0, 0, 570, 840}, false, 144}, 96));
    // Inverted, overflowing or absurd rectangles are refused, never wrapped.
    constexpr auto maxI = std::numeric_limits<std::int32_t>::max();
    constexpr auto minI = std::numeric_limits<std::int32_t>::min();
    EXPECT_FALSE(scaledPlacement({{900, 900, 0, 0}, false, 96}, 96));
    // The width would be 4294967295, more than 32 bits with a sign can hold.
    EXPECT_FALSE(scaledPlacement({{minI, minI, maxI, maxI}, false, 96}, 96));
    // From 1 dpi to 96 the width of 500 becomes 48000, which pushes the right edge past the
    // largest integer.
    EXPECT_FALSE(scaledPlacement({{maxI - 500, 0, maxI, 700}, false, 1}, 96));
}

TEST(WindowFrame, HitTestFollowsBordersCaptionAndButtons) {
    struct Case {
        float x, y;
        bool maximized, rtl;
        FrameHit expected;
    };
    constexpr float w = 400, h = 680;
    // The corners reach further along the edges than the borders are thick: 15,3 is still a
    // corner. The buttons take the last 138 of the 400, from 262 on, or the first ones when
    // mirrored. The caption ends above 40.
    const Case cases[] = {
        {0, 0, false, false, FrameHit::topLeft},
        {15, 3, false, false, FrameHit::topLeft},
        {5, 15, false, false, FrameHit::topLeft},
        {0, 0, true, false, FrameHit::caption},  // no borders when maximized
        {399, 10, false, false, FrameHit::topRight},
        {3, 679, false, false, FrameHit::bottomLeft},
        {390, 679, false, false, FrameHit::bottomRight},
        {3, 300, false, false, FrameHit::left},
        {396, 300, false, false, FrameHit::right},
        {200, 2, false, false, FrameHit::top},
        {200, 676, false, false, FrameHit::bottom},
        {200, 20, false, false, FrameHit::caption},
        {261, 20, false, false, FrameHit::caption},
        {262, 20, false, false, FrameHit::client},  // the title-bar buttons
        {100, 20, false, true, FrameHit::client},   // mirrored: buttons at the left
        {300, 20, false, true, FrameHit::caption},
        {200, 40, false, false, FrameHit::client},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frameHitTest(c.x, c.y, w, h, c.maximized, c.rtl), c.expected)
            << c.x << "," << c.y << " maximized " << c.maximized << " rtl " << c.rtl;
    }
}

}  // namespace
}  // namespace orvanta::app
