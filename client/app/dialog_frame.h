#pragma once

// What the dialogs, the menu and the Direct sites screen share: widget state, the scrim
// over the window below the title bar, the raised box with its shadow, the icon disc of
// a dialog's header, and the cap on a text's height that keeps the box's buttons inside
// the window. Used by dialogs.cpp and direct_sites.cpp; dialog coordinates are those of
// the 400-DIP dialog space.

#include <cstdint>
#include <string>

#include "client/app/app.h"
#include "client/ui/ui.h"

namespace orvanta::ui {

inline constexpr float dialogBoxX = 32;
inline constexpr float dialogBoxWidth = 336;
inline constexpr float dialogTextX = 56;
inline constexpr float dialogTextWidth = 288;

// A widget's state as the drawings here read it: pressed while both hot and pressed, its
// focus ring while focus is visible and on it; hover dims a colour by its alpha.
inline Color withAlpha(Color color, float factor) {
    color.a *= factor;
    return color;
}

inline bool isPressed(const Ui& ui, uint64_t id) {
    return ui.hot == id && ui.pressed == id;
}

inline bool isFocused(const Ui& ui, uint64_t id) {
    return ui.focusVisible && ui.focused == id;
}

// The place of a dialog's button `index` (0 or 1) in a row of two with its top at `y`:
// each half of the text column, wide enough for the longer translations of Cancel.
inline Rect pairButtonRect(float y, int index) {
    return {dialogTextX + 148 * static_cast<float>(index), y, 140, 40};
}

struct DialogHeader {
    Icon icon;
    Color iconColor;
    Color discColor;
    float discRadius;
};

// Begins the dialog's layer, draws the scrim (a click on it runs `onScrim`), the box of
// `boxHeight` centred below the title bar (never above it) with a region that absorbs
// clicks, and the header's disc and icon. Returns the box's top.
float drawDialogFrame(App& app, Ui& ui, float boxHeight, const DialogHeader& header,
                      Callback onScrim);

// The height of `text` wrapped at `width` in `style`, and the text to draw in it: when it
// needs more than `maxHeight` it is cut at a whole line with an ellipsis. At least one
// line is always kept.
struct FittedText {
    std::wstring text;
    float height = 0;
};
FittedText fitTextHeight(Renderer& renderer, const std::wstring& text, const TextStyle& style,
                         float width, float maxHeight);

// The most a dialog's text may take in a window `windowHeight` high when the rest of its
// box needs `boxWithoutText`: the box then fits below the title bar with a margin.
float dialogTextRoom(float windowHeight, float boxWithoutText, const TextStyle& style);

}  // namespace orvanta::ui
