/*
 * Draws the Home screen into a recording renderer and compares the logged draw calls and hit
 * regions with exact layout figures. A test first sets the connection, servers, latencies or
 * language on the app, then calls a draw helper, and only then reads texts, regions or rectangles,
 * because these describe the latest frame. Presses go through the hit regions of that frame, and
 * their effect is read from the app's state, the saved settings, the command log or the list of
 * opened addresses. A change of state therefore needs another draw before the next look at the
 * screen.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/app.h"
#include "tests/client/app/road_fakes.h"

namespace orvanta::ui {
namespace {

using test::fixedNow;
using test::makeSubscription;

// A profile with this configuration is shown as auto-select: its row and the hero use
// "Auto-select" and "Fastest server" where a plain profile has its name and latency.
const std::string autoSelectConfig = R"({"routing":{"balancers":[{"tag":"auto"}]}})";

class HomeScreenTest : public test::ScreenFixture {
protected:
    // Replaces the whole subscription list, so a test may call it again to change the count. The
    // profiles get the ids "a-1", "a-2" and so on and the names "Server 1", "Server 2"; no profile
    // is selected here.
    void withServers(int count) {
        app->subscriptions = {makeSubscription("a", count)};
        app->settings.subscriptionId = "a";
    }
    // A region carries only an id made from a name and an index, so rows are recognised by trying
    // the ids of the indexes 0 to 999. A row with a higher index would not be counted.
    int serverRows() const {
        int rows = 0;
        for (const HitRegion& region : harness.ui.regions) {
            for (int i = 0; i < 1000; ++i) {
                if (region.id == makeId("server", static_cast<uint64_t>(i)))
                    ++rows;
            }
        }
        return rows;
    }
    // A divider is known by its looks alone: a filled rectangle 1 high in the light theme's
    // separator colour. Another hairline in that colour would be counted too.
    std::vector<DrawCall> dividers() {
        std::vector<DrawCall> found;
        for (const DrawCall& call : harness.recording().of(DrawOp::fillRect)) {
            if (call.rect.h == 1 && call.color == lightTheme.separator)
                found.push_back(call);
        }
        return found;
    }
};

TEST_F(HomeScreenTest, WithoutASubscriptionInvitesToBuyOrAdd) {
    // The helper returns the bottom of the content: the last link ends at 556 + 20 = 576, and 16
    // of padding make 592.
    EXPECT_EQ(home(), 592);
    EXPECT_EQ(textCall(L"No subscription yet").color, lightTheme.textSecondary);
    EXPECT_EQ(textCall(L"Buy a subscription or add your own").color, lightTheme.textTertiary);
    EXPECT_EQ(textCall(L"Buy a subscription").rect, (Rect{32, 348, 336, 24}));
    EXPECT_TRUE(textCall(L"Pay on the Orvanta website or in Telegram.\nThen add the link you get "
                         L"here.")
                    .format.multiline);
    EXPECT_EQ(region("buy")->rect, (Rect{32, 440, 336, 40}));
    EXPECT_EQ(region("how")->rect, (Rect{16, 556, 368, 20}));
    EXPECT_EQ(region("server"), nullptr);
    EXPECT_EQ(region("link"), nullptr);

    press("buy");
    EXPECT_EQ(app->dialog, App::Dialog::Buy);
    press("how");
    EXPECT_EQ(editor->opened, std::vector<std::string>{"https://example.com/windows/"});
    press("have");
    EXPECT_EQ(app->screen, App::Screen::Add);
    EXPECT_EQ(app->addReturnScreen, App::Screen::Home);
}

TEST_F(HomeScreenTest, AnInvitationThatWrapsOnceMoreMovesTheButtonsDown) {
    // Every character as wide as the type: the invitation's text takes four lines.
    harness.recording().measure = [](const std::wstring& text, const TextStyle& style) {
        return static_cast<float>(text.size()) * style.size;
    };
    // Four lines of 20 give the body its height of 80. The button and the bottom both move by the
    // same 40 against the unwrapped layout: 440 to 480 and 592 to 632.
    const float bottom = home();
    const DrawCall& body =
        textCall(L"Pay on the Orvanta website or in Telegram.\nThen add the link you get here.");
    EXPECT_EQ(body.rect.h, 80);
    EXPECT_GE(region("buy")->rect.y, body.rect.y + body.rect.h) << "no text under the button";
    EXPECT_EQ(region("buy")->rect.y, 480);
    EXPECT_EQ(bottom, 632);
}

// The three heights of the hero are 260 when disconnected, 280 while connecting and 300 when
// connected. The other tests build their expected positions on 260 or 300, so a change here moves
// those figures as well.
TEST_F(HomeScreenTest, HeroFollowsTheConnection) {
    withServers(2);
    app->subscriptions[0].profiles[1].config = autoSelectConfig;
    app->latencies["a-1"] = 42;
    const struct {
        const char* name;
        ConnectionState state;
        const char* profile;
        std::string status;  // or "EXPIRED"
        float bottom;
        std::vector<std::wstring> lines;
    } cases[] = {
        {"idle",
         ConnectionState::Disconnected,
         "a-1",
         "",
         260,
         {L"Not connected", L"Press the button to connect"}},
        {"expired",
         ConnectionState::Disconnected,
         "a-1",
         "EXPIRED",
         260,
         {L"Subscription expired", L"Renew it to connect"}},
        {"out of traffic",
         ConnectionState::Disconnected,
         "a-1",
         "LIMITED",
         260,
         {L"Not connected"}},
        {"connecting",
         ConnectionState::Connecting,
         "a-1",
         "",
         280,
         {L"Connecting…", L"Connecting to the server", L"Press again to cancel"}},
        {"connecting, auto-select",
         ConnectionState::Connecting,
         "a-2",
         "",
         280,
         {L"Finding the fastest server"}},
        {"connected with a latency",
         ConnectionState::Connected,
         "a-1",
         "",
         300,
         {L"Connected", L"00:01:05", L"Server 1 \u00B7 42 ms"}},
        {"connected, auto-select", ConnectionState::Connected, "a-2", "", 300, {L"Auto-select"}},
    };
    for (const auto& c : cases) {
        app->connection = c.state;
        // 65 seconds before the fixed clock, which the connected case shows as 00:01:05.
        app->connectedSince = fixedNow - 65;
        app->settings.profileId = c.profile;
        app->subscriptions[0].status = c.status;
        // The result of this first frame is dropped; the height, texts and regions checked below
        // belong to the second frame drawn in the same state.
        frame([&] { return app->drawHero(harness.ui); });
        EXPECT_EQ(frame([&] { return app->drawHero(harness.ui); }), c.bottom) << c.name;
        for (const std::wstring& line : c.lines)
            EXPECT_EQ(texts(line).size(), 1u) << c.name;
        const HitRegion* power = region("power");
        ASSERT_NE(power, nullptr) << c.name;
        EXPECT_EQ(power->rect, (Rect{136, 64, 128, 128})) << c.name;
        // Both sides are booleans: the list of arcs has to be empty exactly when the state is not
        // Connecting, so a missing spinner fails as well as a stray one.
        EXPECT_EQ(harness.recording().of(DrawOp::strokeArc).empty(),
                  c.state != ConnectionState::Connecting)
            << c.name << ": the spinner turns while connecting";
    }

    // The loop leaves the app connected, so the state is put back to disconnected before the
    // press; the last command sent then has to be a connect.
    app->connection = ConnectionState::Disconnected;
    app->subscriptions[0].status.clear();
    home();
    press("power");
    EXPECT_EQ(log->commandKinds().back(), "connect");
}

TEST_F(HomeScreenTest, ServerRowsForOneAndAHundredServers) {
    withServers(1);
    home();
    EXPECT_EQ(serverRows(), 1);
    EXPECT_TRUE(dividers().empty());
    // The list card and the row's own background, both rounded at every corner.
    const float listTop = 260 + 12 + 70 + 12 + 44 + 34;
    bool listCard = false;
    for (const DrawCall& call : harness.recording().of(DrawOp::fillRoundRect))
        listCard |= call.rect == Rect{16, listTop, 368, 52} && call.color == lightTheme.surface;
    EXPECT_TRUE(listCard);
    EXPECT_EQ(region("server", 0)->rect, (Rect{16, listTop, 368, 52}));

    // A hundred: the content runs its full length, but only the rows in the viewport
    // (40 to 624 here) are drawn and clickable.
    withServers(100);
    const float bottom = home();
    // 432 + 5200 + 99 + 16 = 5747: a hundred rows of 52, a divider of 1 between neighbours, and
    // the padding at the end.
    EXPECT_EQ(bottom, listTop + 100 * 52 + 99 + 16);
    // Row tops are 53 apart. Those at 432, 485, 538 and 591 lie above the viewport's end at 624,
    // while the fifth at 644 does not. Each of the four brings the divider under it, since none is
    // the last row of the list.
    EXPECT_EQ(serverRows(), 4);
    EXPECT_EQ(dividers().size(), 4u);
    // The divider starts at 64, where the server names start, and ends at 384, the right edge of
    // the card (16 + 368).
    EXPECT_EQ(dividers()[0].rect, (Rect{64, listTop + 52, 320, 1}));
    EXPECT_EQ(region("server", 3)->rect, (Rect{16, listTop + 3 * 53, 368, 52}));

    // Scrolled to the end in the whole frame: the last rows, in window coordinates.
    harness.frame([&] { app->draw(harness.ui, 1.0); });  // learns the content height
    // An offset far past the end is cut back by the next draw to the largest one allowed, and the
    // cut value is written back, so it can be read below.
    app->scrollOffsets[App::Screen::Home] = 1e6f;
    harness.frame([&] { app->draw(harness.ui, 1.0); });
    const float offset = app->scrollOffsets[App::Screen::Home];
    EXPECT_EQ(offset, bottom - (40 + app->viewportHeight));
    ASSERT_NE(region("server", 99), nullptr);
    // With the viewport at 40 to 624 the offset is 5747 - 624 = 5123, which puts row 99 at 556 to
    // 608. Row 89, at 26 to 78, is the first to reach below 40, so rows 89 to 99 make eleven.
    EXPECT_EQ(region("server", 99)->rect.y, listTop + 99 * 53 - offset);
    EXPECT_EQ(region("server", 0), nullptr);
    EXPECT_EQ(serverRows(), 11) << "the rows that meet the viewport above the 16 of padding";
    EXPECT_EQ(texts(L"Server 100").size(), 1u);
    // The lookup compares whole texts: "Server 100" is on screen, yet it does not count as "Server
    // 1".
    EXPECT_EQ(texts(L"Server 1").size(), 0u);
}

TEST_F(HomeScreenTest, SelectedRowIsAccentedAndAClickSelectsAnother) {
    withServers(3);
    app->settings.profileId = "a-2";
    home();
    const DrawCall selected = textCall(L"Server 2");
    EXPECT_EQ(selected.color, lightTheme.accent);
    EXPECT_EQ(selected.format.style, styleLabel);
    const DrawCall other = textCall(L"Server 1");
    EXPECT_EQ(other.color, lightTheme.text);
    EXPECT_EQ(other.format.style, styleBody);

    // Row indexes start at 0, so index 2 is profile "a-3". The choice has to arrive both in the
    // running settings and in the saved ones.
    press("server", 2);
    EXPECT_EQ(app->settings.profileId, "a-3");
    EXPECT_EQ(saved->settings.profileId, "a-3");
    home();
    EXPECT_EQ(textCall(L"Server 3").color, lightTheme.accent);
}

TEST_F(HomeScreenTest, LatencyLinesMetersAndTheirPlaceholders) {
    withServers(4);
    app->subscriptions[0].profiles[3].config = autoSelectConfig;
    // One row for each outcome: "a-1" has no entry and is unmeasured, "a-2" has 0, which means no
    // answer, "a-3" has a real figure, and "a-4" is the auto-select profile.
    app->latencies = {{"a-2", 0}, {"a-3", 75}};
    home();
    EXPECT_EQ(texts(L"\u2026").size(), 1u) << "not measured";
    EXPECT_EQ(texts(L"No response").size(), 1u);
    EXPECT_EQ(texts(L"\u2014").size(), 1u);
    EXPECT_EQ(texts(L"75 ms").size(), 1u);
    EXPECT_EQ(texts(L"Fastest server").size(), 1u);
    EXPECT_EQ(texts(L"Auto-select").size(), 1u);
    EXPECT_NE(region("ping"), nullptr);
    EXPECT_TRUE(texts(L"Check latency").empty());
    // The hover amount is set directly to its full value, so the tooltip appears without moving a
    // pointer.
    harness.ui.hover[makeId("ping")] = 1;
    home();
    // Under the button, its trailing edge on the button's, over the rows.
    const float buttonTop = 260 + 12 + 70 + 12 + 44;
    const DrawCall tip = textCall(L"Check latency");
    // The button ends at 345 + 28 = 373. The bubble is 20 wider than its text, 10 on each side,
    // and ends at that same edge, so the text itself ends at 363.
    EXPECT_EQ(tip.rect, (Rect{345 + 28 - tip.rect.w - 20 + 10, buttonTop + 38, tip.rect.w, 16}));
    EXPECT_EQ(harness.recording().calls.back().text, L"Check latency") << "drawn over the rows";
    press("ping");
    EXPECT_TRUE(app->pinging);

    home();
    EXPECT_EQ(region("ping"), nullptr) << "the latency button is a spinner while measuring";
    EXPECT_EQ(texts(L"75 ms").size(), 0u);
    EXPECT_EQ(texts(L"Fastest server").size(), 1u) << "auto-select keeps its line";
    int placeholders = 0;
    for (const DrawCall& call : harness.recording().of(DrawOp::fillRoundRect))
        placeholders += call.rect.w == 44 && call.rect.h == 10;
    // The three plain servers show a 44 by 10 bar in place of their latency, whether or not they
    // had a figure before; the auto-select row has none.
    EXPECT_EQ(placeholders, 3);
}

TEST_F(HomeScreenTest, SpeedCardAndLinksWhileConnected) {
    withServers(1);
    app->connection = ConnectionState::Connected;
    app->connectedSince = fixedNow;
    app->downloadRate = 1'250'000;
    app->uploadRate = 125'000;
    home();
    // Rates are kept in bytes a second and shown in megabits: 1,250,000 * 8 / 1,000,000 is 10.0,
    // and 125,000 gives 1.0. The card starts at 312, 12 below the connected hero.
    EXPECT_EQ(textCall(L"10.0").rect, (Rect{32, 312 + 30, 160, 24}));
    EXPECT_EQ(textCall(L"1.0").rect, (Rect{208, 312 + 30, 160, 24}));
    app->settings.language = "ru";
    app->applyLanguage();
    home();
    EXPECT_EQ(texts(L"10,0").size(), 1u);

    app->settings.language = "en";
    app->applyLanguage();
    home();
    const float linksTop = 300 + 12 + 78 + 70 + 12;
    // Three links share the width of 368 with two gaps of 8 between them, so each is about 117.3
    // wide and the third ends at 384.
    const float e = (368 - 16) / 3.0f;
    EXPECT_EQ(region("link", 2)->rect, (Rect{16 + 2 * (e + 8), linksTop, e, 32}));
    press("link", 0);
    EXPECT_EQ(app->dialog, App::Dialog::Support);
    press("link", 1);
    press("link", 2);
    EXPECT_EQ(editor->opened,
              (std::vector<std::string>{"https://account.example.com/login?utm=utm_app_pc_site",
                                        "https://t.me/ExamplePurchaseBot?start=utm_app_pc_bot"}));
}

TEST_F(HomeScreenTest, RightToLeftMirrorsTheRows) {
    withServers(2);
    app->latencies = {{"a-1", 30}};
    harness.renderer.rtl = true;
    home();
    const float rowTop = 260 + 12 + 70 + 12 + 44 + 34;
    const DrawCall name = textCall(L"Server 1");
    // Mirroring turns a left edge x of width w into 400 - x - w in the 400 wide window: the name
    // at 64, 274 wide, is drawn at 62.
    EXPECT_EQ(name.rect, (Rect{400 - 64 - 274, rowTop + 8, 274, 20}));
    EXPECT_TRUE(name.format.rtl);
    bool flagMirrored = false;
    for (const DrawCall& call : harness.recording().calls)
        flagMirrored |= call.rect == Rect{400 - 28 - 24, rowTop + 17, 24, 18};
    EXPECT_TRUE(flagMirrored) << "the flag sits at the leading (right) edge";
    // Hit regions stay in layout coordinates; the click is mirrored instead.
    EXPECT_TRUE(harness.click(400 - 30, rowTop + 20));
    EXPECT_EQ(app->settings.profileId, "a-1");
}

TEST_F(HomeScreenTest, ServerLabelsAreMadeOncePerProfileId) {
    withServers(1);
    home();
    EXPECT_EQ(texts(L"Server 1").size(), 1u);
    // A profile id stands for its name and configuration: the label made for it stays.
    app->subscriptions[0].profiles[0].name = "Renamed";
    // The old name is still expected after an edit in place, because the label is looked up by
    // profile id. New names show only after a change that drops the labels, as the merge below
    // does.
    home();
    EXPECT_EQ(texts(L"Server 1").size(), 1u);
    // A merged list drops the labels.
    Subscription refreshed = makeSubscription("a", 1);
    refreshed.profiles[0].name = "Renamed";
    app->mergeSubscription(refreshed, "a");
    home();
    EXPECT_EQ(texts(L"Renamed").size(), 1u);
}

}  // namespace
}  // namespace orvanta::ui
