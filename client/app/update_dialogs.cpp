// The update dialogs (the offer of a new version, the download's progress, its failure)
// and the About card of the Settings screen. Both only show the App's copy of the
// service's update status and the flags of the update flow; the flow itself
// (app_update.cpp) opens the dialogs, and the actions here call its operations.

#include <algorithm>
#include <cmath>
#include <string>

#include "client/app/app.h"
#include "client/app/screen_drawing.h"
#include "client/ui/theme.h"
#include "client/ui/ui.h"
#include "subscriptions/client_settings.h"

namespace orvanta::ui {

namespace {

// The dialogs' box: 336 wide at x 32 of the 400-DIP dialog space, its content 288 wide
// at x 56.
constexpr float boxX = 32;
constexpr float boxWidth = 336;
constexpr float columnX = 56;
constexpr float columnWidth = 288;
// The highest the box may sit; one too tall to be centred starts here and extends downwards.
constexpr float boxTopMin = 40;
// Added once below the last control; the inner heights computed in drawUpdateDialog end exactly at
// that control's bottom edge.
constexpr float bottomMargin = 24;

constexpr double bytesPerMegabyte = 1048576.0;

// Between the texts of the About card's top row and its button.
constexpr float buttonGap = 8;

}  // namespace

// Draws whichever update dialog is open and registers its click regions. The height is summed
// first, because the box is centred and painted beneath its contents; the drawing then advances y
// through the same steps. A gap changed in one place must be changed in the other, or the bottom
// margin comes out wrong.
void App::drawUpdateDialog(Ui& ui) {
    if (dialog != Dialog::UpdateOffer && dialog != Dialog::UpdateProgress &&
        dialog != Dialog::UpdateFailed)
        return;
    const Theme& theme = *ui.theme;
    const bool required = update.offer == UpdateOffer::required;
    const bool installPhase = update.phase == UpdatePhase::installing;

    const std::string requiredText =
        tr(language,
           "Эта версия больше не работает с серверами. Обновите приложение, чтобы подключиться.",
           "This version no longer works with the servers. Update the app to connect.");
    // The translations hold the host, so the whole text is looked up.
    const std::string site(client_settings::websiteHost);
    const std::string failureText =
        tr(language,
           "Проверьте интернет и повторите попытку или скачайте установщик с сайта " + site + ".",
           "Check your internet connection and try again, or download the installer from " + site +
               ".");
    const std::string notes = updateNotes();
    // A required offer also carries the warning text, and its notes panel is 32 DIPs shorter.
    const float notesHeight = required ? 96 : 128;

    float innerHeight = 0;
    switch (dialog) {
        case Dialog::UpdateOffer:
            // 132 is the 100 down to the title's bottom, a gap of 12 and the version line of 20.
            innerHeight = 132;
            if (required)
                innerHeight += textHeight(ui, requiredText, styleBody, columnWidth) + 12;
            if (!notes.empty())
                innerHeight += notesHeight + 12;
            // 88 is the notice (12 + 16), a gap of 20 and the buttons (40); the skip link adds 12
            // + 18. An optional offer without notes is thus 132 + 88 + 30 = 250 high, and its box
            // 274.
            innerHeight += 88 + (required ? 0 : 30);
            break;
        case Dialog::UpdateProgress:
            // The sum of the version line, bar, status text, notice and Cancel button. The
            // button's 40 is counted during the install phase too, although it is not drawn then,
            // so the box keeps its size when the phase changes.
            innerHeight = 262;
            break;
        default:
            // 220 is the header (100), the gaps around the text (12 + 20), the first button with
            // its gap (48) and the second button (40); the Later link adds 30.
            innerHeight =
                textHeight(ui, failureText, styleBody, columnWidth) + 220 + (required ? 0 : 30);
            break;
    }
    const float boxHeight = innerHeight + bottomMargin;

    ui.beginLayer();
    const Rect scrim = scrimRect(ui);
    ui.renderer->fillRect(scrim, theme.shadow);
    // Only closes the dialog: unlike the skip link, it leaves update.offer, the settings and the
    // worker as they are.
    const auto dismiss = [this] {
        dialog = Dialog::None;
        host->redraw();
    };
    // A blocking dialog's scrim still takes the click, so nothing beneath gets it.
    ui.addHitRegion(makeId("scrim"), scrim, isUpdateBlocking() ? Callback() : Callback(dismiss),
                    false);

    // Centres the box in the space below boxTopMin. With a height of 640 and a box of 274 this
    // gives 40 + 163 = 203; with a height of 300 the difference is negative and the box stays at
    // 40.
    const float b = boxTopMin + std::max(0.0f, (ui.height - boxTopMin - boxHeight) / 2);
    const Rect box{boxX, b, boxWidth, boxHeight};
    ui.renderer->softShadow(box, 8, 12, 32, 0.24f);
    ui.renderer->fillRoundRect(box, 8, theme.surfaceRaised);
    // Registered after the scrim and before the controls, with an empty callback: a click on the
    // bare surface of the box ends here instead of dismissing the dialog.
    ui.addHitRegion(makeId("dialog-box"), box, Callback(), false);

    const bool failed = dialog == Dialog::UpdateFailed;
    ui.renderer->fillRoundRect({columnX, b + 24, 40, 40}, 8,
                               failed ? theme.dangerSoft : theme.accentSoft);
    ui.renderer->drawIcon(failed ? Icon::Warning : Icon::Download, {65, b + 33, 22, 22},
                          failed ? theme.danger : theme.accent);
    std::string title;
    if (dialog == Dialog::UpdateProgress)
        title = tr(language, "Загрузка обновления", "Downloading the update");
    else if (failed)
        title = tr(language, "Не удалось загрузить обновление", "Couldn’t download the update");
    else if (required)
        title = tr(language, "Требуется обновление", "Update required");
    else
        title = tr(language, "Доступно обновление", "Update available");
    drawLine(ui, title, {columnX, b + 76, columnWidth, 24}, styleHeadline, theme.text);
    float y = b + 100;

    // Shared by the offer and the progress dialog. It moves y by 32, which both inner heights
    // include.
    const auto drawVersionLine = [&] {
        y += 12;
        const std::string offered = withVersion(tr(language, "Версия {v}", "Version {v}"));
        // The measured width places the second text directly after the first and leaves it the
        // rest of the column.
        const float w = textWidth(ui, offered, styleLabel);
        drawLine(ui, offered, {columnX, y, w + 2, 20}, styleLabel, theme.text);
        // The status record may carry no installed version, as its text can be empty; the running
        // client's own version then stands in.
        const std::string installed = update.installed_version.empty() ? std::string(clientVersion)
                                                                       : update.installed_version;
        const std::string yours =
            fillPlaceholder(tr(language, " · у вас {v}", " · you have {v}"), "{v}", installed);
        drawLine(ui, yours, {columnX + w, y, columnWidth - w, 20}, styleBody, theme.textSecondary);
        y += 20;
    };
    // Also shared by both dialogs; it moves y by 28.
    const auto drawUpdateNotice = [&] {
        y += 12;
        ui.renderer->drawIcon(Icon::Info, {columnX, y + 1, 14, 14}, theme.textSecondary);
        drawLine(ui,
                 tr(language, "VPN отключится на несколько секунд",
                    "The VPN will turn off for a few seconds"),
                 {76, y, 268, 16}, styleCaption, theme.textSecondary);
        y += 16;
    };

    if (dialog == Dialog::UpdateOffer) {
        drawVersionLine();
        if (required) {
            y += 12;
            // The text must wrap here as it did when measured, so width and style are the same as
            // in the height calculation above.
            y += drawWrapped(ui, requiredText, columnX, y, columnWidth, styleBody,
                             theme.textSecondary);
        }
        if (!notes.empty()) {
            y += 12;
            ui.renderer->strokeRoundRect({columnX, y, columnWidth, notesHeight}, 8, theme.separator,
                                         1);
            // The panel keeps 10 DIPs free above and below the scrolling area.
            const float view = notesHeight - 20;
            const float notesTextHeight = textHeight(ui, notes, styleCaption, 260);
            // 22 is the distance from the top of the view to the notes: the heading's 16 and a gap
            // of 6.
            const float content = notesTextHeight + 22;
            // Clamped at every draw, since the notes or the panel height may have changed since
            // the last scroll. A content of 200 in a view of 108 allows offsets from 0 to 92;
            // content that fits allows only 0.
            notesScroll = std::clamp(notesScroll, 0.0f, std::max(0.0f, content - view));
            notesContentHeight = content;
            notesViewHeight = view;
            // Keeps scrolled text off the border and padding. The clip must be popped before the
            // thumb and the controls below are drawn, as they lie outside it.
            ui.renderer->pushClip({68, y + 10, 260, view});
            drawLine(ui, tr(language, "Что нового", "What’s new"),
                     {68, y + 10 - notesScroll, 260, 16}, styleCaptionStrong, theme.textSecondary);
            ui.renderer->drawText(toWide(isRightToLeft() ? withLeftToRightLineEnds(notes) : notes),
                                  {68, y + 32 - notesScroll, 260, notesTextHeight + 2},
                                  styleCaption, theme.text, TextAlign::start, true);
            ui.renderer->popClip();
            // Besides hiding a useless thumb, this condition keeps the divisor content - view
            // above zero. With a view of 108 and a content of 216 the thumb is 54 high and travels
            // 54, so at the largest offset it ends at the bottom of the view.
            if (content > view) {
                const float thumb = std::max(16.0f, view * view / content);
                const float top = y + 10 + (view - thumb) * notesScroll / (content - view);
                ui.renderer->fillRoundRect({336, top, 3, thumb}, 1.5f, theme.textTertiary);
            }
            y += notesHeight;
        }
        drawUpdateNotice();
        y += 20;
        // A required update cannot be put off: the button in the same place quits the app instead
        // of closing the dialog.
        if (required)
            ui.button(makeId("update-later"), {86, y, 110, 40}, ButtonStyle::tertiary,
                      quitText(language), [this] { host->quit(); });
        else
            ui.button(makeId("update-later"), {86, y, 110, 40}, ButtonStyle::tertiary,
                      tr(language, "Позже", "Later"), dismiss);
        ui.button(
            makeId("update-go"), {204, y, 140, 40}, ButtonStyle::primary,
            tr(language, "Обновить", "Update"), [this] { startUpdate(); },
            static_cast<int>(Icon::Download));
        y += 40;
        if (!required) {
            y += 12;
            // Remembers the build across restarts through the settings and tells the worker, whose
            // later status queries then name it. The local offer is cleared at once rather than
            // with the next answer, and before the tray is refreshed, so that the tray is not
            // redrawn from the old offer.
            ui.linkButton(
                makeId("update-skip"), {columnX, y, columnWidth, 18},
                tr(language, "Пропустить эту версию", "Skip this version"),
                [this] {
                    settings.skippedBuild = update.build;
                    save();
                    updates->setSkippedBuild(update.build);
                    update.offer = UpdateOffer::none;
                    dialog = Dialog::None;
                    host->refreshTray();
                    host->redraw();
                },
                TextAlign::center);
        }
        return;
    }

    if (dialog == Dialog::UpdateProgress) {
        drawVersionLine();
        y += 12;
        // A status without a download total falls back to the update's size. When both are 0 the
        // fraction is 0, which avoids a division by zero and leaves the bar empty.
        const uint64_t total = update.total != 0 ? update.total : update.size;
        // The install phase counts as everything received, so the bar stays full when the total is
        // known.
        const uint64_t received = installPhase ? total : update.received;
        const double fraction = total == 0 ? 0.0 : std::min(1.0, double(received) / double(total));
        ui.renderer->fillRoundRect({columnX, y, columnWidth, 6}, 3, theme.fillSecondary);
        // The fill is at least 6 wide, twice its corner radius, so its round ends keep their
        // shape: 1% would be only 2.88. At exactly zero nothing is drawn.
        if (fraction > 0)
            ui.renderer->fillRoundRect(
                {columnX, y, std::max(static_cast<float>(columnWidth * fraction), 6.0f), 6}, 3,
                theme.accent);
        // The bar's 6 and a gap of 8.
        y += 14;
        std::string status;
        if (installPhase) {
            status = tr(language, "Установка…", "Installing…");
        } else {
            status = tr(language, "Загружено {a} из {b} МБ", "Downloaded {a} of {b} MB");
            status = fillPlaceholder(status, "{a}",
                                     formatDecimal(language, double(received) / bytesPerMegabyte));
            status = fillPlaceholder(status, "{b}",
                                     formatDecimal(language, double(total) / bytesPerMegabyte));
        }
        drawLine(ui, status, {columnX, y, 228, 16}, styleCaption, theme.textSecondary);
        // Rounded down, so 100% appears only when the download is complete: 0.999 shows as 99%.
        const std::string percent =
            fillPlaceholder(tr(language, "{p}%", "{p}%"), "{p}",
                            std::to_string(static_cast<int>(std::floor(fraction * 100))));
        drawLine(ui, percent, {284, y, 60, 16}, styleCaptionStrong, theme.text, TextAlign::end);
        y += 16;
        drawUpdateNotice();
        y += 20;
        // Cancelling is offered only before the installation begins.
        if (!installPhase)
            ui.button(makeId("update-cancel"), {224, y, 120, 40}, ButtonStyle::tertiary,
                      tr(language, "Отмена", "Cancel"), [this, required] {
                          // The cancel command goes to the worker before fast polling ends. A
                          // required update returns to its offer, since the user still has to act
                          // on it; any other closes. With installing cleared, the About card shows
                          // the download as busy until a status reports a different phase.
                          updates->cancel();
                          installing = false;
                          dialog = required ? Dialog::UpdateOffer : Dialog::None;
                          updates->setBusy(false);
                          host->redraw();
                      });
        return;
    }

    // Only the failure dialog gets this far; the other two have returned.
    y += 12;
    y += drawWrapped(ui, failureText, columnX, y, columnWidth, styleBody, theme.textSecondary) + 20;
    // Retrying takes the same path as the offer's Update button.
    ui.button(
        makeId("update-retry"), {columnX, y, columnWidth, 40}, ButtonStyle::primary,
        tr(language, "Повторить", "Retry"), [this] { startUpdate(); },
        static_cast<int>(Icon::Refresh));
    y += 48;
    ui.button(
        makeId("update-site"), {columnX, y, columnWidth, 40}, ButtonStyle::tertiary,
        tr(language, "Скачать с сайта", "Download from the website"), [this] {
            host->openUrl("https://" + std::string(client_settings::websiteHost) + "/windows/");
        });
    y += 40;
    // Drawn under the same condition that added 30 to the height.
    if (!required) {
        y += 12;
        ui.linkButton(makeId("update-later-link"), {columnX, y, columnWidth, 18},
                      tr(language, "Позже", "Later"), dismiss, TextAlign::center);
    }
}

// Draws the card with its top at y and returns the y below everything drawn, so the caller can
// continue from there. The top row shows work in progress, else the check for updates when nothing
// is offered, else the offer. Positions tied to the right edge include columnExtra and so move
// with a wider column.
float App::drawAboutCard(Ui& ui, float y) {
    const Theme& theme = *ui.theme;
    const float right = 368 + columnExtra;  // the column's right edge
    const std::string offered = offeredVersion();
    // With the installing flag set, the row ignores the phase and is chosen by the offer alone.
    const bool busy =
        (update.phase == UpdatePhase::downloading || update.phase == UpdatePhase::installing) &&
        !installing;
    // Without a good answer the status holds no real setting, so automatic updating counts as off
    // here.
    const bool autoOn = updateReplyOk && update.auto_update;
    // 52 holds two lines (20 + 16) with 8 above and below; 44 holds one line of 20 with 12 above
    // and below.
    const float rowHeight = !offered.empty() && !busy ? 52 : 44;
    // 45 is the separator (1) and the switch row (44), drawn only under the same condition.
    const float cardHeight = rowHeight + (updateReplyOk ? 45 : 0);
    ui.renderer->fillRoundRect({16, y, 368 + columnExtra, cardHeight}, 8, theme.surface);

    const std::string label = tr(language, "Версия ", "Version ") + std::string(clientVersion);
    // A text at the row's end, with a spinner before it.
    const auto drawBusyStatus = [&](const std::string& text) {
        const float w = textWidth(ui, text, styleBody);
        drawLine(ui, text, {right - w, y + 12, w + 2, 20}, styleBody, theme.textSecondary);
        // The centre lies 15 left of the text; with a radius of 7 that leaves a gap of 8.
        ui.spinner(353 + columnExtra - w, y + 22, 7, 1.5f, theme.textSecondary);
    };

    if (busy) {
        drawLine(ui, label, {32, y + 12, 164, 20}, styleBody, theme.text);
        drawBusyStatus(update.phase == UpdatePhase::installing
                           ? tr(language, "Установка…", "Installing…")
                           : withVersion(tr(language, "Загрузка {v}…", "Downloading {v}…")));
    } else if (offered.empty()) {
        drawLine(ui, label, {32, y + 12, 164, 20}, styleBody, theme.text);
        if (checkPending) {
            drawBusyStatus(tr(language, "Проверка…", "Checking…"));
        } else if (checkDone && update.up_to_date) {
            const std::string text = tr(language, "У вас последняя версия", "You’re up to date");
            const float w = textWidth(ui, text, styleBody);
            drawLine(ui, text, {right - w, y + 12, w + 2, 20}, styleBody, theme.textSecondary);
            // The icon starts 24 left of the text: its own 16 and a gap of 8.
            ui.renderer->drawIcon(Icon::Check, {344 + columnExtra - w, y + 14, 16, 16},
                                  theme.success);
        } else {
            const std::string text = tr(language, "Проверить обновления", "Check for updates");
            const float w = textWidth(ui, text, styleLabel);
            // A click takes the previous result off the row by clearing checkDone and keeps the
            // new request id, by which answers to earlier queries can be told apart. The check is
            // queued before fast polling is switched on.
            ui.linkButton(
                makeId("about-check"), {364 + columnExtra - w, y + 12, w + 4, 20}, text,
                [this] {
                    checkPending = true;
                    checkDone = false;
                    checkRequestId = updates->checkNow();
                    updates->setBusy(true);
                    host->redraw();
                },
                TextAlign::end);
        }
    } else {
        const std::string action = autoOn ? tr(language, "Обновить сейчас", "Update now")
                                          : tr(language, "Обновить", "Update");
        // The button grows with its label and the text gives way. A label of 100 makes a button of
        // 146 at x 222 in the normal column, which leaves 182 for the text, less than either
        // line's own limit.
        const float buttonWidth = textWidth(ui, action, styleLabel) + 46;
        const float buttonX = right - buttonWidth;
        // The two lines end before the button, however wide its label is.
        const float textRoom = std::max(0.0f, buttonX - buttonGap - 32);
        drawLine(ui, label, {32, y + 8, std::min(200.0f, textRoom), 20}, styleBody, theme.text);
        const std::string caption =
            autoOn ? withVersion(tr(language, "{v} установится автоматически",
                                    "{v} will install automatically"))
                   : withVersion(tr(language, "Доступна версия {v}", "Version {v} available"));
        drawLine(ui, caption, {32, y + 28, std::min(220.0f, textRoom), 16}, styleCaption,
                 theme.accent);
        ui.button(
            makeId("about-update"), {buttonX, y + 10, buttonWidth, 32}, ButtonStyle::primary,
            action, [this] { startUpdate(); }, static_cast<int>(Icon::Download));
    }

    // With no answer the switch's state is unknown, so the row and its note are left out, matching
    // the smaller card height.
    if (!updateReplyOk)
        return y + cardHeight;
    ui.renderer->fillRect({32, y + rowHeight, 352 + columnExtra, 1}, theme.separator);
    const float rowTop = y + rowHeight + 1;
    const uint64_t autoId = makeId("auto-update");
    const Rect row{16, rowTop, 368 + columnExtra, 44};
    ui.rowBackground(autoId, row, 0, 8, false);
    drawLine(ui, tr(language, "Обновлять автоматически", "Update automatically"),
             {32, rowTop + 12, 280 + columnExtra, 20}, styleBody, theme.text);
    // The whole row is clickable, not just the switch. The local copy flips first, so the switch
    // moves at once without waiting for the service, and the worker is given the new value.
    ui.addHitRegion(
        autoId, row,
        [this] {
            update.auto_update = !update.auto_update;
            updates->setAutoUpdate(update.auto_update);
            host->redraw();
        },
        true);
    ui.toggle(autoId, 328 + columnExtra, rowTop + 12, update.auto_update);
    // Wrapped: in several languages the note is longer than the narrow column.
    const float noteHeight =
        drawWrapped(ui,
                    tr(language, "Новые версии устанавливаются сами, когда VPN не используется",
                       "New versions install on their own when the VPN isn’t in use"),
                    20, y + cardHeight + 6, 360 + columnExtra, styleCaption, theme.textSecondary);
    // The note lies outside the card, 6 below it, and its height depends on the language, so the
    // result must include the measured height.
    return y + cardHeight + 6 + noteHeight;
}

}  // namespace orvanta::ui
