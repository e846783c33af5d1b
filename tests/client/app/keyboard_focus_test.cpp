// A Tab pass over each screen as the window hands keys over: every element that takes
// keyboard focus shows a ring around it, and a focused switch also rings the switch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/app/app.h"
#include "tests/client/app/road_fakes.h"

namespace orvanta::ui {
namespace {

bool near(float a, float b, float slack) {
    return std::abs(a - b) <= slack;
}

// A ring drawn around `region`: a 2-DIP stroke (a circle's by its bounding square) whose edges lie
// within a few DIPs of the region's (outside it for buttons and links, just inside it for list
// rows). A region cut by the viewport is only partly visible, so its ring may reach past the cut.
bool ringAround(const std::vector<DrawCall>& strokes, Rect region) {
    constexpr float slack = 4;
    for (const DrawCall& ring : strokes) {
        const Rect r = ring.rect;
        if (ring.strokeWidth == 2 && ring.color.a > 0 && near(r.x, region.x, slack) &&
            near(r.x + r.w, region.x + region.w, slack) && r.y <= region.y + slack &&
            r.y + r.h >= region.y + region.h - slack)
            return true;
    }
    return false;
}

bool inside(Rect inner, Rect outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// The 40x20 track of a switch drawn inside `region`, if any. The renderer logs a stroke by
// its centre line, half the stroke's width inside the rectangle it was given.
std::optional<Rect> switchIn(const std::vector<DrawCall>& calls, Rect region) {
    for (const DrawCall& call : calls) {
        const float inset = call.op == DrawOp::strokeRoundRect ? call.strokeWidth / 2 : 0;
        const Rect track{call.rect.x - inset, call.rect.y - inset, call.rect.w + 2 * inset,
                         call.rect.h + 2 * inset};
        if ((call.op == DrawOp::fillRoundRect || call.op == DrawOp::strokeRoundRect) &&
            track.w == 40 && track.h == 20 && call.radius + inset == 10 && inside(track, region))
            return track;
    }
    return std::nullopt;
}

class KeyboardFocusTest : public test::ScreenFixture {
protected:
    void SetUp() override {
        Subscription first = test::makeSubscription("a", 3);
        stored.subscriptions = {first, test::makeSubscription("b", 1)};
        stored.settings.subscriptionId = "a";
        stored.settings.directSites = {"bank.example", "shop.example.net"};
        stored.settings.directSitesOn = true;
        build();
        // Tall enough that no screen scrolls: every element is in view and can take focus.
        harness.ui.height = 1400;
    }

    void draw() {
        frame([&] {
            app->draw(harness.ui, 0);
            return 0.0f;
        });
    }

    // Tabs once round the screen; how many stops were a switch's row.
    int tabRound(const char* screenName) {
        draw();
        draw();
        std::vector<HitRegion> focusable;
        for (const HitRegion& region : harness.ui.regions) {
            if (region.focusable && region.onClick && region.layer == harness.ui.layer)
                focusable.push_back(region);
        }
        EXPECT_FALSE(focusable.empty()) << screenName;
        int switches = 0;
        std::set<std::uint64_t> visited;
        for (size_t stop = 0; stop < focusable.size(); ++stop) {
            // As the window hands a key over: the App first, then the widget core.
            const bool used = app->onKey(keyTab) || harness.ui.onKey(keyTab, false);
            EXPECT_TRUE(used) << screenName;
            draw();
            const std::uint64_t id = harness.ui.focused;
            visited.insert(id);
            const HitRegion* region = nullptr;
            for (const HitRegion& candidate : harness.ui.regions) {
                if (candidate.id == id)
                    region = &candidate;
            }
            if (region == nullptr) {
                ADD_FAILURE() << screenName << ": focus left the frame at stop " << stop;
                continue;
            }
            const Rect r = region->rect;
            // Rounded rectangles, and the power button's circle.
            std::vector<DrawCall> strokes = harness.recording().of(DrawOp::strokeRoundRect);
            for (const DrawCall& circle : harness.recording().of(DrawOp::strokeCircle))
                strokes.push_back(circle);
            EXPECT_TRUE(ringAround(strokes, r))
                << screenName << ": no ring around the stop at {" << r.x << ", " << r.y << ", "
                << r.w << ", " << r.h << "}";
            if (const std::optional<Rect> track = switchIn(harness.recording().calls, r)) {
                ++switches;
                // The 44x24 ring 2 DIPs outside the track, logged by its centre line.
                const bool ringed =
                    std::any_of(strokes.begin(), strokes.end(), [&](const DrawCall& c) {
                        return c.strokeWidth == 2 && near(c.rect.x, track->x - 1, 0.01f) &&
                               near(c.rect.y, track->y - 1, 0.01f) && c.rect.w == 42 &&
                               c.rect.h == 22;
                    });
                EXPECT_TRUE(ringed) << screenName << ": the focused switch has no ring";
            }
        }
        EXPECT_EQ(visited.size(), focusable.size()) << screenName << ": Tab skipped a stop";
        return switches;
    }
};

TEST_F(KeyboardFocusTest, EveryStopOfEveryScreenShowsItsRing) {
    const struct {
        const char* name;
        App::Screen screen;
        int switches;
    } screens[] = {
        {"Home", App::Screen::Home, 0},         {"Subscriptions", App::Screen::Subscriptions, 0},
        {"Add", App::Screen::Add, 0},           {"Settings", App::Screen::Settings, 3},
        {"Language", App::Screen::Language, 0}, {"Direct sites", App::Screen::DirectSites, 1},
    };
    for (const auto& s : screens) {
        app->setScreen(s.screen);
        harness.ui.focusVisible = false;
        harness.ui.focused = 0;
        EXPECT_EQ(tabRound(s.name), s.switches) << s.name;
    }
    // Home without a subscription offers the Buy buttons and a link instead.
    app->subscriptions.clear();
    app->setScreen(App::Screen::Home);
    harness.ui.focusVisible = false;
    EXPECT_EQ(tabRound("Home without a subscription"), 0);
}

}  // namespace
}  // namespace orvanta::ui
