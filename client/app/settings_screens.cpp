// The Settings screen in its five groups, the Language screen and the Back row that heads
// every sub-screen. Every change is applied to the settings, saved at once and redrawn:
// there is nothing to apply or cancel.

#include <array>
#include <functional>
#include <string>

#include "client/app/app.h"
#include "client/app/screen_drawing.h"
#include "client/ui/theme.h"
#include "client/ui/ui.h"
#include "subscriptions/client_settings.h"

namespace orvanta::ui {

namespace {

constexpr float rowHeight = 44;
constexpr float cardGap = 12;
constexpr float languageRowHeight = 48;

bool focusedOn(const Ui& ui, uint64_t id) {
    return ui.focusVisible && ui.focused == id;
}

std::string httpsAddress(std::string_view host, const char* pathAndQuery) {
    return "https://" + std::string(host) + pathAndQuery;
}

}  // namespace

float App::drawSettings(Ui& ui) {
    const Theme& theme = *ui.theme;
    const float width = 368 + columnExtra;
    drawLine(ui, tr(language, "Настройки", "Settings"), {16, 48, width, 28}, styleTitle,
             theme.text);
    float y = 88;

    const auto group = [&](const std::string& title, float cardHeight) {
        ui.sectionLabel(title, 16, y);
        y += 22;
        ui.renderer->fillRoundRect({16, y, width, cardHeight}, 8, theme.surface);
    };
    const auto drawSettingsRow = [&](const char* name, float topRadius, float bottomRadius,
                                     const std::string& title, Callback action) {
        const uint64_t id = makeId(name);
        const Rect rect{16, y, width, rowHeight};
        ui.rowBackground(id, rect, topRadius, bottomRadius, false);
        drawLine(ui, title, {32, y + 12, 280 + columnExtra, 20}, styleBody, theme.text);
        ui.addHitRegion(id, rect, std::move(action), true);
        return id;
    };
    const auto drawChevron = [&] {
        ui.renderer->drawIcon(Icon::ChevronRight, {352 + columnExtra, y + 14, 16, 16},
                              theme.textTertiary);
    };
    const auto drawRowValue = [&](const std::string& text) {
        drawLine(ui, text, {180 + columnExtra, y + 12, 160, 20}, styleBody, theme.textSecondary,
                 TextAlign::end);
        drawChevron();
    };
    const auto drawSwitch = [&](uint64_t id, bool on) {
        ui.toggle(id, 328 + columnExtra, y + 12, on);
    };
    // Between two rows of a card, and after its last.
    const auto nextRow = [&] {
        ui.renderer->fillRect({32, y + rowHeight, 352 + columnExtra, 1}, theme.separator);
        y += rowHeight + 1;
    };
    const auto endCard = [&](float lastHeight) { y += lastHeight + cardGap; };
    // A stored switch: flipped, saved and shown at once.
    const auto flip = [this](bool Settings::*field) {
        return [this, field] {
            settings.*field = !(settings.*field);
            save();
            host->redraw();
        };
    };

    group(tr(language, "Подключение", "Connection"), 89);
    drawSettingsRow("direct", 8, 0, tr(language, "Сайты напрямую", "Direct sites"),
                    [this] { setScreen(Screen::DirectSites); });
    drawRowValue(std::to_string(settings.directSites.size()));
    nextRow();
    drawSwitch(drawSettingsRow("autoconnect", 0, 8,
                               tr(language, "Подключаться при запуске", "Connect on launch"),
                               flip(&Settings::connectOnLaunch)),
               settings.connectOnLaunch);
    endCard(rowHeight);

    group(tr(language, "Приложение", "App"), 183);
    drawSwitch(drawSettingsRow("autostart", 8, 0,
                               tr(language, "Запускать вместе с Windows", "Start with Windows"),
                               [this] {
                                   settings.startWithWindows = !settings.startWithWindows;
                                   host->setAutostart(settings.startWithWindows);
                                   save();
                                   host->redraw();
                               }),
               settings.startWithWindows);
    nextRow();
    drawSwitch(drawSettingsRow(
                   "tray", 0, 0,
                   tr(language, "Сворачивать в трей при закрытии", "Minimize to tray on close"),
                   flip(&Settings::trayOnClose)),
               settings.trayOnClose);
    nextRow();
    drawSettingsRow("language", 0, 0, tr(language, "Язык", "Language"),
                    [this] { setScreen(Screen::Language); });
    drawRowValue(std::string(languages()[static_cast<size_t>(language)].nativeName));
    nextRow();
    drawThemeRow(ui, y);
    endCard(48);

    group(tr(language, "Подписки", "Subscriptions"), 44);
    drawSettingsRow("subs", 8, 8, tr(language, "Подписки", "Subscriptions"),
                    [this] { setScreen(Screen::Subscriptions); });
    drawRowValue(std::to_string(subscriptions.size()));
    endCard(rowHeight);

    group(tr(language, "Помощь", "Help"), 179);
    drawSettingsRow("support", 8, 0, tr(language, "Поддержка", "Support"), [this] {
        dialog = Dialog::Support;
        host->redraw();
    });
    drawChevron();
    nextRow();
    drawSettingsRow("website", 0, 0, tr(language, "Сайт", "Website"), [this] {
        host->openUrl(httpsAddress(client_settings::loginHost, "/login?utm=utm_app_pc_site"));
    });
    drawRowValue(std::string(client_settings::loginHost));
    nextRow();
    drawSettingsRow("bot", 0, 0, tr(language, "Telegram-бот", "Telegram bot"), [this] {
        host->openUrl(client_settings::messengerLink(client_settings::purchaseBotHandle));
    });
    drawRowValue(shownHandle(client_settings::purchaseBotHandle));
    nextRow();
    drawSettingsRow(
        "privacy", 0, 8, tr(language, "Политика конфиденциальности", "Privacy policy"),
        [this] { host->openUrl(httpsAddress(client_settings::websiteHost, "/privacy/")); });
    drawChevron();
    endCard(rowHeight);

    ui.sectionLabel(tr(language, "О программе", "About"), 16, y);
    return drawAboutCard(ui, y + 22) + 16;
}

void App::drawThemeRow(Ui& ui, float y) {
    const Theme& theme = *ui.theme;
    drawLine(ui, tr(language, "Тема", "Theme"), {32, y + 14, 104, 20}, styleBody, theme.text);
    ui.renderer->fillRoundRect({148 + columnExtra, y + 8, 228, 32}, 6, theme.fill);

    struct Segment {
        std::string label;
        ThemeSetting value;
        float width;
    };
    std::array<Segment, 3> segments{{
        {tr(language, "Системная", "System"), ThemeSetting::system, 0},
        {tr(language, "Светлая", "Light"), ThemeSetting::light, 0},
        {tr(language, "Тёмная", "Dark"), ThemeSetting::dark, 0},
    }};
    float natural = 0;
    for (Segment& segment : segments) {
        segment.width = ui.renderer->measureText(toWide(segment.label), styleCaptionStrong) + 20;
        natural += segment.width;
    }
    // The segments always fill the track's inside: long labels take from a common spare.
    const float spare = (220 - natural) / 3;
    float x = 150 + columnExtra;
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = segments[i];
        const uint64_t id = makeId("theme", i);
        const Rect rect{x, y + 10, segment.width + spare, 28};
        const bool selected = settings.theme == segment.value;
        const float hover = ui.hoverAmount(id);
        if (selected) {
            ui.renderer->softShadow(rect, 4, 1, 2, 0.08f);
            ui.renderer->fillRoundRect(rect, 4, theme.surface);
        } else if (hover > 0) {
            ui.renderer->fillRoundRect(rect, 4, withAlpha(theme.separator, hover));
        }
        drawLine(ui, segment.label, rect, selected ? styleCaptionStrong : styleCaption, theme.text,
                 TextAlign::center);
        if (focusedOn(ui, id))
            ui.focusRing(rect, 4, false);
        const ThemeSetting value = segment.value;
        ui.addHitRegion(
            id, rect,
            [this, value] {
                settings.theme = value;
                save();
                host->redraw();
            },
            true);
        x += rect.w + 2;
    }
}

float App::drawLanguage(Ui& ui) {
    const Theme& theme = *ui.theme;
    const float width = 368 + columnExtra;
    drawBack(ui, tr(language, "Настройки", "Settings"));
    drawLine(ui, tr(language, "Язык", "Language"), {16, 92, width, 28}, styleTitle, theme.text);
    drawLine(ui, tr(language, "Меняется только язык приложения", "Only the app's language changes"),
             {16, 122, width, 16}, styleCaption, theme.textSecondary);

    // Each language's name in the interface language, in table order.
    const std::array<std::string, languageCount> localisedNames{
        tr(language, "Русский", "Russian"),        tr(language, "Английский", "English"),
        tr(language, "Таджикский", "Tajik"),       tr(language, "Китайский", "Chinese"),
        tr(language, "Узбекский", "Uzbek"),        tr(language, "Киргизский", "Kyrgyz"),
        tr(language, "Персидский", "Persian"),     tr(language, "Арабский", "Arabic"),
        tr(language, "Вьетнамский", "Vietnamese"),
    };
    const float count = static_cast<float>(languageCount);
    ui.renderer->fillRoundRect({16, 150, width, languageRowHeight * count + (count - 1)}, 8,
                               theme.surface);
    float y = 150;
    for (size_t i = 0; i < languageCount; ++i) {
        const LanguageInfo& info = languages()[i];
        const bool current = info.id == language;
        const uint64_t id = makeId("lang", i);
        const bool last = i + 1 == languageCount;
        const Rect rect{16, y, width, languageRowHeight};
        ui.rowBackground(id, rect, i == 0 ? 8 : 0, last ? 8 : 0, false);
        drawLine(ui, std::string(info.nativeName), {32, y + 6, 306 + columnExtra, 20}, styleBody,
                 current ? theme.accent : theme.text);
        drawLine(ui, localisedNames[i], {32, y + 26, 306 + columnExtra, 16}, styleCaption,
                 theme.textSecondary);
        if (current)
            ui.renderer->drawIcon(Icon::Check, {350 + columnExtra, y + 15, 18, 18}, theme.accent);
        const std::string code(info.code);
        ui.addHitRegion(
            id, rect,
            [this, code] {
                settings.language = code;
                save();
                applyLanguage();
                host->refreshTray();
                host->redraw();
            },
            true);
        y += languageRowHeight;
        if (!last) {
            ui.renderer->fillRect({16, y, width, 1}, theme.separator);
            y += 1;
        }
    }
    return y + 16;
}

}  // namespace orvanta::ui
