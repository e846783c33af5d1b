#pragma once

// A Ui over a recording renderer, for native tests of the widgets and of the App's
// screens: draw a frame, look at what it drew (every call placed, in order), then feed
// it input the way the main window does and draw the next frame.
//
//     test::UiHarness harness;                 // 400x680 DIPs, left to right, light
//     harness.frame([&] { app.drawHome(harness.ui); });
//     harness.recording().texts(L"Connect")    // the text calls of that label
//     harness.click(200, 300);                  // press and release there
//     harness.frame(...);                       // the state the click made

#include "client/ui/clock.h"
#include "client/ui/recording_renderer.h"
#include "client/ui/ui.h"

namespace orvanta::test {

class UiHarness {
public:
    explicit UiHarness(float width = 400, float height = 680, bool rtl = false) : ui(renderer) {
        renderer.width = width;
        renderer.rtl = rtl;
        ui.width = width;
        ui.height = height;
    }

    ui::RecordingBackend& recording() { return renderer.recording(); }

    // One frame around `draw`, at 96 dpi with the spinners' phase from `clock`; the
    // frame's calls stay in recording().calls until the next frame.
    template <typename Draw>
    void frame(Draw draw) {
        renderer.beginFrame(nullptr, 96);
        ui.phase = ui::phaseAt(clock.seconds());
        ui.beginFrame();
        draw();
        ui.endFrame();
        renderer.endFrame();
    }

    // Press and release at one window point (DIPs, before mirroring); true when a
    // callback ran.
    bool click(float x, float y) {
        ui.onMouseDown(x, y);
        return ui.onMouseUp(x, y);
    }

    ui::RecordingRenderer renderer;
    ui::Ui ui;
    ui::ManualClock clock;
};

}  // namespace orvanta::test
