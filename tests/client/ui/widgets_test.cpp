/*
 * Draws single widgets into a recording renderer and checks the colours, rectangles and hit
 * regions they leave behind. The fixture opens a frame and leaves it open, so a test sets hover,
 * press or focus by hand, draws, and reads the calls back by operation or by text. Recorded calls
 * pile up within that frame, so a test that draws repeatedly clears them first or picks its call
 * by index. The WidgetFrames tests at the end run whole frames through the harness instead, with
 * its clock and simulated clicks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/ui/recording_renderer.h"
#include "client/ui/ui.h"
#include "tests/support/ui_harness.h"

namespace orvanta::ui {
namespace {

// Replaces the alpha and does not scale it.
Color withAlpha(Color color, float alpha) {
    color.a = alpha;
    return color;
}

// A Ui over a recording renderer in one open frame; widgets are drawn straight into it.
class WidgetTest : public ::testing::Test {
protected:
    // The frame is not ended here, because endFrame would look up hot from the mouse position and
    // undo what state() sets.
    WidgetTest() : ui(renderer) {
        renderer.beginFrame(nullptr, 96);
        ui.beginFrame();
    }
    RecordingBackend& rec() { return renderer.recording(); }
    // Returns a copy, which stays valid after the recording is cleared.
    std::vector<DrawCall> of(DrawOp op) { return rec().of(op); }
    // Makes `id` look hovered by `amount`, and pressed when asked.
    void state(std::uint64_t id, float amount, bool down = false) {
        // Writes the fields directly, past the fade and the mouse handling. Without `down` it also
        // releases whatever was pressed; hover amounts of other ids stay as they are.
        ui.hot = id;
        ui.hover[id] = amount;
        ui.pressed = down ? id : 0;
    }
    void labelWidth(float width) {
        // Every non-empty text gets the same width, so the layout can be worked out by hand. The
        // width is captured by value because the function outlives this call.
        rec().measure = [width](const std::wstring& text, const TextStyle&) {
            return text.empty() ? 0.0f : width;
        };
    }

    // Must be declared before ui, which is constructed from it.
    RecordingRenderer renderer;
    Ui ui;
    // No test in this fixture sets a theme, so the expected colours rely on the Ui starting with
    // the light one.
    const Theme& theme = lightTheme;
    const std::uint64_t id = makeId("button");
};

TEST_F(WidgetTest, PrimaryButtonDimsItsAccentWhenHoveredAndPressed) {
    struct Case {
        float hover;
        bool down;
        float alpha;
    };
    // Hover takes up to 0.1 off the alpha, so 0.5 gives 0.95. A press gives 0.8 outright, even at
    // full hover.
    for (const Case& c :
         {Case{0, false, 1}, Case{1, false, 0.9f}, Case{0.5f, false, 0.95f}, Case{1, true, 0.8f}}) {
        rec().calls.clear();
        state(id, c.hover, c.down);
        ui.button(id, {0, 0, 100, 36}, ButtonStyle::primary, "Go", [] {});
        const auto fills = of(DrawOp::fillRoundRect);
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].color, withAlpha(theme.accent, c.alpha));
        EXPECT_FLOAT_EQ(fills[0].radius, 6);
        EXPECT_EQ(rec().texts(L"Go").at(0).color, theme.onAccent);
    }
}

TEST_F(WidgetTest, ButtonColoursFollowTheirStyle) {
    struct Case {
        ButtonStyle style;
        float hover;
        bool down;
        Color background;
        Color label;
    };
    // Hover blends a secondary button from fill to separator, while a press goes to separator at
    // once, even at hover 0. Only the press changes its label colour. Destructive dims by alpha in
    // the way primary does.
    const Case cases[] = {
        {ButtonStyle::secondary, 0, false, theme.fill, theme.text},
        {ButtonStyle::secondary, 1, false, theme.separator, theme.text},
        {ButtonStyle::secondary, 0, true, theme.separator, theme.textSecondary},
        {ButtonStyle::tertiary, 0, false, theme.fillSecondary, theme.text},
        {ButtonStyle::tinted, 0, false, theme.accentSoft, theme.accent},
        {ButtonStyle::tinted, 0, true, theme.separator, theme.accent},
        {ButtonStyle::destructive, 1, false, withAlpha(theme.danger, 0.9f), theme.onAccent},
    };
    for (const Case& c : cases) {
        rec().calls.clear();
        state(id, c.hover, c.down);
        ui.button(id, {0, 0, 100, 36}, c.style, "Go", [] {});
        EXPECT_EQ(of(DrawOp::fillRoundRect).at(0).color, c.background)
            << static_cast<int>(c.style) << " " << c.hover << " " << c.down;
        EXPECT_EQ(rec().texts(L"Go").at(0).color, c.label);
    }
}

TEST_F(WidgetTest, DisabledButtonIsGreyWithoutHoverOrRegion) {
    // Hovered and pressed on purpose: a disabled button must ignore both.
    state(id, 1, true);
    // -1 means no icon; the last argument disables the button.
    ui.button(
        id, {0, 0, 100, 36}, ButtonStyle::tinted, "Go", [] {}, -1, false);
    EXPECT_EQ(of(DrawOp::fillRoundRect).at(0).color, theme.fill);
    EXPECT_EQ(rec().texts(L"Go").at(0).color, theme.textTertiary);
    // Without a region it can be neither clicked nor reached with Tab.
    EXPECT_TRUE(ui.regions.empty());
}

TEST_F(WidgetTest, ButtonCentresItsIconAndLabel) {
    labelWidth(60);
    ui.button(
        id, {0, 0, 100, 36}, ButtonStyle::primary, "Label", [] {}, static_cast<int>(Icon::Plus));
    // Icon 16, gap 8 and label 60 make 84, which leaves (100 - 84) / 2 = 8 on each side.
    EXPECT_EQ(of(DrawOp::icon).at(0).rect, (Rect{8, 10, 16, 16}));
    // The text starts at 8 + 16 + 8 = 32. Its box is 1 wider on each side, hence 31 and 62.
    EXPECT_EQ(rec().texts(L"Label").at(0).rect, (Rect{31, 0, 62, 36}));

    rec().calls.clear();
    ui.button(
        id, {0, 0, 100, 36}, ButtonStyle::primary, "Label", [] {}, static_cast<int>(Icon::Plus),
        true, true);
    // The final argument puts the icon after the label. The text now runs from 8 to 68, and the
    // icon follows at 68 + 8 = 76.
    EXPECT_EQ(rec().texts(L"Label").at(0).rect, (Rect{7, 0, 62, 36}));
    EXPECT_EQ(of(DrawOp::icon).at(0).rect, (Rect{76, 10, 16, 16}));
    EXPECT_EQ(rec().texts(L"Label").at(0).format.align, TextAlign::center);
    EXPECT_FALSE(rec().texts(L"Label").at(0).format.multiline);
}

TEST_F(WidgetTest, ALabelWiderThanItsButtonStaysInside) {
    // Far wider than the button, so centring the full width would push the label out on both
    // sides.
    labelWidth(300);
    for (const bool withIcon : {false, true}) {
        rec().calls.clear();
        ui.button(
            id, {20, 0, 110, 36}, ButtonStyle::secondary, "Бекор кардан", [] {},
            withIcon ? static_cast<int>(Icon::Check) : -1);
        const Rect label = rec().texts(L"Бекор кардан").at(0).rect;
        // The button spans 20..130 with a padding of 8. The extra 1 allows for the slightly wider
        // text box, so the label must lie within 27..123.
        EXPECT_GE(label.x, 20 + 8 - 1) << withIcon;
        EXPECT_LE(label.x + label.w, 130 - 8 + 1) << withIcon;
        if (withIcon) {
            const Rect icon = of(DrawOp::icon).at(0).rect;
            EXPECT_GE(icon.x, 20 + 8);
            // The gap of 8 after the icon must survive the squeeze too.
            EXPECT_LE(icon.x + icon.w + 8, label.x + 1);
        }
    }
}

TEST_F(WidgetTest, ButtonRecordsAFocusableRegionAndShowsItsFocusRing) {
    // The ring needs both: the focused id and focusVisible.
    ui.focused = id;
    ui.focusVisible = true;
    ui.button(id, {10, 10, 100, 36}, ButtonStyle::primary, "Go", [] {});
    ASSERT_EQ(ui.regions.size(), 1u);
    EXPECT_TRUE(ui.regions[0].focusable);
    EXPECT_EQ(ui.regions[0].rect, (Rect{10, 10, 100, 36}));
    const auto rings = of(DrawOp::strokeRoundRect);
    ASSERT_EQ(rings.size(), 1u);
    // Grown by 2, the stroke inside: centre line 1 DIP outside the button.
    EXPECT_EQ(rings[0].rect, (Rect{9, 9, 102, 38}));
    // The outer ring uses the text colour; the accent belongs to the ring drawn inside an element.
    EXPECT_EQ(rings[0].color, theme.text);
}

TEST_F(WidgetTest, SecondaryButtonReleasedOutsideReturnsToItsHoverColourWithoutFiring) {
    int clicks = 0;
    ui.button(id, {0, 0, 100, 36}, ButtonStyle::secondary, "Go", [&] { ++clicks; });
    // Closes the frame the fixture opened, so the press below meets a finished set of regions.
    ui.endFrame();
    ui.onMouseDown(10, 10);
    // Set by hand, as no animateHover call runs in this test. It stays at 1 through the release.
    ui.hover[id] = 1;
    rec().calls.clear();
    ui.beginFrame();
    ui.button(id, {0, 0, 100, 36}, ButtonStyle::secondary, "Go", [&] { ++clicks; });
    // This time the colour comes from the press.
    EXPECT_EQ(of(DrawOp::fillRoundRect).at(0).color, theme.separator);
    ui.endFrame();
    EXPECT_FALSE(ui.onMouseUp(300, 10));
    ui.onMouseMove(10, 10);
    rec().calls.clear();
    ui.beginFrame();
    ui.button(id, {0, 0, 100, 36}, ButtonStyle::secondary, "Go", [&] { ++clicks; });
    EXPECT_EQ(of(DrawOp::fillRoundRect).at(0).color, theme.separator);  // mix(fill, sep, 1)
    // The background is the same for a press and a full hover, so the label proves the press is
    // over: held down, it would be textSecondary.
    EXPECT_EQ(rec().texts(L"Go").at(0).color, theme.text);
    EXPECT_EQ(clicks, 0);
}

TEST_F(WidgetTest, IconButtonColoursItsIconByStyle) {
    struct Case {
        ButtonStyle style;
        Color icon;
    };
    // Destructive differs from the labelled button here: its icon takes the text colour, not
    // onAccent.
    for (const Case& c :
         {Case{ButtonStyle::destructive, theme.text}, Case{ButtonStyle::primary, theme.onAccent},
          Case{ButtonStyle::tinted, theme.accent}, Case{ButtonStyle::secondary, theme.text}}) {
        rec().calls.clear();
        ui.iconButton(id, {0, 0, 32, 32}, c.style, Icon::Trash, [] {});
        const auto icons = of(DrawOp::icon);
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_EQ(icons[0].color, c.icon);
        EXPECT_EQ(icons[0].icon, Icon::Trash);
        // Centred: (32 - 16) / 2 = 8 both ways.
        EXPECT_EQ(icons[0].rect, (Rect{8, 8, 16, 16}));
    }
}

TEST_F(WidgetTest, LinkButtonDimsItsAccentAndIsFocusable) {
    state(id, 1);
    ui.linkButton(
        id, {0, 0, 80, 20}, "Open", [] {}, TextAlign::end);
    const DrawCall text = rec().texts(L"Open").at(0);
    EXPECT_EQ(text.color, withAlpha(theme.accent, 0.8f));
    EXPECT_EQ(text.format.align, TextAlign::end);
    state(id, 0, true);
    ui.linkButton(
        id, {0, 0, 80, 20}, "Open", [] {}, TextAlign::end);
    // Index 1 because the first link is still in the recording. Pressed gives 0.6, against 0.8 for
    // hover.
    EXPECT_EQ(rec().texts(L"Open").at(1).color, withAlpha(theme.accent, 0.6f));
    EXPECT_TRUE(ui.regions.at(0).focusable);
}

TEST_F(WidgetTest, RowBackgroundSquaresOffTheSideWithoutRadius) {
    // The two numbers are the top and bottom radius; the last argument marks the row as selected.
    ui.rowBackground(id, {0, 0, 200, 48}, 8, 0, true);
    auto rounded = of(DrawOp::fillRoundRect);
    auto plain = of(DrawOp::fillRect);
    ASSERT_EQ(rounded.size(), 1u);
    EXPECT_FLOAT_EQ(rounded[0].radius, 8);
    EXPECT_EQ(rounded[0].color, theme.accentSoft);
    ASSERT_EQ(plain.size(), 1u);
    // The lower corners are squared by a plain strip as high as the other radius: 48 - 8 = 40.
    EXPECT_EQ(plain[0].rect, (Rect{0, 40, 200, 8}));

    rec().calls.clear();
    state(id, 0, true);
    ui.rowBackground(id, {0, 0, 200, 48}, 0, 0, true);
    plain = of(DrawOp::fillRect);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].rect, (Rect{0, 0, 200, 48}));
    // The press wins over the selection, which alone would give accentSoft.
    EXPECT_EQ(plain[0].color, theme.separator);
    EXPECT_TRUE(of(DrawOp::fillRoundRect).empty());

    // Not hovered and not selected: nothing at all.
    rec().calls.clear();
    state(0, 0);
    ui.rowBackground(id, {0, 0, 200, 48}, 8, 8, false);
    EXPECT_TRUE(rec().calls.empty());
    // rowBackground only paints, so a clickable row has to add its own region.
    EXPECT_TRUE(ui.regions.empty());
}

TEST_F(WidgetTest, ToggleMovesItsKnob) {
    ui.toggle(id, 100, 50, true);
    EXPECT_EQ(of(DrawOp::fillRoundRect).at(0).color, theme.accent);
    DrawCall knob = of(DrawOp::fillCircle).at(0);
    EXPECT_FLOAT_EQ(knob.cx, 130);
    EXPECT_FLOAT_EQ(knob.radius, 7);
    EXPECT_EQ(knob.color, theme.onAccent);

    rec().calls.clear();
    // Switched off, the track is an outline instead of a fill, and the knob is smaller as well as
    // 20 further left.
    ui.toggle(id, 100, 50, false);
    EXPECT_EQ(of(DrawOp::strokeRoundRect).at(0).color, theme.textSecondary);
    knob = of(DrawOp::fillCircle).at(0);
    EXPECT_FLOAT_EQ(knob.cx, 110);
    EXPECT_FLOAT_EQ(knob.radius, 6);
    // The toggle adds no region although it is given an id.
    EXPECT_TRUE(ui.regions.empty());
}

TEST_F(WidgetTest, SignalMeterLightsBarsByLevel) {
    struct Case {
        int level;
        int lit;
        Color colour;
    };
    // The level is the number of lit bars, and all lit bars share one colour. At level 0 no bar is
    // lit, so its colour is never compared.
    const Case cases[] = {{0, 0, theme.danger},
                          {1, 1, theme.danger},
                          {2, 2, theme.warning},
                          {3, 3, theme.success},
                          {4, 4, theme.success}};
    for (const Case& c : cases) {
        rec().calls.clear();
        ui.signalMeter(10, 20, c.level);
        const auto bars = of(DrawOp::fillRoundRect);
        ASSERT_EQ(bars.size(), 4u);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(bars[k].color, k < c.lit ? c.colour : theme.separator) << c.level << k;
            EXPECT_FLOAT_EQ(bars[k].rect.x, 10 + 5.0f * k);
            // All bars stand on one baseline, 20 + 14 = 34, whatever their height.
            EXPECT_FLOAT_EQ(bars[k].rect.y + bars[k].rect.h, 34);
        }
        EXPECT_FLOAT_EQ(bars[3].rect.h, 14);
    }
}

TEST_F(WidgetTest, SignalMeterStillRisesToTheRightInARightToLeftFrame) {
    renderer.rtl = true;
    renderer.width = 400;
    // The meter is mirrored as a whole: 10..28 becomes 400 - 28 = 372 to 390. Mirroring bar by bar
    // would put the tallest one on the left.
    ui.signalMeter(10, 20, 4);
    const auto bars = of(DrawOp::fillRoundRect);
    ASSERT_EQ(bars.size(), 4u);
    // The meter sits mirrored at 372..390 and its tallest bar is the rightmost.
    EXPECT_FLOAT_EQ(bars[0].rect.x, 372);
    EXPECT_FLOAT_EQ(bars[3].rect.x, 387);
    EXPECT_FLOAT_EQ(bars[3].rect.h, 14);

    rec().calls.clear();
    // 18 by 14 is the size of the meter, so the glyph's bars land in the same places.
    ui.signalGlyph({10, 0, 18, 14}, theme.text);
    const auto glyph = of(DrawOp::fillRoundRect);
    EXPECT_FLOAT_EQ(glyph[0].rect.x, 372);
    EXPECT_FLOAT_EQ(glyph[3].rect.x, 387);
}

TEST_F(WidgetTest, SignalGlyphScalesTheBarsToItsRect) {
    ui.signalGlyph({0, 0, 26, 28}, theme.accent);
    const auto bars = of(DrawOp::fillRoundRect);
    ASSERT_EQ(bars.size(), 4u);
    // The gaps stay 2 wide and the bars share the rest: (26 - 3 * 2) / 4 = 5. The fourth bar
    // therefore starts at 3 * 7 = 21.
    EXPECT_EQ(bars[0].rect, (Rect{0, 18, 5, 10}));
    EXPECT_EQ(bars[3].rect, (Rect{21, 0, 5, 28}));
    EXPECT_EQ(bars[2].color, theme.accent);
}

TEST_F(WidgetTest, RingSpinnerRunsItsArcOverItsTrack) {
    ui.phase = 0.25;
    ui.ringSpinner(50, 50, 20);
    const DrawCall track = of(DrawOp::strokeCircle).at(0);
    const DrawCall arc = of(DrawOp::strokeArc).at(0);
    EXPECT_FLOAT_EQ(track.radius, arc.radius);
    // The radius is that of the centre line. The stroke is 5.6 wide, so 20 - 2.8 = 17.2 puts its
    // outer edge exactly at 20.
    EXPECT_FLOAT_EQ(arc.radius, 20 - 0.5f * 0.28f * 20);
    EXPECT_FLOAT_EQ(track.strokeWidth, 0.28f * 20);
    EXPECT_EQ(track.color, theme.separator);
    EXPECT_EQ(arc.color, theme.accent);
    // The start angle is phase * 360 - 90, so a quarter turn gives 0 and the half turn below gives
    // 90.
    EXPECT_FLOAT_EQ(arc.startDeg, 0);
    EXPECT_FLOAT_EQ(arc.sweepDeg, 270);

    rec().calls.clear();
    ui.phase = 0.5;
    ui.spinner(10, 10, 8, 2, theme.text);
    EXPECT_FLOAT_EQ(of(DrawOp::strokeArc).at(0).startDeg, 90);
    EXPECT_FLOAT_EQ(of(DrawOp::strokeArc).at(0).sweepDeg, 300);
}

TEST_F(WidgetTest, FlagShowsItsImageOrTheGlobeTile) {
    // The only image the recorder can find; other codes end in the globe.
    rec().images = {L"FLAG_DE_1"};
    // Resource names ignore letter case, so a lower-case code finds the same flag.
    for (const char* code : {"DE", "de"}) {
        rec().calls.clear();
        ui.flag(code, {0, 0, 24, 18});
        EXPECT_EQ(of(DrawOp::image).size(), 1u) << code;
        EXPECT_TRUE(of(DrawOp::icon).empty()) << code;
    }

    // XX has the right length but no image. The other two have the wrong length and are not looked
    // up at all.
    for (const char* code : {"XX", "DEU", ""}) {
        rec().calls.clear();
        ui.flag(code, {0, 0, 24, 18});
        EXPECT_TRUE(of(DrawOp::image).empty()) << code;
        const auto globe = of(DrawOp::icon);
        ASSERT_EQ(globe.size(), 1u) << code;
        EXPECT_EQ(globe[0].icon, Icon::Globe);
        // A 14 by 14 icon centred in the tile: (24 - 14) / 2 = 5 and (18 - 14) / 2 = 2.
        EXPECT_EQ(globe[0].rect, (Rect{5, 2, 14, 14}));
        EXPECT_EQ(globe[0].color, theme.textTertiary);
        EXPECT_EQ(of(DrawOp::fillRoundRect).at(0).color, theme.fill);
    }
    // Only the two-letter codes asked for an image.
    EXPECT_EQ(rec().imageLoads, 3);
}

TEST_F(WidgetTest, ProgressBarIsNeverShorterThanRound) {
    struct Case {
        float fraction;
        int fills;
        float width;
    };
    // The fraction is limited to 0..1, and at 0 only the track is drawn. 0.01 of 200 would be 2
    // wide, so it is raised to the bar height of 4, the least that fits two round ends of radius
    // 2.
    for (const Case& c : {Case{0, 1, 0}, Case{-1, 1, 0}, Case{0.01f, 2, 4}, Case{0.5f, 2, 100},
                          Case{1.5f, 2, 200}}) {
        rec().calls.clear();
        ui.progressBar({0, 0, 200, 4}, c.fraction, theme.accent);
        const auto fills = of(DrawOp::fillRoundRect);
        ASSERT_EQ(static_cast<int>(fills.size()), c.fills) << c.fraction;
        EXPECT_EQ(fills[0].color, theme.fill);
        EXPECT_FLOAT_EQ(fills[0].radius, 2);
        if (c.fills == 2) {
            EXPECT_EQ(fills[1].rect, (Rect{0, 0, c.width, 4}));
            EXPECT_EQ(fills[1].color, theme.accent);
        }
    }
}

TEST_F(WidgetTest, SectionLabelAndFocusRing) {
    ui.sectionLabel("Connection", 16, 40);
    const DrawCall label = rec().texts(L"Connection").at(0);
    // The text is set in by 4 from the given 16, and 20 + 360 + 20 adds up to a width of 400.
    EXPECT_EQ(label.rect, (Rect{20, 40, 360, 16}));
    EXPECT_EQ(label.format.style, styleSection);
    EXPECT_EQ(label.color, theme.textSecondary);

    ui.focusRing({10, 10, 50, 20}, 6, true);
    ui.focusRing({10, 10, 50, 20}, 6, false);
    const auto rings = of(DrawOp::strokeRoundRect);
    ASSERT_EQ(rings.size(), 2u);
    // Drawn inside, the ring moves in by 1 on each side and takes the accent.
    EXPECT_EQ(rings[0].rect, (Rect{11, 11, 48, 18}));
    EXPECT_EQ(rings[0].color, theme.accent);
    // Drawn outside, it moves out by 1, and the radius grows with it from 6 to 7 so that the
    // corners stay parallel.
    EXPECT_EQ(rings[1].rect, (Rect{9, 9, 52, 22}));
    EXPECT_FLOAT_EQ(rings[1].radius, 7);
    EXPECT_EQ(rings[1].color, theme.text);
}

TEST(WidgetFrames, SpinnersKeepTurningAfterWeeksOfUptime) {
    test::UiHarness harness;
    std::vector<float> starts;
    for (int i = 0; i < 3; ++i) {
        // The phase at the first step is 0.25, which is angle 0.
        harness.clock.set(21 * 86400.0 + 0.25 + 0.016 * i);
        harness.frame([&] { harness.ui.spinner(50, 50, 10, 2, lightTheme.accent); });
        // Each harness frame starts a new recording, so index 0 is the arc of this frame.
        starts.push_back(harness.recording().of(DrawOp::strokeArc).at(0).startDeg);
    }
    EXPECT_NEAR(starts[0], 0, 1e-3);
    // 16 ms turn the arc by 5.76 degrees. A time kept in a float would stand still and then jump
    // by 0.125 s, which is 45 degrees.
    EXPECT_NEAR(starts[1] - starts[0], 0.016 * 360, 1e-3);
    EXPECT_NEAR(starts[2] - starts[1], 0.016 * 360, 1e-3);
}

TEST(WidgetFrames, AButtonIsClickedWhereItIsDrawnInBothDirections) {
    for (const bool rtl : {false, true}) {
        test::UiHarness harness(400, 680, rtl);
        int clicks = 0;
        const auto draw = [&] {
            harness.ui.button(makeId("go"), {20, 100, 120, 36}, ButtonStyle::primary, "Go",
                              [&] { ++clicks; });
        };
        harness.frame(draw);
        const Rect drawn = harness.recording().of(DrawOp::fillRoundRect).at(0).rect;
        // The button spans 20..140, mirrored 260..380.
        EXPECT_FLOAT_EQ(drawn.x, rtl ? 260 : 20);
        // In the right-to-left frame, 30 lies inside the rectangle as passed to button(), so this
        // click would fire if only the drawing were mirrored.
        EXPECT_FALSE(harness.click(rtl ? 30 : 370, 110));
        EXPECT_TRUE(harness.click(drawn.x + 10, 110));
        EXPECT_EQ(clicks, 1) << rtl;
        // Focused by the click, but the ring shows only after Tab.
        harness.frame(draw);
        EXPECT_TRUE(harness.recording().of(DrawOp::strokeRoundRect).empty());
        // Focus is already on the only button, so Tab wraps back to it and just makes the ring
        // visible.
        harness.ui.onKey(keyTab, false);
        harness.frame(draw);
        EXPECT_EQ(harness.recording().of(DrawOp::strokeRoundRect).size(), 1u);
    }
}

}  // namespace
}  // namespace orvanta::ui
