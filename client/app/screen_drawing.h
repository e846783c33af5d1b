#pragma once

// Small drawing helpers that the screens and dialogs share: single-line and wrapped text
// from UTF-8 and their measures, a colour dimmed by its alpha, and the press, focus and
// hover tests of the widget core's convention.

#include <cstdint>
#include <string>
#include <string_view>

#include "client/app/localisation.h"
#include "client/ui/ui.h"

namespace orvanta::ui {

inline Color withAlpha(Color color, float factor) {
    color.a *= factor;
    return color;
}

// One line, cut with an ellipsis when it does not fit `rect`.
inline void drawLine(Ui& ui, const std::string& text, Rect rect, const TextStyle& style,
                     Color color, TextAlign align = TextAlign::start) {
    ui.renderer->drawText(toWide(text), rect, style, color, align, false);
}

inline float textWidth(Ui& ui, const std::string& text, const TextStyle& style) {
    return ui.renderer->measureText(toWide(text), style);
}

inline float textHeight(Ui& ui, const std::string& text, const TextStyle& style, float width) {
    return ui.renderer->measureTextHeight(toWide(text), style, width);
}

// A text wrapped at `width` with its top at y; returns its height.
inline float drawWrapped(Ui& ui, const std::string& text, float x, float y, float width,
                         const TextStyle& style, Color color) {
    const float height = textHeight(ui, text, style, width);
    ui.renderer->drawText(toWide(text), Rect{x, y, width, height + 2}, style, color,
                          TextAlign::start, true);
    return height;
}

namespace screen {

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

}  // namespace screen
}  // namespace orvanta::ui
