#pragma once

// The two colour palettes of the client. Both are static constants; every component is
// exactly a byte / 255.

#include <cstdint>

#include "client/ui/renderer.h"

namespace orvanta::ui {

struct Theme {
    std::uint32_t dark;   // 0 light, 1 dark
    Color background;     // window background (compact), content panel
    Color surface;        // window background (rail, sidebar), compact tab bar
    Color surfaceRaised;  // dialogs, menus
    Color fill;           // disabled and secondary buttons, hover, tracks
    Color fillSecondary;  // tertiary buttons
    Color text;           // primary text, focus rings
    Color textSecondary;  // secondary text, unselected navigation
    Color textTertiary;   // disabled text, scrollbar, placeholders
    Color separator;      // lines, borders, pressed backgrounds
    Color accent;         // primary actions, selection
    Color accentSoft;     // selected rows, tinted buttons
    Color success;        // good signal
    Color successSoft;
    Color danger;      // destructive actions, weak signal
    Color dangerSoft;  // icon disc of error dialogs
    Color warning;     // medium signal
    Color onAccent;    // text on accent or danger fills
    Color shadow;      // dialog scrim
};

extern const Theme lightTheme;
extern const Theme darkTheme;

// The dark palette when `dark`, else the light one.
const Theme* pickTheme(bool dark);

// A colour from its RGBA bytes, as 0xRRGGBBAA.
constexpr Color rgba(std::uint32_t value) {
    return Color{static_cast<float>((value >> 24) & 0xFF) / 255.0f,
                 static_cast<float>((value >> 16) & 0xFF) / 255.0f,
                 static_cast<float>((value >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(value & 0xFF) / 255.0f};
}

}  // namespace orvanta::ui
