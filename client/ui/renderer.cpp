/*
 * Places the caller's geometry in the window and passes it to the back end, creating text formats,
 * icon geometries and images on first use. `init` must run before icons can be drawn, and a frame
 * runs from a successful beginFrame to endFrame. Drawing methods send rectangles through `place`
 * and centres through `placeX`, which read the origin, `rtl` and `width` at the moment of the
 * call. The caches outlive the frame; a lost device empties only the one for images.
 */
#include "client/ui/renderer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvanta::ui {

Renderer::Renderer(std::unique_ptr<RenderBackend> backend) : backend_(std::move(backend)) {}

// Cached resources go before the back end that made them.
Renderer::~Renderer() {
    textFormats_.clear();
    iconGeometries_.clear();
    images_.clear();
}

bool Renderer::init() {
    if (!backend_->init())
        return false;
    // One null slot per table row, filled later by iconGeometry. A second init leaves the size,
    // and so the geometries already built, as they are.
    iconGeometries_.resize(iconTableSize);
    return true;
}

bool Renderer::beginFrame(void* window, float dpi) {
    // Kept even when the back end refuses the frame; drawImage picks the image size from it.
    dpi_ = dpi;
    if (!backend_->beginFrame(window, dpi))
        return false;
    originX_ = 0;
    originY_ = 0;
    clipDepth_ = 0;
    inFrame_ = true;
    return true;
}

void Renderer::endFrame() {
    if (!inFrame_)
        return;
    // Cleared before the back end is told, so a second endFrame does nothing whatever the device
    // reports.
    inFrame_ = false;
    // A clip left open would make the device refuse the whole frame.
    while (clipDepth_ > 0)
        popClip();
    // The null entries for failed loads go as well, so those names are tried again.
    if (backend_->endFrame() == FrameEnd::targetLost)
        images_.clear();
}

void Renderer::resize(std::uint32_t width, std::uint32_t height) {
    backend_->resize(width, height);
}

// The origin is added before mirroring. With width 400, a rect at x 10 and 100 wide lands at 400 -
// (10 + 100) = 290 in a right-to-left frame; an origin of x 20 moves it further left, to 270.
Rect Renderer::place(Rect rect) const {
    float left = rect.x + originX_;
    const float top = rect.y + originY_;
    if (rtl)
        left = width - (left + rect.w);
    return {left, top, rect.w, rect.h};
}

// Mirrors a point, which has no width to subtract: x 10 becomes 390 at width 400.
float Renderer::placeX(float x) const {
    const float placed = x + originX_;
    return rtl ? width - placed : placed;
}

void Renderer::clear(Color color) {
    backend_->clear(color);
}

void Renderer::fillRect(Rect rect, Color color) {
    backend_->fillRect(place(rect), color);
}

void Renderer::fillRoundRect(Rect rect, float radius, Color color) {
    if (radius <= 0)
        backend_->fillRect(place(rect), color);
    else
        backend_->fillRoundRect(place(rect), radius, color);
}

void Renderer::strokeRoundRect(Rect rect, float radius, Color color, float strokeWidth) {
    const float half = strokeWidth / 2;
    // The device strokes along the centre line, so the rect is inset by half a stroke. A 100 by 40
    // rect at (0, 0) with stroke 2 becomes (1, 1, 98, 38), and radius 8 becomes 7, which keeps the
    // outer corner at 8. The radius stops at 0 when half the stroke exceeds it.
    const Rect centreLine{rect.x + half, rect.y + half, rect.w - strokeWidth, rect.h - strokeWidth};
    backend_->strokeRoundRect(place(centreLine), std::max(radius - half, 0.0f), color, strokeWidth);
}

void Renderer::fillCircle(float cx, float cy, float radius, Color color) {
    backend_->fillCircle(placeX(cx), cy + originY_, radius, color);
}

void Renderer::strokeCircle(float cx, float cy, float radius, Color color, float strokeWidth) {
    backend_->strokeCircle(placeX(cx), cy + originY_, radius, color, strokeWidth);
}

void Renderer::strokeArc(float cx, float cy, float radius, float startDeg, float sweepDeg,
                         Color color, float strokeWidth) {
    // Only the centre is mirrored. The angles pass through unchanged, so an arc runs clockwise in
    // a right-to-left frame too.
    backend_->strokeArc(placeX(cx), cy + originY_, radius, startDeg, sweepDeg, color, strokeWidth);
}

void Renderer::softShadow(Rect rect, float radius, float offsetY, float blur, float opacity) {
    // Spread shrinks as opacity grows: with blur 16 the first layer reaches 8 beyond the rect at
    // opacity * 0.025, the last reaches 1 at opacity * 0.2. The layers overlap, so the shadow
    // darkens towards the rect.
    for (int k = 8; k >= 1; --k) {
        const float spread = k * blur / 16;
        const Rect layer{rect.x - spread, rect.y + offsetY - spread, rect.w + 2 * spread,
                         rect.h + 2 * spread};
        fillRoundRect(layer, radius + spread, Color{0, 0, 0, opacity * 0.2f * (9 - k) / 8});
    }
}

std::uint64_t Renderer::textFormatKey(const TextStyle& style, TextAlign align, bool multiline,
                                      bool rtl) {
    const auto quarters = [](float value) {
        // Truncates to quarters: 14 and 14.2 both give 56.
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(value * 4));
    };
    // From the low end: rtl in bit 0, multiline in bit 1, alignment from bit 2, weight from bit 6,
    // line height from bit 12, size from bit 24. The line height has 12 bits, so it must stay
    // below 1024 DIPs to keep out of the size. `uppercase` is left out: styleCaption and
    // styleSection share a format, and the style itself travels with the draw and measure calls.
    return (quarters(style.size) << 24) | (quarters(style.lineHeight) << 12) |
           (static_cast<std::uint64_t>(style.weight) << 6) |
           (static_cast<std::uint64_t>(align) << 2) | (static_cast<std::uint64_t>(multiline) << 1) |
           static_cast<std::uint64_t>(rtl);
}

const RenderResource* Renderer::textFormat(const TextStyle& style, TextAlign align,
                                           bool multiline) {
    const std::uint64_t key = textFormatKey(style, align, multiline, rtl);
    if (const auto found = textFormats_.find(key); found != textFormats_.end())
        return found->second.get();
    // Counts attempts. A failure is not stored, so the next request for this style asks the back
    // end again.
    ++counts_.textFormats;
    auto format = backend_->createTextFormat(TextFormatParams{style, align, multiline, rtl});
    if (!format)
        return nullptr;
    return textFormats_.emplace(key, std::move(format)).first->second.get();
}

void Renderer::drawText(const std::wstring& text, Rect rect, const TextStyle& style, Color color,
                        TextAlign align, bool multiline) {
    const RenderResource* format = textFormat(style, align, multiline);
    if (format == nullptr || text.empty())
        return;
    backend_->drawText(*format, text, place(rect), TextFormatParams{style, align, multiline, rtl},
                       color);
}

float Renderer::measureText(const std::wstring& text, const TextStyle& style) {
    if (text.empty())
        return 0;
    // Uses the same multiline, start-aligned format as measureTextHeight, so both measurements of
    // a style share one cache entry per direction.
    const RenderResource* format = textFormat(style, TextAlign::start, true);
    if (format == nullptr)
        return 0;
    const float measured = backend_->measureText(*format, text, style);
    return measured < 0 ? 0 : std::ceil(measured);
}

float Renderer::measureTextHeight(const std::wstring& text, const TextStyle& style,
                                  float maxWidth) {
    const RenderResource* format = textFormat(style, TextAlign::start, true);
    if (format == nullptr)
        return style.lineHeight;
    const float measured = backend_->measureTextHeight(*format, text, style, maxWidth);
    return measured < 0 ? style.lineHeight : std::ceil(measured);
}

const RenderResource* Renderer::iconGeometry(Icon icon) {
    const auto index = static_cast<std::size_t>(icon);
    // SignalBars is 44 and fails this test, as does any icon before init, when there are no slots.
    if (index >= iconGeometries_.size())
        return nullptr;
    auto& slot = iconGeometries_[index];
    // A failed build leaves the slot null, so it is tried and counted again on the next call.
    if (!slot) {
        ++counts_.iconGeometries;
        slot = backend_->createIconGeometry(icon);
    }
    return slot.get();
}

void Renderer::drawIcon(Icon icon, Rect rect, Color color) {
    const IconRow* row = iconRow(icon);
    const RenderResource* geometry = iconGeometry(icon);
    if (row == nullptr || geometry == nullptr)
        return;
    const float sx = rect.w / row->viewBox;
    const float sy = rect.h / row->viewBox;
    const Rect placed = place(rect);
    IconTransform transform{sx, sy, placed.x, placed.y};
    // `placed` already has the mirrored position; this flips the drawing inside it. With scale 2
    // and a view box of 24, x 0 maps to the right edge and x 24 to the left. Rows without
    // mirrorRtl move but keep their direction.
    if (rtl && row->mirrorRtl)
        transform = IconTransform{-sx, sy, placed.x + placed.w, placed.y};
    backend_->drawIcon(*geometry, icon, transform, color);
}

const wchar_t* Renderer::imageSuffix(float dpi) {
    // 96 dpi gives scale 1 and "_1", 120 and 144 give 1.25 and 1.5 and "_15", and 192 gives "_2".
    const float scale = dpi / 96;
    if (scale <= 1)
        return L"_1";
    if (scale <= 1.5f)
        return L"_15";
    return L"_2";
}

bool Renderer::drawImage(const std::wstring& name, Rect rect, float opacity) {
    const std::wstring fullName = name + imageSuffix(dpi_);
    auto found = images_.find(fullName);
    if (found == images_.end()) {
        ++counts_.images;
        // Stored even when null, which stops a missing image from being looked up each frame. The
        // key includes the suffix, so a change of dpi loads another entry and keeps the old one.
        found = images_.emplace(fullName, backend_->loadImage(fullName)).first;
    }
    if (!found->second)
        return false;
    backend_->drawImage(*found->second, fullName, place(rect), opacity);
    return true;
}

void Renderer::pushClip(Rect rect) {
    // Placed with the origin of this moment; a later setOrigin does not move a clip already
    // pushed.
    backend_->pushClip(place(rect));
    ++clipDepth_;
}

void Renderer::popClip() {
    // Keeps pops matched to pushes, so the back end gets no pop without an open clip.
    if (clipDepth_ == 0)
        return;
    backend_->popClip();
    --clipDepth_;
}

void Renderer::setOrigin(float x, float y) {
    originX_ = x;
    originY_ = y;
}

}  // namespace orvanta::ui
