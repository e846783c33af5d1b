#pragma once

// Small helpers the App's screens share: the dimmed colours, the press and focus tests
// of the widget core's convention, and a text in the current language ready to draw.

#include <cstdint>
#include <string>
#include <string_view>

#include "client/app/localisation.h"
#include "client/ui/ui.h"

namespace orvanta::ui::screen {

inline Color withAlpha(Color color, float factor) {
    color.a *= factor;
    return color;
}

// Pressed: the press is on the widget and the mouse is still over it.
inline bool isPressed(const Ui& ui, std::uint64_t id) {
    return ui.hot == id && ui.pressed == id;
}

inline bool isFocused(const Ui& ui, std::uint64_t id) {
    return ui.focusVisible && ui.focused == id;
}

// The hover fill of a flat control: separator while pressed, fill x hover while hovered.
inline void pressOrHoverFill(Ui& ui, std::uint64_t id, Rect rect, float radius) {
    if (isPressed(ui, id))
        ui.renderer->fillRoundRect(rect, radius, ui.theme->separator);
    else if (const float hover = ui.hoverAmount(id); hover > 0)
        ui.renderer->fillRoundRect(rect, radius, withAlpha(ui.theme->fill, hover));
}

inline void text(Ui& ui, std::string_view utf8, Rect rect, const TextStyle& style, Color color,
                 TextAlign align = TextAlign::start, bool multiline = false) {
    ui.renderer->drawText(toWide(utf8), rect, style, color, align, multiline);
}

inline float measure(Ui& ui, std::string_view utf8, const TextStyle& style) {
    return ui.renderer->measureText(toWide(utf8), style);
}

}  // namespace orvanta::ui::screen
