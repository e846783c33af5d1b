// The subscription card: name, status line, traffic with its bar and the card's actions,
// on Home (the selected subscription, with Renew) and on the Subscriptions screen.

#include <algorithm>
#include <functional>

#include "client/app/app.h"
#include "client/app/screen_drawing.h"

namespace orvanta::ui {

namespace {

// A long translation of "Renew" must leave the name and the status line room: the small
// button is cut (its label ellipsised) at this width.
constexpr float maxRenewWidth = 120;

struct StatusLine {
    Color color;
    std::string label;
    std::string detail;
};

// Picks colour and wording from the health. The card passes the same clock value that it computed
// the health from, so both judge expiry at one moment.
StatusLine statusLine(const Theme& theme, Language language, const Subscription& sub,
                      SubscriptionHealth health, int64_t now) {
    switch (health) {
        case SubscriptionHealth::expired: {
            // A key the provider refused before its date reads as expired without that
            // date: "Expired" beside a day still to come says the opposite.
            const bool datePassed = sub.expiresAt && *sub.expiresAt <= now;
            return {theme.danger, tr(language, "Истекла", "Expired"),
                    datePassed ? formatDate(*sub.expiresAt) : std::string()};
        }
        case SubscriptionHealth::trafficExhausted:
            return {theme.warning, tr(language, "Трафик исчерпан", "Traffic used up"), {}};
        default: {
            const std::optional<int64_t> days = daysLeft(sub, now);
            return {
                health == SubscriptionHealth::expiringSoon ? theme.warning : theme.success,
                tr(language, "Активна", "Active"),
                days ? daysLeftText(language, *days) : tr(language, "бессрочно", "no end date")};
        }
    }
}

}  // namespace

// Draws one card with its top at y and returns its bottom edge, from which the caller places what
// follows. columnExtra widens the card, and the right-hand buttons move with it. On Home one Renew
// button is drawn: the small one beside the name, or the large one at the bottom once expired.
float App::drawSubscriptionCard(Ui& ui, const Subscription& sub, float y, bool onHome) {
    using namespace screen;
    const Theme& theme = *ui.theme;
    const float ce = columnExtra;
    const int64_t nowSeconds = unixNow();
    const SubscriptionHealth health = subscriptionHealth(sub, nowSeconds);
    const bool expired = health == SubscriptionHealth::expired;
    // totalBytes is optional, so a present total of 0 still shows the traffic row.
    const bool hasTraffic = sub.uploadBytes || sub.downloadBytes || sub.totalBytes;

    // The content ends at y + 92 with the traffic bar (66 + 22 + 4) or at y + 54 with the status
    // line (38 + 16). Below it come 16 of padding, or 12 + 40 + 16 = 68 around the large button:
    // an expired card on Home with traffic is 160 high.
    const float base = hasTraffic ? 92 : 54;
    const float height = base + (expired && onHome ? 68 : 16);
    ui.renderer->fillRoundRect({16, y, 368 + ce, height}, 8, theme.surface);

    const bool showRenew = onHome && !expired;
    const std::string renew = tr(language, "Продлить", "Renew");
    const float rw = std::min(measure(ui, renew, styleLabel) + 24, maxRenewWidth);
    // Right edge of the text, at least 8 clear of the first button. With ce = 0, a 120 wide Renew
    // gives min(160, 186) = 160, an 80 wide one min(200, 186) = 186, and no Renew 288.
    const float m = showRenew ? std::min(ce + 288 - rw - 8, ce + 186) : ce + 288;

    text(ui, sub.name.empty() ? std::string("Orvanta") : sub.name, {32, y + 16, m - 32, 20},
         styleLabel, theme.text);

    const StatusLine status = statusLine(theme, language, sub, health, nowSeconds);
    ui.renderer->fillCircle(35, y + 43.5f, 3, status.color);
    const float lw = measure(ui, status.label, styleCaption);
    text(ui, status.label, {44, y + 38, lw + 2, 16}, styleCaption, status.color);
    if (!status.detail.empty()) {
        const std::string dot = "\u00B7";
        const float dw = measure(ui, dot, styleCaption);
        text(ui, dot, {48 + lw, y + 38, dw + 2, 16}, styleCaption, theme.textSecondary);
        const float detailX = 52 + lw + dw;
        // A long label can push detailX past m; the width then stops at zero instead of going
        // negative.
        text(ui, status.detail, {detailX, y + 38, std::max(0.0f, m - detailX), 16}, styleCaption,
             theme.textSecondary);
    }

    // Goes into the widget ids, since several cards with the same buttons can be on one screen.
    const uint64_t seed = std::hash<std::string>{}(sub.id);
    if (showRenew) {
        ui.button(makeId("renew-small", seed), {ce + 288 - rw, y + 19, rw, 32}, ButtonStyle::tinted,
                  renew, [this] {
                      dialog = Dialog::Renew;
                      host->redraw();
                  });
    }
    // The spinner replaces the button while this subscription refreshes, so a second refresh
    // cannot be started from here.
    if (refreshingId == sub.id) {
        ui.renderer->fillRoundRect({ce + 296, y + 19, 32, 32}, 6, theme.accentSoft);
        ui.spinner(ce + 312, y + 35, 6, 1.5f, theme.accent);
    } else {
        // The callback copies the id, because sub is a reference that may no longer be valid when
        // the click comes.
        ui.iconButton(makeId("refresh", seed), {ce + 296, y + 19, 32, 32}, ButtonStyle::tinted,
                      Icon::Refresh, [this, id = sub.id] { refreshSubscription(id); });
    }
    const Rect moreRect{ce + 336, y + 19, 32, 32};
    ui.iconButton(makeId("more", seed), moreRect, ButtonStyle::secondary, Icon::More,
                  [this, id = sub.id, moreRect] {
                      menuFor = id;
                      menuAnchor = moreRect;
                      host->redraw();
                  });

    if (hasTraffic) {
        const float t = y + 66;
        const int64_t used = usedBytes(sub);
        const int64_t total = sub.totalBytes.value_or(0);
        text(ui, tr(language, "Трафик", "Traffic"), {32, t, 160, 16}, styleCaption,
             theme.textSecondary);
        // An absent or zero total is shown as no limit: the figure ends in an infinity sign and
        // the bar gets 0.
        const std::string figure = total > 0 ? formatTraffic(language, used, total)
                                             : formatTraffic(language, used, 0) + " \u00B7 \u221E";
        text(ui, figure, {ce + 168, t, 200, 16}, styleCaptionStrong, theme.text, TextAlign::end);
        // Divided as double, since float holds whole numbers exactly only up to 2^24; 25 GB of 100
        // GB gives 0.25.
        const float fraction =
            total > 0 ? static_cast<float>(static_cast<double>(used) / static_cast<double>(total))
                      : 0.0f;
        ui.progressBar({32, t + 22, ce + 336, 4}, fraction,
                       expired ? theme.textTertiary : theme.accent);
    }

    if (expired && onHome) {
        ui.button(makeId("renew-big", 0), {32, y + base + 12, ce + 336, 40}, ButtonStyle::primary,
                  tr(language, "Продлить подписку", "Renew subscription"), [this] {
                      dialog = Dialog::Renew;
                      host->redraw();
                  });
    }
    return y + height;
}

}  // namespace orvanta::ui
