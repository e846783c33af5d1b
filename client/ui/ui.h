#pragma once

// The immediate-mode core of the client's interface, and its widgets.
//
// Every frame the App describes the whole window again: widgets draw through the
// renderer in the current palette and record, for that frame, which rectangles are
// clickable and what a click does. Input between frames is matched against the regions
// of the last frame. Coordinates are logical DIPs, x growing to the right; right-to-left
// languages are handled at two points only: the renderer mirrors what is drawn, and
// regionAt mirrors the mouse (x' = width - x).
//
// One Ui object lives with the main window and is passed by reference to every drawing
// function. UI thread only; no locks. Nothing here calls the platform: a Ui over a
// RecordingRenderer (recording_renderer.h) runs natively.
//
// Per frame: beginFrame -> drawing with pushClip/popClip pairs, addHitRegion calls (the
// widgets make them) and a few beginLayer calls -> endFrame. Between frames the input
// handlers change hot, pressed, focused and focusVisible and run callbacks, on a copy,
// so a callback may change any App state; the animation timer calls animateHover.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "client/ui/icons.h"
#include "client/ui/renderer.h"
#include "client/ui/theme.h"

namespace orvanta::ui {

using Callback = std::function<void()>;

// One clickable rectangle of the current frame, in window coordinates (its clip's
// origin added, clipped vertically).
struct HitRegion {
    std::uint64_t id = 0;
    Rect rect;
    Callback onClick;  // may be empty
    bool focusable = false;
    int layer = 0;
};

// `clip` is in the coordinates that were current when it was pushed.
struct ClipEntry {
    Rect clip;
    float originX = 0;
    float originY = 0;
};

// The background scheme of button and iconButton.
enum class ButtonStyle : int {
    primary = 0,
    secondary = 1,
    tertiary = 2,
    tinted = 3,
    destructive = 4
};

// A widget's id from a literal name and a seed (the row index for repeated widgets).
// FNV-1a over the name from our own basis, then mixed with the seed; never 0 (0 means
// "none").
std::uint64_t makeId(const char* name, std::uint64_t seed = 0);

// UTF-8 to the renderer's wide text; invalid UTF-8 becomes U+FFFD. Every widget converts
// its text with it.
std::wstring toWide(std::string_view text);

// Virtual-key codes the core reacts to.
inline constexpr int keyTab = 9;
inline constexpr int keyEnter = 13;
inline constexpr int keySpace = 32;
inline constexpr int keyUp = 38;
inline constexpr int keyDown = 40;

class Ui {
public:
    // Light palette, language 0, 400x680 DIPs, nothing hot, pressed or focused.
    explicit Ui(Renderer& renderer);

    Renderer* renderer;
    // Set each frame by the App: the palette, the interface language (the `Language`
    // value) and the spinners' phase in [0, 1) (phaseAt of the App's clock).
    const Theme* theme = &lightTheme;
    int language = 0;
    // Set each frame by the main window: the client size in DIPs, and whether the
    // system's client-area animations are off.
    float width = 400;
    float height = 680;
    double phase = 0;
    std::vector<HitRegion> regions;
    std::vector<ClipEntry> clips;
    int layer = 0;
    std::uint64_t hot = 0;
    std::uint64_t pressed = 0;
    std::uint64_t focused = 0;
    bool focusVisible = false;
    bool reducedMotion = false;
    // Last mouse position in DIPs; (-1, -1) while the mouse is outside the window.
    float mouseX = -1;
    float mouseY = -1;
    // Hover amount 0..1 of the ids that are hot or still fading.
    std::map<std::uint64_t, float> hover;

    // Drops last frame's regions and clips, layer 0, renderer origin (0, 0). Interaction
    // state and the hover map carry over.
    void beginFrame();
    // Re-resolves hot against the new regions while the mouse is inside the window.
    void endFrame();

    // The region under a window point, searched from the last added down to the first
    // region below the top layer; null when none. The point is mirrored in a
    // right-to-left frame.
    const HitRegion* regionAt(float x, float y) const;

    // Pushes a clip (placed with the origin in force) and then makes (originX, originY)
    // the renderer's origin.
    void pushClip(Rect clip, float originX, float originY);
    // Restores the previous entry's origin, or (0, 0); nothing on an empty stack.
    void popClip();
    // Starts a modal layer (a menu, a dialog): from now on only regions of this layer
    // can be hovered, clicked or focused. A focused id survives only when it was on
    // this layer in the previous frame, so focus never stays under a new dialog.
    void beginLayer();
    // Records a clickable rect in the current coordinates. Under a clip it is cut to the
    // clip vertically (never horizontally); entirely outside, it is dropped.
    void addHitRegion(std::uint64_t id, Rect rect, Callback onClick, bool focusable);

    float hoverAmount(std::uint64_t id) const;
    // True while some hover amount is still moving: the window keeps its 16 ms timer.
    bool isAnimating() const;
    // Moves every hover amount toward its target (1 for hot, 0 otherwise); a full fade
    // takes 83 ms, or one step with reducedMotion. `dt` is seconds since the last step.
    void animateHover(double dt);

    // Mouse positions are DIPs (pixels x 96 / dpi).
    void onMouseMove(float x, float y);
    // Presses the region under the mouse and hides keyboard focus.
    void onMouseDown(float x, float y);
    // Clicks when released over the region that took the press: focuses it (or clears
    // focus when it is not focusable) and runs a copy of its callback. True when a
    // callback ran.
    bool onMouseUp(float x, float y);
    void onMouseLeave();
    // Tab / Shift+Tab move focus through the top layer's focusable regions (wrapping)
    // and make it visible; Up / Down do the same once focus is visible; Enter and Space
    // activate the visibly focused region. True when the key was used.
    bool onKey(int virtualKey, bool shift);

    // Widgets. Each draws in the current palette and reads its state (hover amount,
    // pressed = hot and pressed are its id, focused = focusVisible and focused is its id)
    // from this object. Only button (enabled), iconButton and linkButton record regions,
    // always focusable; rowBackground and toggle only draw, driven by the region the
    // screen records with the same id.

    // Upper-cased caption in textSecondary at (x + 4, y), 360 wide.
    void sectionLabel(std::string_view text, float x, float y);
    // exact: on the rect in accent; otherwise 2 DIPs outside it in the text colour.
    void focusRing(Rect rect, float radius, bool exact);
    // Rounded button with a centred label and an optional 16-DIP icon (`icon` -1: none)
    // before it or, with iconTrailing, after it. A label wider than the button's inside
    // is cut with an ellipsis. A disabled button draws greyed and has no region.
    void button(std::uint64_t id, Rect rect, ButtonStyle style, std::string_view label,
                Callback onClick, int icon = -1, bool enabled = true, bool iconTrailing = false);
    // A button without a label and a 16-DIP icon centred in it.
    void iconButton(std::uint64_t id, Rect rect, ButtonStyle style, Icon icon, Callback onClick);
    // Accent text that dims when hovered or pressed.
    void linkButton(std::uint64_t id, Rect rect, std::string_view text, Callback onClick,
                    TextAlign align);
    // A list row's background: accentSoft when selected, a hover fill otherwise,
    // separator while pressed; a zero radius squares off its side.
    void rowBackground(std::uint64_t id, Rect rect, float topRadius, float bottomRadius,
                       bool selected);
    // A 40x20 switch at (x, y); it does not animate.
    void toggle(std::uint64_t id, float x, float y, bool on);
    // Four bars, 18x14 at (x, y), lit up to `level` (0..4); it rises from left to right
    // on screen in both directions.
    void signalMeter(float x, float y, int level);
    // The same four bars scaled to `rect`, all in one colour.
    void signalGlyph(Rect rect, Color color);
    // A ring with a turning 270° accent arc, one revolution per second.
    void ringSpinner(float cx, float cy, float radius);
    // The embedded flag of a two-letter code, or a globe tile when there is none.
    void flag(std::string_view countryCode, Rect rect);
    // A pill track with a `fraction` (clamped to 0..1) filled, never shorter than round.
    void progressBar(Rect rect, float fraction, Color color);
    // A 300° arc turning once per second.
    void spinner(float cx, float cy, float radius, float strokeWidth, Color color);

private:
    bool isPressed(std::uint64_t id) const { return hot == id && pressed == id; }
    bool isFocused(std::uint64_t id) const { return focusVisible && focused == id; }

    // The ids and layers of last frame's regions: beginLayer decides with them whether
    // focus survives.
    struct RegionLayer {
        std::uint64_t id;
        int layer;
    };
    std::vector<RegionLayer> previousLayers_;
};

}  // namespace orvanta::ui
