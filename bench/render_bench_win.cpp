// Drawing benchmark: records and draws a frame of 100 widgets with the Direct2D back end
// into an offscreen bitmap, with cold caches (a new renderer for each frame) and warm ones
// (the same renderer frame after frame), and the same frame recorded only. Prints the
// times and their ratios, and fails when a warm frame makes a new text format, icon
// geometry or bitmap. Run it with scripts/bench-render (Windows build, under Wine with a
// display).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "client/ui/recording_renderer.h"
#include "client/ui/renderer.h"
#include "client/ui/ui.h"

namespace {

using namespace orvanta::ui;
using Clock = std::chrono::steady_clock;

constexpr int coldFrames = 20;
constexpr int warmFrames = 200;

// 100 widgets of every kind a screen shows, in ten rows of ten.
void drawHundredWidgets(Ui& ui) {
    ui.renderer->clear(ui.theme->background);
    static const char* const codes[] = {"DE", "FR", "NL", "US", "JP", "XX"};
    // Each pass makes ten widget calls, and the printed title and the count of 100 rest on that;
    // adding or removing a call here changes what the figures mean.
    for (std::uint64_t row = 0; row < 10; ++row) {
        // Rows are 52 apart and 48 high, leaving a gap of 4. The last one starts at 8 + 52 * 9 =
        // 476 and ends at 524, inside the 540 high target.
        const float y = 8 + 52.0f * static_cast<float>(row);
        // The row number is part of each id, so that widgets of the same kind in different rows do
        // not share one.
        ui.rowBackground(makeId("row", row), {8, y, 464, 48}, 8, 8, row == 2);
        ui.flag(codes[row % 6], {16, y + 15, 24, 18});
        // The cast runs through the style values 0 to 4, each used by two rows.
        ui.button(makeId("connect", row), {48, y + 6, 110, 36}, static_cast<ButtonStyle>(row % 5),
                  "Connect", [] {});
        ui.button(
            makeId("add", row), {164, y + 6, 110, 36}, ButtonStyle::secondary, "Add", [] {},
            static_cast<int>(Icon::Plus));
        ui.iconButton(makeId("refresh", row), {280, y + 6, 36, 36}, ButtonStyle::tinted,
                      Icon::Refresh, [] {});
        ui.linkButton(
            makeId("link", row), {322, y + 14, 60, 20}, "Open", [] {}, TextAlign::start);
        ui.toggle(makeId("toggle", row), 388, y + 14, row % 2 == 0);
        ui.signalMeter(434, y + 17, static_cast<int>(row % 5));
        ui.progressBar({8, y + 46, 100, 2}, 0.1f * static_cast<float>(row), ui.theme->accent);
        // The spinner's arguments do not change between frames, so warm frames ask for the same
        // drawing again and again.
        ui.spinner(460, y + 24, 6, 2, ui.theme->accent);
    }
}

// Draws one complete frame. The renderer's frame encloses the Ui's: it begins first and ends last.
// When it cannot begin, nothing else is called and the result is false.
bool drawFrame(Renderer& renderer, Ui& ui) {
    if (!renderer.beginFrame(nullptr, 96))
        return false;
    ui.beginFrame();
    drawHundredWidgets(ui);
    ui.endFrame();
    renderer.endFrame();
    return true;
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the samples by value, so sorting leaves the caller's order alone. The list must not be
// empty; for an even count the upper middle value is returned, such as index 10 of 20.
double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

}  // namespace

int wmain() {
    std::vector<double> cold;
    for (int i = 0; i < coldFrames; ++i) {
        // Started before the renderer is made, so a cold sample includes creating the back end,
        // init and the first filling of the caches. It is recorded before the renderer is
        // destroyed, which keeps the teardown out.
        const auto start = Clock::now();
        Renderer renderer(makeDirect2DBackend());
        Ui ui(renderer);
        renderer.resize(480, 540);
        if (!renderer.init() || !drawFrame(renderer, ui)) {
            std::puts("no Direct2D target (is there a display?)");
            return 1;
        }
        cold.push_back(millisecondsSince(start));
    }

    Renderer renderer(makeDirect2DBackend());
    Ui ui(renderer);
    renderer.resize(480, 540);
    renderer.init();
    // This untimed frame fills the caches; the counts taken right after it are what the warm
    // frames are held against.
    drawFrame(renderer, ui);
    const CacheCounts afterFirst = renderer.cacheCounts();
    std::vector<double> warm;
    for (int i = 0; i < warmFrames; ++i) {
        const auto start = Clock::now();
        drawFrame(renderer, ui);
        warm.push_back(millisecondsSince(start));
    }
    // Taken before the single-call timings below, so that whatever those calls cache cannot fail
    // the warm-frame check.
    const CacheCounts afterWarm = renderer.cacheCounts();

    // Where a warm frame's time goes: 100 label measures, 100 label draws, 100 fills.
    const auto timeHundred = [&](auto call) {
        std::vector<double> samples;
        for (int i = 0; i < 20; ++i) {
            // The frame begins before the clock starts and ends after the sample is taken, so the
            // figure covers the 100 calls alone, without any work put off until endFrame.
            renderer.beginFrame(nullptr, 96);
            const auto start = Clock::now();
            for (int k = 0; k < 100; ++k)
                call(static_cast<float>(k));
            samples.push_back(millisecondsSince(start));
            renderer.endFrame();
        }
        return median(samples);
    };
    const double measureMs =
        timeHundred([&](float) { renderer.measureText(L"Connect", styleLabel); });
    // The index shifts each label by one DIP, from 0 to 99, while the text and style stay the
    // same, so this times repeated drawing of one cached label.
    const double textMs = timeHundred([&](float k) {
        renderer.drawText(L"Connect", {k, k, 110, 36}, styleLabel, lightTheme.text,
                          TextAlign::center, false);
    });
    const double fillMs = timeHundred([&](float k) {
        renderer.fillRoundRect({k, k, 110, 36}, 6, lightTheme.accent);
    });

    // Runs the same drawFrame without Direct2D, which shows how much of a warm frame is spent in
    // the widget code and in recording.
    RecordingRenderer recording;
    Ui recordingUi(recording);
    std::vector<double> recorded;
    for (int i = 0; i < warmFrames; ++i) {
        const auto start = Clock::now();
        drawFrame(recording, recordingUi);
        recorded.push_back(millisecondsSince(start));
    }

    const double coldMs = median(cold);
    const double warmMs = median(warm);
    const double recordMs = median(recorded);
    std::printf("frame of 100 widgets, median of %d cold and %d warm frames\n", coldFrames,
                warmFrames);
    std::printf("  cold (new renderer):     %8.3f ms\n", coldMs);
    std::printf("  warm (cached resources): %8.3f ms\n", warmMs);
    std::printf("  recorded only:           %8.3f ms\n", recordMs);
    std::printf("  100 measureText:         %8.3f ms\n", measureMs);
    std::printf("  100 drawText:            %8.3f ms\n", textMs);
    std::printf("  100 fillRoundRect:       %8.3f ms\n", fillMs);
    std::printf("  cold / warm:             %8.1f\n", coldMs / warmMs);
    std::printf("  warm / recorded:         %8.1f\n", warmMs / recordMs);
    std::printf("  made by the first frame: %zu text formats, %zu geometries, %zu images\n",
                afterFirst.textFormats, afterFirst.iconGeometries, afterFirst.images);
    // The counts are differences from the first frame: 7 formats after it and 7 after the warm
    // frames print as 0.
    std::printf("  made by %d warm frames: %zu text formats, %zu geometries, %zu images\n",
                warmFrames, afterWarm.textFormats - afterFirst.textFormats,
                afterWarm.iconGeometries - afterFirst.iconGeometries,
                afterWarm.images - afterFirst.images);
    // Compares the counts and not the times, so the verdict does not depend on how busy the
    // machine is.
    if (!(afterWarm == afterFirst)) {
        std::puts("FAIL: a warm frame made new device objects");
        return 1;
    }
    return 0;
}
