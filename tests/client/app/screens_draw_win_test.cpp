// The screens of the main road drawn by Direct2D into an offscreen bitmap, each saved as
// a PNG beside the test (screen_<scene>.png) for a person to look at, left to right and
// right to left; pixel probes check what only pixels show.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "client/app/app.h"
#include "client/ui/theme.h"
#include "client/ui/ui.h"
#include "tests/client/app/road_fakes.h"

namespace orvanta::ui {
namespace {

using test::fixedNow;
using test::makeSubscription;

constexpr int64_t day = 86400;
constexpr int64_t gib = int64_t{1} << 30;

std::uint32_t pixelOf(Color color) {
    const auto byte = [](float channel) {
        return static_cast<std::uint32_t>(channel * 255 + 0.5f);
    };
    return 0xFF000000u | (byte(color.r) << 16) | (byte(color.g) << 8) | byte(color.b);
}

// A provider's subscription as a user sees it: flags, an auto-select server, traffic.
Subscription providerSubscription() {
    Subscription sub = makeSubscription("p", 6);
    sub.name = "Nordlicht VPN";
    sub.expiresAt = fixedNow + 24 * day + 100;
    sub.downloadBytes = 37 * gib / 10;
    sub.uploadBytes = gib / 2;
    sub.totalBytes = 50 * gib;
    const char* const names[] = {"Auto",        "🇩🇪 Frankfurt", "🇳🇱 Amsterdam",
                                 "🇫🇮 Helsinki", "🇺🇸 New York",  "🇯🇵 Tokyo"};
    for (int i = 0; i < 6; ++i)
        sub.profiles[i].name = names[i];
    sub.profiles[0].config = R"({"routing":{"balancers":[{"tag":"auto"}]}})";
    return sub;
}

class ScreensDrawTest : public test::ScreenFixture {
protected:
    void SetUp() override {
        build();
        app->subscriptions = {providerSubscription()};
        app->settings.subscriptionId = "p";
        app->settings.profileId = "p-3";
        app->latencies = {{"p-1", 38}, {"p-2", 41}, {"p-3", 87}, {"p-4", 0}, {"p-5", 212}};
    }

    void inLanguage(const char* code) {
        app->settings.language = code;
        app->applyLanguage();
    }

    // Draws two frames (the first settles the scroll range) and saves the second.
    OffscreenImage shoot(const std::string& scene, float width = 400, float height = 680) {
        Renderer renderer(makeDirect2DBackend());
        EXPECT_TRUE(renderer.init());
        renderer.resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        Ui ui(renderer);
        ui.width = width;
        ui.height = height;
        for (int pass = 0; pass < 2; ++pass) {
            // Without a target nothing may be drawn: the callers' probes then fail.
            if (!renderer.beginFrame(nullptr, 96)) {
                ADD_FAILURE() << "no Direct2D target for " << scene;
                return {};
            }
            app->draw(ui, 2.25);
            renderer.endFrame();
        }
        const std::string file = "screen_" + scene + ".png";
        EXPECT_TRUE(saveOffscreenPng(renderer.backend(), std::wstring(file.begin(), file.end())));
        std::optional<OffscreenImage> image = offscreenImage(renderer.backend());
        EXPECT_TRUE(image.has_value());
        return image.value_or(OffscreenImage{});
    }
};

TEST_F(ScreensDrawTest, HomeInEveryConnectionState) {
    const OffscreenImage idle = shoot("home");
    ASSERT_EQ(idle.width, 400u);
    // The power button's face, left of its icon; the selected row (the third) in
    // accentSoft at its left end. Screen coordinates are window coordinates here.
    EXPECT_EQ(idle.at(150, 128), pixelOf(lightTheme.surface));
    const int rowTop = 260 + 12 + 108 + 12 + 44 + 34 + 2 * 53;
    EXPECT_EQ(idle.at(20, rowTop + 26), pixelOf(lightTheme.accentSoft));
    EXPECT_EQ(idle.at(20, rowTop - 26), pixelOf(lightTheme.surface)) << "the row above";

    app->connection = ConnectionState::Connected;
    app->connectedSince = fixedNow - 3725;
    app->downloadRate = 2'730'000;
    app->uploadRate = 310'000;
    const OffscreenImage connected = shoot("home_connected");
    ASSERT_EQ(connected.width, 400u);
    EXPECT_EQ(connected.at(150, 128), pixelOf(lightTheme.accent));

    app->connection = ConnectionState::Connecting;
    app->settings.profileId = "p-1";
    shoot("home_connecting");
    app->settings.profileId = "p-3";
    app->connection = ConnectionState::Disconnected;
    app->pinging = true;
    shoot("home_pinging");
    app->pinging = false;

    app->subscriptions[0].status = "EXPIRED";
    shoot("home_expired");
    app->subscriptions[0].status.clear();

    inLanguage("fa");
    const OffscreenImage persian = shoot("home_fa");
    ASSERT_EQ(persian.width, 400u);
    // Mirrored: the selected row's leading end is at the right.
    EXPECT_EQ(persian.at(380, rowTop + 26), pixelOf(lightTheme.accentSoft));
    inLanguage("ru");
    shoot("home_ru");
    inLanguage("en");
    shoot("home_wide", 800);

    app->subscriptions.clear();
    shoot("home_empty");
    inLanguage("ar");
    app->settings.theme = ThemeSetting::dark;
    shoot("home_empty_ar_dark");
}

TEST_F(ScreensDrawTest, SubscriptionsAndAddScreens) {
    Subscription expired = makeSubscription("e", 1);
    expired.name = "Old provider";
    expired.status = "EXPIRED";
    expired.expiresAt = fixedNow - 3 * day;
    expired.downloadBytes = 12 * gib;
    expired.totalBytes = 20 * gib;
    Subscription used = makeSubscription("u", 1);
    used.name = "Traffic plan";
    used.downloadBytes = 21 * gib;
    used.totalBytes = 20 * gib;
    Subscription pasted = makeSubscription("c", 1);
    pasted.name = "";
    app->subscriptions.push_back(expired);
    app->subscriptions.push_back(used);
    app->subscriptions.push_back(pasted);
    app->refreshingId = "u";
    app->setScreen(App::Screen::Subscriptions);
    shoot("subscriptions");
    inLanguage("fa");
    shoot("subscriptions_fa");
    inLanguage("ar");
    shoot("subscriptions_ar");

    inLanguage("en");
    app->refreshingId.clear();
    app->setScreen(App::Screen::Add);
    const OffscreenImage add = shoot("add");
    ASSERT_EQ(add.width, 400u);
    // The editor's frame in accent, on the box's left edge at its middle.
    EXPECT_EQ(add.at(33, 220), pixelOf(lightTheme.accent));
    editor->linkText = "https://sub.example.com/s/8f2a9c";
    app->importing = true;
    shoot("add_importing");
    app->importing = false;
    inLanguage("ar");
    shoot("add_ar");
}

}  // namespace
}  // namespace orvanta::ui
