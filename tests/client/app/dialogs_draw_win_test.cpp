// The dialogs, the context menu and the Direct sites screen drawn by Direct2D over the
// frame into an offscreen bitmap, in English and in Persian, saved as PNG files beside
// the test (dialogs_<name>.png) for a person to look at; pixel probes check the scrim
// and the box.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "client/app/dialogs.h"
#include "client/ui/theme.h"
#include "tests/client/app/app_fakes.h"

namespace orvanta::ui {
namespace {

constexpr float frameHeight = 680;

std::uint32_t pixelOf(Color color) {
    const auto byte = [](float channel) {
        return static_cast<std::uint32_t>(channel * 255 + 0.5f);
    };
    return 0xFF000000u | (byte(color.r) << 16) | (byte(color.g) << 8) | byte(color.b);
}

class DialogsDrawTest : public test::AppFixture {
protected:
    void SetUp() override {
        Subscription sub = test::makeSubscription("a", 2);
        stored.subscriptions = {sub};
        stored.settings.subscriptionId = "a";
        stored.settings.directSites = {"bank.example", "gov.example.org", "shop.example.net"};
        stored.settings.directSitesOn = true;
    }

    // The frame with the Direct sites screen in its column and, on top, `extra` (the
    // dialog or the menu), saved under `name`.
    OffscreenImage draw(float width, const std::wstring& name,
                        const std::function<void(Ui&)>& extra) {
        Renderer renderer(makeDirect2DBackend());
        EXPECT_TRUE(renderer.init());
        renderer.resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(frameHeight));
        Ui ui(renderer);
        ui.width = width;
        ui.height = frameHeight;
        const AppOperations operations = appOperations(*app);
        app->screen = App::Screen::DirectSites;
        // The first paint lays the window out; the second draws on that layout.
        for (int paint = 0; paint < 2; ++paint) {
            EXPECT_TRUE(renderer.beginFrame(nullptr, 96));
            app->draw(ui, 2.0);
            ui.pushClip(
                {app->navWidth, app->titleBarHeight, app->contentWidth, app->viewportHeight},
                app->columnOriginX, app->columnTop);
            drawDirectSites(*app, ui, operations);
            ui.popClip();
            extra(ui);
            renderer.endFrame();
        }
        EXPECT_TRUE(saveOffscreenPng(renderer.backend(), L"dialogs_" + name + L".png"));
        std::optional<OffscreenImage> image = offscreenImage(renderer.backend());
        EXPECT_TRUE(image.has_value());
        return image.value_or(OffscreenImage{});
    }

    std::function<void(Ui&)> dialog(App::Dialog which) {
        return [this, which](Ui& ui) {
            app->dialog = which;
            ui.pushClip({0, 0, ui.width, ui.height}, app->dialogOriginX, 0);
            drawDialog(*app, ui, AppOperations{});
            ui.popClip();
        };
    }
};

TEST_F(DialogsDrawTest, DrawsEachDialogOverTheDimmedWindow) {
    for (const char* language : {"en", "fa"}) {
        stored.settings.language = language;
        build();
        const std::wstring suffix = std::wstring(L"_") + (language[0] == 'e' ? L"en" : L"fa");
        app->errorSource = App::errorSourceConnection;
        // A provider's announcement of a thousand characters.
        app->errorText.clear();
        while (app->errorText.size() < 1000)
            app->errorText += "Scheduled maintenance tonight, servers may restart. ";
        const OffscreenImage error = draw(400, L"error" + suffix, dialog(App::Dialog::Error));
        ASSERT_EQ(error.width, 400u);
        EXPECT_NE(error.at(10, 100), pixelOf(lightTheme.background)) << "the scrim dims";
        EXPECT_EQ(error.at(200, 300), pixelOf(lightTheme.surfaceRaised)) << "the box";
        draw(400, L"buy" + suffix, dialog(App::Dialog::Buy));
        draw(800, L"service" + suffix, dialog(App::Dialog::ServiceMissing));
        draw(400, L"windows" + suffix, dialog(App::Dialog::WindowsUpdate));
        app->pendingDeleteId = "a";
        app->connection = ConnectionState::Connected;
        draw(400, L"delete" + suffix, dialog(App::Dialog::DeleteSubscription));
        app->connection = ConnectionState::Disconnected;
        draw(400, L"addsite" + suffix, dialog(App::Dialog::AddSite));
        draw(1200, L"sites" + suffix, [](Ui&) {});
        app->menuFor = "a";
        app->menuAnchor = {344, 300, 32, 32};
        draw(400, L"menu" + suffix, [this](Ui& ui) {
            ui.pushClip(
                {app->navWidth, app->titleBarHeight, app->contentWidth, app->viewportHeight},
                app->columnOriginX, app->columnTop);
            drawMenu(*app, ui, AppOperations{});
            ui.popClip();
        });
        app->menuFor.clear();
    }
}

}  // namespace
}  // namespace orvanta::ui
