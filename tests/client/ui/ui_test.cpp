/*
 * Draws frames of hit regions into a Ui, feeds it mouse and key calls, and checks the hot, pressed
 * and focused ids, the stored regions and the recorded draw calls that result. Regions are added
 * inside a frame and stay in force after it ends, so a test draws first and sends input
 * afterwards. The end of a frame looks up hot again and drops focus that a new layer has covered.
 * The tests before the fixture need no Ui: they check ids, palettes, text conversion and the clock
 * phase.
 */
#include "client/ui/ui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "client/ui/clock.h"
#include "client/ui/recording_renderer.h"
#include "tests/support/ui_harness.h"

namespace orvanta::ui {
namespace {

// Written out here, so a change to the constants behind makeId fails the test.
constexpr std::uint64_t basis = 0x14650fb0739d0383ULL;
constexpr std::uint64_t prime = 0x100000001b3ULL;

// 0 means "no widget" in hot, pressed and focused, so no id may be 0.
TEST(MakeId, HashesTheNameFromOurBasisAndNeverGivesZero) {
    // The seed is mixed in last, as (hash ^ seed) * prime. An empty name leaves the hash at basis,
    // and seed 0 leaves the xor unchanged.
    EXPECT_EQ(makeId("", 0), basis * prime);
    // The name's hash equal to the seed would give 0.
    EXPECT_EQ(makeId("", basis), 1u);
    const std::uint64_t a = (basis ^ 'a') * prime;
    EXPECT_EQ(makeId("a", 7), (a ^ 7) * prime);
    // The seed keeps widgets apart that share a name, such as the rows of a list.
    EXPECT_NE(makeId("row", 0), makeId("row", 1));
}

TEST(Palettes, HoldTheirBytesExactly) {
    struct Case {
        const Color& color;
        std::uint32_t rgba;
    };
    const Case cases[] = {
        {lightTheme.background, 0xF2F2F7FF},   {lightTheme.accent, 0x007AFFFF},
        {lightTheme.warning, 0xC93400FF},      {lightTheme.shadow, 0x00000040},
        {darkTheme.surface, 0x1C1C1EFF},       {darkTheme.accentSoft, 0x0A2540FF},
        {darkTheme.textSecondary, 0x98989FFF}, {darkTheme.shadow, 0x0000008C},
        {darkTheme.onAccent, 0xFFFFFFFF},      {lightTheme.separator, 0xD1D1D6FF},
    };
    for (const Case& c : cases) {
        const float bytes[] = {c.color.r, c.color.g, c.color.b, c.color.a};
        for (int i = 0; i < 4; ++i) {
            // Red sits in the top byte: for 0xF2F2F7FF, i = 2 shifts by 8 and gives 0xF7, the
            // blue.
            const auto expected = (c.rgba >> (24 - 8 * i)) & 0xFF;
            // Exact equality holds only if a channel is stored as byte / 255.0f; a rounded decimal
            // would fail.
            EXPECT_EQ(bytes[i], static_cast<float>(expected) / 255.0f) << std::hex << c.rgba;
        }
    }
    EXPECT_EQ(lightTheme.dark, 0u);
    EXPECT_EQ(darkTheme.dark, 1u);
    EXPECT_EQ(pickTheme(true), &darkTheme);
    EXPECT_EQ(pickTheme(false), &lightTheme);
}

TEST(ToWide, ConvertsUtf8AndRepairsInvalidBytes) {
    EXPECT_EQ(toWide("Сеть"), L"Сеть");
    // The literal is split because \xFF would otherwise take the b as a further hex digit. The
    // byte 0xFF never occurs in valid UTF-8, so it becomes U+FFFD and the text around it survives.
    EXPECT_EQ(toWide("a\xFF"
                     "b"),
              L"a\uFFFDb");
    // This character lies above U+FFFF, so with a 16-bit wchar_t it takes a surrogate pair on both
    // sides.
    EXPECT_EQ(toWide("\xF0\x9F\x98\x80"), std::wstring(L"\U0001F600"));
    EXPECT_EQ(toWide(""), L"");
}

TEST(Clock, KeepsMillisecondsAfterWeeksOfUptime) {
    // 21 days are 1814400 s. Floats of that size lie 0.125 apart, so a 16 ms step vanishes in
    // them, while a double keeps it.
    ManualClock clock(21 * 86400.0 + 0.25);
    EXPECT_NEAR(phaseAt(clock.seconds()), 0.25, 1e-9);
    clock.advance(0.016);
    EXPECT_NEAR(phaseAt(clock.seconds()), 0.266, 1e-9);
    // The float such a time would have been stored in cannot tell these apart.
    EXPECT_EQ(static_cast<float>(21 * 86400.0 + 0.25), static_cast<float>(21 * 86400.0 + 0.266));
}

class UiTest : public ::testing::Test {
protected:
    template <typename Draw>
    void frame(Draw draw) {
        harness.frame(draw);
    }
    // The callback keeps a reference, so the counter must outlive any region that can still fire
    // it.
    Callback count(int& clicks) {
        return [&clicks] { ++clicks; };
    }

    // Must stay above the two references, which bind to its members.
    test::UiHarness harness;
    RecordingRenderer& renderer = harness.renderer;
    Ui& ui = harness.ui;
    const std::uint64_t a = makeId("a");
    const std::uint64_t b = makeId("b");
    const std::uint64_t c = makeId("c");
};

TEST_F(UiTest, RegionsOfAFrameAreHitUntilTheNextFrame) {
    int clicks = 0;
    frame([&] { ui.addHitRegion(a, {10, 10, 50, 20}, count(clicks), true); });
    // The left and top edges belong to the region: it covers x from 10 up to, but not including,
    // 60.
    ui.onMouseMove(10, 10);
    EXPECT_EQ(ui.hot, a);
    // Right and bottom edges are outside.
    ui.onMouseMove(60, 15);
    EXPECT_EQ(ui.hot, 0u);
    ui.onMouseMove(59.5f, 29.5f);
    EXPECT_EQ(ui.hot, a);
    // The next frame without the region: endFrame re-resolves hot.
    frame([] {});
    EXPECT_EQ(ui.hot, 0u);
}

TEST_F(UiTest, ANewFrameDestroysTheLastFramesCallbacks) {
    const auto held = std::make_shared<int>(0);
    frame([&] {
        ui.addHitRegion(
            a, {0, 0, 10, 10}, [held] { ++*held; }, true);
    });
    // One owner is this test, the other the callback stored in the region.
    EXPECT_EQ(held.use_count(), 2);
    frame([] {});
    EXPECT_EQ(held.use_count(), 1);
}

TEST_F(UiTest, LaterRegionsLieOnTop) {
    frame([&] {
        ui.addHitRegion(
            a, {0, 0, 100, 100}, [] {}, true);
        ui.addHitRegion(
            b, {0, 0, 50, 50}, [] {}, true);
    });
    // (10, 10) lies in both regions and goes to the one added last; (70, 70) lies in a alone.
    EXPECT_EQ(ui.regionAt(10, 10)->id, b);
    EXPECT_EQ(ui.regionAt(70, 70)->id, a);
}

TEST_F(UiTest, MirrorsTheMouseInARightToLeftFrame) {
    renderer.rtl = true;
    renderer.width = 400;
    frame([&] {
        ui.addHitRegion(
            a, {0, 0, 50, 40}, [] {}, true);
    });
    // regionAt takes window coordinates and mirrors them: 400 - 380 = 20 falls in 0..50, while 400
    // - 10 = 390 does not.
    ASSERT_NE(ui.regionAt(380, 10), nullptr);
    EXPECT_EQ(ui.regionAt(380, 10)->id, a);
    EXPECT_EQ(ui.regionAt(10, 10), nullptr);
}

TEST_F(UiTest, ClickFiresOnReleaseOverThePressedWidget) {
    int clicksA = 0, clicksB = 0;
    frame([&] {
        ui.addHitRegion(a, {0, 0, 50, 50}, count(clicksA), true);
        ui.addHitRegion(b, {100, 0, 50, 50}, count(clicksB), true);
    });
    ui.onMouseDown(10, 10);
    EXPECT_EQ(ui.pressed, a);
    // The release point may differ from the press point as long as both hit the same id. The
    // result tells whether a callback ran.
    EXPECT_TRUE(ui.onMouseUp(20, 20));
    EXPECT_EQ(clicksA, 1);
    EXPECT_EQ(ui.pressed, 0u);

    // Off and back before releasing still clicks.
    ui.onMouseDown(10, 10);
    // Moving away clears hot but leaves pressed, which is why coming back can still complete the
    // click.
    ui.onMouseMove(300, 300);
    EXPECT_EQ(ui.hot, 0u);
    ui.onMouseMove(10, 10);
    EXPECT_TRUE(ui.onMouseUp(10, 10));
    EXPECT_EQ(clicksA, 2);

    // Press on A, release on B: neither runs, B becomes hot.
    ui.onMouseDown(10, 10);
    EXPECT_FALSE(ui.onMouseUp(110, 10));
    EXPECT_EQ(clicksA, 2);
    EXPECT_EQ(clicksB, 0);
    // The release itself looks up hot again, with no move event needed.
    EXPECT_EQ(ui.hot, b);

    // Release outside every region.
    ui.onMouseDown(110, 10);
    EXPECT_FALSE(ui.onMouseUp(500, 10));
    EXPECT_EQ(clicksB, 0);
}

TEST_F(UiTest, ClickingFocusesButHidesTheRingAndAnEmptyCallbackIsNoClick) {
    int clicks = 0;
    frame([&] {
        ui.addHitRegion(a, {0, 0, 50, 50}, count(clicks), true);
        ui.addHitRegion(b, {100, 0, 50, 50}, count(clicks), false);
        // Three kinds of region: a takes focus and clicks, b takes clicks only, c takes focus but
        // has nothing to run.
        ui.addHitRegion(c, {200, 0, 50, 50}, Callback{}, true);
    });
    ui.onMouseDown(10, 10);
    ui.onMouseUp(10, 10);
    EXPECT_EQ(ui.focused, a);
    EXPECT_FALSE(ui.focusVisible);
    // Enter after a mouse click does nothing: focus is set but not visible.
    EXPECT_FALSE(ui.onKey(keyEnter, false));
    EXPECT_EQ(clicks, 1);

    ui.onMouseDown(110, 10);
    ui.onMouseUp(110, 10);
    // Pressing a region that cannot take focus also removes the focus a had.
    EXPECT_EQ(ui.focused, 0u);

    ui.onMouseDown(210, 10);
    EXPECT_FALSE(ui.onMouseUp(210, 10));
    // The second click came from b; c added none.
    EXPECT_EQ(clicks, 2);
}

TEST_F(UiTest, CallbacksRunOnACopySoTheyMayRebuildTheRegions) {
    int clicks = 0;
    frame([&] {
        ui.addHitRegion(
            a, {0, 0, 50, 50},
            [&] {
                ++clicks;
                // Destroys the stored callback while it is running. Run in place, it would lose
                // its captures in the middle of the call.
                ui.regions.clear();
            },
            true);
    });
    ui.onMouseDown(10, 10);
    EXPECT_TRUE(ui.onMouseUp(10, 10));
    EXPECT_EQ(clicks, 1);
}

TEST_F(UiTest, TabTraversesTheFocusableRegionsAndWraps) {
    int clicksB = 0;
    frame([&] {
        ui.addHitRegion(
            a, {0, 0, 10, 10}, [] {}, true);
        ui.addHitRegion(
            makeId("plain"), {0, 20, 10, 10}, [] {}, false);
        // Focusable but without a callback, so Tab skips it just as it skips the unfocusable
        // region above.
        ui.addHitRegion(makeId("empty"), {0, 40, 10, 10}, Callback{}, true);
        ui.addHitRegion(b, {0, 60, 10, 10}, count(clicksB), true);
        ui.addHitRegion(
            c, {0, 80, 10, 10}, [] {}, true);
    });
    // Down does nothing until Tab has made focus visible.
    EXPECT_FALSE(ui.onKey(keyDown, false));
    EXPECT_EQ(ui.focused, 0u);

    struct Step {
        int key;
        bool shift;
        std::uint64_t focused;
    };
    // Order is a, b, c in both directions. Up and Down act like Shift+Tab and Tab once focus is
    // visible: Up from a wraps to c, Down from c wraps to a.
    const Step steps[] = {{keyTab, false, a}, {keyTab, false, b}, {keyTab, false, c},
                          {keyTab, false, a}, {keyUp, false, c},  {keyDown, false, a},
                          {keyTab, true, c},  {keyTab, true, b}};
    for (const Step& step : steps) {
        EXPECT_TRUE(ui.onKey(step.key, step.shift));
        EXPECT_EQ(ui.focused, step.focused);
        EXPECT_TRUE(ui.focusVisible);
    }
    // The last step left the focus on b, so Space and Enter each fire its callback once.
    EXPECT_TRUE(ui.onKey(keySpace, false));
    EXPECT_TRUE(ui.onKey(keyEnter, false));
    EXPECT_EQ(clicksB, 2);
    EXPECT_FALSE(ui.onKey(27, false));

    // Shift+Tab with no focus goes to the last.
    ui.focused = 0;
    EXPECT_TRUE(ui.onKey(keyTab, true));
    EXPECT_EQ(ui.focused, c);
    // A press hides the ring again.
    ui.onMouseDown(500, 500);
    EXPECT_FALSE(ui.focusVisible);
}

TEST_F(UiTest, NoFocusableRegionMeansTabIsNotHandled) {
    frame([&] {
        ui.addHitRegion(
            a, {0, 0, 10, 10}, [] {}, false);
    });
    // False tells the caller that the key was not used.
    EXPECT_FALSE(ui.onKey(keyTab, false));
}

TEST_F(UiTest, AModalLayerTakesEveryInput) {
    int below = 0, dialog = 0;
    const auto draw = [&] {
        ui.addHitRegion(a, {0, 0, 400, 400}, count(below), true);
        // Regions added from here on form the top layer; those added before it get neither mouse
        // nor keys.
        ui.beginLayer();
        ui.addHitRegion(b, {100, 100, 50, 50}, count(dialog), true);
    };
    frame(draw);
    ui.onMouseMove(10, 10);
    // The point is inside a, but a lies below the layer and must not even look hovered.
    EXPECT_EQ(ui.hot, 0u);
    ui.onMouseDown(10, 10);
    EXPECT_FALSE(ui.onMouseUp(10, 10));
    EXPECT_EQ(below, 0);
    EXPECT_TRUE(ui.onKey(keyTab, false));
    EXPECT_EQ(ui.focused, b);
    // b is the only stop in the layer, so Tab wraps back to it and still counts as handled.
    EXPECT_TRUE(ui.onKey(keyTab, false));
    EXPECT_EQ(ui.focused, b);
    EXPECT_TRUE(harness.click(110, 110));
    EXPECT_EQ(dialog, 1);
}

TEST_F(UiTest, FocusDoesNotStayUnderANewDialogButSurvivesInsideIt) {
    frame([&] {
        ui.addHitRegion(
            a, {0, 0, 10, 10}, [] {}, true);
    });
    ui.onKey(keyTab, false);
    ASSERT_EQ(ui.focused, a);
    const auto withDialog = [&] {
        ui.addHitRegion(
            a, {0, 0, 10, 10}, [] {}, true);
        ui.beginLayer();
        ui.addHitRegion(
            b, {20, 0, 10, 10}, [] {}, true);
        ui.addHitRegion(
            c, {40, 0, 10, 10}, [] {}, true);
    };
    frame(withDialog);
    // a is still drawn, but below the new layer, so the end of the frame drops its focus.
    EXPECT_EQ(ui.focused, 0u);
    ui.onKey(keyTab, false);
    ui.onKey(keyTab, false);
    ASSERT_EQ(ui.focused, c);
    // Drawing the same dialog again must not reset the focus, or Tab could never get past its
    // first stop.
    frame(withDialog);
    EXPECT_EQ(ui.focused, c);
}

TEST_F(UiTest, RegionsAreCutToTheirClipVertically) {
    int clicksBelow = 0;
    frame([&] {
        ui.addHitRegion(a, {0, 0, 400, 400}, count(clicksBelow), true);
        // The last two arguments are the new origin: b lands at x 20..120 and y 80..140, c at y
        // 250..270.
        ui.pushClip({0, 100, 400, 100}, 20, 50);
        // Half inside: rows 50+30 .. 50+90 against the clip 100..200.
        ui.addHitRegion(
            b, {0, 30, 100, 60}, [] {}, true);
        // Entirely outside the clip.
        ui.addHitRegion(
            c, {0, 200, 100, 20}, [] {}, true);
        ui.popClip();
    });
    // Only a and b: a region with no visible part is not stored at all.
    ASSERT_EQ(ui.regions.size(), 2u);
    // Rows 80..140 cut to 100..200 leave 100..140, hence y = 100 and height 40.
    EXPECT_EQ(ui.regions[1].rect, (Rect{20, 100, 100, 40}));
    // A press on the hidden part hits what lies below.
    ui.onMouseDown(30, 90);
    EXPECT_TRUE(ui.onMouseUp(30, 90));
    EXPECT_EQ(clicksBelow, 1);
    // Horizontal extent is never clipped.
    EXPECT_EQ(ui.regionAt(119, 120)->id, b);
}

TEST_F(UiTest, ClipStackKeepsTheRendererOriginInStep) {
    frame([&] {
        // Popping an empty stack does nothing, which the popClip count at the end confirms.
        ui.popClip();
        ui.pushClip({0, 0, 400, 400}, 10, 20);
        ui.pushClip({0, 0, 100, 100}, 30, 40);
        renderer.fillRect({0, 0, 5, 5}, {});
        ui.popClip();
        renderer.fillRect({0, 0, 5, 5}, {});
        ui.popClip();
        renderer.fillRect({0, 0, 5, 5}, {});
        // The inner clip is placed with the origin in force before it.
        EXPECT_EQ(renderer.recording().of(DrawOp::pushClip)[1].rect, (Rect{10, 20, 100, 100}));
    });
    const auto fills = renderer.recording().of(DrawOp::fillRect);
    ASSERT_EQ(fills.size(), 3u);
    // A nested origin replaces the outer one and is not added to it: 30, 40 and not 40, 60.
    EXPECT_EQ(fills[0].rect, (Rect{30, 40, 5, 5}));
    EXPECT_EQ(fills[1].rect, (Rect{10, 20, 5, 5}));
    EXPECT_EQ(fills[2].rect, (Rect{0, 0, 5, 5}));
    EXPECT_EQ(renderer.recording().of(DrawOp::popClip).size(), 2u);
}

TEST_F(UiTest, HoverFadesInAndOutOverItsTime) {
    frame([&] {
        ui.addHitRegion(
            a, {0, 0, 50, 50}, [] {}, true);
        ui.addHitRegion(
            b, {100, 0, 50, 50}, [] {}, true);
    });
    ui.onMouseMove(10, 10);
    // True as soon as an amount differs from its target, before any time has passed.
    EXPECT_TRUE(ui.isAnimating());
    EXPECT_FLOAT_EQ(ui.hoverAmount(a), 0);
    // The fade is linear over 0.083 s, so 0.0415 s is half of it.
    ui.animateHover(0.0415);
    EXPECT_NEAR(ui.hoverAmount(a), 0.5, 1e-5);
    ui.animateHover(0.0415);
    // A long tick stops at 1 instead of running past it.
    ui.animateHover(0.5);
    EXPECT_FLOAT_EQ(ui.hoverAmount(a), 1);
    EXPECT_FALSE(ui.isAnimating());

    ui.onMouseMove(110, 10);
    // A quarter of the fade time, applied to both widgets at once: a falls to 0.75 while b rises
    // to 0.25.
    ui.animateHover(0.02075);
    EXPECT_NEAR(ui.hoverAmount(a), 0.75, 1e-5);
    EXPECT_NEAR(ui.hoverAmount(b), 0.25, 1e-5);
    ui.animateHover(1);
    // A finished fade-out erases its entry, so the map does not collect every widget ever hovered.
    EXPECT_EQ(ui.hover.count(a), 0u);
    EXPECT_FLOAT_EQ(ui.hoverAmount(b), 1);
}

TEST_F(UiTest, ReducedMotionSwitchesHoverInOneTick) {
    ui.reducedMotion = true;
    frame([&] {
        ui.addHitRegion(
            a, {0, 0, 50, 50}, [] {}, true);
    });
    ui.onMouseMove(10, 10);
    // 1 ms would normally move the amount by about 0.012.
    ui.animateHover(0.001);
    EXPECT_FLOAT_EQ(ui.hoverAmount(a), 1);
    ui.onMouseMove(200, 200);
    ui.animateHover(0.001);
    EXPECT_TRUE(ui.hover.empty());
}

TEST_F(UiTest, LeavingTheWindowUnhoversForGood) {
    frame([&] {
        ui.addHitRegion(
            a, {0, 0, 50, 50}, [] {}, true);
    });
    ui.onMouseDown(10, 10);
    ui.onMouseLeave();
    EXPECT_EQ(ui.hot, 0u);
    EXPECT_EQ(ui.pressed, 0u);
    EXPECT_FLOAT_EQ(ui.mouseX, -1);
    // The end of a frame looks up hot from the stored mouse position. Had that stayed at (10, 10),
    // a would light up again with the mouse gone.
    frame([&] {
        ui.addHitRegion(
            a, {0, 0, 50, 50}, [] {}, true);
    });
    EXPECT_EQ(ui.hot, 0u);
}

}  // namespace
}  // namespace orvanta::ui
