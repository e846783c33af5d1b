// Draws a frame of every widget with the Direct2D back end into an offscreen bitmap, saves
// it as PNG beside the test (renderer_draw_*.png) and probes pixels at known points: in
// English left to right (light), in Persian right to left (dark).
// Wine's gaps (no stroke styles, no text clipping, an ellipsis drawn past the end of a
// right-to-left line) are not probed.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <windows.h>

#include "client/ui/renderer.h"
#include "client/ui/ui.h"

namespace orvanta::ui {
namespace {

constexpr std::uint32_t frameWidth = 480;
constexpr std::uint32_t frameHeight = 560;

std::uint32_t toPixel(Color color) {
    const auto byte = [](float v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
    return 0xFF000000u | byte(color.r) << 16 | byte(color.g) << 8 | byte(color.b);
}

// Opaque colours match within a small rounding tolerance per channel.
::testing::AssertionResult pixelIs(const OffscreenImage& image, int x, int y, Color expected) {
    const std::uint32_t actual =
        image.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    const std::uint32_t wanted = toPixel(expected);
    for (int shift = 0; shift <= 16; shift += 8) {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int w = static_cast<int>((wanted >> shift) & 0xFF);
        if (std::abs(a - w) > 3) {
            char text[96];
            std::snprintf(text, sizeof text, "pixel (%d, %d) is %08X, expected %08X", x, y, actual,
                          wanted);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// How many pixels of a region are within the tolerance of a colour.
int countPixels(const OffscreenImage& image, Rect region, Color colour) {
    int count = 0;
    for (int y = static_cast<int>(region.y); y < static_cast<int>(region.y + region.h); ++y)
        for (int x = static_cast<int>(region.x); x < static_cast<int>(region.x + region.w); ++x)
            count += pixelIs(image, x, y, colour) ? 1 : 0;
    return count;
}

// Every widget in one frame; positions are fixed so that the probes know where to look.
// The gallery's texts in one language: the five style labels, then the icon, trailing,
// disabled and too-long labels, the link, the section label and a paragraph.
struct GalleryTexts {
    const char* styles[5];
    const char* withIcon;
    const char* trailing;
    const char* disabled;
    const char* tooLong;
    const char* link;
    const char* section;
    const wchar_t* paragraph;
};

const GalleryTexts english{{"Connect", "Secondary", "Tertiary", "Tinted", "Delete"},
                           "Add",
                           "Next",
                           "Disabled",
                           "Бекор кардани пайвастшавӣ",
                           "Open the site",
                           "Buttons",
                           L"A longer text that wraps inside its rectangle over two lines"};

const GalleryTexts persian{
    {"اتصال", "تنظیمات", "انصراف", "اشتراک", "حذف"},
    "افزودن",
    "بعدی",
    "غیرفعال",
    "لغو اتصال به سرور انتخاب‌شده",
    "باز کردن سایت",
    "دکمه‌ها",
    L"\u0645\u062A\u0646\u06CC \u0628\u0644\u0646\u062F\u062A\u0631 \u06A9\u0647 "
    L"\u062F\u0631 \u062F\u0648 \u062E\u0637 \u0634\u06A9\u0633\u062A\u0647 "
    L"\u0645\u06CC\u200C\u0634\u0648\u062F \u0648 \u0627\u0632 \u0631\u0627\u0633\u062A "
    L"\u0622\u063A\u0627\u0632 \u0645\u06CC\u200C\u0634\u0648\u062F"};

void drawGallery(Ui& ui, const GalleryTexts& texts) {
    Renderer& r = *ui.renderer;
    const Theme& t = *ui.theme;
    r.clear(t.background);
    ui.sectionLabel(texts.section, 16, 8);
    for (int i = 0; i < 5; ++i)
        ui.button(makeId("style", static_cast<std::uint64_t>(i)), {16, 32 + 44.0f * i, 140, 36},
                  static_cast<ButtonStyle>(i), texts.styles[i], [] {});
    ui.button(
        makeId("icon"), {172, 32, 140, 36}, ButtonStyle::primary, texts.withIcon, [] {},
        static_cast<int>(Icon::Plus));
    ui.button(
        makeId("trailing"), {172, 76, 140, 36}, ButtonStyle::secondary, texts.trailing, [] {},
        static_cast<int>(Icon::ChevronRight), true, true);
    ui.button(
        makeId("disabled"), {172, 120, 140, 36}, ButtonStyle::tinted, texts.disabled, [] {}, -1,
        false);
    ui.button(makeId("long"), {172, 164, 110, 36}, ButtonStyle::secondary, texts.tooLong, [] {});
    ui.iconButton(makeId("iconButton"), {172, 208, 36, 36}, ButtonStyle::tinted, Icon::Refresh,
                  [] {});
    ui.iconButton(makeId("iconButton2"), {216, 208, 36, 36}, ButtonStyle::destructive, Icon::Trash,
                  [] {});
    ui.linkButton(
        makeId("link"), {328, 32, 136, 20}, texts.link, [] {}, TextAlign::start);

    ui.rowBackground(makeId("row", 0), {16, 260, 296, 44}, 8, 0, true);
    ui.rowBackground(makeId("row", 1), {16, 304, 296, 44}, 0, 8, false);
    ui.toggle(makeId("on"), 328, 68, true);
    ui.toggle(makeId("off"), 328, 100, false);
    for (int level = 0; level <= 4; ++level)
        ui.signalMeter(328 + 24.0f * level, 140, level);
    ui.signalGlyph({328, 168, 18, 14}, t.text);
    ui.ringSpinner(350, 220, 16);
    ui.spinner(400, 220, 12, 2, t.accent);
    ui.flag("DE", {328, 260, 24, 18});
    ui.flag("XX", {360, 260, 24, 18});
    ui.progressBar({328, 300, 136, 6}, 0.4f, t.accent);
    ui.progressBar({328, 316, 136, 6}, 0.01f, t.accent);
    ui.focusRing({328, 340, 136, 32}, 8, false);

    r.softShadow({16, 370, 296, 60}, 12, 4, 16, 0.5f);
    r.fillRoundRect({16, 370, 296, 60}, 12, t.surfaceRaised);
    r.drawText(texts.paragraph, {28, 378, 272, 44}, styleBody, t.text, TextAlign::start, true);
    for (int i = 0; i < static_cast<int>(iconTableSize); ++i)
        r.drawIcon(static_cast<Icon>(i), {16 + 26.0f * (i % 17), 444 + 26.0f * (i / 17), 20, 20},
                   t.text);
}

class RendererDraw : public ::testing::Test {
protected:
    RendererDraw() : renderer(makeDirect2DBackend()), ui(renderer) {}

    void SetUp() override {
        ASSERT_TRUE(renderer.init());
        renderer.resize(frameWidth, frameHeight);
    }

    // Draws one gallery frame and saves it; the image of the frame.
    OffscreenImage drawFrame(const Theme& theme, bool rtl, const wchar_t* png) {
        EXPECT_TRUE(renderer.beginFrame(nullptr, 96));
        renderer.rtl = rtl;
        renderer.width = static_cast<float>(frameWidth);
        ui.theme = &theme;
        ui.phase = 0.125;
        ui.beginFrame();
        drawGallery(ui, rtl ? persian : english);
        ui.endFrame();
        renderer.endFrame();
        EXPECT_TRUE(saveOffscreenPng(renderer.backend(), png));
        auto image = offscreenImage(renderer.backend());
        EXPECT_TRUE(image.has_value());
        return image ? *image : OffscreenImage{};
    }

    Renderer renderer;
    Ui ui;
};

TEST_F(RendererDraw, DrawsEveryWidgetLeftToRight) {
    const Theme& t = lightTheme;
    const OffscreenImage image = drawFrame(t, false, L"renderer_draw_ltr.png");
    ASSERT_EQ(image.width, frameWidth);
    // Primary button fill, left of its label.
    EXPECT_TRUE(pixelIs(image, 24, 50, t.accent));
    EXPECT_TRUE(pixelIs(image, 24, 94, t.fill));
    EXPECT_TRUE(pixelIs(image, 24, 226, t.danger));
    // Its label is drawn in onAccent, centred: glyph pixels inside, none near the edges.
    EXPECT_GT(countPixels(image, {56, 40, 60, 20}, t.onAccent), 30);
    EXPECT_EQ(countPixels(image, {18, 34, 20, 32}, t.onAccent), 0);
    // The long label stays inside its 110-DIP button.
    EXPECT_GT(countPixels(image, {180, 170, 94, 24}, t.text), 30);
    EXPECT_EQ(countPixels(image, {283, 164, 40, 36}, t.text), 0);
    // The multiline text wraps into a second line and starts at the top of its rect.
    EXPECT_GT(countPixels(image, {28, 380, 200, 16}, t.text), 30);
    EXPECT_GT(countPixels(image, {28, 400, 100, 16}, t.text), 30);
    // Outside the buttons: background.
    EXPECT_TRUE(pixelIs(image, 8, 50, t.background));
    // Switch on: knob right, accent left; off: knob left, background right.
    EXPECT_TRUE(pixelIs(image, 358, 78, t.onAccent));
    EXPECT_TRUE(pixelIs(image, 336, 78, t.accent));
    EXPECT_TRUE(pixelIs(image, 338, 110, t.textSecondary));
    EXPECT_TRUE(pixelIs(image, 358, 110, t.background));
    // Signal meters: level 4 all success, level 0 all separator, level 2 two warning bars.
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(pixelIs(image, 328 + 96 + 5 * k + 1, 152, t.success)) << k;
        EXPECT_TRUE(pixelIs(image, 328 + 5 * k + 1, 152, t.separator)) << k;
        EXPECT_TRUE(pixelIs(image, 328 + 48 + 5 * k + 1, 152, k < 2 ? t.warning : t.separator))
            << k;
    }
    // Progress bar: filled to 40 % of 136, then the track.
    EXPECT_TRUE(pixelIs(image, 360, 303, t.accent));
    EXPECT_TRUE(pixelIs(image, 420, 303, t.fill));
    // The selected row is square at its bottom corner, rounded at the top one.
    EXPECT_TRUE(pixelIs(image, 17, 303, t.accentSoft));
    EXPECT_TRUE(pixelIs(image, 17, 261, t.background));
    // The German flag's three stripes, and the globe tile of a code without a flag.
    EXPECT_TRUE(pixelIs(image, 340, 262, rgba(0x000000FF)));
    EXPECT_TRUE(pixelIs(image, 340, 268, rgba(0xFF0000FF)));
    EXPECT_TRUE(pixelIs(image, 340, 275, rgba(0xFFCC00FF)));
    EXPECT_TRUE(pixelIs(image, 361, 261, t.fill));
}

TEST_F(RendererDraw, MirrorsTheWholeFrameRightToLeft) {
    const Theme& t = darkTheme;
    const OffscreenImage image = drawFrame(t, true, L"renderer_draw_rtl.png");
    const int w = static_cast<int>(frameWidth);
    EXPECT_TRUE(pixelIs(image, w - 1 - 24, 50, t.accent));
    EXPECT_TRUE(pixelIs(image, 24, 50, t.background));
    // The on switch's knob sits at its mirrored left end.
    EXPECT_TRUE(pixelIs(image, w - 1 - 358, 78, t.onAccent));
    EXPECT_TRUE(pixelIs(image, w - 1 - 336, 78, t.accent));
    // The level-2 meter still rises to the right: its leftmost two bars are lit.
    const int meterLeft = w - (328 + 48) - 18;
    EXPECT_TRUE(pixelIs(image, meterLeft + 1, 152, t.warning));
    EXPECT_TRUE(pixelIs(image, meterLeft + 6, 152, t.warning));
    EXPECT_TRUE(pixelIs(image, meterLeft + 11, 152, t.separator));
    EXPECT_TRUE(pixelIs(image, meterLeft + 16, 152, t.separator));
}

TEST_F(RendererDraw, WarmFramesMakeNoNewDeviceObjects) {
    drawFrame(lightTheme, false, L"renderer_draw_warm.png");
    const CacheCounts cold = renderer.cacheCounts();
    EXPECT_GT(cold.textFormats, 0u);
    EXPECT_EQ(cold.iconGeometries, iconTableSize);
    drawFrame(lightTheme, false, L"renderer_draw_warm.png");
    EXPECT_EQ(renderer.cacheCounts(), cold);
}

TEST_F(RendererDraw, MeasuresTextInTheEmbeddedFont) {
    ASSERT_TRUE(renderer.beginFrame(nullptr, 96));
    const float word = renderer.measureText(L"Connect", styleLabel);
    EXPECT_GT(word, 40);
    EXPECT_LT(word, 80);
    EXPECT_EQ(word, std::ceil(word));
    EXPECT_GT(renderer.measureText(L"Connect   ", styleLabel), word);
    EXPECT_GT(renderer.measureText(L"Connect", styleDisplay), 2 * word - 10);
    EXPECT_GT(renderer.measureText(L"Connect", styleSection),
              renderer.measureText(L"connect", styleCaption));
    EXPECT_EQ(renderer.measureText(L"", styleLabel), 0);
    EXPECT_EQ(renderer.measureTextHeight(L"Connect", styleBody, 300), 20);
    EXPECT_GE(renderer.measureTextHeight(L"one two three four five six seven", styleBody, 60), 60);
    renderer.endFrame();
}

TEST_F(RendererDraw, SurvivesASecondInitAndRemembersMissingImages) {
    ASSERT_TRUE(renderer.beginFrame(nullptr, 96));
    const float word = renderer.measureText(L"Connect", styleLabel);
    EXPECT_GT(word, 0);
    EXPECT_EQ(renderer.measureText(L"", styleLabel), 0);
    EXPECT_FALSE(renderer.drawImage(L"FLAG_NONE", {0, 0, 24, 18}, 1));
    renderer.endFrame();
    EXPECT_TRUE(renderer.init());
    ASSERT_TRUE(renderer.beginFrame(nullptr, 96));
    EXPECT_FLOAT_EQ(renderer.measureText(L"Connect", styleLabel), word);
    EXPECT_FALSE(renderer.drawImage(L"FLAG_NONE", {0, 0, 24, 18}, 1));
    EXPECT_EQ(renderer.cacheCounts().images, 1u);
    renderer.endFrame();
}

TEST_F(RendererDraw, DrawsTheLargerFlagAtAHigherDpi) {
    // At 144 dpi a 24x18-DIP flag covers 36x27 pixels, from the "_15" image.
    ASSERT_TRUE(renderer.beginFrame(nullptr, 144));
    renderer.clear(rgba(0xFFFFFFFF));
    EXPECT_TRUE(renderer.drawImage(L"FLAG_FR", {0, 0, 24, 18}, 1));
    EXPECT_TRUE(renderer.drawImage(L"FLAG_FR", {0, 0, 24, 18}, 1));
    renderer.endFrame();
    EXPECT_EQ(renderer.cacheCounts().images, 1u);
    const auto image = offscreenImage(renderer.backend());
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(pixelIs(*image, 2, 13, rgba(0x000091FF)));
    EXPECT_TRUE(pixelIs(*image, 18, 13, rgba(0xFFFFFFFF)));
    EXPECT_TRUE(pixelIs(*image, 33, 13, rgba(0xE1000FFF)));
    EXPECT_TRUE(pixelIs(*image, 40, 13, rgba(0xFFFFFFFF)));
}

TEST_F(RendererDraw, FindsAFlagWhateverTheCaseOfItsCode) {
    // The resource lookup ignores letter case, as the recording back end does.
    ASSERT_TRUE(renderer.beginFrame(nullptr, 96));
    EXPECT_TRUE(renderer.drawImage(L"FLAG_fr", {0, 0, 24, 18}, 1));
    EXPECT_TRUE(renderer.drawImage(L"flag_De", {0, 0, 24, 18}, 1));
    renderer.endFrame();
}

// A plain top-level window of ours for the HWND target.
class TestWindow {
public:
    TestWindow(int width, int height) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"OrvantaRendererTest";
        RegisterClassW(&windowClass);
        handle =
            CreateWindowExW(0, windowClass.lpszClassName, L"renderer", WS_POPUP | WS_VISIBLE, 0, 0,
                            width, height, nullptr, nullptr, windowClass.hInstance, nullptr);
    }
    ~TestWindow() { DestroyWindow(handle); }
    // Lets the window be mapped and shown before anything is read back.
    static void pumpMessages() {
        for (int round = 0; round < 20; ++round) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            Sleep(10);
        }
    }
    HWND handle;
};

TEST(RendererWindow, DrawsIntoAWindowAndFollowsItsSize) {
    TestWindow window(200, 120);
    ASSERT_NE(window.handle, nullptr);
    Renderer renderer(makeDirect2DBackend());
    ASSERT_TRUE(renderer.init());
    for (const int width : {200, 260}) {
        SetWindowPos(window.handle, nullptr, 0, 0, width, 120, SWP_NOZORDER | SWP_NOMOVE);
        renderer.resize(static_cast<std::uint32_t>(width), 120);
        TestWindow::pumpMessages();
        ASSERT_TRUE(renderer.beginFrame(window.handle, 96));
        renderer.clear(lightTheme.background);
        renderer.fillRect({static_cast<float>(width) - 50, 20, 40, 40}, lightTheme.accent);
        renderer.endFrame();
        TestWindow::pumpMessages();
        GdiFlush();
        HDC dc = GetDC(nullptr);
        const COLORREF inside = GetPixel(dc, width - 30, 40);
        const COLORREF outside = GetPixel(dc, 10, 40);
        ReleaseDC(nullptr, dc);
        // Read back from the screen: the fill follows the window's new right edge.
        EXPECT_EQ(inside, RGB(0x00, 0x7A, 0xFF)) << width;
        EXPECT_EQ(outside, RGB(0xF2, 0xF2, 0xF7)) << width;
    }
}

}  // namespace
}  // namespace orvanta::ui
