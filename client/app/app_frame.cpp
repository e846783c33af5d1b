// The frame of every paint: the responsive layout, the background, the scrolled column
// the screens draw into, the scrollbar, the navigation, the modal layer, the custom
// title bar and the placing of the two native edits.

#include <algorithm>
#include <cmath>

#include "client/app/app.h"
#include "client/app/dialogs.h"
#include "client/ui/clock.h"
#include "client/ui/theme.h"
#include "client/ui/ui.h"

namespace orvanta::ui {

namespace {

constexpr float titleBar = 40;
constexpr float tabBarHeight = 56;
// Widths from which the navigation becomes a rail, then a sidebar.
constexpr float railFrom = 640;
constexpr float sidebarFrom = 1008;
constexpr float railWidth = 88;
constexpr float sidebarWidth = 240;
// The widest column a screen is laid out in; Home keeps a narrower one.
constexpr float homeColumnMax = 560;
constexpr float columnMax = 720;
// Screens and dialogs are designed for these widths and stretched or centred from them.
constexpr float designColumn = 368;
constexpr float dialogWidth = 400;

constexpr float captionButtonWidth = 46;
// The logo keeps the product's own blue in both palettes.
constexpr Color logoBlue{0.0f, 159.0f / 255.0f, 235.0f / 255.0f, 1.0f};
constexpr Color white{1, 1, 1, 1};

Color withAlpha(Color color, float factor) {
    color.a *= factor;
    return color;
}

bool isPressed(const Ui& ui, uint64_t id) {
    return ui.hot == id && ui.pressed == id;
}

bool isFocused(const Ui& ui, uint64_t id) {
    return ui.focusVisible && ui.focused == id;
}

}  // namespace

void App::draw(Ui& ui, double seconds) {
    // Every change asks for a frame, so this one place sees every dialog that opened or
    // closed since the last.
    presentNotice();
    now = seconds;
    ui.theme = pickTheme(isDark());
    ui.language = static_cast<int>(language);
    ui.renderer->width = ui.width;
    ui.renderer->rtl = isRightToLeft();
    ui.phase = phaseAt(seconds);

    const float width = ui.width;
    const float height = ui.height;
    if (width < railFrom) {
        layoutMode = LayoutMode::Compact;
        navWidth = 0;
        sidePadding = 16;
    } else if (width < sidebarFrom) {
        layoutMode = LayoutMode::Rail;
        navWidth = railWidth;
        sidePadding = 24;
    } else {
        layoutMode = LayoutMode::Sidebar;
        navWidth = sidebarWidth;
        sidePadding = 32;
    }
    const bool compact = layoutMode == LayoutMode::Compact;
    titleBarHeight = titleBar;
    contentWidth = width - navWidth;
    viewportHeight = height - titleBar - (compact ? tabBarHeight : 0);
    columnTop = compact ? 0 : sidePadding - 8;
    const float column = std::min(contentWidth - 2 * sidePadding,
                                  screen == Screen::Home ? homeColumnMax : columnMax);
    // Screens put their column's left edge at local x 16.
    columnOriginX = navWidth + (contentWidth - column) / 2 - 16;
    columnExtra = column - designColumn;
    dialogOriginX = (width - dialogWidth) / 2;

    ui.beginFrame();
    drawBackground(ui);

    // Clamped against the previous frame's content height: a screen whose content shrank
    // is clamped on the extra paint asked for below.
    const float scrollBase = compact ? 0 : sidePadding - 16;
    const float maxScroll = contentHeight + columnTop + scrollBase - (titleBar + viewportHeight);
    float& offset = scrollOffset();
    offset = offset < 0 ? 0 : std::min(offset, std::max(0.0f, maxScroll));

    ui.pushClip({navWidth, titleBar, contentWidth, viewportHeight}, columnOriginX,
                columnTop - offset);
    const float bottom = drawScreen(ui);
    if (!menuFor.empty())
        drawMenu(*this, ui, appOperations(*this));
    ui.popClip();

    if (std::fabs(bottom - contentHeight) > 0.5f) {
        contentHeight = bottom;
        host->redraw();
    }
    drawScrollbar(ui, scrollBase + bottom + columnTop - titleBar, viewportHeight);
    drawNav(ui);
    placeLinkEdit(offset);

    // The modal layer: the dialog host draws the open dialog here, laid out in a space
    // 400 DIPs wide that stays centred in the window.
    if (dialog != Dialog::None) {
        ui.pushClip({0, 0, width, height}, dialogOriginX, 0);
        drawDialog(*this, ui, appOperations(*this));
        ui.popClip();
    }
    // The AddSite dialog places the site edit itself; every other frame hides it.
    if (dialog != Dialog::AddSite)
        host->placeSiteEdit(false, {0, 0, 0, 0});

    drawTitleBar(ui);
    ui.endFrame();
}

float App::drawScreen(Ui& ui) {
    // The screens join here as they are built, each returning the bottom of its content
    // in its own coordinates; until then the column stays empty.
    switch (screen) {
        case Screen::Settings:
            return drawSettings(ui);
        case Screen::Language:
            return drawLanguage(ui);
        case Screen::Home:
            return drawHome(ui);
        case Screen::Add:
            return drawAdd(ui);
        case Screen::Subscriptions:
            return drawSubscriptions(ui);
        case Screen::DirectSites:
            return drawDirectSites(*this, ui, appOperations(*this));
        default:
            return 0;
    }
}

void App::drawBackground(Ui& ui) {
    const Theme& theme = *ui.theme;
    if (layoutMode == LayoutMode::Compact) {
        ui.renderer->clear(theme.background);
        return;
    }
    ui.renderer->clear(theme.surface);
    // The panel runs 16 past the right and bottom edges, so only its corner by the
    // navigation and the title bar shows rounded.
    const Rect panel{navWidth, titleBar, contentWidth + 16, viewportHeight + 16};
    ui.renderer->fillRoundRect(panel, 8, theme.background);
    ui.renderer->strokeRoundRect(panel, 8, theme.separator, 1);
}

void App::placeLinkEdit(float offset) {
    const Rect rect{columnOriginX + 44, columnTop + 182 - offset, columnExtra + 312, 76};
    const bool inside = rect.y >= titleBar && rect.y + rect.h <= titleBar + viewportHeight;
    host->placeLinkEdit(screen == Screen::Add && dialog == Dialog::None && inside, rect);
}

Rect App::scrimRect(const Ui& ui) const {
    return {-dialogOriginX, titleBar, ui.width, ui.height - titleBar};
}

void App::drawScrollbar(Ui& ui, float content, float viewport) {
    if (content <= viewport + 1 || now >= scrollbarUntil)
        return;
    const float track = viewport - 16;
    const float thumbHeight = std::max(32.0f, viewport * track / content);
    const float fraction = std::clamp(scrollOffset() / (content - viewport), 0.0f, 1.0f);
    const Rect thumb{navWidth + contentWidth - 8, 48 + (track - thumbHeight) * fraction, 4,
                     thumbHeight};
    ui.renderer->fillRoundRect(thumb, 2, ui.theme->textTertiary);
}

void App::drawNav(Ui& ui) {
    const Theme& theme = *ui.theme;
    const float width = ui.width;
    const float height = ui.height;
    const bool homeSelected =
        screen == Screen::Home || (screen == Screen::Add && addReturnScreen == Screen::Home);

    if (layoutMode == LayoutMode::Compact) {
        ui.renderer->fillRect({0, height - tabBarHeight, width, tabBarHeight}, theme.surface);
        ui.renderer->fillRect({0, height - tabBarHeight, width, 1}, theme.separator);
    }

    struct Destination {
        Icon icon;
        const char* idName;
        std::string label;
        Screen target;
        bool selected;
    };
    const Destination destinations[] = {
        {Icon::Home, "tab-home", tr(language, "Главная", "Home"), Screen::Home, homeSelected},
        {Icon::Gear, "tab-settings", tr(language, "Настройки", "Settings"), Screen::Settings,
         !homeSelected},
    };
    const float compactItemWidth = (width - 20) / 2;
    for (int index = 0; index < 2; ++index) {
        const Destination& item = destinations[index];
        const uint64_t id = makeId(item.idName, 0);
        const bool pressed = isPressed(ui, id);
        const float hover = ui.hoverAmount(id);
        Rect rect;
        Rect icon;
        Rect label;
        TextAlign align = TextAlign::center;
        TextStyle style = item.selected ? styleCaptionStrong : styleCaption;
        Color labelColor = item.selected ? theme.accent : theme.textSecondary;
        const Color iconColor = labelColor;
        std::optional<Rect> indicator;
        if (layoutMode == LayoutMode::Compact) {
            const float x = index == 0 ? 8 : compactItemWidth + 12;
            rect = {x, height - 51, compactItemWidth, 48};
            icon = {x + compactItemWidth / 2 - 10, height - 46, 20, 20};
            label = {x, height - 24, compactItemWidth, 16};
        } else if (layoutMode == LayoutMode::Rail) {
            const float y = index == 0 ? 44 : height - 68;
            rect = {4, y, 80, 56};
            icon = {34, y + 9, 20, 20};
            label = {6, y + 31, 76, 16};
            if (item.selected)
                indicator = Rect{4, y + 20, 3, 16};
        } else {
            const float y = index == 0 ? 44 : height - 52;
            rect = {8, y, 224, 40};
            icon = {24, y + 10, 20, 20};
            label = {56, y + 10, 168, 20};
            align = TextAlign::start;
            style = item.selected ? styleLabel : styleBody;
            labelColor = item.selected ? theme.accent : theme.text;
            if (item.selected)
                indicator = Rect{8, y + 12, 3, 16};
        }

        // The compact bar marks the selection by colour alone; rail and sidebar fill it.
        const bool selectedFill = item.selected && layoutMode != LayoutMode::Compact;
        if (pressed)
            ui.renderer->fillRoundRect(rect, 6, theme.separator);
        else if (selectedFill)
            ui.renderer->fillRoundRect(rect, 6, theme.fill);
        else if (hover > 0)
            ui.renderer->fillRoundRect(rect, 6, withAlpha(theme.fill, hover));
        if (indicator)
            ui.renderer->fillRoundRect(*indicator, 2, theme.accent);
        ui.renderer->drawIcon(item.icon, icon, iconColor);
        ui.renderer->drawText(toWide(item.label), label, style, labelColor, align, false);

        const Screen target = item.target;
        ui.addHitRegion(
            id, rect, [this, target] { setScreen(target); }, true);
        if (isFocused(ui, id))
            ui.focusRing(rect, 6, false);
    }
}

void App::drawTitleBar(Ui& ui) {
    const Theme& theme = *ui.theme;
    const float width = ui.width;
    const Color barColor = layoutMode == LayoutMode::Compact ? theme.background : theme.surface;
    ui.renderer->fillRect({0, 0, width, titleBar}, barColor);
    ui.renderer->drawIcon(Icon::Logo, {9.5f, 11, 18, 18}, logoBlue);
    ui.renderer->drawText(toWide("Orvanta VPN"), {33, 12, 200, 16}, styleCaption, theme.text,
                          TextAlign::start, false);

    const uint64_t minimizeId = makeId("minimize", 0);
    const uint64_t maximizeId = makeId("maximize", 0);
    const uint64_t closeId = makeId("close", 0);
    const Rect minimizeRect{width - 3 * captionButtonWidth, 0, captionButtonWidth, titleBar};
    const Rect maximizeRect{width - 2 * captionButtonWidth, 0, captionButtonWidth, titleBar};
    const Rect closeRect{width - captionButtonWidth, 0, captionButtonWidth, titleBar};

    for (const auto& [id, rect] :
         {std::pair{minimizeId, minimizeRect}, {maximizeId, maximizeRect}}) {
        if (isPressed(ui, id))
            ui.renderer->fillRect(rect, theme.separator);
        else if (ui.hoverAmount(id) > 0)
            ui.renderer->fillRect(rect, withAlpha(theme.fill, ui.hoverAmount(id)));
    }
    const bool closePressed = isPressed(ui, closeId);
    const float closeHover = ui.hoverAmount(closeId);
    if (closePressed)
        ui.renderer->fillRect(closeRect, withAlpha(theme.danger, 0.8f));
    else if (closeHover > 0)
        ui.renderer->fillRect(closeRect, withAlpha(theme.danger, closeHover));

    ui.renderer->fillRect({width - 120, 20, 10, 1}, theme.text);

    if (!host->isMaximized()) {
        ui.renderer->strokeRoundRect({width - 74, 15, 10, 10}, 1, theme.text, 1);
    } else {
        // The restore glyph: a back square, hidden where the front square covers it by the
        // colour the button shows behind it.
        const Color behind = isPressed(ui, maximizeId)           ? theme.separator
                             : ui.hoverAmount(maximizeId) > 0.5f ? theme.fill
                                                                 : barColor;
        ui.renderer->strokeRoundRect({width - 72, 15, 8, 8}, 1, theme.text, 1);
        ui.renderer->fillRect({width - 74, 17, 8, 8}, behind);
        ui.renderer->strokeRoundRect({width - 74, 17, 8, 8}, 1, theme.text, 1);
    }

    const bool closeLit = closeHover > 0.5f || closePressed;
    ui.renderer->drawIcon(Icon::Close, {width - 31, 12, 16, 16}, closeLit ? white : theme.text);

    // Not focusable: Tab never stops on the window's own buttons.
    ui.addHitRegion(
        minimizeId, minimizeRect, [this] { host->minimize(); }, false);
    ui.addHitRegion(
        maximizeId, maximizeRect, [this] { host->toggleMaximize(); }, false);
    ui.addHitRegion(
        closeId, closeRect, [this] { host->close(); }, false);
}

}  // namespace orvanta::ui
