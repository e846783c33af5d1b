/*
 * Paints the App into a recording renderer at chosen window sizes and compares its layout fields,
 * hit regions and draw calls with exact rectangles in layout units. The tests reach into the App:
 * they write its screen, dialog, scroll and settings fields directly, paint, and read what that
 * one frame left, since regions and recorded calls are replaced by the next. Content height and
 * scroll offset do carry over from frame to frame, so loops set them anew where they matter. Tests
 * that need other stored data change `stored` and call build again. The last test steps the
 * animation timer itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/app.h"
#include "client/ui/recording_renderer.h"
#include "client/ui/theme.h"
#include "client/ui/ui.h"
#include "tests/client/app/app_fakes.h"

namespace orvanta::ui {
namespace {

const Color logoBlue{0.0f, 159.0f / 255.0f, 235.0f / 255.0f, 1.0f};

// An App over fakes drawn into a recording renderer: each frame's calls and regions are
// what the assertions read.
class FrameTest : public test::AppFixture {
protected:
    // The App starts from an empty `stored`. The frame and click below hide AppFixture's versions,
    // which paint through the harness and not through this recorder.
    FrameTest() : ui(renderer) { build(); }

    void frame(float width, float height = 680) {
        ui.width = width;
        ui.height = height;
        renderer.beginFrame(nullptr, 96);
        app->draw(ui, clock);
        renderer.endFrame();
    }
    RecordingBackend& rec() { return renderer.recording(); }
    // Returns a pointer into ui.regions, valid until the next frame rebuilds them; null when the
    // last frame drew no region of that name.
    const HitRegion* region(const char* name) const {
        for (const HitRegion& r : ui.regions)
            if (r.id == makeId(name, 0))
                return &r;
        return nullptr;
    }
    // Keeps the order of drawing, which the tests use: [0] is the earliest call of that colour and
    // back() the one drawn last.
    std::vector<DrawCall> calls(DrawOp op, Color color) {
        std::vector<DrawCall> found;
        for (const DrawCall& call : rec().of(op))
            if (call.color == color)
                found.push_back(call);
        return found;
    }
    // The navigation's selection indicators (3 wide), not the screen's accent fills.
    std::vector<DrawCall> indicators() {
        std::vector<DrawCall> found = calls(DrawOp::fillRoundRect, lightTheme.accent);
        std::erase_if(found, [](const DrawCall& call) { return call.rect.w != 3; });
        return found;
    }
    void click(float x, float y) {
        ui.onMouseDown(x, y);
        ui.onMouseUp(x, y);
    }

    RecordingRenderer renderer;
    Ui ui;
    // Seconds handed to draw, which become App::now. A whole number makes the starting animation
    // phase 0.
    double clock = 10;
};

TEST_F(FrameTest, WidthPicksTheLayoutModeNavigationAndColumn) {
    const struct {
        float width;
        App::Screen screen;
        App::LayoutMode mode;
        // The content takes what the navigation leaves (1008 - 240 = 768). The viewport is 680
        // less the 40 title bar, and in the compact mode also less the 56 tab bar: 584 against
        // 640.
        float navWidth, contentWidth, viewportHeight, sidePadding, columnTop;
        // columnExtra is the column's width beyond 400, and the column is centred beside the
        // navigation. At 1008 on Home it is 592 wide, so it starts at 240 + (768 - 592) / 2 = 328.
        // Settings may grow wider: 752 at 1400. Dialogs are centred in the whole window as 400
        // wide, so at 1008 their origin is (1008 - 400) / 2 = 304.
        float columnOriginX, columnExtra, dialogOriginX;
    } cases[] = {
        {400, App::Screen::Home, App::LayoutMode::Compact, 0, 400, 584, 16, 0, 0, 0, 0},
        {639, App::Screen::Home, App::LayoutMode::Compact, 0, 639, 584, 16, 0, 23.5f, 192, 119.5f},
        {639, App::Screen::Settings, App::LayoutMode::Compact, 0, 639, 584, 16, 0, 0, 239, 119.5f},
        {640, App::Screen::Home, App::LayoutMode::Rail, 88, 552, 640, 24, 16, 96, 136, 120},
        {1007, App::Screen::Home, App::LayoutMode::Rail, 88, 919, 640, 24, 16, 251.5f, 192, 303.5f},
        {1008, App::Screen::Home, App::LayoutMode::Sidebar, 240, 768, 640, 32, 24, 328, 192, 304},
        {1400, App::Screen::Settings, App::LayoutMode::Sidebar, 240, 1160, 640, 32, 24, 444, 352,
         500},
    };
    for (const auto& c : cases) {
        app->screen = c.screen;
        frame(c.width);
        const std::string name = std::to_string(c.width);
        EXPECT_EQ(app->layoutMode, c.mode) << name;
        EXPECT_EQ(app->navWidth, c.navWidth) << name;
        EXPECT_EQ(app->contentWidth, c.contentWidth) << name;
        EXPECT_EQ(app->viewportHeight, c.viewportHeight) << name;
        EXPECT_EQ(app->sidePadding, c.sidePadding) << name;
        EXPECT_EQ(app->columnTop, c.columnTop) << name;
        EXPECT_EQ(app->columnOriginX, c.columnOriginX) << name;
        EXPECT_EQ(app->columnExtra, c.columnExtra) << name;
        EXPECT_EQ(app->dialogOriginX, c.dialogOriginX) << name;
        EXPECT_EQ(app->titleBarHeight, 40) << name;
        const std::vector<DrawCall> clips = rec().of(DrawOp::pushClip);
        ASSERT_EQ(clips.size(), 1u) << name;
        EXPECT_EQ(clips[0].rect, (Rect{c.navWidth, 40, c.contentWidth, c.viewportHeight})) << name;
        // The scrim is given relative to the dialog's origin: an x of -304 at 1008 brings it back
        // to the window's left edge, and it starts under the title bar.
        EXPECT_EQ(app->scrimRect(ui), (Rect{-c.dialogOriginX, 40, c.width, 640})) << name;
    }
}

TEST_F(FrameTest, NavigationTakesItsThreeForms) {
    // In the compact bar two tabs of 190 share 400 with 8 at each side and 4 between. In the other
    // modes both Settings tabs end at 668, 12 above the window's bottom, and the 16 high indicator
    // is centred on the tab: 44 + (56 - 16) / 2 = 64.
    const struct {
        float width;
        Rect home, settings;
        std::optional<Rect> indicator;
    } cases[] = {
        {400, {8, 629, 190, 48}, {202, 629, 190, 48}, std::nullopt},
        {800, {4, 44, 80, 56}, {4, 612, 80, 56}, Rect{4, 64, 3, 16}},
        {1200, {8, 44, 224, 40}, {8, 628, 224, 40}, Rect{8, 56, 3, 16}},
    };
    for (const auto& c : cases) {
        frame(c.width);
        const std::string name = std::to_string(c.width);
        ASSERT_NE(region("tab-home"), nullptr) << name;
        ASSERT_NE(region("tab-settings"), nullptr) << name;
        EXPECT_EQ(region("tab-home")->rect, c.home) << name;
        EXPECT_EQ(region("tab-settings")->rect, c.settings) << name;
        EXPECT_TRUE(region("tab-home")->focusable) << name;
        const std::vector<DrawCall> accents = indicators();
        if (c.indicator) {
            ASSERT_EQ(accents.size(), 1u) << name;
            EXPECT_EQ(accents[0].rect, *c.indicator) << name;
        } else {
            EXPECT_TRUE(accents.empty()) << name;
        }
        ASSERT_EQ(rec().texts(L"Home").size(), 1u) << name;
        EXPECT_EQ(rec().texts(L"Home")[0].color, lightTheme.accent) << name;
        EXPECT_EQ(rec().texts(L"Settings")[0].color,
                  c.width >= 1008 ? lightTheme.text : lightTheme.textSecondary)
            << name;
    }
    frame(400);
    const std::vector<DrawCall> bar = calls(DrawOp::fillRect, lightTheme.surface);
    ASSERT_EQ(bar.size(), 1u);
    EXPECT_EQ(bar[0].rect, (Rect{0, 624, 400, 56}));
    EXPECT_EQ(calls(DrawOp::fillRect, lightTheme.separator)[0].rect, (Rect{0, 624, 400, 1}));
}

TEST_F(FrameTest, NavigationSelectsWhereAddWasEnteredFromAndSwitchesScreens) {
    // The return screen counts only while Add is shown: the Language row has Home there and still
    // selects Settings.
    const struct {
        App::Screen screen, returnScreen;
        const wchar_t* selected;
    } cases[] = {
        {App::Screen::Home, App::Screen::Home, L"Home"},
        {App::Screen::Add, App::Screen::Home, L"Home"},
        {App::Screen::Add, App::Screen::Subscriptions, L"Settings"},
        {App::Screen::Language, App::Screen::Home, L"Settings"},
    };
    for (const auto& c : cases) {
        app->screen = c.screen;
        app->addReturnScreen = c.returnScreen;
        frame(800);
        EXPECT_EQ(rec().texts(c.selected)[0].color, lightTheme.accent) << c.selected;
    }
    app->screen = App::Screen::Home;
    frame(800);
    click(40, 640);
    EXPECT_EQ(app->screen, App::Screen::Settings);
    frame(800);
    click(40, 60);
    EXPECT_EQ(app->screen, App::Screen::Home);
}

TEST_F(FrameTest, TitleBarButtonsSitAtTheTrailingEndAndCommandTheWindow) {
    frame(800);
    const struct {
        const char* id;
        float x;
        const char* command;
    } buttons[] = {{"minimize", 662, "minimize"},
                   {"maximize", 708, "toggleMaximize"},
                   {"close", 754, "close"}};
    for (const auto& b : buttons) {
        ASSERT_NE(region(b.id), nullptr) << b.id;
        EXPECT_EQ(region(b.id)->rect, (Rect{b.x, 0, 46, 40})) << b.id;
        EXPECT_FALSE(region(b.id)->focusable) << b.id << " is never reached by Tab";
        click(b.x + 20, 20);
        EXPECT_EQ(hostLog->windowCommands.back(), b.command) << b.id;
        frame(800);
    }
    const std::vector<DrawCall> icons = rec().of(DrawOp::icon);
    const auto logo = std::find_if(icons.begin(), icons.end(),
                                   [](const DrawCall& call) { return call.icon == Icon::Logo; });
    ASSERT_NE(logo, icons.end());
    EXPECT_EQ(logo->color, logoBlue);
    ASSERT_EQ(rec().texts(L"Orvanta VPN").size(), 1u);
    EXPECT_EQ(rec().texts(L"Orvanta VPN")[0].rect, (Rect{33, 12, 200, 16}));
    EXPECT_EQ(calls(DrawOp::fillRect, lightTheme.surface)[0].rect, (Rect{0, 0, 800, 40}))
        << "the title bar continues the window's surface outside the compact layout";
}

TEST_F(FrameTest, MaximizedWindowShowsTheRestoreGlyph) {
    frame(800);
    std::vector<DrawCall> squares = calls(DrawOp::strokeRoundRect, lightTheme.text);
    ASSERT_EQ(squares.size(), 1u);
    // The glyph's box is 10 x 10 in the middle of the 46 x 40 button: it starts at x 708 + 18 =
    // 726 and y 15. A centre line half a unit inside that edge lets a stroke one unit wide end on
    // whole pixels.
    EXPECT_EQ(squares[0].rect, (Rect{726.5f, 15.5f, 9, 9})) << "one square, as its centre line";

    hostLog->maximized = true;
    frame(800);
    squares = calls(DrawOp::strokeRoundRect, lightTheme.text);
    ASSERT_EQ(squares.size(), 2u);
    // The first square is the back one. The fill checked below has the front square's outer
    // bounds, 726 to 734 and 17 to 25, so that the back square's lines do not show through it.
    EXPECT_EQ(squares[0].rect, (Rect{728.5f, 15.5f, 7, 7}));
    EXPECT_EQ(squares[1].rect, (Rect{726.5f, 17.5f, 7, 7}));
    const std::vector<DrawCall> gap = calls(DrawOp::fillRect, lightTheme.surface);
    ASSERT_FALSE(gap.empty());
    EXPECT_EQ(gap.back().rect, (Rect{726, 17, 8, 8})) << "filled with the title bar's colour";

    const std::uint64_t maximize = makeId("maximize", 0);
    ui.hot = ui.pressed = maximize;
    ui.mouseX = -1;
    renderer.beginFrame(nullptr, 96);
    app->draw(ui, clock);
    renderer.endFrame();
    EXPECT_EQ(calls(DrawOp::fillRect, lightTheme.separator).back().rect, (Rect{726, 17, 8, 8}))
        << "pressed: the gap takes the pressed background";
}

TEST_F(FrameTest, RightToLeftMirrorsNavigationTitleBarAndScrollbar) {
    // The store copied `stored` in the constructor's build, so a second build is needed for the
    // new language to reach the App.
    stored.settings.language = "fa";
    build();
    frame(800);
    const std::vector<DrawCall> indicator = indicators();
    ASSERT_EQ(indicator.size(), 1u);
    // Mirroring maps x to 800 - x - width: the rail's indicator at 4 goes to 800 - 4 - 3 = 793,
    // and the close glyph from 754 + 15 = 769 to 800 - 769 - 16 = 15.
    EXPECT_EQ(indicator[0].rect, (Rect{793, 64, 3, 16})) << "the rail stands at the right";
    const std::vector<DrawCall> icons = rec().of(DrawOp::icon);
    for (const DrawCall& icon : icons) {
        if (icon.icon == Icon::Logo) {
            EXPECT_EQ(icon.rect.x, 800 - 9.5f - 18) << "the logo at the right";
        }
        if (icon.icon == Icon::Close) {
            EXPECT_EQ(icon.rect.x, 15) << "the close glyph at the left";
        }
    }
    const HitRegion* close = ui.regionAt(20, 20);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->id, makeId("close", 0)) << "a click at the left edge closes";
    const HitRegion* caption = ui.regionAt(780, 20);
    EXPECT_EQ(caption, nullptr) << "the product name's side is caption";

    renderer.beginFrame(nullptr, 96);
    ui.beginFrame();
    app->now = 0;
    app->scrollbarUntil = 1;
    app->drawScrollbar(ui, 2000, 640);
    const std::vector<DrawCall> thumb = calls(DrawOp::fillRoundRect, lightTheme.textTertiary);
    ASSERT_EQ(thumb.size(), 1u);
    EXPECT_EQ(thumb[0].rect.x, 4) << "the scrollbar at the left edge";
    renderer.endFrame();
}

TEST_F(FrameTest, ScrollOffsetIsClampedToTheContent) {
    // The largest offset is the previous content height less 624 at 400 x 680, where the tab bar
    // begins, and in the rail less the window height minus 24: 1000 - 656 = 344, or 1000 - 876 =
    // 124 at a height of 900.
    const struct {
        const char* name;
        float width, height, previousContent, offset, clamped;
    } cases[] = {
        {"long content, compact", 400, 680, 1000, 5000, 376},
        {"long content, rail", 800, 680, 1000, 5000, 344},
        {"after a resize", 800, 900, 1000, 5000, 124},
        {"inside the range stays", 800, 680, 1000, 100, 100},
        {"short content", 800, 680, 300, 80, 0},
        {"negative", 400, 680, 1000, -30, 0},
    };
    for (const auto& c : cases) {
        // A screen whose own content (no sites) is shorter than the column.
        app->screen = App::Screen::DirectSites;
        // The clamp works with the height measured by the frame before, because the new one is
        // known only after the column is drawn. So the first frame clamps against this stale value
        // and asks for one more paint, and the second brings the offset to 0.
        app->contentHeight = c.previousContent;
        app->scrollOffsets[App::Screen::DirectSites] = c.offset;
        hostLog->redraws = 0;
        frame(c.width, c.height);
        EXPECT_EQ(app->scrollOffsets[App::Screen::DirectSites], c.clamped) << c.name;
        // The column drew its short content, so the content height changed and one more
        // paint comes.
        EXPECT_NE(app->contentHeight, c.previousContent) << c.name;
        EXPECT_LT(app->contentHeight, app->viewportHeight) << c.name;
        EXPECT_EQ(hostLog->redraws, 1) << c.name;
        frame(c.width, c.height);
        EXPECT_EQ(app->scrollOffsets[App::Screen::DirectSites], 0) << c.name << ", next frame";
        EXPECT_EQ(hostLog->redraws, 1) << c.name << ": a steady frame asks for no repaint";
    }
}

TEST_F(FrameTest, ScrollbarShowsOnlyForLongContentAfterTheWheel) {
    app->scrollbarUntil = clock + 100;
    frame(800);
    EXPECT_TRUE(calls(DrawOp::fillRoundRect, lightTheme.textTertiary).empty())
        << "content that fits has no scrollbar even while it would show";

    // The track is the viewport less 8 at each end, 624 long from y 48. For a content of 1280 the
    // thumb is 624 * 640 / 1280 = 312, and at offset 320, half of the 640 that can scroll, it
    // stands at 48 + 312 / 2 = 204. Content of 100000 would give about 4, so the minimum of 32
    // holds. One unit of overflow, 641, shows no bar.
    const struct {
        const char* name;
        double now;
        float content, offset;
        std::optional<Rect> thumb;
    } cases[] = {
        {"top", 0, 1280, 0, Rect{992, 48, 4, 312}},
        {"half way", 0, 1280, 320, Rect{992, 204, 4, 312}},
        {"past the end", 0, 1280, 900, Rect{992, 360, 4, 312}},
        {"very long content keeps a 32 thumb", 0, 100000, 0, Rect{992, 48, 4, 32}},
        {"just fits", 0, 641, 0, std::nullopt},
        {"shown time is over", 5, 1280, 0, std::nullopt},
    };
    frame(1000);
    app->scrollbarUntil = 5;
    for (const auto& c : cases) {
        renderer.beginFrame(nullptr, 96);
        ui.beginFrame();
        app->now = c.now;
        // Set after the frame, past draw's clamp, so that drawScrollbar meets an offset of 900
        // where 640 is the most and has to hold the thumb at the track's end.
        app->scrollOffsets[app->screen] = c.offset;
        app->drawScrollbar(ui, c.content, 640);
        const std::vector<DrawCall> thumb = calls(DrawOp::fillRoundRect, lightTheme.textTertiary);
        renderer.endFrame();
        if (!c.thumb) {
            EXPECT_TRUE(thumb.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(thumb.size(), 1u) << c.name;
        EXPECT_EQ(thumb[0].rect, *c.thumb) << c.name;
        EXPECT_EQ(thumb[0].radius, 2) << c.name;
    }
}

TEST_F(FrameTest, LinkEditShowsOnlyWhollyInsideTheViewportOfTheAddScreen) {
    // The edit spans y 182 to 258 at offset 0. Offset 142 puts its top exactly at the title bar's
    // end, 40, and one more hides it. The compact viewport ends 56 above the window's bottom, so a
    // height of 314 gives 258 and still shows it while 313 does not. In the wide window it moves
    // and grows with the column: 444 + 44 = 488 and 312 + 352 = 664.
    const struct {
        const char* name;
        App::Screen screen;
        App::Dialog dialog;
        float width, height, offset;
        bool visible;
        Rect rect;
    } cases[] = {
        {"add screen", App::Screen::Add, App::Dialog::None, 400, 680, 0, true, {44, 182, 312, 76}},
        {"another screen",
         App::Screen::Home,
         App::Dialog::None,
         400,
         680,
         0,
         false,
         {44, 182, 312, 76}},
        {"a dialog is open",
         App::Screen::Add,
         App::Dialog::Error,
         400,
         680,
         0,
         false,
         {44, 182, 312, 76}},
        {"wide window",
         App::Screen::Add,
         App::Dialog::None,
         1400,
         680,
         0,
         true,
         {488, 206, 664, 76}},
        {"scrolled under the title bar",
         App::Screen::Add,
         App::Dialog::None,
         400,
         680,
         143,
         false,
         {44, 39, 312, 76}},
        {"scrolled to the title bar",
         App::Screen::Add,
         App::Dialog::None,
         400,
         680,
         142,
         true,
         {44, 40, 312, 76}},
        {"below the viewport",
         App::Screen::Add,
         App::Dialog::None,
         400,
         313,
         0,
         false,
         {44, 182, 312, 76}},
        {"touching the viewport's end",
         App::Screen::Add,
         App::Dialog::None,
         400,
         314,
         0,
         true,
         {44, 182, 312, 76}},
    };
    for (const auto& c : cases) {
        app->screen = c.screen;
        app->dialog = c.dialog;
        // Large enough that the clamp leaves the wanted offset alone.
        app->contentHeight = 5000;
        app->scrollOffsets[c.screen] = c.offset;
        frame(c.width, c.height);
        EXPECT_EQ(hostLog->linkEditVisible, c.visible) << c.name;
        EXPECT_EQ(hostLog->linkEditRect, c.rect) << c.name;
    }
}

TEST_F(FrameTest, SiteEditIsHiddenUnlessTheAddSiteDialogPlacesIt) {
    for (App::Dialog dialog : {App::Dialog::None, App::Dialog::Error, App::Dialog::Buy}) {
        app->dialog = dialog;
        // Starts from shown, so a false afterwards proves that the frame hid it and not that
        // nothing happened.
        hostLog->siteEditVisible = true;
        const int before = hostLog->siteEditPlacements;
        frame(400);
        EXPECT_EQ(hostLog->siteEditPlacements, before + 1);
        EXPECT_FALSE(hostLog->siteEditVisible);
    }
    // The AddSite dialog places it, once a frame, and the frame leaves it there.
    app->dialog = App::Dialog::AddSite;
    const int before = hostLog->siteEditPlacements;
    frame(400);
    // One call means that the frame does not hide the edit first and then show it again, which
    // would count two.
    EXPECT_EQ(hostLog->siteEditPlacements, before + 1);
    EXPECT_TRUE(hostLog->siteEditVisible);
}

TEST_F(FrameTest, BackgroundPanelAndModalLayerFollowTheMode) {
    frame(400);
    ASSERT_EQ(rec().calls.front().op, DrawOp::clear);
    EXPECT_EQ(rec().calls.front().color, lightTheme.background);

    frame(800);
    EXPECT_EQ(rec().calls.front().color, lightTheme.surface);
    const std::vector<DrawCall> panel = calls(DrawOp::fillRoundRect, lightTheme.background);
    ASSERT_EQ(panel.size(), 1u);
    // The panel runs 16 past the right and bottom edges (88 + 728 = 816, 40 + 656 = 696), which
    // leaves only its top left corner visibly rounded.
    EXPECT_EQ(panel[0].rect, (Rect{88, 40, 728, 656}));
    EXPECT_EQ(panel[0].radius, 8);
    EXPECT_EQ(calls(DrawOp::strokeRoundRect, lightTheme.separator).size(), 1u);

    app->dialog = App::Dialog::Error;
    frame(800);
    const std::vector<DrawCall> clips = rec().of(DrawOp::pushClip);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[1].rect, (Rect{0, 0, 800, 680})) << "the dialog's layer covers the window";

    app->settings.theme = ThemeSetting::dark;
    frame(400);
    EXPECT_EQ(ui.theme, &darkTheme);
    EXPECT_EQ(rec().calls.front().color, darkTheme.background);
}

TEST_F(FrameTest, HoverIsResolvedAgainstTheNewFrame) {
    frame(800);
    ui.onMouseMove(780, 20);
    EXPECT_EQ(ui.hot, makeId("close", 0));
    // No mouse event comes before this paint: at 850 the maximize button covers 758 to 804, so the
    // resting pointer at 780 is now over it.
    frame(850);
    EXPECT_EQ(ui.hot, makeId("maximize", 0)) << "the close button moved away from the mouse";
    EXPECT_EQ(app->now, clock);
    EXPECT_DOUBLE_EQ(ui.phase, 0);
    clock = 10.25;
    frame(850);
    EXPECT_DOUBLE_EQ(ui.phase, 0.25);
}

// The window keeps its timer at the widget core's 16 ms while a fade moves, else at what
// the App asks for; each step below is what the window would do between its paints. A
// frame that asked for the next one, a fade that never settled or a flag left set would
// keep an idle or connected window painting at frame rate.
TEST_F(FrameTest, AsksForFramesOnlyWhileSomethingMovesAndTheConnectedClockTicks) {
    stored.subscriptions = {test::makeSubscription("a", 2)};
    build();
    const auto timerMs = [&] { return ui.isAnimating() ? 16 : app->animationInterval(); };
    // Paints at the timer's pace until it slows below frame rate (a fade takes 83 ms).
    const auto settle = [&] {
        // Twenty steps of 16 ms are 320 ms, well past the fade. The bound makes an animation that
        // does not end fail the next expectation and not hang the test.
        for (int step = 0; step < 20 && timerMs() == 16; ++step) {
            ui.animateHover(0.016);
            clock += 0.016;
            frame(400);
        }
    };
    // Two paints with nothing changed between them: the second asks for no other.
    const auto steadyRedraws = [&] {
        // The first paint may still take up a change, such as a new content height, and ask for
        // another; only the second is measured.
        frame(400);
        const int before = hostLog->redraws;
        frame(400);
        return hostLog->redraws - before;
    };
    // Keyed by the profile ids makeSubscription gives. The fake pinger reports nothing, so a round
    // lasts until the test passes these in.
    const app::PingResults latencies{{"a-1", 20}, {"a-2", 35}};

    app->start(false, false);
    EXPECT_EQ(timerMs(), 16) << "the first latency round spins";
    app->onPingResults(latencies);
    EXPECT_EQ(steadyRedraws(), 0);
    EXPECT_EQ(timerMs(), 0) << "idle and disconnected";

    frame(400);
    const HitRegion* power = region("power");
    ASSERT_NE(power, nullptr);
    ui.onMouseMove(power->rect.x + power->rect.w / 2, power->rect.y + power->rect.h / 2);
    EXPECT_EQ(timerMs(), 16) << "the power button's hover fades in";
    settle();
    EXPECT_EQ(timerMs(), 0) << "the pointer resting on a button";

    // The fake connection only logs the request, so the App stays connecting until the event below
    // arrives.
    app->toggleConnection();
    EXPECT_EQ(timerMs(), 16) << "connecting spins";
    ServiceEvent connected{};
    connected.state = ConnectionState::Connected;
    connected.since = test::fixedNow - 65;
    app->onServiceEvent(connected);
    settle();
    EXPECT_EQ(steadyRedraws(), 0);
    EXPECT_EQ(timerMs(), 500) << "connected: only the elapsed time's tick";

    for (int sample = 0; sample < 3; ++sample) {
        ServiceEvent traffic{};
        traffic.kind = ServiceEvent::Kind::traffic;
        // The rate differs in every sample (125000, 250000, 375000), so each event brings a new
        // value to show.
        traffic.downloadRate = 125'000.0 * (sample + 1);
        const int before = hostLog->redraws;
        app->onServiceEvent(traffic);
        EXPECT_EQ(hostLog->redraws - before, 1) << "one paint per rate sample";
        EXPECT_EQ(steadyRedraws(), 0);
        EXPECT_EQ(timerMs(), 500);
    }

    ui.onMouseLeave();
    settle();
    EXPECT_EQ(timerMs(), 500) << "the fade out settled";

    app->toggleConnection();
    ServiceEvent disconnected{};
    app->onServiceEvent(disconnected);
    EXPECT_EQ(timerMs(), 16) << "a disconnect measures the servers again";
    app->onPingResults(latencies);
    EXPECT_EQ(steadyRedraws(), 0);
    EXPECT_EQ(timerMs(), 0) << "idle and disconnected again";
}

}  // namespace
}  // namespace orvanta::ui
