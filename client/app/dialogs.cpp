// The dialog host: the dialogs built from one table (errors, the service and Windows
// dialogs, the payment and support choices), the Delete dialog, and the subscription
// context menu.

#include "client/app/dialogs.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "client/app/dialog_frame.h"
#include "subscriptions/client_settings.h"

namespace orvanta::ui {

namespace {

// Draws the modal dialogs and the subscription menu from App's state: app.dialog picks the dialog,
// app.menuFor names the subscription the menu acts on. drawDialog hands the update, delete and
// add-site dialogs to their own functions; for the rest dialogContent fills a record that
// drawTableDialog measures and draws. Text is measured before the frame because the box is sized
// and centred from it, and controls are added after the frame so that they lie over its regions.
// Click callbacks run after the frame's records are gone, so they hold copies of ids, links and
// actions.
constexpr float titleBar = 40;
// Keeps a box that would not fit this far from the window's bottom edge.
constexpr float windowMargin = 16;
constexpr float lineStep = 20;

// Adds the scheme and nothing else; callers append the path themselves, starting with a slash.
std::string https(std::string_view host) {
    return "https://" + std::string(host);
}

struct DialogButton {
    std::string label;
    ButtonStyle style;
    // An Icon value cast to int, or -1 for a button without an icon, which is why the type is not
    // Icon.
    int icon;
    Callback action;
};

struct DialogOption {
    Icon icon;
    std::string label;
    std::string detail;
    std::string url;
};

// What one dialog of the table shows; either buttons or options.
struct DialogContent {
    // The header and the title are set in each case of the table; an empty note takes no space,
    // and non-empty options make drawTableDialog ignore the buttons.
    DialogHeader header;
    std::string title;
    std::string text;
    std::string note;
    std::vector<DialogButton> buttons;
    bool stacked = false;
    std::vector<DialogOption> options;
};

// Holds the App by reference, so the App has to outlive the regions and buttons that keep this
// callback. The scrim and the Cancel buttons share it, so clicking beside the box does the same as
// Cancel.
Callback closeAction(App& app) {
    return [&app] {
        app.closeDialog();
        app.host->redraw();
    };
}

DialogButton cancelButton(App& app) {
    return {tr(app.language, "Отмена", "Cancel"), ButtonStyle::tertiary, -1, closeAction(app)};
}

std::string supportBotLink() {
    return client_settings::messengerLink(client_settings::supportBotHandle);
}

// The second line of the row shows the bare host, while the link that opens carries the path and
// query as well.
DialogOption websiteOption(Language language) {
    return {Icon::Globe, tr(language, "На сайте", "On the website"),
            std::string(client_settings::loginHost),
            https(client_settings::loginHost) + "/login?utm=utm_app_pc_site"};
}

DialogOption purchaseBotOption(Language language) {
    return {Icon::Message, tr(language, "В Telegram", "In Telegram"),
            shownHandle(client_settings::purchaseBotHandle),
            client_settings::messengerLink(client_settings::purchaseBotHandle) +
                "?start=utm_app_pc_bot"};
}

DialogOption supportBotOption(Language language) {
    return {Icon::Message, tr(language, "В Telegram", "In Telegram"),
            shownHandle(client_settings::supportBotHandle), supportBotLink()};
}

// The table of the dialogs this host builds itself; nothing for the others.
std::optional<DialogContent> dialogContent(App& app, const Theme& theme,
                                           const AppOperations& operations) {
    const Language language = app.language;
    const DialogHeader danger{Icon::Warning, theme.danger, theme.dangerSoft, 10};
    const auto accent = [&](Icon icon) {
        return DialogHeader{icon, theme.accent, theme.accentSoft, 10};
    };
    // Runs at click time, when the AppOperations reference of this call may no longer be valid, so
    // importLink is copied into the closure. errorSource, in contrast, is read through app when
    // the click comes.
    const Callback retry = [&app, importLink = operations.importLink] {
        // Cleared before the calls below, so that a dialog they open themselves, such as a new
        // error, is not wiped out afterwards.
        app.dialog = App::Dialog::None;
        if (app.errorSource != App::errorSourceImport)
            app.connect();
        else if (importLink)
            // What the link box holds now, not the text that failed.
            importLink(app.host->linkEditText());
        app.host->redraw();
    };

    DialogContent content;
    switch (app.dialog) {
        case App::Dialog::Error:
            content.header = danger;
            content.text = app.errorText;
            // A general error has no action to repeat, so it gets a single closing button and
            // returns before Retry is built in. The other sources share the code below and differ
            // in title only.
            if (app.errorSource == App::errorSourceGeneral) {
                content.title = tr(language, "Что-то пошло не так", "Something went wrong");
                content.buttons = {{tr(language, "Понятно", "Got it"), ButtonStyle::primary, -1,
                                    closeAction(app)}};
                return content;
            }
            content.title = app.errorSource == App::errorSourceConnection
                                ? tr(language, "Не удалось подключиться", "Could not connect")
                                : tr(language, "Не удалось добавить подписку",
                                     "Could not add the subscription");
            content.buttons = {
                cancelButton(app),
                {tr(language, "Повторить", "Retry"), ButtonStyle::primary, -1, retry}};
            return content;
        case App::Dialog::ForeignLink:
            content.header = danger;
            content.title =
                tr(language, "Не удалось добавить подписку", "Could not add the subscription");
            content.text = tr(
                language, "Это ссылка стороннего сервиса. Напишите в поддержку \u2014 мы поможем.",
                "This link is from another service. Contact support and we will "
                "help.");
            content.buttons = {cancelButton(app),
                               {tr(language, "Поддержка", "Support"), ButtonStyle::primary,
                                static_cast<int>(Icon::Message), [&app] {
                                    // The dialog is closed before the browser is asked to open, so
                                    // the redraw that follows already shows the window without it.
                                    app.dialog = App::Dialog::None;
                                    app.host->openUrl(supportBotLink());
                                    app.host->redraw();
                                }}};
            return content;
        case App::Dialog::ServiceMissing:
            content.header = accent(Icon::ShieldCheck);
            content.title =
                tr(language, "Нужны права администратора", "Administrator rights needed");
            content.text = tr(language,
                              "Orvanta VPN направляет все программы этого компьютера через VPN. "
                              "Windows запросит разрешение администратора \u2014 только один раз.",
                              "Orvanta VPN sends all programs on this computer through the VPN. "
                              "Windows will ask for administrator permission \u2013 only once.");
            content.note = tr(language, "Без этого разрешения VPN не сможет подключиться.",
                              "Without this permission the VPN can't connect.");
            content.buttons = {
                cancelButton(app),
                {tr(language, "Продолжить", "Continue"), ButtonStyle::primary,
                 static_cast<int>(Icon::ShieldCheck), [&app] { app.installService(); }}};
            return content;
        // Both payment dialogs offer the same two places and differ only in wording: a purchase
        // yields a link the user must add, a renewal needs nothing more in the app.
        case App::Dialog::Buy:
        case App::Dialog::Renew: {
            const bool buy = app.dialog == App::Dialog::Buy;
            content.header = accent(Icon::Bolt);
            content.title = buy ? buyASubscriptionText(language)
                                : tr(language, "Продлить подписку", "Renew subscription");
            content.text =
                buy ? tr(language,
                         "Выберите, где оплатить. После оплаты добавьте полученную ссылку в "
                         "приложение.",
                         "Choose where to pay. After paying, add the link you get to the app.")
                    : tr(language,
                         "Выберите, где оплатить. После оплаты подписка продлится сама \u2014 "
                         "ничего добавлять не нужно.",
                         "Choose where to pay. After paying, the subscription renews by itself; "
                         "nothing to add.");
            content.options = {websiteOption(language), purchaseBotOption(language)};
            return content;
        }
        case App::Dialog::Support:
            content.header = accent(Icon::Message);
            content.title = tr(language, "Поддержка", "Support");
            content.text =
                tr(language, "Выберите, где нам написать.", "Choose where to write to us.");
            content.options = {supportBotOption(language), websiteOption(language)};
            return content;
        case App::Dialog::WindowsUpdate:
            content.header = danger;
            content.title = tr(language, "Нужно обновление Windows", "Windows update required");
            content.text =
                tr(language,
                   "В этой Windows 7 нет обновления KB4474419, поэтому VPN не может "
                   "подключиться. Установите обновление и перезагрузите компьютер.",
                   "This Windows 7 is missing update KB4474419, so the VPN can't connect. "
                   "Install the update and restart the computer.");
            // Puts the buttons one below the other at full width; primaryButtonId then picks the
            // first of them instead of the last.
            content.stacked = true;
            content.buttons = {
                {tr(language, "Как установить обновление", "How to install the update"),
                 ButtonStyle::primary, static_cast<int>(Icon::ExternalLink),
                 [&app] {
                     app.dialog = App::Dialog::None;
                     app.host->openUrl(https(client_settings::windowsSupportHost) +
                                       "/help/4474419");
                     app.host->redraw();
                 }},
                {tr(language, "Закрыть", "Close"), ButtonStyle::tertiary, -1, closeAction(app)}};
            return content;
        default:
            // Covers dialogs that have no entry here; drawDialog takes the empty result as nothing
            // to draw.
            return std::nullopt;
    }
}

// The button Enter runs without moving focus first: the only one, the first of a stack,
// or the action beside Cancel.
uint64_t primaryButtonId(const DialogContent& content) {
    // Option dialogs have no buttons and return 0, which drawTableDialog reads as no default, so
    // no row of theirs gets focus on opening.
    if (content.buttons.empty())
        return 0;
    // These ids must stay the same as those in drawButtons: a lone button is "dialog-0" there,
    // others are "dialog" with their index. If the two drift apart, focus lands on an id that no
    // button has. For Cancel and Retry side by side the result is index 1, Retry.
    if (content.buttons.size() == 1)
        return makeId("dialog-0", 0);
    return makeId("dialog", content.stacked ? 0 : content.buttons.size() - 1);
}

// Laid out for exactly two options. The outline is 107 high: three lines of 1 (top edge,
// separator, bottom edge) and two rows of 52. Cancel starts at 123, which is 16 below the outline,
// and ends at x 344, the right edge of the text column. A third option would need a new outline
// height, new corner radii and a new tail in drawTableDialog.
void drawOptions(App& app, Ui& ui, const std::vector<DialogOption>& options, float y) {
    const Theme& theme = *ui.theme;
    Renderer& renderer = *ui.renderer;
    renderer.strokeRoundRect({dialogTextX, y, dialogTextWidth, 107}, 8, theme.separator, 1);
    for (std::size_t i = 0; i < options.size(); ++i) {
        const DialogOption& option = options[i];
        // Rows start 53 apart, the height of a row plus its separator: with y at 300 the first
        // begins at 301, the separator lies at 353 and the second row begins at 354.
        const float top = y + 1 + 53 * static_cast<float>(i);
        const uint64_t id = makeId("pay", i);
        const Rect row{57, top, 286, 52};
        // The outline has radius 8 and a stroke of 1, so the fill inside it rounds its outer
        // corners by 7; the corners where the two rows meet stay square.
        ui.rowBackground(id, row, i == 0 ? 7 : 0, i == 1 ? 7 : 0, false);
        renderer.fillRoundRect({69, top + 12, 28, 28}, 6, theme.accentSoft);
        renderer.drawIcon(option.icon, {74, top + 17, 18, 18}, theme.accent);
        renderer.drawText(toWide(option.label), {109, top + 8, 190, 20}, styleBody, theme.text,
                          TextAlign::start, false);
        renderer.drawText(toWide(option.detail), {109, top + 28, 190, 16}, styleCaption,
                          theme.textSecondary, TextAlign::start, false);
        renderer.drawIcon(Icon::ChevronRight, {311, top + 18, 16, 16}, theme.textTertiary);
        // The link is copied into the callback because the option belongs to a DialogContent that
        // is destroyed when drawDialog returns, before a click can arrive.
        ui.addHitRegion(
            id, row,
            [&app, url = option.url] {
                app.dialog = App::Dialog::None;
                app.host->openUrl(url);
                app.host->redraw();
            },
            true);
        if (i == 0)
            renderer.fillRect({57, top + 52, 286, 1}, theme.separator);
    }
    ui.button(makeId("dialog-cancel", 0), {224, y + 123, 120, 40}, ButtonStyle::tertiary,
              tr(app.language, "Отмена", "Cancel"), closeAction(app));
}

void drawButtons(Ui& ui, const DialogContent& content, float y) {
    const std::vector<DialogButton>& buttons = content.buttons;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const DialogButton& entry = buttons[i];
        const float index = static_cast<float>(i);
        // Stacked buttons are 40 high with a gap of 8, so two of them take 88. That is what the
        // stacked tail in drawTableDialog counts on, together with the 20 above the first button.
        if (content.stacked) {
            ui.button(makeId("dialog", i), {56, y + 48 * index, 288, 40}, entry.style, entry.label,
                      entry.action, entry.icon, true, true);
        } else if (buttons.size() == 1) {
            ui.button(makeId("dialog-0", 0), {56, y, 288, 40}, entry.style, entry.label,
                      entry.action, entry.icon);
        } else {
            // Only two buttons fit in a row: pairButtonRect puts index 0 at x 56 and index 1 at
            // 204, ending at 344. An index of 2 would begin at 352, outside the text column.
            ui.button(makeId("dialog", i), pairButtonRect(y, static_cast<int>(i)), entry.style,
                      entry.label, entry.action, entry.icon);
        }
    }
}

void drawTableDialog(App& app, Ui& ui, const DialogContent& content) {
    const Theme& theme = *ui.theme;
    Renderer& renderer = *ui.renderer;
    const std::wstring note = toWide(content.note);
    const float noteHeight =
        note.empty() ? 0 : renderer.measureTextHeight(note, styleCaption, dialogTextWidth);
    // Space from the end of the text or note to the end of the last control. Options need 12 above
    // the outline, 123 down to Cancel and 40 for Cancel: 175. A row of buttons needs 20 and 40:
    // 60. Two stacked buttons give 48 * 2 + 12 = 108, which is 20 above, two buttons of 40 and the
    // 8 between them. Change these together with the offsets at the end of this function and in
    // the two drawing helpers.
    float tail = 175;
    if (content.options.empty())
        tail = content.stacked ? 48 * static_cast<float>(content.buttons.size()) + 12 : 60;
    // A title that a translation makes longer than a line wraps; the text below moves down.
    const std::wstring title = toWide(content.title);
    const float titleExtra =
        std::max(0.0f, renderer.measureTextHeight(title, styleHeadline, dialogTextWidth) -
                           styleHeadline.lineHeight);
    // Everything but the body text: 112 from the box's top to the text under a one-line title, the
    // extra title lines, the note with 12 above it, the controls and 24 of bottom padding. With a
    // one-line title, no note and one row of buttons this is 196. It has to be known before the
    // text is fitted, since the text gets what is left.
    const float boxWithoutText =
        112 + titleExtra + (note.empty() ? 0 : 12 + noteHeight) + tail + 24;
    // A provider's announcement can be a thousand characters long: the text is cut so
    // that the buttons stay inside the window.
    const FittedText text =
        fitTextHeight(renderer, toWide(content.text), styleBody, dialogTextWidth,
                      dialogTextRoom(ui.height, boxWithoutText, styleBody));

    const float by =
        drawDialogFrame(app, ui, boxWithoutText + text.height, content.header, closeAction(app));
    // Runs on each drawing but acts only while nothing has focus, so it gives a fresh dialog its
    // default button and does not pull focus back once the user has moved it. focusVisible is set
    // too, so the ring shows what Enter will run.
    if (const uint64_t primary = primaryButtonId(content); primary != 0 && ui.focused == 0) {
        ui.focused = primary;
        ui.focusVisible = true;
    }

    renderer.drawText(title, {dialogTextX, by + 76, dialogTextWidth, 24 + titleExtra},
                      styleHeadline, theme.text, TextAlign::start, true);
    const float textTop = by + 112 + titleExtra;
    renderer.drawText(text.text, {dialogTextX, textTop, dialogTextWidth, text.height + 2},
                      styleBody, theme.textSecondary, TextAlign::start, true);
    // From here y follows the parts actually drawn, in the same order and with the same gaps that
    // boxWithoutText added up.
    float y = textTop + text.height;
    if (!note.empty()) {
        y += 12;
        renderer.drawText(note, {dialogTextX, y, dialogTextWidth, noteHeight + 2}, styleCaption,
                          theme.textSecondary, TextAlign::start, true);
        y += noteHeight;
    }
    // The 20 and the 12 are the gaps already counted in tail; changing one here alone moves the
    // controls against the bottom of the box.
    if (content.options.empty())
        drawButtons(ui, content, y + 20);
    else
        drawOptions(app, ui, content.options, y + 12);
}

}  // namespace

float drawDialogFrame(App& app, Ui& ui, float boxHeight, const DialogHeader& header,
                      Callback onScrim) {
    const Theme& theme = *ui.theme;
    Renderer& renderer = *ui.renderer;
    // The layer has to begin before anything is drawn or registered, so that the dialog lies above
    // the screen beneath it.
    ui.beginLayer();
    const Rect scrim = app.scrimRect(ui);
    renderer.fillRect(scrim, theme.shadow);
    // Registered before the box and the box before the caller's controls. The box's region has no
    // action and lies over the scrim, so a click on empty space inside the dialog does not run
    // onScrim and close it.
    ui.addHitRegion(makeId("scrim", 0), scrim, std::move(onScrim), false);

    // Half of the free height goes above the box: in a window 600 high a box of 300 starts at 40 +
    // (560 - 300) / 2 = 170. If the box is taller than the space, the free height is negative, the
    // maximum makes it 0 and the box starts right below the title bar, running out at the bottom.
    const float top = titleBar + std::max(0.0f, (ui.height - titleBar - boxHeight) / 2);
    const Rect box{dialogBoxX, top, dialogBoxWidth, boxHeight};
    renderer.softShadow(box, 8, 12, 32, 0.24f);
    renderer.fillRoundRect(box, 8, theme.surfaceRaised);
    ui.addHitRegion(makeId("dialog-box", 0), box, nullptr, false);

    renderer.fillRoundRect({56, top + 24, 40, 40}, header.discRadius, header.discColor);
    renderer.drawIcon(header.icon, {65, top + 33, 22, 22}, header.iconColor);
    return top;
}

FittedText fitTextHeight(Renderer& renderer, const std::wstring& text, const TextStyle& style,
                         float width, float maxHeight) {
    // The usual case ends here with the text unchanged and its real height; the repeated measuring
    // below is paid for only by text that is too long.
    const float height = renderer.measureTextHeight(text, style, width);
    if (height <= maxHeight)
        return {text, height};
    // Rounded down to whole lines so that no line is cut through: 70 at a line height of 20 gives
    // 60. Below one line the maximum still grants one.
    const float room =
        std::max(style.lineHeight, std::floor(maxHeight / style.lineHeight) * style.lineHeight);
    // Measures with the ellipsis attached, since that one character can push the last word onto
    // another line.
    const auto fits = [&](std::size_t length) {
        return renderer.measureTextHeight(text.substr(0, length) + L"\u2026", style, width) <= room;
    };
    // The longest prefix that fits with its ellipsis; the search keeps UTF-16 pairs whole.
    std::size_t low = 0;
    // The search relies on height not shrinking as the prefix grows. Lengths above high are known
    // not to fit, and low is 0 or a length that fits; if nothing fits, low stays 0 and the result
    // is the ellipsis alone.
    std::size_t high = text.size();
    while (low < high) {
        // Rounded up so that the loop ends: with low 4 and high 5 the middle is 5, and either
        // outcome closes the range. Rounded down it would be 4, and a fitting 4 would leave low
        // where it was for ever.
        const std::size_t middle = (low + high + 1) / 2;
        if (fits(middle))
            low = middle;
        else
            high = middle - 1;
    }
    // When the first unit left out is the second half of a surrogate pair, its first half would
    // end the prefix and draw as a broken character, so that half is dropped too.
    if (low > 0 && low < text.size() && text[low] >= 0xDC00 && text[low] <= 0xDFFF)
        --low;
    // Trailing blanks go, so that the ellipsis follows the last word directly and not after a
    // space or on a line of its own.
    std::wstring cut = text.substr(0, low);
    while (!cut.empty() && (cut.back() == L' ' || cut.back() == L'\n' || cut.back() == L'\t'))
        cut.pop_back();
    // Returns the whole room, not the height of the cut text, so the caller reserves full lines
    // even if trimming made the text a little shorter.
    return {cut + L"\u2026", room};
}

// A window 600 high with 196 taken by the rest of the box leaves 600 - 40 - 16 - 196 = 348. A text
// that fills it makes a box of 544, which drawDialogFrame centres with 8 free above and 8 below.
// In a very low window the result is still one line, and the box may then be taller than the
// space.
float dialogTextRoom(float windowHeight, float boxWithoutText, const TextStyle& style) {
    return std::max(style.lineHeight, windowHeight - titleBar - windowMargin - boxWithoutText);
}

// Binds the operations to one App, captured by reference, so the App must outlive the returned
// object and the copies of its functions that click callbacks keep.
AppOperations appOperations(App& app) {
    AppOperations operations;
    operations.importLink = [&app](const std::string& link) { app.startImport(link, "", false); };
    operations.refreshSubscription = [&app](const std::string& id) { app.refreshSubscription(id); };
    operations.deleteSubscription = [&app](const std::string& id) { app.deleteSubscription(id); };
    operations.drawBack = [&app](Ui& ui, const std::string& title) { app.drawBack(ui, title); };
    operations.drawUpdateDialog = [&app](Ui& ui) { app.drawUpdateDialog(ui); };
    return operations;
}

void drawDialog(App& app, Ui& ui, const AppOperations& operations) {
    switch (app.dialog) {
        case App::Dialog::None:
            return;
        case App::Dialog::UpdateOffer:
        case App::Dialog::UpdateProgress:
        case App::Dialog::UpdateFailed:
            // The operation may be empty, in which case nothing is drawn for the update dialogs.
            if (operations.drawUpdateDialog)
                operations.drawUpdateDialog(ui);
            return;
        case App::Dialog::DeleteSubscription:
            drawDeleteDialog(app, ui, operations);
            return;
        case App::Dialog::AddSite:
            drawAddSiteDialog(app, ui);
            return;
        default:
            break;
    }
    // The record lives for this drawing only; it is built anew each time, so a change of language
    // or error text shows at the next redraw.
    if (const std::optional<DialogContent> content = dialogContent(app, *ui.theme, operations))
        drawTableDialog(app, ui, *content);
}

void drawDeleteDialog(App& app, Ui& ui, const AppOperations& operations) {
    const Theme& theme = *ui.theme;
    Renderer& renderer = *ui.renderer;
    const Language language = app.language;
    // A copy, because the confirm button must delete the subscription this dialog named even if
    // pendingDeleteId changes before the click.
    const std::string id = app.pendingDeleteId;
    const auto found = std::find_if(app.subscriptions.begin(), app.subscriptions.end(),
                                    [&](const Subscription& sub) { return sub.id == id; });
    const bool exists = found != app.subscriptions.end();
    // The fallback covers both an unnamed subscription and one that has vanished while the dialog
    // is open; found is not read in the second case, when it is the end iterator.
    const std::string name = exists && !found->name.empty() ? found->name : "Orvanta";

    const Subscription* selected = selectedSubscription(app.subscriptions, app.settings);
    // Any state but Disconnected counts, so the warning also appears while a connection is still
    // being set up. The check goes by the selected subscription, which may be null.
    const bool connectedThrough = app.connection != ConnectionState::Disconnected &&
                                  selected != nullptr && selected->id == id;

    const std::wstring body = toWide(fillPlaceholder(
        tr(language,
           "Подписка «{name}» и её серверы исчезнут из приложения. Сама подписка не отменяется "
           "\u2014 её можно снова добавить по ссылке.",
           "The subscription \u201c{name}\u201d and its servers will disappear from the app. "
           "This does not cancel the subscription; you can add it again with the link."),
        "{name}", name));
    const std::wstring warning =
        toWide(tr(language, "Вы подключены через эту подписку \u2014 VPN отключится.",
                  "You are connected through this subscription \u2013 the VPN will turn off."));
    // Measured at 240, the width it is drawn with below; if the two differ, the panel no longer
    // matches its text.
    const float warnHeight =
        connectedThrough ? renderer.measureTextHeight(warning, styleCaption, 240) : 0;
    // The 192 is 112 down to the body, 12 below it, 4 more above the buttons, 40 for them and 24
    // of padding. The warning adds its text, 20 of padding inside its panel and 12 below the
    // panel, hence 32.
    const float boxWithoutBody = 192 + (connectedThrough ? warnHeight + 32 : 0);
    // A long provider name must not push the buttons out of the window.
    const FittedText fitted = fitTextHeight(renderer, body, styleBody, dialogTextWidth,
                                            dialogTextRoom(ui.height, boxWithoutBody, styleBody));

    const Callback close = closeAction(app);
    const float b = drawDialogFrame(app, ui, boxWithoutBody + fitted.height,
                                    {Icon::Trash, theme.danger, theme.dangerSoft, 8}, close);
    renderer.drawText(toWide(tr(language, "Удалить подписку?", "Delete the subscription?")),
                      {dialogTextX, b + 76, dialogTextWidth, 24}, styleHeadline, theme.text,
                      TextAlign::start, false);
    renderer.drawText(fitted.text, {dialogTextX, b + 112, dialogTextWidth, fitted.height + 2},
                      styleBody, theme.textSecondary, TextAlign::start, true);
    float y = b + 124 + fitted.height;
    if (connectedThrough) {
        renderer.fillRoundRect({56, y, 288, warnHeight + 20}, 6, theme.fillSecondary);
        renderer.drawIcon(Icon::Warning, {68, y + 10, 16, 16}, theme.warning);
        renderer.drawText(warning, {92, y + 10, 240, warnHeight + 2}, styleCaption, theme.text,
                          TextAlign::start, true);
        y += warnHeight + 32;
    }
    ui.button(makeId("delete-cancel", 0), pairButtonRect(y + 4, 0), ButtonStyle::tertiary,
              tr(language, "Отмена", "Cancel"), close);
    // The lambda searches the list again by id instead of keeping the iterator found, which a
    // change to the list between drawing and click could invalidate.
    ui.button(
        makeId("delete-confirm", 0), pairButtonRect(y + 4, 1), ButtonStyle::destructive,
        tr(language, "Удалить", "Delete"),
        [&app, id, remove = operations.deleteSubscription] {
            app.dialog = App::Dialog::None;
            // Gone already (a refresh or another path removed it since): nothing to remove.
            const bool stillThere =
                std::any_of(app.subscriptions.begin(), app.subscriptions.end(),
                            [&](const Subscription& sub) { return sub.id == id; });
            if (stillThere && remove)
                remove(id);
            app.host->redraw();
        },
        static_cast<int>(Icon::Trash));
}

void drawMenu(App& app, Ui& ui, const AppOperations& operations) {
    const Theme& theme = *ui.theme;
    Renderer& renderer = *ui.renderer;
    const Language language = app.language;
    // A copy, because the actions clear app.menuFor before they use the id; a reference would be
    // empty by then.
    const std::string id = app.menuFor;

    struct MenuItem {
        int icon;
        std::string label;
        bool danger;
        Callback action;
    };
    // The order matters: the loop below draws the separator before index 3, Delete. The actions
    // need not ask for a redraw, as the click region does so after running them.
    const std::vector<MenuItem> items = {
        {static_cast<int>(Icon::Bolt), tr(language, "Продлить подписку", "Renew subscription"),
         false,
         [&app] {
             app.menuFor.clear();
             app.dialog = App::Dialog::Renew;
         }},
        {static_cast<int>(Icon::Refresh), tr(language, "Обновить", "Refresh"), false,
         [&app, id, refresh = operations.refreshSubscription] {
             app.menuFor.clear();
             if (refresh)
                 refresh(id);
         }},
        {static_cast<int>(Icon::SignalBars), checkLatencyText(language), false,
         [&app] {
             app.menuFor.clear();
             app.pingServers();
         }},
        {static_cast<int>(Icon::Trash), tr(language, "Удалить", "Delete"), true,
         [&app, id] {
             // Hands over to the dialog: pendingDeleteId must be set for drawDeleteDialog, which
             // looks the subscription up at the next drawing.
             app.menuFor.clear();
             app.pendingDeleteId = id;
             app.dialog = App::Dialog::DeleteSubscription;
         }},
    };

    constexpr float panelWidth = 220;
    // Four rows of 36, 9 for the separator and 4 of padding at top and bottom: 161. A new item
    // needs a larger value, or it is drawn outside the panel and placed wrongly.
    constexpr float panelHeight = 161;
    constexpr float gap = 8;
    const Rect& anchor = app.menuAnchor;
    // The count comes first because operator[] would add an entry for a screen that has none.
    const float scroll = app.scrollOffsets.count(app.screen) ? app.scrollOffsets[app.screen] : 0;
    // The visible part of the column, in screen coordinates.
    const float visibleTop = app.titleBarHeight - app.columnTop + scroll;
    const float visibleBottom = visibleTop + app.viewportHeight;
    // Prefers the place below the anchor. With the anchor at 500, 32 high, and the visible bottom
    // at 600, the top would be 540 and the end 701, past 592, so the menu flips above to 500 - 8 -
    // 161 = 331.
    float top = anchor.y + anchor.h + gap;
    if (top + panelHeight > visibleBottom - gap)
        top = anchor.y - gap - panelHeight;
    // A window too low for either side keeps the menu below the title bar all the same.
    if (top < visibleTop + gap)
        top = std::max(visibleTop + gap,
                       std::min(anchor.y + anchor.h + gap, visibleBottom - gap - panelHeight));
    // Lines up the right edges of panel and anchor, but no further right than the column allows:
    // an anchor ending at 372 puts the panel at 152. The next line then wins over this one if the
    // panel would pass the window's left margin.
    float left = std::min(anchor.x + anchor.w, 384 + app.columnExtra) - panelWidth;
    left = std::max(left, gap - app.columnOriginX);

    ui.beginLayer();
    // Large enough to cover the window wherever the column is scrolled. It is registered before
    // the items, so they stay clickable above it, while a click elsewhere closes the menu and does
    // not reach the screen beneath.
    ui.addHitRegion(
        makeId("menu-outside", 0), {-10000, -10000, 20000, 20000},
        [&app] {
            app.menuFor.clear();
            app.host->redraw();
        },
        false);
    const Rect panel{left, top, panelWidth, panelHeight};
    renderer.softShadow(panel, 8, 8, 24, 0.18f);
    renderer.fillRoundRect(panel, 8, theme.surfaceRaised);
    renderer.strokeRoundRect(panel, 8, theme.separator, 1);

    const float x = left + 4;
    float y = top + 4;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = items[i];
        // The separator takes 9 of height: 4 above the line, the line itself and 4 below.
        // panelHeight counts it once.
        if (i == 3) {
            renderer.fillRect({x, y + 4, 212, 1}, theme.separator);
            y += 9;
        }
        const uint64_t itemId = makeId("menu", i);
        const Rect rect{x, y, 212, 36};
        const float hover = ui.hoverAmount(itemId);
        // Pressed comes before hover, as a pressed row is normally hovered too and should show the
        // stronger state; the hover fill fades with the animated amount.
        if (isPressed(ui, itemId))
            renderer.fillRoundRect(rect, 4, theme.separator);
        else if (hover > 0)
            renderer.fillRoundRect(rect, 4, withAlpha(theme.fill, hover));
        if (isFocused(ui, itemId))
            renderer.strokeRoundRect(rect, 4, theme.accent, 2);
        const Color color = item.danger ? theme.danger : theme.text;
        // This icon value is drawn by signalGlyph rather than by drawIcon, in a box 14 high that
        // starts 1 lower to stay centred in the row.
        if (item.icon == static_cast<int>(Icon::SignalBars))
            ui.signalGlyph({x + 12, y + 11, 16, 14}, color);
        else
            renderer.drawIcon(static_cast<Icon>(item.icon), {x + 12, y + 10, 16, 16}, color);
        renderer.drawText(toWide(item.label), {x + 38, y + 8, 166, 20}, styleBody, color,
                          TextAlign::start, false);
        // The records of this frame are gone when the click comes: the region keeps its
        // own copy of the action.
        ui.addHitRegion(
            itemId, rect,
            [&app, action = item.action] {
                action();
                app.host->redraw();
            },
            true);
        y += 36;
    }
}

}  // namespace orvanta::ui
