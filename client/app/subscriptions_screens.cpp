// The Subscriptions screen (every stored subscription's card and "Add subscription") and
// the Add screen, whose framed box holds the native link editor that the frame places.

#include "client/app/app.h"
#include "client/app/screen_drawing.h"

namespace orvanta::ui {

// Stacks the cards with the add button below them, and returns the bottom of the content with a 16
// margin. With no subscriptions the button sits at 132 and the result is 188.
float App::drawSubscriptions(Ui& ui) {
    using namespace screen;
    const float columnWidth = 368 + columnExtra;
    drawBack(ui, tr(language, "Настройки", "Settings"));
    text(ui, tr(language, "Подписки", "Subscriptions"), {16, 92, columnWidth, 28}, styleTitle,
         ui.theme->text);
    float y = 132;
    // A card returns its bottom edge, and 12 more separates it from the next: a 70 high card at
    // 132 puts the following one at 214.
    for (const Subscription& sub : subscriptions)
        y = drawSubscriptionCard(ui, sub, y, false) + 12;
    ui.button(
        makeId("add-sub", 0), {16, y, columnWidth, 40}, ButtonStyle::primary,
        tr(language, "Добавить подписку", "Add subscription"), [this] { setScreen(Screen::Add); },
        static_cast<int>(Icon::Plus));
    return y + 40 + 16;
}

// Lays out the Add screen from measured caption heights, and reads the link from the host's native
// editor. The result is fixed at 624: the bottom button's 568 + 40, and 16 of margin.
float App::drawAdd(Ui& ui) {
    using namespace screen;
    const Theme& theme = *ui.theme;
    const float ce = columnExtra;
    drawBack(ui, tr(language, "Назад", "Back"));
    text(ui, tr(language, "Добавить подписку", "Add subscription"), {16, 92, 368 + ce, 28},
         styleTitle, theme.text);
    // The two captions wrap where a language needs more than a line: the box and the
    // buttons below them make room.
    const std::string providerNote = tr(language, "Ссылку или ключ выдаёт ваш VPN-провайдер.",
                                        "Your VPN provider gives you the link or key.");
    const std::string dragNote = tr(language, "Картинку с QR-кодом можно перетащить в окно.",
                                    "You can drag a QR code picture into the window.");
    const float noteWidth = 336 + ce;
    const float providerHeight = textHeight(ui, providerNote, styleCaption, noteWidth);
    const float dragHeight = textHeight(ui, dragNote, styleCaption, noteWidth);
    // With a provider note 16 high, pasteY is 276 + 16 + 12 = 304 and dragY is 400, as 96 holds
    // two 40 high buttons with 8 after each.
    const float pasteY = 276 + providerHeight + 12;
    const float dragY = pasteY + 96;
    // Both captions are measured before this point because the surface lies behind everything else
    // in the box and must be drawn first. Captions 16 high give 400 + 16 + 16 - 132 = 300.
    ui.renderer->fillRoundRect({16, 132, 368 + ce, dragY + dragHeight + 16 - 132}, 8,
                               theme.surface);
    text(ui, tr(language, "Ссылка или ключ", "Link or key"), {32, 148, 336 + ce, 16},
         styleCaptionStrong, theme.textSecondary);

    // The frame around the native editor (placed inside it by the frame, 12 and 10 in).
    const Rect frame{32, 172, 336 + ce, 96};
    ui.renderer->fillRoundRect(frame, 6, theme.background);
    ui.renderer->strokeRoundRect(frame, 6, theme.accent, 2);

    drawWrapped(ui, providerNote, 32, 276, noteWidth, styleCaption, theme.textSecondary);
    ui.button(
        makeId("paste", 0), {32, pasteY, 336 + ce, 40}, ButtonStyle::secondary,
        tr(language, "Вставить из буфера обмена", "Paste from clipboard"),
        [this] {
            host->setLinkEditText(host->clipboardText());
            host->redraw();
        },
        static_cast<int>(Icon::Clipboard));
    ui.button(makeId("qr", 0), {32, pasteY + 48, 336 + ce, 40}, ButtonStyle::secondary,
              tr(language, "Открыть QR-код из файла", "Open QR code from file"), {},
              static_cast<int>(Icon::Image), false);
    drawWrapped(ui, dragNote, 32, dragY, noteWidth, styleCaption, theme.textTertiary);

    // Read at each draw to decide whether Add is enabled; the click reads the editor again, as its
    // text may have changed since.
    const std::string link = host->linkEditText();
    // While an import runs, a spinner on the same rectangle takes the button's place, so a second
    // import cannot be started here.
    if (importing) {
        ui.renderer->fillRoundRect({16, 568, 368 + ce, 40}, 6, theme.accent);
        ui.spinner(200 + ce / 2, 588, 8, 2, theme.onAccent);
    } else {
        ui.button(
            makeId("add", 0), {16, 568, 368 + ce, 40}, ButtonStyle::primary,
            tr(language, "Добавить", "Add"),
            [this] { startImport(host->linkEditText(), "", false); }, -1, !link.empty());
    }
    return 624;
}

}  // namespace orvanta::ui
