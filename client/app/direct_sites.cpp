// The Direct sites screen and the AddSite dialog: the list of sites that bypass the
// tunnel, edited here and re-applied to a running connection when it changes the route.

#include <algorithm>
#include <functional>

#include "client/app/dialog_frame.h"
#include "client/app/dialogs.h"
#include "common/config_rules.h"
#include "subscriptions/client_settings.h"

namespace orvanta::ui {

namespace {

// A list this long takes no further site.
constexpr std::size_t maxDirectSites = 200;
// A change of the route reaches a running connection after this delay, so that a few
// quick edits give one reconnect.
constexpr int reconnectDelayMs = 1500;
// The dialog's contents sit at fixed offsets from the value drawDialogFrame returns, the lowest
// being the button pair at 196, so moving or adding a line there means adjusting this height too.
constexpr float addSiteBoxHeight = 260;

// Shared by the Add-site row, which goes inactive, and confirmAddSite, which refuses to insert.
// With >= a loaded list that is already longer than the limit counts as full as well.
bool listFull(const App& app) {
    return app.settings.directSites.size() >= maxDirectSites;
}

// Leaves the typed text in the native edit; the Add-site row empties it when it opens the dialog.
void closeDialog(App& app) {
    app.dialog = App::Dialog::None;
    app.host->redraw();
}

// The row is the bottom of the card while the list is empty (radii 0 and 8) and its top otherwise
// (radii 8 and 0), so the caller passes the corners that match the card. With a full list it is
// drawn in the tertiary colour without background or hit region, and so cannot be clicked.
void drawAddSiteRow(App& app, Ui& ui, float y, float topRadius, float bottomRadius) {
    const Theme& theme = *ui.theme;
    const bool full = listFull(app);
    const Color color = full ? theme.textTertiary : theme.accent;
    const uint64_t id = makeId("site-add", 0);
    const Rect row{16, y, 368 + app.columnExtra, 44};
    if (!full)
        ui.rowBackground(id, row, topRadius, bottomRadius, false);
    ui.renderer->drawIcon(Icon::Plus, {32, y + 14, 16, 16}, color);
    ui.renderer->drawText(toWide(tr(app.language, "Добавить сайт", "Add site")),
                          {60, y + 12, 272 + app.columnExtra, 20}, styleLabel, color,
                          TextAlign::start, false);
    if (full)
        return;
    ui.addHitRegion(
        id, row,
        [&app] {
            // The edit and the error flag outlive the dialog, so both are reset before it shows;
            // otherwise the text of a cancelled attempt, or its error line, would reappear.
            app.host->setSiteEditText("");
            app.siteInvalid = false;
            app.dialog = App::Dialog::AddSite;
            app.host->redraw();
        },
        true);
}

void drawSiteDeleteButton(App& app, Ui& ui, const std::string& site, float y) {
    const Theme& theme = *ui.theme;
    Renderer& renderer = *ui.renderer;
    const float extra = app.columnExtra;
    // Seeded by the text, so hover and focus follow the site when the list changes.
    const uint64_t id = makeId("site-delete", std::hash<std::string>{}(site));
    // A 32-DIP target centred on the 16-DIP icon: both have their middle at x = 360 + extra and 22
    // below the row's top.
    const Rect rect{344 + extra, y + 6, 32, 32};
    const float hover = ui.hoverAmount(id);
    if (isPressed(ui, id))
        renderer.fillRoundRect(rect, 6, theme.separator);
    else if (hover > 0)
        renderer.fillRoundRect(rect, 6, withAlpha(theme.fill, hover));
    renderer.drawIcon(Icon::Trash, {352 + extra, y + 14, 16, 16}, theme.textSecondary);
    if (isFocused(ui, id))
        ui.focusRing(rect, 6, true);
    // A copy of the text: the list it came from changes under the removal.
    ui.addHitRegion(
        id, rect,
        [&app, site] {
            std::vector<std::string>& sites = app.settings.directSites;
            // Removes by value rather than by position: a site that has already gone leaves the
            // list as it is, and duplicates of the same text go together.
            sites.erase(std::remove(sites.begin(), sites.end(), site), sites.end());
            app.save();
            // With the switch off the edit is only saved, and a running connection is left alone.
            if (app.settings.directSitesOn)
                app.reconnect(reconnectDelayMs);
            app.host->redraw();
        },
        true);
}

// Takes a copy so that trailing spaces and tabs can be trimmed first: "my site" gives true at
// once, while "example " gives false, since a blank at the end may be just a keystroke. A leading
// space counts; a tab inside the text does not.
bool containsSpace(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text.find(' ') != std::string::npos;
}

}  // namespace

float drawDirectSites(App& app, Ui& ui, const AppOperations& operations) {
    const Theme& theme = *ui.theme;
    Renderer& renderer = *ui.renderer;
    const Language language = app.language;
    const float extra = app.columnExtra;
    // A reference to the live list, used only while drawing. The callbacks registered below do not
    // capture it; they read app.settings when they run.
    const std::vector<std::string>& sites = app.settings.directSites;

    if (operations.drawBack)
        operations.drawBack(ui, tr(language, "Настройки", "Settings"));
    renderer.drawText(toWide(tr(language, "Сайты напрямую", "Direct sites")),
                      {16, 92, 368 + extra, 28}, styleTitle, theme.text, TextAlign::start, false);

    const uint64_t switchId = makeId("direct-on", 0);
    const Rect card{16, 132, 368 + extra, 44};
    renderer.fillRoundRect(card, 8, theme.surface);
    ui.rowBackground(switchId, card, 8, 8, false);
    renderer.drawText(toWide(tr(language, "Сайты напрямую", "Direct sites")),
                      {32, 144, 284 + extra, 20}, styleBody, theme.text, TextAlign::start, false);
    ui.toggle(switchId, 328 + extra, 144, app.settings.directSitesOn);
    // The whole card is the click target, not just the toggle drawn at its right end.
    ui.addHitRegion(
        switchId, card,
        [&app] {
            app.settings.directSitesOn = !app.settings.directSitesOn;
            app.save();
            // With no sites the switch makes no difference to the route, so a running connection
            // is not interrupted for it.
            if (!app.settings.directSites.empty())
                app.reconnect(reconnectDelayMs);
            app.host->redraw();
        },
        true);

    const std::wstring explanation =
        toWide(tr(language,
                  "Выбранные сайты открываются напрямую, без VPN. Так банки и госуслуги работают "
                  "быстрее.",
                  "The chosen sites open directly, without the VPN. Banks and government services "
                  "work faster this way."));
    // The wrapped height depends on the language and the column width, and everything below is
    // shifted by it: h = 32 puts the section label at 226 and the card at 248.
    const float h = renderer.measureTextHeight(explanation, styleCaption, 360 + extra);
    renderer.drawText(explanation, {20, 182, 360 + extra, h + 2}, styleCaption, theme.textSecondary,
                      TextAlign::start, true);

    std::string label = tr(language, "Открываются без VPN", "Open without VPN");
    if (!sites.empty())
        label += " \u00b7 " + std::to_string(sites.size());
    ui.sectionLabel(label, 16, 194 + h);
    float y = 216 + h;

    if (sites.empty()) {
        // The hint wraps where a language needs more than a line; the card grows with it.
        const std::wstring hint =
            toWide(tr(language, "Добавьте сайты, которые должны открываться без VPN.",
                      "Add the sites that should open without the VPN."));
        const float hintHeight = renderer.measureTextHeight(hint, styleCaption, 336 + extra);
        // One caption line is taken as 16 DIPs, so a hint of 32 gives 16 extra and a card of 185.
        // The max keeps a smaller measurement from shrinking the card.
        const float extraLines = std::max(0.0f, hintHeight - 16);
        // The 169 is 124 for the icon, title and hint, 1 for the separator and 44 for the Add-site
        // row. The same sum advances y below, so the numbers have to change together.
        renderer.fillRoundRect({16, y, 368 + extra, 169 + extraLines}, 8, theme.surface);
        renderer.fillRoundRect({180 + extra / 2, y + 20, 40, 40}, 8, theme.accentSoft);
        renderer.drawIcon(Icon::Globe, {189 + extra / 2, y + 29, 22, 22}, theme.accent);
        renderer.drawText(toWide(tr(language, "Сайтов пока нет", "No sites yet")),
                          {32, y + 66, 336 + extra, 20}, styleLabel, theme.text, TextAlign::center,
                          false);
        renderer.drawText(hint, {32, y + 92, 336 + extra, hintHeight + 2}, styleCaption,
                          theme.textSecondary, TextAlign::center, true);
        renderer.fillRect({16, y + 124 + extraLines, 368 + extra, 1}, theme.separator);
        drawAddSiteRow(app, ui, y + 125 + extraLines, 0, 8);
        y += 169 + extraLines;
    } else {
        const float count = static_cast<float>(sites.size());
        // The Add-site row takes 44 and each site 45, its separator included: three sites give
        // 179. The loop advances y by the same steps and ends on the card's bottom edge.
        renderer.fillRoundRect({16, y, 368 + extra, 45 * count + 44}, 8, theme.surface);
        drawAddSiteRow(app, ui, y, 8, 0);
        y += 44;
        for (const std::string& site : sites) {
            renderer.fillRect({60, y, 324 + extra, 1}, theme.separator);
            y += 1;
            renderer.drawIcon(Icon::Globe, {32, y + 14, 16, 16}, theme.textSecondary);
            renderer.drawText(toWide(site), {60, y + 12, 272 + extra, 20}, styleBody, theme.text,
                              TextAlign::start, false);
            drawSiteDeleteButton(app, ui, site, y);
            y += 44;
        }
    }

    renderer.drawText(toWide(tr(language, "Остальные сайты открываются через VPN.",
                                "Other sites open through the VPN.")),
                      {20, y + 6, 360 + extra, 16}, styleCaption, theme.textSecondary,
                      TextAlign::start, false);
    // The caption starts 6 below the card and is 16 high; the remaining 16 is the margin under it.
    return y + 38;
}

void drawAddSiteDialog(App& app, Ui& ui) {
    const Theme& theme = *ui.theme;
    Renderer& renderer = *ui.renderer;
    const Language language = app.language;
    // The native edit owns the text, so it is read again on each draw; onSiteEditChanged asks for
    // the redraw that keeps the error line and the Add button in step with typing.
    const std::string text = app.host->siteEditText();
    const bool valid = normalizeSite(text).has_value();
    // A half-typed address should not look like a mistake, so an invalid text is marked only after
    // a failed confirmation or once it has a space inside. An empty edit is never marked.
    const bool showInvalid = !text.empty() && !valid && (app.siteInvalid || containsSpace(text));

    const float b =
        drawDialogFrame(app, ui, addSiteBoxHeight, {Icon::Globe, theme.accent, theme.accentSoft, 8},
                        [&app] { closeDialog(app); });
    renderer.drawText(toWide(tr(language, "Добавить сайт", "Add site")),
                      {dialogTextX, b + 76, dialogTextWidth, 24}, styleHeadline, theme.text,
                      TextAlign::start, false);

    const Rect field{56, b + 112, 288, 40};
    renderer.fillRoundRect(field, 6, theme.background);
    renderer.strokeRoundRect(field, 6, showInvalid ? theme.danger : theme.accent, 2);
    // The edit is placed in window coordinates, unlike the drawing around it, hence the added
    // dialogOriginX. It sits inside the drawn field with 14 DIPs free at each side and 10 above
    // and below, so the border stays visible.
    app.host->placeSiteEdit(true, {app.dialogOriginX + 70, b + 122, 260, 20});

    if (showInvalid) {
        renderer.drawIcon(Icon::Warning, {56, b + 165, 14, 14}, theme.danger);
        renderer.drawText(
            toWide(tr(language, "Неверный адрес сайта", "The website address is invalid")),
            {76, b + 164, 268, 16}, styleCaption, theme.danger, TextAlign::start, false);
    } else {
        // The translations hold the example domain, so the whole line is looked up.
        const std::string example(client_settings::exampleSiteDomain);
        renderer.drawText(toWide(tr(language, "Введите домен, например " + example,
                                    "Enter a domain, for example " + example)),
                          {56, b + 164, 288, 16}, styleCaption, theme.textSecondary,
                          TextAlign::start, false);
    }

    ui.button(makeId("site-cancel", 0), pairButtonRect(b + 196, 0), ButtonStyle::tertiary,
              tr(language, "Отмена", "Cancel"), [&app] { closeDialog(app); });
    // The callback does not use this frame's text: confirmAddSite reads and checks the edit again
    // when it runs.
    ui.button(
        makeId("site-confirm", 0), pairButtonRect(b + 196, 1), ButtonStyle::primary,
        tr(language, "Добавить", "Add"), [&app] { confirmAddSite(app); }, -1, valid);
}

void confirmAddSite(App& app) {
    const std::optional<std::string> site = normalizeSite(app.host->siteEditText());
    // Reached through Enter as well as the button, so the text may still be invalid here. The flag
    // makes the next draw show the error line, unless the edit is empty.
    if (!site) {
        app.siteInvalid = true;
        app.host->redraw();
        return;
    }
    std::vector<std::string>& sites = app.settings.directSites;
    // Compares the normalized form, so two spellings that normalizeSite turns into the same text
    // count as one site.
    const bool present = std::find(sites.begin(), sites.end(), *site) != sites.end();
    // At 199 sites one more still fits; at 200 nothing is inserted, saved or reconnected, yet the
    // dialog closes as it does after a success.
    if (!present && !listFull(app)) {
        sites.insert(sites.begin(), *site);
        app.save();
        if (app.settings.directSitesOn)
            app.reconnect(reconnectDelayMs);
    }
    app.dialog = App::Dialog::None;
    app.host->setSiteEditText("");
    app.host->redraw();
}

// The check keeps an Enter that arrives while the AddSite dialog is not the current one from
// adding a site.
void onSiteEditEnter(App& app) {
    if (app.dialog == App::Dialog::AddSite)
        confirmAddSite(app);
}

// Drops only the mark of a failed confirmation. If the new text is invalid and has a space inside,
// the next draw shows the error again, because that condition is worked out from the text itself.
void onSiteEditChanged(App& app) {
    app.siteInvalid = false;
    app.host->redraw();
}

}  // namespace orvanta::ui
