/*
 * Resolves mouse and keyboard input against the rectangles recorded while the last frame was
 * drawn. Hover, press and focus are kept as ids, not pointers, so they outlive the region list
 * that each frame rebuilds. Drawing fills the list through addHitRegion; the mouse handlers search
 * it from the end with regionAt, while onKey walks it in recording order, which is therefore the
 * Tab order. This clip stack and the renderer's are pushed and popped together, so hit rectangles
 * and drawing share one origin.
 */
#include "client/ui/ui.h"

#include <algorithm>

#include "common/text.h"

namespace orvanta::ui {
namespace {

constexpr std::uint64_t idBasis = 0x14650fb0739d0383ULL;
constexpr std::uint64_t fnvPrime = 0x100000001b3ULL;
constexpr double hoverFadeSeconds = 0.083;

// The right and bottom edges are excluded, so a point on the border between two touching rects
// hits just one.
bool contains(const Rect& rect, float x, float y) {
    return x >= rect.x && y >= rect.y && x < rect.x + rect.w && y < rect.y + rect.h;
}

}  // namespace

std::uint64_t makeId(const char* name, std::uint64_t seed) {
    std::uint64_t hash = idBasis;
    for (const char* byte = name; *byte != '\0'; ++byte) {
        hash ^= static_cast<unsigned char>(*byte);
        hash *= fnvPrime;
    }
    // The xor below would give 0, the id for none. For other seeds the product stays nonzero,
    // because an odd factor is invertible modulo 2^64.
    if (hash == seed)
        return 1;
    return (hash ^ seed) * fnvPrime;
}

std::wstring toWide(std::string_view text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (const char32_t codePoint : utf8ToCodePoints(text)) {
        if constexpr (sizeof(wchar_t) == 2) {
            // Above U+FFFF a 16-bit wchar_t needs a surrogate pair: U+1F600 has the offset 0xF600
            // and becomes 0xD83D, 0xDE00.
            if (codePoint >= 0x10000) {
                const char32_t offset = codePoint - 0x10000;
                wide.push_back(static_cast<wchar_t>(0xD800 + (offset >> 10)));
                wide.push_back(static_cast<wchar_t>(0xDC00 + (offset & 0x3FF)));
                continue;
            }
        }
        wide.push_back(static_cast<wchar_t>(codePoint));
    }
    return wide;
}

Ui::Ui(Renderer& renderer) : renderer(&renderer) {}

void Ui::beginFrame() {
    previousLayers_.clear();
    for (const HitRegion& region : regions)
        previousLayers_.push_back(RegionLayer{region.id, region.layer});
    regions.clear();
    clips.clear();
    layer = 0;
    renderer->setOrigin(0, 0);
}

void Ui::endFrame() {
    if (mouseX < 0)
        return;
    const HitRegion* region = regionAt(mouseX, mouseY);
    hot = region != nullptr ? region->id : 0;
}

const HitRegion* Ui::regionAt(float x, float y) const {
    if (renderer->rtl)
        x = renderer->width - x;
    // Later regions lie on top, hence the backward search. Layers only rise during a frame, so the
    // first lower one ends it: beside an open menu, the list beneath cannot be hit.
    for (auto region = regions.rbegin(); region != regions.rend(); ++region) {
        if (region->layer < layer)
            return nullptr;
        if (contains(region->rect, x, y))
            return &*region;
    }
    return nullptr;
}

void Ui::pushClip(Rect clip, float originX, float originY) {
    clips.push_back(ClipEntry{clip, originX, originY});
    renderer->pushClip(clip);
    renderer->setOrigin(originX, originY);
}

void Ui::popClip() {
    if (clips.empty())
        return;
    clips.pop_back();
    renderer->popClip();
    if (clips.empty())
        renderer->setOrigin(0, 0);
    else
        renderer->setOrigin(clips.back().originX, clips.back().originY);
}

void Ui::beginLayer() {
    ++layer;
    if (focused == 0)
        return;
    // This layer has recorded nothing yet, so last frame's regions decide. When a dialog first
    // opens nothing matches and focus is cleared; later frames find its focused button and keep
    // it.
    const bool onThisLayer =
        std::any_of(previousLayers_.begin(), previousLayers_.end(),
                    [&](const RegionLayer& r) { return r.id == focused && r.layer == layer; });
    if (!onThisLayer)
        focused = 0;
}

void Ui::addHitRegion(std::uint64_t id, Rect rect, Callback onClick, bool focusable) {
    if (!clips.empty()) {
        const ClipEntry& entry = clips.back();
        // With a clip from y 100 to 300 and originY 60, a row at y 20, 50 high, spans 80 to 130
        // and is cut to 100 to 130.
        const float top = std::max(entry.clip.y, rect.y + entry.originY);
        const float bottom = std::min(entry.clip.y + entry.clip.h, rect.y + entry.originY + rect.h);
        if (top >= bottom)
            return;
        rect = Rect{rect.x + entry.originX, top, rect.w, bottom - top};
    }
    regions.push_back(HitRegion{id, rect, std::move(onClick), focusable, layer});
}

float Ui::hoverAmount(std::uint64_t id) const {
    const auto found = hover.find(id);
    return found != hover.end() ? found->second : 0.0f;
}

bool Ui::isAnimating() const {
    // A newly hot id has no entry until animateHover adds one, so the map alone would seem at
    // rest.
    if (hot != 0 && !hover.contains(hot))
        return true;
    return std::any_of(hover.begin(), hover.end(), [&](const auto& entry) {
        // Exact comparison works because animateHover clamps to exactly 0 or 1.
        return entry.second != (entry.first == hot ? 1.0f : 0.0f);
    });
}

void Ui::animateHover(double dt) {
    // A dt of 0.016 gives about 0.19, so a full fade takes six steps.
    const float step = reducedMotion ? 1.0f : static_cast<float>(dt / hoverFadeSeconds);
    if (hot != 0)
        hover.try_emplace(hot, 0.0f);
    for (auto entry = hover.begin(); entry != hover.end();) {
        const float target = entry->first == hot ? 1.0f : 0.0f;
        float& value = entry->second;
        value = target > value ? std::min(value + step, target) : std::max(value - step, target);
        if (target == 0 && value == 0)
            entry = hover.erase(entry);
        else
            ++entry;
    }
}

void Ui::onMouseMove(float x, float y) {
    mouseX = x;
    mouseY = y;
    const HitRegion* region = regionAt(x, y);
    hot = region != nullptr ? region->id : 0;
}

void Ui::onMouseDown(float x, float y) {
    onMouseMove(x, y);
    pressed = hot;
    focusVisible = false;
}

bool Ui::onMouseUp(float x, float y) {
    onMouseMove(x, y);
    const std::uint64_t pressedId = pressed;
    pressed = 0;
    const HitRegion* region = regionAt(x, y);
    if (pressedId == 0 || region == nullptr || region->id != pressedId || !region->onClick)
        return false;
    // Set before the callback runs, so a focus change made there wins.
    focused = region->focusable ? region->id : 0;
    const Callback onClick = region->onClick;
    onClick();
    return true;
}

void Ui::onMouseLeave() {
    hot = 0;
    pressed = 0;
    mouseX = -1;
    mouseY = -1;
}

bool Ui::onKey(int virtualKey, bool shift) {
    std::vector<const HitRegion*> focusList;
    for (const HitRegion& region : regions) {
        if (region.focusable && region.layer == layer && region.onClick)
            focusList.push_back(&region);
    }
    const auto isFocusedRegion = [&](const HitRegion* region) { return region->id == focused; };

    const bool moves = virtualKey == keyTab || virtualKey == keyUp || virtualKey == keyDown;
    if (moves && !focusList.empty() && (virtualKey == keyTab || focusVisible)) {
        const bool backward = virtualKey == keyUp || (virtualKey == keyTab && shift);
        const auto n = static_cast<std::ptrdiff_t>(focusList.size());
        const auto last = std::find_if(focusList.rbegin(), focusList.rend(), isFocusedRegion);
        std::ptrdiff_t next;
        if (last == focusList.rend()) {
            next = backward ? n - 1 : 0;
        } else {
            // Turns the reverse position into a forward index. Adding n before the remainder keeps
            // it from going negative: with three regions, going back from 0 gives (0 + 3 - 1) % 3
            // = 2.
            const std::ptrdiff_t index = focusList.rend() - last - 1;
            next = backward ? (index + n - 1) % n : (index + 1) % n;
        }
        focused = focusList[static_cast<std::size_t>(next)]->id;
        focusVisible = true;
        return true;
    }

    // A mouse click leaves focus set but not visible, and these keys then go unused.
    if ((virtualKey == keyEnter || virtualKey == keySpace) && focusVisible) {
        const auto first = std::find_if(focusList.begin(), focusList.end(), isFocusedRegion);
        if (first == focusList.end())
            return false;
        const Callback onClick = (*first)->onClick;
        onClick();
        return true;
    }
    return false;
}

}  // namespace orvanta::ui
