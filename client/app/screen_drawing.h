#pragma once

// Small drawing helpers that the screens and dialogs share: single-line and wrapped text
// from UTF-8, their measures, and a colour dimmed by its alpha.

#include <string>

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

}  // namespace orvanta::ui
