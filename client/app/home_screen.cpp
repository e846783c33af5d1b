// The Home screen: the power button with the state under it, the rates while connected,
// the selected subscription's card, the three link tiles and the server list; without a
// subscription, the invitation to buy one or to add one.

#include <algorithm>
#include <string>

#include "client/app/app.h"
#include "client/app/screen_drawing.h"
#include "subscriptions/client_settings.h"

namespace orvanta::ui {

namespace {

using namespace screen;

// Without the 1-DIP separator between rows. The card height, the visibility test and the step from
// row to row all build on it.
constexpr float rowHeight = 52;

std::string latencyText(Language language, int32_t latencyMs) {
    return std::to_string(latencyMs) + " " + tr(language, "мс", "ms");
}

// The width is 22 for the dot and its margins, the measured label, and 10 on the right, centred on
// cx: a label 80 wide gives a pill of 112 starting at cx - 56.
void drawStatusPill(Ui& ui, float cx, const std::string& label, Color dot, Color pill) {
    const float tw = measure(ui, label, styleCaptionStrong);
    const float w = 22 + tw + 10;
    const float x = cx - w / 2;
    ui.renderer->fillRoundRect({x, 212, w, 24}, 12, pill);
    ui.renderer->fillCircle(x + 13, 224, 3, dot);
    text(ui, label, {x + 22, 216, tw + 2, 16}, styleCaptionStrong, dot);
}

// One rate of the speed card whose top is `top`.
void drawSpeedStat(Ui& ui, Language language, float x, float top, Icon icon,
                   const std::string& label, double bytesPerSecond) {
    const Theme& theme = *ui.theme;
    ui.renderer->drawIcon(icon, {x, top + 13, 14, 14}, theme.textSecondary);
    text(ui, label, {x + 18, top + 12, 150, 16}, styleCaption, theme.textSecondary);
    // Bytes per second become megabits per second: 1,250,000 shows as 10.
    text(ui, formatDecimal(language, bytesPerSecond * 8 / 1'000'000), {x, top + 30, 160, 24},
         styleHeadline, theme.text);
}

}  // namespace

// Works out a label once per profile id and keeps it, since it is asked for on every frame. A
// profile whose contents change under the same id therefore keeps its old label until the entry
// leaves the map. The returned reference points into that entry and must not be held beyond it.
const ServerLabel& App::cachedServerLabel(const Profile& profile) {
    auto found = serverLabels_.find(profile.id);
    if (found == serverLabels_.end())
        found = serverLabels_.emplace(profile.id, serverLabel(profile)).first;
    return found->second;
}

// Draws the power button at the same place in every state and the texts for the state under it,
// then returns the bottom of what it drew: 280 while connecting, 300 when connected, 260
// otherwise. drawHome places everything else from that value.
float App::drawHero(Ui& ui) {
    const Theme& theme = *ui.theme;
    const float ce = columnExtra;
    const float cx = 200 + ce / 2;
    const Subscription* sub = selectedSubscription(subscriptions, settings);
    // The null test comes first because the health check dereferences the subscription; without
    // one, expired is simply false.
    const bool expired =
        sub != nullptr && subscriptionHealth(*sub, unixNow()) == SubscriptionHealth::expired;
    const uint64_t id = makeId("power", 0);

    Color iconColor;
    if (connection == ConnectionState::Connecting) {
        ui.renderer->fillCircle(cx, 128, 64, theme.accentSoft);
        ui.spinner(cx, 128, 68, 4, theme.accent);
        iconColor = theme.accent;
    } else if (connection == ConnectionState::Connected) {
        ui.renderer->fillCircle(cx, 128, 76, withAlpha(theme.accent, 0.18f));
        ui.renderer->fillCircle(cx, 128, 64, theme.accent);
        iconColor = theme.onAccent;
    } else {
        ui.renderer->softShadow({cx - 64, 64, 128, 128}, 64, 4, 16, 0.1f);
        const float h = ui.hoverAmount(id);
        Color face = theme.surface;
        if (h > 0) {
            // Darkens the face in step with the hover animation, blue slightly less than red and
            // green: at h = 1 a white face becomes 0.96, 0.96, 0.97, and at h = 0.5 it is halfway
            // there.
            face = Color{theme.surface.r * (1 - 0.04f * h), theme.surface.g * (1 - 0.04f * h),
                         theme.surface.b * (1 - 0.03f * h), 1};
        }
        ui.renderer->fillCircle(cx, 128, 64, face);
        iconColor = isPressed(ui, id) ? theme.textSecondary : theme.textTertiary;
    }
    ui.renderer->drawIcon(Icon::Power, {cx - 24, 104, 48, 48}, iconColor);
    if (isFocused(ui, id))
        ui.renderer->strokeCircle(cx, 128, 66, theme.text, 2);
    // Registered in every state, also while connecting, where a press cancels, and without a
    // subscription; toggleConnection has to deal with each case. The region is the square around
    // the circle, so its corners react too.
    ui.addHitRegion(
        id, {cx - 64, 64, 128, 128}, [this] { toggleConnection(); }, true);

    const float columnWidth = 368 + ce;
    // Called even when sub is null, and the result may be null too, so both branches below test it
    // before asking for a label.
    const Profile* profile = selectedProfile(sub, settings);
    if (connection == ConnectionState::Connecting) {
        drawStatusPill(ui, cx, tr(language, "Подключение…", "Connecting…"), theme.accent,
                       theme.accentSoft);
        const bool autoSelect = profile != nullptr && cachedServerLabel(*profile).autoSelect;
        text(ui,
             autoSelect ? tr(language, "Ищем самый быстрый сервер", "Finding the fastest server")
                        : tr(language, "Подключаемся к серверу", "Connecting to the server"),
             {16, 240, columnWidth, 16}, styleCaption, theme.textSecondary, TextAlign::center);
        text(ui, tr(language, "Нажмите ещё раз, чтобы отменить", "Press again to cancel"),
             {16, 260, columnWidth, 16}, styleCaption, theme.textTertiary, TextAlign::center);
        return 280;
    }
    if (connection == ConnectionState::Connected) {
        drawStatusPill(ui, cx, tr(language, "Подключено", "Connected"), theme.success,
                       theme.successSoft);
        // Computed from the clock at the moment of drawing, so the shown time moves on only when a
        // new frame is drawn.
        text(ui, formatDuration(unixNow() - connectedSince), {16, 240, columnWidth, 36},
             styleDisplay, theme.text, TextAlign::center);
        std::string server;
        if (profile != nullptr) {
            const ServerLabel& label = cachedServerLabel(*profile);
            server = label.autoSelect ? tr(language, "Автовыбор", "Auto-select") : label.title;
            const auto latency = latencies.find(profile->id);
            // Values below 1 are not round-trip times (the server list words them as no response),
            // so the line then holds the server's name alone.
            if (latency != latencies.end() && latency->second >= 1)
                server += " \u00B7 " + latencyText(language, latency->second);
        }
        text(ui, server, {16, 280, columnWidth, 16}, styleCaption, theme.textSecondary,
             TextAlign::center);
        return 300;
    }

    std::string title;
    std::string subtitle;
    Color titleColor = theme.text;
    Color subtitleColor = theme.textSecondary;
    // The missing subscription is tested before the expired one, and its two lines use colours one
    // step fainter than in the other cases.
    if (sub == nullptr) {
        title = tr(language, "Подписки пока нет", "No subscription yet");
        subtitle =
            tr(language, "Купите подписку или добавьте свою", "Buy a subscription or add your own");
        titleColor = theme.textSecondary;
        subtitleColor = theme.textTertiary;
    } else if (expired) {
        title = tr(language, "Подписка истекла", "Subscription expired");
        subtitle = tr(language, "Продлите её, чтобы подключиться", "Renew it to connect");
    } else {
        title = tr(language, "Не подключено", "Not connected");
        subtitle =
            tr(language, "Нажмите кнопку, чтобы подключиться", "Press the button to connect");
    }
    text(ui, title, {16, 212, columnWidth, 24}, styleHeadline, titleColor, TextAlign::center);
    text(ui, subtitle, {16, 240, columnWidth, 16}, styleCaption, subtitleColor, TextAlign::center);
    return 260;
}

void App::drawLinks(Ui& ui, float y) {
    const Theme& theme = *ui.theme;
    struct LinkEntry {
        Icon icon;
        std::string label;
        Callback action;
    };
    // Each action captures only `this`, so it does not depend on this array, which is rebuilt on
    // every draw. The position in the array gives the tile its id and its place in the row.
    const LinkEntry entries[] = {
        {Icon::Help, tr(language, "Поддержка", "Support"),
         [this] {
             dialog = Dialog::Support;
             host->redraw();
         }},
        {Icon::Globe, tr(language, "Сайт", "Website"),
         [this] {
             host->openUrl("https://" + std::string(client_settings::loginHost) +
                           "/login?utm=utm_app_pc_site");
         }},
        {Icon::Message, tr(language, "Бот", "Bot"),
         [this] {
             host->openUrl(client_settings::messengerLink(client_settings::purchaseBotHandle) +
                           "?start=utm_app_pc_bot");
         }},
    };
    // Three equal tiles share the column less two gaps of 8: with columnExtra = 0 each is 352 / 3,
    // about 117.3 wide.
    const float e = (368 + columnExtra - 16) / 3;
    for (int i = 0; i < 3; ++i) {
        const LinkEntry& entry = entries[i];
        const uint64_t id = makeId("link", static_cast<uint64_t>(i));
        const Rect tile{16 + static_cast<float>(i) * (e + 8), y, e, 32};
        pressOrHoverFill(ui, id, tile, 6);
        // Limits the label to the tile less 32, so a long translation cannot push the icon out;
        // the outer max keeps the width from going negative on a very narrow tile.
        const float tw = std::max(0.0f, std::min(measure(ui, entry.label, styleLabel), e - 32));
        // Centres icon, 8-DIP gap and label as one group, 24 + tw wide. At the label's limit of e
        // - 32 this leaves 4 DIPs on either side.
        const float b = tile.x + (e - 24 - tw) / 2;
        ui.renderer->drawIcon(entry.icon, {b, y + 8, 16, 16}, theme.accent);
        text(ui, entry.label, {b + 24, y + 6, tw + 2, 20}, styleLabel, theme.accent);
        if (isFocused(ui, id))
            ui.focusRing(tile, 6, false);
        ui.addHitRegion(id, tile, entry.action, true);
    }
}

// Draws one of two layouts under the hero: without a subscription the purchase card and a help
// link, returning early; otherwise the rates, subscription card, links and servers. y runs down
// the column and each block advances it by its own height plus a gap, so changing a block means
// changing its step too. The result is the content's bottom including a 16-DIP margin.
float App::drawHome(Ui& ui) {
    const Theme& theme = *ui.theme;
    const float ce = columnExtra;
    const float columnWidth = 368 + ce;
    float y = drawHero(ui) + 12;
    Subscription* sub = selectedSubscription(subscriptions, settings);

    if (sub == nullptr) {
        const float cx = 200 + ce / 2;
        const std::string body =
            tr(language,
               "Оплатите на сайте Orvanta или в Telegram.\nЗатем добавьте сюда полученную ссылку.",
               "Pay on the Orvanta website or in Telegram.\nThen add the link you get here.");
        // Two lines fit the card; a language whose lines wrap once more moves the buttons
        // and the card's bottom down instead of running over the Buy button.
        const float bodyHeight = std::max(40.0f, textHeight(ui, body, styleBody, 336 + ce));
        // What the text needs beyond its two lines: a body 60 high gives 20, which is added to the
        // card height, to both buttons and to the step below them.
        const float extra = bodyHeight - 40;
        ui.renderer->fillRoundRect({16, y, columnWidth, 272 + extra}, 8, theme.surface);
        ui.renderer->fillRoundRect({cx - 24, y + 20, 48, 48}, 12, theme.accentSoft);
        ui.renderer->drawIcon(Icon::Globe, {cx - 12, y + 32, 24, 24}, theme.accent);
        text(ui, buyASubscriptionText(language), {32, y + 76, 336 + ce, 24}, styleHeadline,
             theme.text, TextAlign::center);
        text(ui, body, {32, y + 108, 336 + ce, bodyHeight}, styleBody, theme.textSecondary,
             TextAlign::center, true);
        ui.button(makeId("buy", 0), {32, y + 168 + extra, 336 + ce, 40}, ButtonStyle::primary,
                  tr(language, "Купить подписку", "Buy subscription"), [this] {
                      dialog = Dialog::Buy;
                      host->redraw();
                  });
        ui.button(
            makeId("have", 0), {32, y + 216 + extra, 336 + ce, 40}, ButtonStyle::secondary,
            tr(language, "У меня уже есть подписка", "I already have a subscription"),
            [this] { setScreen(Screen::Add); }, static_cast<int>(Icon::Plus));
        // The card's 272 and a gap of 12.
        y += 284 + extra;
        ui.linkButton(
            makeId("how", 0), {16, y, columnWidth, 20},
            tr(language, "Как это работает?", "How does it work?"),
            [this] {
                host->openUrl("https://" + std::string(client_settings::websiteHost) + "/windows/");
            },
            TextAlign::center);
        return y + 20 + 16;
    }

    // Without a connection the speed card takes no room and the blocks below move up; with one, 78
    // is its height of 66 and a gap of 12.
    if (connection == ConnectionState::Connected) {
        ui.renderer->fillRoundRect({16, y, columnWidth, 66}, 8, theme.surface);
        drawSpeedStat(ui, language, 32, y, Icon::ArrowDown,
                      tr(language, "Загрузка, Мбит/с", "Download, Mbps"), downloadRate);
        drawSpeedStat(ui, language, ce / 2 + 208, y, Icon::ArrowUp,
                      tr(language, "Отдача, Мбит/с", "Upload, Mbps"), uploadRate);
        y += 78;
    }
    y = drawSubscriptionCard(ui, *sub, y, true) + 12;
    drawLinks(ui, y);
    y += 44;

    ui.sectionLabel(tr(language, "Серверы", "Servers"), 16, y + 6);
    // The id is needed again at the end of the function, where the tooltip asks for this button's
    // hover amount.
    const uint64_t pingId = makeId("ping", 0);
    const float px = ce + 345;
    const float py = y;
    // The spinner takes the button's place and no region is registered, so a second measurement
    // cannot be started from here while one is running.
    if (pinging) {
        ui.ringSpinner(px + 14, py + 14, 7);
    } else {
        pressOrHoverFill(ui, pingId, {px, py, 28, 28}, 6);
        ui.signalGlyph({px + 5, py + 7, 18, 14}, theme.accent);
        if (isFocused(ui, pingId))
            ui.focusRing({px, py, 28, 28}, 6, false);
        ui.addHitRegion(
            pingId, {px, py, 28, 28}, [this] { pingServers(); }, true);
    }

    y += 34;
    const size_t count = sub->profiles.size();
    // One separator fewer than there are rows: three servers give 3 * 52 + 2 = 158. The test for
    // zero matters because count is unsigned, and 0 - 1 would wrap to a huge number.
    const float listHeight =
        rowHeight * static_cast<float>(count) + static_cast<float>(count > 0 ? count - 1 : 0);
    ui.renderer->fillRoundRect({16, y, columnWidth, listHeight}, 8, theme.surface);

    // Rows wholly outside the viewport are neither drawn nor clickable (the clip would
    // hide them and drop their regions anyway): a long list costs what its visible rows
    // cost. The viewport in this screen's coordinates:
    const float visibleTop = titleBarHeight - ui.renderer->originY();
    const float visibleBottom = visibleTop + viewportHeight;
    const Profile* selected = selectedProfile(sub, settings);
    for (size_t i = 0; i < count; ++i) {
        const bool last = i + 1 == count;
        // The extra 1 counts the separator, so a row whose separator is still in view is drawn. A
        // skipped row has to advance y exactly as a drawn one does, or the rows after it would
        // shift during scrolling.
        if (y + rowHeight + 1 <= visibleTop || y >= visibleBottom) {
            y += rowHeight + (last ? 0 : 1);
            continue;
        }
        const Profile& profile = sub->profiles[i];
        const ServerLabel& label = cachedServerLabel(profile);
        const bool isSelected = selected != nullptr && selected->id == profile.id;
        const bool first = i == 0;
        const uint64_t rowId = makeId("server", i);

        // Only the outer rows get rounded corners, to match the card; a single server is first and
        // last at once and gets all four.
        ui.rowBackground(rowId, {16, y, columnWidth, rowHeight}, first ? 8 : 0, last ? 8 : 0,
                         isSelected);
        if (label.autoSelect) {
            ui.renderer->fillRoundRect({28, y + 14, 24, 24}, 6, theme.accent);
            ui.renderer->drawIcon(Icon::Bolt, {32, y + 18, 16, 16}, theme.onAccent);
        } else {
            ui.flag(label.countryCode, {28, y + 17, 24, 18});
        }
        text(ui, label.autoSelect ? tr(language, "Автовыбор", "Auto-select") : label.title,
             {64, y + 8, ce + 274, 20}, isSelected ? styleLabel : styleBody,
             isSelected ? theme.accent : theme.text);

        const auto latency = latencies.find(profile.id);
        const bool measured = latency != latencies.end();
        // A block stands in for the latency while it is being measured. The auto-select row keeps
        // its text, which does not depend on a measurement.
        if (pinging && !label.autoSelect) {
            ui.renderer->fillRoundRect({64, y + 31, 44, 10}, 3, theme.fill);
        } else {
            // The unmeasured case has to come before the two that read latency->second, because
            // the iterator is then end() and must not be dereferenced.
            std::string second;
            if (label.autoSelect)
                second = tr(language, "Самый быстрый сервер", "Fastest server");
            else if (!measured)
                second = "\u2026";
            else if (latency->second < 1)
                second = tr(language, "Нет ответа", "No response");
            else
                second = latencyText(language, latency->second);
            text(ui, second, {64, y + 28, ce + 274, 16}, styleCaption, theme.textSecondary);
        }

        const float signalX = ce + 350;
        // While a measurement runs each row shows an empty meter, old results included. Afterwards
        // a stored 0 gives a dash, and a server without an entry shows nothing here.
        if (pinging) {
            ui.signalMeter(signalX, y + 19, 0);
        } else if (measured) {
            if (latency->second == 0) {
                text(ui, "\u2014", {signalX, y + 16, 18, 20}, styleBody, theme.textTertiary,
                     TextAlign::center);
            } else {
                ui.signalMeter(signalX, y + 19, signalBars(latency->second));
            }
        }
        // Captures a copy of the profile's id rather than the row's index or the reference, so the
        // click still selects the server that was drawn even if the list has changed since.
        ui.addHitRegion(
            rowId, {16, y, columnWidth, rowHeight}, [this, id = profile.id] { selectServer(id); },
            true);

        y += rowHeight;
        if (!last) {
            // Starts at the text's left edge, 64, and ends at the card's right edge, 384 + ce.
            ui.renderer->fillRect({64, y, ce + 320, 1}, theme.separator);
            y += 1;
        }
    }

    // Drawn after the rows because it overlaps them: the box starts 32 below the button's top and
    // the list 34 below it. h fades it in and out with the hover animation, and it stays hidden
    // while the spinner replaces the button.
    if (const float h = ui.hoverAmount(pingId); !pinging && h > 0) {
        const std::string tip = checkLatencyText(language);
        const float tw = measure(ui, tip, styleCaptionStrong);
        const float w = tw + 20;
        // Shares its right edge with the button and grows to the left, so a longer translation
        // stays inside the column: a text 100 wide gives a box of 120 starting at px - 92.
        const Rect box{px + 28 - w, py + 32, w, 28};
        ui.renderer->fillRoundRect(box, 4, withAlpha(theme.surfaceRaised, h));
        ui.renderer->strokeRoundRect(box, 4, withAlpha(theme.separator, h), 1);
        text(ui, tip, {box.x + 10, box.y + 6, w - 20, 16}, styleCaptionStrong,
             withAlpha(theme.text, h));
    }
    return y + 16;
}

}  // namespace orvanta::ui
