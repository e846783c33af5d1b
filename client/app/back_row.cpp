// The Back row that heads every sub-screen (Language, Subscriptions, Add, Direct sites).

#include "client/app/app.h"
#include "client/app/screen_drawing.h"

namespace orvanta::ui {

// Draws the Back row and registers its click region. The row is as wide as the measured title plus
// room for the chevron, and a click returns from the Add screen to addReturnScreen, from the
// others to Settings.
void App::drawBack(Ui& ui, const std::string& title) {
    using namespace screen;
    const uint64_t id = makeId("back", 0);
    const float w = measure(ui, title, styleBody) + 24 + 8;
    const Rect row{16, 48, w, 32};
    pressOrHoverFill(ui, id, row, 6);
    ui.renderer->drawIcon(Icon::ChevronLeft, {20, 56, 16, 16}, ui.theme->accent);
    text(ui, title, {40, 54, w - 24, 20}, styleBody, ui.theme->accent);
    if (isFocused(ui, id))
        ui.focusRing(row, 6, false);
    ui.addHitRegion(
        id, row, [this] { setScreen(screen == Screen::Add ? addReturnScreen : Screen::Settings); },
        true);
}

}  // namespace orvanta::ui
