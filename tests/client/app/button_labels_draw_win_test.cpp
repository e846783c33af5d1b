// Every button label of the screens and dialogs, in each of the nine languages, measured
// by DirectWrite in the embedded Inter fonts against the room its button gives it (the
// width less the padding and the icon): a translation that the button would cut with an
// ellipsis fails here, not in front of a reader.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/app/app.h"
#include "client/app/localisation.h"
#include "common/win.h"
#include "tests/client/app/road_fakes.h"

namespace orvanta::ui {
namespace {

using test::fixedNow;
using test::makeSubscription;

constexpr int64_t day = 86400;

// One button found in a frame's calls: its label and the width the label may take.
struct ButtonLabel {
    std::wstring label;
    float room = 0;
};

// A button draws its 6-radius face, an optional 16-DIP icon, its centred single-line label
// over the face's height, then an optional trailing icon; its label may use the face's
// width less 8 DIPs each side and 24 for an icon.
std::vector<ButtonLabel> buttonLabels(const std::vector<DrawCall>& calls) {
    constexpr float padding = 8;
    constexpr float iconSpace = 24;
    const auto isIconOf = [](const DrawCall& call, Rect face) {
        return call.op == DrawOp::icon && call.rect.w == 16 && call.rect.h == 16 &&
               call.rect.y == face.y + (face.h - 16) / 2;
    };
    std::vector<ButtonLabel> found;
    for (size_t i = 1; i < calls.size(); ++i) {
        const DrawCall& text = calls[i];
        if (text.op != DrawOp::text || text.format.style != styleLabel ||
            text.format.align != TextAlign::center || text.format.multiline)
            continue;
        size_t faceAt = i - 1;
        bool icon = false;
        if (faceAt > 0 && calls[faceAt].op == DrawOp::icon) {
            icon = true;
            --faceAt;
        }
        const DrawCall& face = calls[faceAt];
        if (face.op != DrawOp::fillRoundRect || face.radius != 6 || face.rect.y != text.rect.y ||
            face.rect.h != text.rect.h)
            continue;
        icon = (icon && isIconOf(calls[i - 1], face.rect)) ||
               (i + 1 < calls.size() && isIconOf(calls[i + 1], face.rect));
        found.push_back({text.text, face.rect.w - 2 * padding - (icon ? iconSpace : 0)});
    }
    return found;
}

class ButtonLabelsTest : public test::ScreenFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(fonts.init());
        build();
    }

    // The app in `language` with `scene` set up on it, drawn twice (the first frame lays
    // the window out); the buttons of the second frame.
    std::vector<ButtonLabel> drawScene(const std::string& language,
                                       const std::function<void(App&)>& scene) {
        stored = {};
        stored.subscriptions = {makeSubscription("a", 2)};
        stored.settings.subscriptionId = "a";
        stored.settings.language = language;
        build();
        harness.recording().measure = [this](const std::wstring& text, const TextStyle& style) {
            return fonts.measureText(text, style);
        };
        app->update.version = "2.4.0";
        app->update.build = 240;
        app->update.size = 40'000'000;
        app->update.notes = {{"en", "Faster start."}};
        scene(*app);
        for (int pass = 0; pass < 2; ++pass) {
            frame([&] {
                app->draw(harness.ui, 0);
                return 0.0f;
            });
        }
        return buttonLabels(harness.recording().calls);
    }

    Renderer fonts{makeDirect2DBackend()};
};

TEST_F(ButtonLabelsTest, EveryTranslatedLabelFitsItsButton) {
    const auto dialog = [](App::Dialog which, const std::function<void(App&)>& more = {}) {
        return [which, more](App& app) {
            if (more)
                more(app);
            app.dialog = which;
        };
    };
    const auto errorFrom = [&](int source) {
        return dialog(App::Dialog::Error, [source](App& app) {
            app.errorSource = source;
            app.errorText = "x";
        });
    };
    const auto offer = [](UpdateOffer kind) {
        return [kind](App& app) {
            app.update.offer = kind;
            app.update.phase = UpdatePhase::ready;
        };
    };
    const struct {
        const char* name;
        std::function<void(App&)> scene;
    } scenes[] = {
        {"Home without a subscription", [](App& app) { app.subscriptions.clear(); }},
        {"Home, expiring soon",
         [](App& app) { app.subscriptions[0].expiresAt = fixedNow + 2 * day; }},
        {"Home, expired", [](App& app) { app.subscriptions[0].status = "EXPIRED"; }},
        {"Subscriptions", [](App& app) { app.setScreen(App::Screen::Subscriptions); }},
        {"Add", [](App& app) { app.setScreen(App::Screen::Add); }},
        {"Settings, update offered",
         [&](App& app) {
             offer(UpdateOffer::optional)(app);
             app.updateReplyOk = true;
             app.update.auto_update = false;
             app.setScreen(App::Screen::Settings);
         }},
        {"Settings, update installs by itself",
         [&](App& app) {
             offer(UpdateOffer::optional)(app);
             app.updateReplyOk = true;
             app.setScreen(App::Screen::Settings);
         }},
        {"Error", errorFrom(App::errorSourceGeneral)},
        {"Error of an import", errorFrom(App::errorSourceImport)},
        {"Error of a connection", errorFrom(App::errorSourceConnection)},
        {"Foreign link", dialog(App::Dialog::ForeignLink)},
        {"Service missing", dialog(App::Dialog::ServiceMissing)},
        {"Buy", dialog(App::Dialog::Buy)},
        {"Renew", dialog(App::Dialog::Renew)},
        {"Support", dialog(App::Dialog::Support)},
        {"Delete",
         dialog(App::Dialog::DeleteSubscription, [](App& app) { app.pendingDeleteId = "a"; })},
        {"Add site", dialog(App::Dialog::AddSite)},
        {"Windows update", dialog(App::Dialog::WindowsUpdate)},
        {"Update offered", dialog(App::Dialog::UpdateOffer, offer(UpdateOffer::optional))},
        {"Update required", dialog(App::Dialog::UpdateOffer, offer(UpdateOffer::required))},
        {"Update downloading", dialog(App::Dialog::UpdateProgress,
                                      [](App& app) {
                                          app.update.phase = UpdatePhase::downloading;
                                          app.update.received = 1'000'000;
                                          app.update.total = 40'000'000;
                                      })},
        {"Update failed", dialog(App::Dialog::UpdateFailed, offer(UpdateOffer::optional))},
        {"Required update failed", dialog(App::Dialog::UpdateFailed, offer(UpdateOffer::required))},
    };
    for (const LanguageInfo& language : languages()) {
        // The screen under a dialog shows the same buttons again: each is measured once.
        std::set<std::pair<std::wstring, float>> measured;
        for (const auto& s : scenes) {
            const std::vector<ButtonLabel> buttons = drawScene(std::string(language.code), s.scene);
            EXPECT_FALSE(buttons.empty()) << language.code << ", " << s.name;
            for (const ButtonLabel& button : buttons) {
                if (!measured.insert({button.label, button.room}).second)
                    continue;
                const float width = fonts.measureText(button.label, styleLabel);
                EXPECT_GT(width, 0) << wideToUtf8(button.label);
                EXPECT_LE(width, button.room)
                    << language.code << ", " << s.name << ": \"" << wideToUtf8(button.label)
                    << "\" needs " << width << " of " << button.room << " DIPs";
            }
        }
    }
}

}  // namespace
}  // namespace orvanta::ui
