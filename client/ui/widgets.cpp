// The widgets of the Ui: each draws through the renderer in the current palette and reads
// its hover, press and focus state from the Ui; none keeps state of its own.

#include <algorithm>
#include <array>
#include <string>

#include "client/ui/ui.h"

namespace orvanta::ui {
namespace {

constexpr float iconSize = 16;
constexpr float iconGap = 8;
// The label never comes closer than this to a button's edges.
constexpr float buttonPadding = 8;

// Scales the alpha instead of replacing it, so a colour that is already translucent keeps its
// proportion.
Color withAlpha(Color color, float factor) {
    color.a *= factor;
    return color;
}

// Linear in all four channels and not clamped: t 0 gives `from`, t 1 gives `to`. Callers here pass
// hover amounts, which stay within 0 and 1.
Color mix(Color from, Color to, float t) {
    return Color{from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
                 from.b + (to.b - from.b) * t, from.a + (to.a - from.a) * t};
}

// Moves all four edges outwards, so 100x30 grown by 2 becomes 104x34 around the same centre.
Rect grow(Rect rect, float by) {
    return Rect{rect.x - by, rect.y - by, rect.w + 2 * by, rect.h + 2 * by};
}

// Heights of the signal bars for a 14-unit-high meter.
constexpr std::array<float, 4> barHeights{5, 8, 11, 14};

}  // namespace

void Ui::sectionLabel(std::string_view text, float x, float y) {
    renderer->drawText(toWide(text), Rect{x + 4, y, 360, 16}, styleSection, theme->textSecondary,
                       TextAlign::start, false);
}

// The outer ring adds its distance to the radius too, so its corners stay concentric with those of
// the rect.
void Ui::focusRing(Rect rect, float radius, bool exact) {
    if (exact)
        renderer->strokeRoundRect(rect, radius, theme->accent, 2);
    else
        renderer->strokeRoundRect(grow(rect, 2), radius + 2, theme->text, 2);
}

void Ui::button(std::uint64_t id, Rect rect, ButtonStyle style, std::string_view label,
                Callback onClick, int icon, bool enabled, bool iconTrailing) {
    // An id can still be hot or fading when its button becomes disabled; both states are ignored
    // then, so the greyed look does not flicker.
    const float h = enabled ? hoverAmount(id) : 0.0f;
    const bool down = enabled && isPressed(id);

    Color background;
    Color labelColor;
    if (!enabled) {
        background = theme->fill;
        labelColor = theme->textTertiary;
    } else {
        // A press overrides the hover fade: the alpha factor is 0.8 while down, otherwise it
        // slides from 1 to 0.9 at full hover.
        const float dim = down ? 0.8f : 1 - 0.1f * h;
        switch (style) {
            case ButtonStyle::primary:
                background = withAlpha(theme->accent, dim);
                labelColor = theme->onAccent;
                break;
            case ButtonStyle::destructive:
                background = withAlpha(theme->danger, dim);
                labelColor = theme->onAccent;
                break;
            case ButtonStyle::secondary:
            case ButtonStyle::tertiary: {
                const Color idle =
                    style == ButtonStyle::secondary ? theme->fill : theme->fillSecondary;
                // At full hover the background already equals the pressed one, so the label colour
                // is what sets a press apart.
                background = down ? theme->separator : mix(idle, theme->separator, h);
                labelColor = down ? theme->textSecondary : theme->text;
                break;
            }
            case ButtonStyle::tinted:
                // Hover stops at 60% of the way to the separator colour, which leaves a visible
                // step for the press.
                background =
                    down ? theme->separator : mix(theme->accentSoft, theme->separator, 0.6f * h);
                labelColor = theme->accent;
                break;
        }
    }
    renderer->fillRoundRect(rect, 6, background);

    const std::wstring text = toWide(label);
    const bool hasIcon = icon >= 0;
    const float iconSpace = hasIcon ? iconSize + iconGap : 0;
    // The label gets what the padding and the icon leave; the ellipsis shortens the rest.
    const float room = std::max(rect.w - 2 * buttonPadding - iconSpace, 0.0f);
    // A 100-wide button with an icon has room for 100 - 16 - 24 = 60. A label measuring 80 is held
    // to 60, and x starts at (100 - 84) / 2 = 8, exactly the padding.
    const float labelWidth = std::min(renderer->measureText(text, styleLabel), room);
    float x = rect.x + (rect.w - (labelWidth + iconSpace)) / 2;
    // Only the y of this rect is used; the x depends on which side of the label the icon takes.
    const Rect iconRect{0, rect.y + (rect.h - iconSize) / 2, iconSize, iconSize};

    if (hasIcon && !iconTrailing) {
        renderer->drawIcon(static_cast<Icon>(icon), Rect{x, iconRect.y, iconSize, iconSize},
                           labelColor);
        x += iconSpace;
    }
    // One extra DIP on each side gives slack for rounding between measuring and drawing, so a
    // label that fits is not cut.
    renderer->drawText(text, Rect{x - 1, rect.y, labelWidth + 2, rect.h}, styleLabel, labelColor,
                       TextAlign::center, false);
    if (hasIcon && iconTrailing) {
        renderer->drawIcon(static_cast<Icon>(icon),
                           Rect{x + labelWidth + iconGap, iconRect.y, iconSize, iconSize},
                           labelColor);
    }

    if (isFocused(id))
        renderer->strokeRoundRect(grow(rect, 2), 8, theme->text, 2);
    // Without a region, a click on a disabled button reaches whatever region was recorded beneath
    // it, if there is one.
    if (enabled)
        addHitRegion(id, rect, std::move(onClick), true);
}

void Ui::iconButton(std::uint64_t id, Rect rect, ButtonStyle style, Icon icon, Callback onClick) {
    // The icon is not passed on, because button would centre it together with the gap to a label
    // and so place it 4 DIPs left of the middle. It is drawn afterwards, since button fills the
    // background.
    button(id, rect, style, "", std::move(onClick));
    const Color color = style == ButtonStyle::tinted    ? theme->accent
                        : style == ButtonStyle::primary ? theme->onAccent
                                                        : theme->text;
    renderer->drawIcon(icon,
                       Rect{rect.x + (rect.w - iconSize) / 2, rect.y + (rect.h - iconSize) / 2,
                            iconSize, iconSize},
                       color);
}

void Ui::linkButton(std::uint64_t id, Rect rect, std::string_view text, Callback onClick,
                    TextAlign align) {
    // The factor falls to 0.8 at full hover and to 0.6 while pressed.
    const float dim = isPressed(id) ? 0.6f : 1 - 0.2f * hoverAmount(id);
    renderer->drawText(toWide(text), rect, styleLabel, withAlpha(theme->accent, dim), align, false);
    if (isFocused(id))
        renderer->strokeRoundRect(grow(rect, 2), 6, theme->text, 2);
    addHitRegion(id, rect, std::move(onClick), true);
}

void Ui::rowBackground(std::uint64_t id, Rect rect, float topRadius, float bottomRadius,
                       bool selected) {
    Color color;
    // The order sets the priority: a press shows even on a selected row, and a selected row shows
    // no hover.
    if (isPressed(id))
        color = theme->separator;
    else if (selected)
        color = theme->accentSoft;
    else
        color = withAlpha(theme->fill, hoverAmount(id));

    // An idle, unselected row has a hover amount of 0 and so draws nothing.
    if (color.a > 0) {
        if (topRadius <= 0 && bottomRadius <= 0) {
            renderer->fillRect(rect, color);
        } else {
            // One radius applies to all four corners, so a row rounded on one side is filled round
            // everywhere and its square side is then covered with a strip. With top 8 and bottom
            // 0, the strip covers the last 8 DIPs.
            const float radius = std::max(topRadius, bottomRadius);
            renderer->fillRoundRect(rect, radius, color);
            if (topRadius <= 0)
                renderer->fillRect(Rect{rect.x, rect.y, rect.w, radius}, color);
            if (bottomRadius <= 0)
                renderer->fillRect(Rect{rect.x, rect.y + rect.h - radius, rect.w, radius}, color);
        }
    }
    // Drawn inside the rect, unlike the rings of the buttons, so it does not spread over
    // neighbouring rows.
    if (isFocused(id))
        renderer->strokeRoundRect(Rect{rect.x + 1, rect.y + 1, rect.w - 2, rect.h - 2}, 8,
                                  theme->accent, 2);
}

void Ui::toggle(std::uint64_t id, float x, float y, bool on) {
    const Rect track{x, y, 40, 20};
    if (on) {
        renderer->fillRoundRect(track, 10, theme->accent);
        // The knob's centre lies 10 DIPs from the track's end in both states, at the centre of the
        // rounded cap.
        renderer->fillCircle(x + 30, y + 10, 7, theme->onAccent);
    } else {
        renderer->strokeRoundRect(track, 10, theme->textSecondary, 1);
        renderer->fillCircle(x + 10, y + 10, 6, theme->textSecondary);
    }
    if (isFocused(id))
        renderer->strokeRoundRect(Rect{x - 2, y - 2, 44, 24}, 12, theme->text, 2);
}

void Ui::signalMeter(float x, float y, int level) {
    // Level 1 lights its single bar in the danger colour; at level 0 no bar is lit and this colour
    // goes unused.
    const Color lit = level >= 3 ? theme->success : level == 2 ? theme->warning : theme->danger;
    // Bars are 3 wide at a pitch of 5, so four span 18. Bar 1, the shortest, takes the slot at x,
    // or the one at x + 15 in a right-to-left frame.
    for (int k = 1; k <= 4; ++k) {
        const float height = barHeights[static_cast<std::size_t>(k - 1)];
        // Countered here so that the renderer's mirroring keeps the meter rising to the right.
        const float barX = renderer->rtl ? x + 15 - 5.0f * (k - 1) : x + 5.0f * (k - 1);
        renderer->fillRoundRect(Rect{barX, y + 14 - height, 3, height}, 1,
                                level >= k ? lit : theme->separator);
    }
}

void Ui::signalGlyph(Rect rect, Color color) {
    // Three gaps of 2 take 6 of the width; a rect 18 wide leaves bars of 3, as in signalMeter.
    const float barWidth = (rect.w - 6) / 4;
    for (int k = 0; k < 4; ++k) {
        // The heights are fourteenths of the rect: 28 high gives bars of 10, 16, 22 and 28.
        const float height = rect.h * barHeights[static_cast<std::size_t>(k)] / 14;
        const float offset = k * (barWidth + 2);
        const float barX = renderer->rtl ? rect.x + rect.w - barWidth - offset : rect.x + offset;
        renderer->fillRoundRect(Rect{barX, rect.y + rect.h - height, barWidth, height}, 1, color);
    }
}

void Ui::ringSpinner(float cx, float cy, float radius) {
    const float strokeWidth = 0.28f * radius;
    // Pulled in by half the stroke so that the outer edge stays at `radius`: for 50 the stroke is
    // 14, the ring radius 43, and 43 + 7 = 50.
    const float ringRadius = radius - 0.5f * strokeWidth;
    // The track is centred on the arc's own radius, so the arc runs exactly over it.
    renderer->strokeCircle(cx, cy, ringRadius, theme->separator, strokeWidth);
    // Phases from 0 to 1 map to -90 to 270 degrees, a whole turn, so the wrap back to 0 shows no
    // jump.
    renderer->strokeArc(cx, cy, ringRadius, static_cast<float>(phase * 360 - 90), 270,
                        theme->accent, strokeWidth);
}

void Ui::flag(std::string_view countryCode, Rect rect) {
    // The drawing happens inside the condition, and its result decides whether the globe is
    // needed. A code that is not two bytes long skips the image lookup.
    if (countryCode.size() == 2 && renderer->drawImage(L"FLAG_" + toWide(countryCode), rect, 1))
        return;
    renderer->fillRoundRect(rect, 3, theme->fill);
    renderer->drawIcon(Icon::Globe,
                       Rect{rect.x + (rect.w - 14) / 2, rect.y + (rect.h - 14) / 2, 14, 14},
                       theme->textTertiary);
}

void Ui::progressBar(Rect rect, float fraction, Color color) {
    const float radius = rect.h / 2;
    renderer->fillRoundRect(rect, radius, theme->fill);
    const float filled = std::clamp(fraction, 0.0f, 1.0f);
    // At 1% of a 200x8 track the fill would be 2 wide; it is widened to 8, a full circle. A
    // fraction of 0 draws no fill at all.
    if (filled > 0)
        renderer->fillRoundRect(Rect{rect.x, rect.y, std::max(filled * rect.w, rect.h), rect.h},
                                radius, color);
}

// The radius goes to the arc as given, without ringSpinner's allowance for half the stroke.
void Ui::spinner(float cx, float cy, float radius, float strokeWidth, Color color) {
    renderer->strokeArc(cx, cy, radius, static_cast<float>(phase * 360 - 90), 300, color,
                        strokeWidth);
}

}  // namespace orvanta::ui
