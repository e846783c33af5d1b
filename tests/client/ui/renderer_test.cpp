/*
 * Draws through a renderer whose back end records calls instead of painting, then checks the
 * recorded rectangles, colours, formats and transforms as plain numbers. The fixture opens a frame
 * at 96 dpi, so its tests can draw straight away. A draw call passes through the renderer's
 * placing, mirroring and caching before it reaches the recorder, whose calls and counters are then
 * read back. Some of the recorder's fields are switches that make text formats fail, take the
 * target away or lose the device. The frame is 400 wide, so a mirrored left edge is 400 - x -
 * width.
 */
#include "client/ui/renderer.h"

#include <gtest/gtest.h>

#include "client/ui/recording_renderer.h"

namespace orvanta::ui {
namespace {

constexpr Color red{1, 0, 0, 1};

class RendererTest : public ::testing::Test {
protected:
    // The frame stays open for the test body. A failure here is fatal, and googletest then skips
    // the body.
    void SetUp() override { ASSERT_TRUE(renderer.beginFrame(nullptr, 96)); }
    std::vector<DrawCall>& calls() { return renderer.recording().calls; }
    // The one call of a kind in this frame.
    DrawCall only(DrawOp op) {
        const auto found = renderer.recording().of(op);
        EXPECT_EQ(found.size(), 1u);
        // Returned by value, so the result stays valid while later drawing grows the list of
        // calls. The default call keeps front() off an empty list.
        return found.empty() ? DrawCall{} : found.front();
    }

    RecordingRenderer renderer;
};

TEST_F(RendererTest, PlacesRectanglesWithTheOriginAndMirrorsThemAboutTheWidth) {
    struct Case {
        bool rtl;
        float originX, originY;
        Rect rect;
        Rect placed;
    };
    // The origin is added before mirroring: in the last case 10 + 100 = 110, then 400 - 110 - 30 =
    // 260. The y coordinate takes the origin but is not mirrored.
    const Case cases[] = {
        {false, 0, 0, {10, 0, 30, 20}, {10, 0, 30, 20}},
        {true, 0, 0, {10, 0, 30, 20}, {360, 0, 30, 20}},
        {false, 100, 50, {10, 5, 30, 20}, {110, 55, 30, 20}},
        {true, 100, 50, {10, 5, 30, 20}, {260, 55, 30, 20}},
    };
    for (const Case& c : cases) {
        // only() expects a single call of its kind, so the previous case's call has to go first.
        calls().clear();
        renderer.rtl = c.rtl;
        renderer.setOrigin(c.originX, c.originY);
        renderer.fillRect(c.rect, red);
        EXPECT_EQ(only(DrawOp::fillRect).rect, c.placed) << c.rtl << " " << c.originX;
    }
}

TEST_F(RendererTest, MirrorsCentresButNotRadiiOrAngles) {
    renderer.rtl = true;
    renderer.setOrigin(10, 20);
    renderer.strokeArc(30, 40, 12, -90, 270, red, 3);
    const DrawCall& arc = only(DrawOp::strokeArc);
    // A centre has no width to subtract: 400 - (30 + 10) = 360.
    EXPECT_FLOAT_EQ(arc.cx, 360);
    EXPECT_FLOAT_EQ(arc.cy, 60);
    EXPECT_FLOAT_EQ(arc.radius, 12);
    EXPECT_FLOAT_EQ(arc.startDeg, -90);
    EXPECT_FLOAT_EQ(arc.sweepDeg, 270);
    renderer.fillCircle(30, 40, 5, red);
    EXPECT_FLOAT_EQ(only(DrawOp::fillCircle).cx, 360);
}

TEST_F(RendererTest, RoundRectWithoutRadiusIsAPlainRectangle) {
    renderer.fillRoundRect({0, 0, 10, 10}, 0, red);
    renderer.fillRoundRect({0, 0, 10, 10}, -3, red);
    renderer.fillRoundRect({0, 0, 10, 10}, 4, red);
    EXPECT_EQ(renderer.recording().of(DrawOp::fillRect).size(), 2u);
    EXPECT_FLOAT_EQ(only(DrawOp::fillRoundRect).radius, 4);
}

TEST_F(RendererTest, StrokeLiesInsideTheRect) {
    renderer.strokeRoundRect({0, 0, 20, 20}, 10, red, 2);
    const DrawCall& ring = only(DrawOp::strokeRoundRect);
    // Half the stroke of 2 comes off each side and off the radius, 10 - 1 = 9, so the line's outer
    // edge coincides with the given rectangle.
    EXPECT_EQ(ring.rect, (Rect{1, 1, 18, 18}));
    EXPECT_FLOAT_EQ(ring.radius, 9);
    EXPECT_FLOAT_EQ(ring.strokeWidth, 2);
}

TEST_F(RendererTest, SoftShadowStacksEightBlackLayersWidestAndFaintestFirst) {
    renderer.softShadow({10, 10, 100, 50}, 8, 4, 16, 0.5f);
    const auto layers = renderer.recording().of(DrawOp::fillRoundRect);
    ASSERT_EQ(layers.size(), 8u);
    // Half the blur of 16 widens the first layer by 8 per side: x is 10 - 8 = 2, y is 10 + 4 - 8 =
    // 6 with the downward offset of 4, the width is 100 + 16 = 116, and the radius is 8 + 8 = 16.
    EXPECT_EQ(layers.front().rect, (Rect{2, 6, 116, 66}));
    EXPECT_FLOAT_EQ(layers.front().radius, 16);
    EXPECT_FLOAT_EQ(layers.front().color.a, 0.5f * 0.2f / 8);
    // The last layer reaches out by only 1 and has eight times the alpha of the first.
    EXPECT_EQ(layers.back().rect, (Rect{9, 13, 102, 52}));
    EXPECT_FLOAT_EQ(layers.back().color.a, 0.5f * 0.2f);
    for (const DrawCall& layer : layers)
        EXPECT_EQ((Color{layer.color.r, layer.color.g, layer.color.b, 1}), (Color{0, 0, 0, 1}));
}

TEST_F(RendererTest, TextFormatsAreSharedBelowAQuarterDipAndSplitByDirection) {
    // In quarter DIPs 14.1 and 20.1 are 56.4 and 80.4, which round to the same 56 and 80 that
    // styleLabel gives.
    const TextStyle slightlyBigger{14.1f, 20.1f, 1, false};
    EXPECT_EQ(renderer.textFormat(styleLabel, TextAlign::center, false),
              renderer.textFormat(slightlyBigger, TextAlign::center, false));
    EXPECT_EQ(renderer.recording().formatCreations, 1);
    EXPECT_NE(Renderer::textFormatKey(styleLabel, TextAlign::start, false, false),
              Renderer::textFormatKey(styleLabel, TextAlign::start, false, true));
    // Size and line height are packed in quarter DIPs from bits 24 and 12, the alignment from bit
    // 2 and the two flags below it. The fields must not overlap, or different formats could share
    // a key.
    EXPECT_EQ(Renderer::textFormatKey(styleBody, TextAlign::end, true, true),
              (56ull << 24) | (80ull << 12) | (0ull << 6) | (2ull << 2) | (1ull << 1) | 1ull);
    renderer.rtl = true;
    renderer.textFormat(styleLabel, TextAlign::center, false);
    EXPECT_EQ(renderer.recording().formatCreations, 2);
}

TEST_F(RendererTest, TextIsPlacedAndMeasuredThroughItsFormat) {
    renderer.rtl = true;
    renderer.drawText(L"Connect", {10, 0, 100, 20}, styleLabel, red, TextAlign::start, false);
    renderer.drawText(L"", {10, 0, 100, 20}, styleLabel, red, TextAlign::start, false);
    const DrawCall& text = only(DrawOp::text);
    EXPECT_EQ(text.rect, (Rect{290, 0, 100, 20}));
    EXPECT_TRUE(text.format.rtl);
    EXPECT_EQ(text.format.style, styleLabel);

    renderer.recording().measure = [](const std::wstring&, const TextStyle&) { return 40.2f; };
    // The width of 40.2 is rounded up to a whole DIP.
    EXPECT_FLOAT_EQ(renderer.measureText(L"ab  ", styleBody), 41);
    EXPECT_FLOAT_EQ(renderer.measureText(L"", styleBody), 0);
    // A text 40.2 wide needs three lines at a width of 20, each 20 high.
    EXPECT_FLOAT_EQ(renderer.measureTextHeight(L"ab", styleBody, 20), 60);
}

TEST_F(RendererTest, TextWithoutAFormatIsNotDrawnAndMeasuresAsTheSpecSays) {
    renderer.recording().failTextFormats = true;
    renderer.drawText(L"Connect", {0, 0, 100, 20}, styleLabel, red, TextAlign::start, false);
    EXPECT_TRUE(calls().empty());
    EXPECT_FLOAT_EQ(renderer.measureText(L"Connect", styleLabel), 0);
    // Without a format the width falls back to 0, but the height to one line of the style, here
    // 24.
    EXPECT_FLOAT_EQ(renderer.measureTextHeight(L"Connect", styleHeadline, 50), 24);
    // A failed format is not cached: the next call asks again.
    EXPECT_EQ(renderer.recording().formatCreations, 3);
}

TEST(RendererImages, PicksTheImageScaleByDpi) {
    struct Case {
        float dpi;
        const wchar_t* name;
    };
    // A dpi between two scales takes the larger image, so 120 uses the one for 144, and 145
    // already moves on to the next.
    const Case cases[] = {{96, L"FLAG_DE_1"},
                          {120, L"FLAG_DE_15"},
                          {144, L"FLAG_DE_15"},
                          {145, L"FLAG_DE_2"},
                          {72, L"FLAG_DE_1"}};
    for (const Case& c : cases) {
        // A new renderer for each case keeps an image cached at one dpi from answering for
        // another.
        RecordingRenderer renderer;
        renderer.recording().images = {L"FLAG_DE_1", L"FLAG_DE_15", L"FLAG_DE_2"};
        ASSERT_TRUE(renderer.beginFrame(nullptr, c.dpi));
        EXPECT_TRUE(renderer.drawImage(L"FLAG_DE", {0, 0, 24, 18}, 1));
        ASSERT_EQ(renderer.recording().calls.size(), 1u);
        EXPECT_EQ(renderer.recording().calls[0].image, c.name) << c.dpi;
        renderer.endFrame();
    }
}

TEST_F(RendererTest, RemembersAMissingImageUntilTheDeviceIsLost) {
    renderer.recording().images = {L"FLAG_DE_1"};
    EXPECT_FALSE(renderer.drawImage(L"FLAG_XX", {0, 0, 24, 18}, 1));
    EXPECT_FALSE(renderer.drawImage(L"FLAG_XX", {0, 0, 24, 18}, 1));
    EXPECT_TRUE(renderer.drawImage(L"FLAG_DE", {0, 0, 24, 18}, 1));
    EXPECT_TRUE(renderer.drawImage(L"FLAG_DE", {0, 0, 24, 18}, 1));
    renderer.textFormat(styleBody, TextAlign::start, false);
    EXPECT_EQ(renderer.recording().imageLoads, 2);

    // The loss takes effect at the end of the frame. It drops the loaded images and the memory of
    // missing ones, so each name is loaded once more and the count goes from 2 to 4.
    renderer.recording().loseDevice = true;
    renderer.endFrame();
    ASSERT_TRUE(renderer.beginFrame(nullptr, 96));
    EXPECT_FALSE(renderer.drawImage(L"FLAG_XX", {0, 0, 24, 18}, 1));
    EXPECT_TRUE(renderer.drawImage(L"FLAG_DE", {0, 0, 24, 18}, 1));
    EXPECT_EQ(renderer.recording().imageLoads, 4);
    // Text formats are device-independent and survive.
    renderer.textFormat(styleBody, TextAlign::start, false);
    EXPECT_EQ(renderer.recording().formatCreations, 1);
}

TEST_F(RendererTest, ClipsNestAndAreClosedByTheEndOfTheFrame) {
    // With no clip open the pop does not reach the back end, which keeps pushes and pops paired.
    renderer.popClip();
    EXPECT_TRUE(calls().empty());
    renderer.rtl = true;
    renderer.pushClip({0, 10, 100, 50});
    renderer.pushClip({0, 20, 50, 10});
    EXPECT_EQ(renderer.recording().of(DrawOp::pushClip)[0].rect, (Rect{300, 10, 100, 50}));
    renderer.endFrame();
    EXPECT_EQ(renderer.recording().of(DrawOp::popClip).size(), 2u);
}

TEST_F(RendererTest, NoTargetMeansNoFrame) {
    renderer.endFrame();
    renderer.recording().noTarget = true;
    renderer.recording().loseDevice = true;
    EXPECT_FALSE(renderer.beginFrame(nullptr, 96));
    // The frame that never began does not end either.
    renderer.endFrame();
    // Still being set shows that the second endFrame did not reach the back end, where the loss
    // would have been taken up.
    EXPECT_TRUE(renderer.recording().loseDevice);
}

TEST_F(RendererTest, IconsScaleToTheirRectAndFlipOnlyWhenTheirRowSaysSo) {
    renderer.drawIcon(Icon::Plus, {10, 10, 20, 20}, red);
    renderer.drawIcon(Icon::Close, {10, 10, 16, 12}, red);
    auto icons = renderer.recording().of(DrawOp::icon);
    ASSERT_EQ(icons.size(), 2u);
    // Icons are drawn on a 24 by 24 grid, so 20 / 24 = 0.8333. Each axis has its own scale, and a
    // rectangle that is not square distorts the icon.
    EXPECT_NEAR(icons[0].transform.m11, 0.8333f, 1e-4);
    EXPECT_NEAR(icons[0].transform.m22, 0.8333f, 1e-4);
    EXPECT_EQ(icons[0].rect, (Rect{10, 10, 20, 20}));
    EXPECT_FLOAT_EQ(icons[1].transform.m11, 16.0f / 24);
    EXPECT_FLOAT_EQ(icons[1].transform.m22, 12.0f / 24);

    calls().clear();
    renderer.rtl = true;
    renderer.drawIcon(Icon::ChevronRight, {10, 10, 24, 24}, red);
    renderer.drawIcon(Icon::Plus, {10, 10, 24, 24}, red);
    icons = renderer.recording().of(DrawOp::icon);
    ASSERT_EQ(icons.size(), 2u);
    // The mirrored rectangle starts at 400 - 10 - 24 = 366. A flipped icon runs leftwards from the
    // right edge, so its offset is 366 + 24 = 390.
    EXPECT_EQ(icons[0].transform, (IconTransform{-1, 1, 390, 10}));
    EXPECT_EQ(icons[1].transform, (IconTransform{1, 1, 366, 10}));
    EXPECT_EQ(icons[0].rect, icons[1].rect);
}

TEST_F(RendererTest, AnIconValueOutsideTheTableDrawsNothing) {
    renderer.drawIcon(Icon::SignalBars, {0, 0, 16, 16}, red);
    renderer.drawIcon(static_cast<Icon>(200), {0, 0, 16, 16}, red);
    EXPECT_TRUE(calls().empty());
    // The value is rejected before any geometry is built for it.
    EXPECT_EQ(renderer.recording().geometryBuilds, 0);
}

TEST_F(RendererTest, BuildsEachIconGeometryOnce) {
    for (int i = 0; i < 3; ++i)
        renderer.drawIcon(Icon::Globe, {0, 0, 16, 16}, red);
    EXPECT_EQ(renderer.recording().geometryBuilds, 1);
    EXPECT_EQ(renderer.cacheCounts(), (CacheCounts{0, 1, 0}));
}

}  // namespace
}  // namespace orvanta::ui
