// The frame drawn by Direct2D into an offscreen bitmap at the three layout widths, saved
// as PNG files beside the test (app_frame_<width>.png) for a person to look at; pixel
// probes check what only pixels show: the panel, the bars and the title bar's colours.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "client/app/app.h"
#include "client/ui/theme.h"
#include "client/ui/ui.h"
#include "tests/client/app/app_fakes.h"

namespace orvanta::ui {
namespace {

constexpr float frameHeight = 680;

// 0xAARRGGBB of an opaque palette colour, as the offscreen bitmap holds it.
std::uint32_t pixelOf(Color color) {
    const auto byte = [](float channel) {
        return static_cast<std::uint32_t>(channel * 255 + 0.5f);
    };
    return 0xFF000000u | (byte(color.r) << 16) | (byte(color.g) << 8) | byte(color.b);
}

// Whether some pixel of the close glyph's 16x16 box at `left` has a blue channel that
// `matches`: its strokes stand out from the title bar.
template <typename Match>
bool anyPixelIn(const OffscreenImage& image, std::uint32_t left, Match matches) {
    for (std::uint32_t y = 12; y < 28; ++y)
        for (std::uint32_t x = left; x < left + 16; ++x)
            if (matches(image.at(x, y) & 0xFF))
                return true;
    return false;
}

class FrameDrawTest : public test::AppFixture {
protected:
    // Draws one frame at `width` and returns its pixels; the PNG is saved under `name`.
    OffscreenImage draw(float width, const std::wstring& name) {
        Renderer renderer(makeDirect2DBackend());
        EXPECT_TRUE(renderer.init());
        renderer.resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(frameHeight));
        Ui ui(renderer);
        ui.width = width;
        ui.height = frameHeight;
        // Without a target nothing may be drawn: the caller's size check then fails.
        if (!renderer.beginFrame(nullptr, 96)) {
            ADD_FAILURE() << "no Direct2D target";
            return {};
        }
        app->draw(ui, 2.0);
        renderer.endFrame();
        EXPECT_TRUE(saveOffscreenPng(renderer.backend(), name));
        std::optional<OffscreenImage> image = offscreenImage(renderer.backend());
        EXPECT_TRUE(image.has_value());
        return image.value_or(OffscreenImage{});
    }
};

TEST_F(FrameDrawTest, DrawsTheFrameAtTheThreeLayoutWidths) {
    build();
    const OffscreenImage compact = draw(400, L"app_frame_400.png");
    ASSERT_EQ(compact.width, 400u);
    EXPECT_EQ(compact.at(8, 300), pixelOf(lightTheme.background)) << "beside the column";
    EXPECT_EQ(compact.at(200, 660), pixelOf(lightTheme.surface)) << "the bottom tab bar";
    EXPECT_EQ(compact.at(200, 624), pixelOf(lightTheme.separator)) << "its top line";
    EXPECT_EQ(compact.at(300, 5), pixelOf(lightTheme.background)) << "the compact title bar";

    const OffscreenImage rail = draw(800, L"app_frame_800.png");
    ASSERT_EQ(rail.width, 800u);
    EXPECT_EQ(rail.at(40, 300), pixelOf(lightTheme.surface)) << "the rail";
    EXPECT_EQ(rail.at(120, 300), pixelOf(lightTheme.background)) << "the content panel";
    EXPECT_EQ(rail.at(400, 5), pixelOf(lightTheme.surface)) << "the title bar";

    const OffscreenImage sidebar = draw(1200, L"app_frame_1200.png");
    ASSERT_EQ(sidebar.width, 1200u);
    EXPECT_EQ(sidebar.at(120, 300), pixelOf(lightTheme.surface)) << "the sidebar";
    EXPECT_EQ(sidebar.at(300, 300), pixelOf(lightTheme.background));
    EXPECT_TRUE(anyPixelIn(sidebar, 1200 - 31, [](std::uint32_t blue) { return blue < 0x80; }))
        << "the close glyph in the text colour";
}

TEST_F(FrameDrawTest, RightToLeftFrameStandsMirrored) {
    stored.settings.language = "ar";
    stored.settings.theme = ThemeSetting::dark;
    build();
    const OffscreenImage rail = draw(800, L"app_frame_800_rtl_dark.png");
    ASSERT_EQ(rail.width, 800u);
    EXPECT_EQ(rail.at(760, 300), pixelOf(darkTheme.surface)) << "the rail at the right";
    EXPECT_EQ(rail.at(680, 300), pixelOf(darkTheme.background));
    EXPECT_TRUE(anyPixelIn(rail, 15, [](std::uint32_t blue) { return blue > 0x80; }))
        << "the close glyph at the left, light on dark";
}

}  // namespace
}  // namespace orvanta::ui
