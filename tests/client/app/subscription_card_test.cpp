/*
 * Draws subscription cards through the app into a recording harness, then checks the recorded
 * texts, colours, rectangles and hit regions. Most tests fill in a subscription, draw it with
 * `card` and look at that frame. Cards start at y 100 unless told otherwise, so the expected
 * vertical positions include that offset. The later tests also press regions and follow the app's
 * state, drawing again where the change has to show on the card.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "client/app/app.h"
#include "tests/client/app/road_fakes.h"

namespace orvanta::ui {
namespace {

using test::fixedNow;
using test::makeSubscription;

constexpr int64_t day = 86400;
// 64 bits wide because the cases multiply it: 10 * gib no longer fits in 32 bits.
constexpr int64_t gib = int64_t{1} << 30;

class SubscriptionCardTest : public test::ScreenFixture {
protected:
    // Draws one card as a whole frame and returns the y of its bottom edge, for example 170 for a
    // card 70 high at y 100.
    float card(const Subscription& sub, bool onHome, float y = 100) {
        return frame([&] { return app->drawSubscriptionCard(harness.ui, sub, y, onHome); });
    }
    // The id's hash tells equal region names on different cards apart. It has to be computed the
    // same way as in the card, or the lookups find nothing.
    uint64_t seedOf(const Subscription& sub) { return std::hash<std::string>{}(sub.id); }
};

TEST_F(SubscriptionCardTest, StatusLineFollowsTheSubscriptionsHealth) {
    const Theme& theme = lightTheme;
    // The extra 5 seconds show that a started day is not counted: 10 days and 5 seconds read as
    // "10 days left". A provider's REVOKED or DISABLED wins over an end date still 21 days away,
    // and that future date is not shown; a past one is. Usage equal to the total already counts as
    // used up and replaces the days left. An empty `detail` means that nothing follows the label.
    const struct {
        const char* name;
        std::string status;
        std::optional<int64_t> expiresAt;
        std::optional<int64_t> used, total;
        Color color;
        std::wstring label, detail;
    } cases[] = {
        {"active for ten days",
         "ACTIVE",
         fixedNow + 10 * day + 5,
         {},
         {},
         theme.success,
         L"Active",
         L"10 days left"},
        {"three days left",
         "",
         fixedNow + 3 * day + 5,
         {},
         {},
         theme.warning,
         L"Active",
         L"3 days left"},
        {"no end date", "", {}, {}, {}, theme.success, L"Active", L"no end date"},
        {"expired on a date",
         "",
         fixedNow - day,
         {},
         {},
         theme.danger,
         L"Expired",
         toWide(formatDate(fixedNow - day))},
        {"expired by the provider, no date", "EXPIRED", {}, {}, {}, theme.danger, L"Expired", L""},
        {"revoked by the provider, weeks before its date", "REVOKED", fixedNow + 21 * day, {}, {},
         theme.danger, L"Expired", L""},
        {"disabled by the provider, weeks before its date", "DISABLED", fixedNow + 21 * day, {},
         {}, theme.danger, L"Expired", L""},
        {"revoked by the provider after its date", "REVOKED", fixedNow - day, {}, {}, theme.danger,
         L"Expired", toWide(formatDate(fixedNow - day))},
        {"traffic used up with an expiry", "", fixedNow + 10 * day, 10 * gib, 10 * gib,
         theme.warning, L"Traffic used up", L""},
        {"limited by the provider", "LIMITED", {}, {}, {}, theme.warning, L"Traffic used up", L""},
    };
    for (const auto& c : cases) {
        Subscription sub = makeSubscription("a", 1);
        sub.status = c.status;
        sub.expiresAt = c.expiresAt;
        sub.downloadBytes = c.used;
        sub.totalBytes = c.total;
        card(sub, false);
        const DrawCall label = textCall(c.label);
        EXPECT_EQ(label.color, c.color) << c.name;
        // The width is taken from the call itself, since it depends on text measuring; position
        // and height are fixed.
        EXPECT_EQ(label.rect, (Rect{44, 138, label.rect.w, 16})) << c.name;
        const auto dots = harness.recording().of(DrawOp::fillCircle);
        // The status dot must be the card's one filled circle, or `dots[0]` below could be
        // something else.
        ASSERT_EQ(dots.size(), 1u) << c.name;
        EXPECT_EQ(dots[0].color, c.color) << c.name;
        EXPECT_EQ(dots[0].cy, 143.5f) << c.name;
        // The separator belongs to the detail and must disappear with it.
        EXPECT_EQ(texts(L"\u00B7").size(), c.detail.empty() ? 0u : 1u) << c.name;
        if (!c.detail.empty()) {
            EXPECT_EQ(textCall(c.detail).color, theme.textSecondary) << c.name;
        }
    }
}

TEST_F(SubscriptionCardTest, HeightsAndRenewButtonsByPlacementAndExpiry) {
    // The heights add up from 70 for the plain card, 38 for the traffic part and 52 for the big
    // button: 70 + 38 + 52 = 160. In the list there is no renew button, so an expired card with
    // traffic stays at 108.
    const struct {
        const char* name;
        bool traffic, expired, onHome;
        float height;
        bool small, big;
    } cases[] = {
        {"plain on Home", false, false, true, 70, true, false},
        {"traffic on Home", true, false, true, 108, true, false},
        {"expired on Home", false, true, true, 122, false, true},
        {"expired with traffic on Home", true, true, true, 160, false, true},
        {"plain in the list", false, false, false, 70, false, false},
        {"expired in the list", true, true, false, 108, false, false},
    };
    for (const auto& c : cases) {
        Subscription sub = makeSubscription("a", 1);
        // A used amount is enough to bring up the traffic part; no total is needed.
        if (c.traffic)
            sub.downloadBytes = gib;
        if (c.expired)
            sub.status = "EXPIRED";
        EXPECT_EQ(card(sub, c.onHome), 100 + c.height) << c.name;
        const auto fills = harness.recording().of(DrawOp::fillRoundRect);
        ASSERT_FALSE(fills.empty());
        // The first rounded rectangle has to be the card's background, since whatever is drawn
        // later lies on top of it.
        EXPECT_EQ(fills[0].rect, (Rect{16, 100, 368, c.height})) << c.name;
        EXPECT_EQ(region("renew-small", seedOf(sub)) != nullptr, c.small) << c.name;
        EXPECT_EQ(region("renew-big") != nullptr, c.big) << c.name;
        EXPECT_NE(region("refresh", seedOf(sub)), nullptr) << c.name;
        EXPECT_NE(region("more", seedOf(sub)), nullptr) << c.name;
        if (c.big) {
            // The traffic part pushes the button down by its 38: 166 + 38 = 204. In both cases 16
            // remain below it: 166 + 40 + 16 = 222, the bottom of a card 122 high.
            const float top = c.traffic ? 204 : 166;
            EXPECT_EQ(region("renew-big")->rect, (Rect{32, top, 336, 40})) << c.name;
        }
    }
}

TEST_F(SubscriptionCardTest, TrafficFigureAndBar) {
    // Upload and download are added, and a missing upload counts as zero: 0.5 + 1 = 1.5 of 10 GB
    // fills 0.15 of the bar, about 50 of 336. Above the total the figure keeps the true 20 while
    // the bar stops at its full width.
    const struct {
        const char* name;
        std::optional<int64_t> upload, download, total;
        std::wstring figure;
        float fill;  // filled width of the 336-wide bar
    } cases[] = {
        {"part of the total", gib / 2, gib, 10 * gib, L"1.5 of 10 GB", 336 * 0.15f},
        {"no total", {}, 13 * gib, {}, L"13 GB \u00B7 \u221E", 0},
        {"above the total", {}, 20 * gib, 10 * gib, L"20 of 10 GB", 336},
    };
    for (const auto& c : cases) {
        Subscription sub = makeSubscription("a", 1);
        sub.uploadBytes = c.upload;
        sub.downloadBytes = c.download;
        sub.totalBytes = c.total;
        card(sub, true);
        const DrawCall figure = textCall(c.figure);
        // The text is aligned to its end, so it finishes at 168 + 200 = 368, which is 16 inside
        // the card's right edge at 384.
        EXPECT_EQ(figure.rect, (Rect{168, 166, 200, 16})) << c.name;
        EXPECT_EQ(figure.format.align, TextAlign::end) << c.name;
        EXPECT_EQ(textCall(L"Traffic").rect, (Rect{32, 166, 160, 16})) << c.name;
        // The bar's track, then its fill (none for nothing used of an unknown total).
        float filled = 0;
        for (const DrawCall& call : harness.recording().of(DrawOp::fillRoundRect)) {
            // Row and accent colour together pick out the fill; without such a call `filled` stays
            // 0, as the case with no total expects.
            if (call.rect.y == 188 && call.color == lightTheme.accent)
                filled = call.rect.w;
        }
        EXPECT_NEAR(filled, c.fill, 4.5f) << c.name;
    }
}

TEST_F(SubscriptionCardTest, LongRenewLabelNeverCoversTheNameOrTheStatus) {
    Subscription sub = makeSubscription("a", 1);
    sub.expiresAt = fixedNow + 30 * day;
    sub.name = "A provider with a rather long name indeed";
    // Fixed measuring makes the layout predictable: "Renew" claims 400, far more than the button
    // may take, and other texts get half their font size per character.
    harness.recording().measure = [](const std::wstring& text, const TextStyle& style) {
        return text == L"Renew" ? 400.0f : static_cast<float>(text.size()) * style.size / 2;
    };
    card(sub, true);
    const HitRegion* renew = region("renew-small", seedOf(sub));
    ASSERT_NE(renew, nullptr);
    EXPECT_EQ(renew->rect.w, 120);
    // The right edge stays at 288 and the button grows to the left, up to its limit of 120, so it
    // starts at 168. With a gap of 8, the name has from 32 to 160.
    EXPECT_EQ(renew->rect.x, 288 - 120);
    const DrawCall name = textCall(toWide(sub.name));
    EXPECT_EQ(name.rect.x, 32);
    EXPECT_EQ(name.rect.x + name.rect.w, 288 - 120 - 8) << "the name ends before the button";
    const DrawCall detail = textCall(L"30 days left");
    EXPECT_GE(detail.rect.w, 0);
    // The small allowance covers float rounding in the summed widths.
    EXPECT_LE(detail.rect.x + detail.rect.w, 288 - 120 - 8 + 0.01f);

    // A short label leaves the name its fixed room.
    harness.recording().measure = nullptr;
    harness.recording().measure = [](const std::wstring& text, const TextStyle& style) {
        return static_cast<float>(text.size()) * style.size / 2;
    };
    card(sub, true);
    EXPECT_EQ(textCall(toWide(sub.name)).rect.w, 186 - 32);
}

TEST_F(SubscriptionCardTest, ActionsOpenRenewTheMenuAndRefresh) {
    Subscription sub = makeSubscription("a", 1);
    // The card is drawn from the app's own list, because the menu and the refresh refer to a
    // subscription by its id.
    app->subscriptions = {sub};
    card(app->subscriptions[0], true);
    press("renew-small", seedOf(sub));
    EXPECT_EQ(app->dialog, App::Dialog::Renew);

    press("more", seedOf(sub));
    EXPECT_EQ(app->menuFor, "a");
    EXPECT_EQ(app->menuAnchor, (Rect{336, 119, 32, 32}));

    // The fetch fails on purpose: the refresh button has to come back after a failure too.
    app->fetch = [](const std::string&, const std::string&) -> Subscription {
        throw ImportFailure("dns", "");
    };
    press("refresh", seedOf(sub));
    // Pressing just starts the refresh. Its outcome arrives with `deliver`, so the frame drawn in
    // between shows the spinner.
    EXPECT_TRUE(app->importing);
    EXPECT_EQ(app->refreshingId, "a");
    card(app->subscriptions[0], true);
    EXPECT_EQ(region("refresh", seedOf(sub)), nullptr) << "the spinner takes its place";
    EXPECT_EQ(harness.recording().of(DrawOp::strokeArc).size(), 1u);
    deliver();
    card(app->subscriptions[0], true);
    EXPECT_NE(region("refresh", seedOf(sub)), nullptr);

    Subscription expired = makeSubscription("b", 1);
    expired.status = "EXPIRED";
    card(expired, true);
    // The dialog is still open from the first press; without this reset the last check would pass
    // even if the big button did nothing.
    app->dialog = App::Dialog::None;
    press("renew-big");
    EXPECT_EQ(app->dialog, App::Dialog::Renew);
}

TEST_F(SubscriptionCardTest, EmptyNameShowsTheProductAndCardsHaveTheirOwnIds) {
    Subscription first = makeSubscription("a", 1);
    first.name.clear();
    Subscription second = makeSubscription("b", 1);
    // Both cards go into one frame so that their regions exist side by side. The second starts at
    // 82, which leaves 12 below the first card's 70.
    frame([&] {
        app->drawSubscriptionCard(harness.ui, first, 0, false);
        return app->drawSubscriptionCard(harness.ui, second, 82, false);
    });
    EXPECT_EQ(texts(L"Orvanta").size(), 1u);
    ASSERT_NE(region("refresh", seedOf(first)), nullptr);
    ASSERT_NE(region("refresh", seedOf(second)), nullptr);
    EXPECT_NE(region("more", seedOf(first))->rect, region("more", seedOf(second))->rect);
}

}  // namespace
}  // namespace orvanta::ui
