/*
 * Logs drawing operations as entries in `calls` instead of painting them, so a test can inspect a
 * frame once it has run. A Renderer drives the back end: geometry arrives already placed, `log`
 * appends an entry with its operation, and the calling method fills in the fields that apply.
 * Resources are empty objects that matter only by being non-null, while counters record how often
 * they were requested. The public switches and the `images` set decide which requests fail.
 * Entries stay readable after endFrame, until the next successful beginFrame empties the log.
 */
#include "client/ui/recording_renderer.h"

#include <algorithm>
#include <cmath>

namespace orvanta::ui {
namespace {

// Carries no data: the drawing methods ignore the resource they are handed and log the icon, name
// or text parameters passed beside it.
class RecordedResource : public RenderResource {};

// Resource names are found regardless of letter case, as the program's own lookup finds them.
bool sameResourceName(const std::wstring& a, const std::wstring& b) {
    // Folds only a to z; other letters, accented ones included, must match exactly.
    const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; };
    return std::ranges::equal(a, b, {}, upper, upper);
}

}  // namespace

RecordingBackend::RecordingBackend()
    : measure([](const std::wstring& text, const TextStyle& style) {
          // Five characters at size 14 measure 5 * 14 / 2 = 35.
          return static_cast<float>(text.size()) * style.size / 2;
      }) {}

bool RecordingBackend::beginFrame(void*, float) {
    // The log is emptied only once there is a target, so after a refused frame `calls` still holds
    // the previous frame and `frames` is unchanged.
    if (noTarget)
        return false;
    calls.clear();
    ++frames;
    return true;
}

FrameEnd RecordingBackend::endFrame() {
    if (!loseDevice)
        return FrameEnd::ok;
    // The switch works once: the frame after the lost one ends normally unless the test sets it
    // again.
    loseDevice = false;
    return FrameEnd::targetLost;
}

// The returned reference points into `calls` and is valid only until the next entry is appended,
// so callers fill it in at once.
DrawCall& RecordingBackend::log(DrawOp op) {
    DrawCall& call = calls.emplace_back();
    call.op = op;
    return call;
}

void RecordingBackend::clear(Color color) {
    log(DrawOp::clear).color = color;
}

void RecordingBackend::fillRect(Rect rect, Color color) {
    DrawCall& call = log(DrawOp::fillRect);
    call.rect = rect;
    call.color = color;
}

void RecordingBackend::fillRoundRect(Rect rect, float radius, Color color) {
    DrawCall& call = log(DrawOp::fillRoundRect);
    call.rect = rect;
    call.color = color;
    call.radius = radius;
}

void RecordingBackend::strokeRoundRect(Rect rect, float radius, Color color, float strokeWidth) {
    DrawCall& call = log(DrawOp::strokeRoundRect);
    call.rect = rect;
    call.color = color;
    call.radius = radius;
    call.strokeWidth = strokeWidth;
}

DrawCall& RecordingBackend::logCircle(DrawOp op, float cx, float cy, float radius, Color color,
                                      float strokeWidth) {
    DrawCall& call = log(op);
    // The bounding square: centre (50, 40) with radius 10 gives x 40, y 30 and sides of 20. The
    // stroke width is not added.
    call.rect = Rect{cx - radius, cy - radius, 2 * radius, 2 * radius};
    call.color = color;
    call.radius = radius;
    call.strokeWidth = strokeWidth;
    call.cx = cx;
    call.cy = cy;
    return call;
}

void RecordingBackend::fillCircle(float cx, float cy, float radius, Color color) {
    logCircle(DrawOp::fillCircle, cx, cy, radius, color, 0);
}

void RecordingBackend::strokeCircle(float cx, float cy, float radius, Color color,
                                    float strokeWidth) {
    logCircle(DrawOp::strokeCircle, cx, cy, radius, color, strokeWidth);
}

void RecordingBackend::strokeArc(float cx, float cy, float radius, float startDeg, float sweepDeg,
                                 Color color, float strokeWidth) {
    DrawCall& call = logCircle(DrawOp::strokeArc, cx, cy, radius, color, strokeWidth);
    call.startDeg = startDeg;
    call.sweepDeg = sweepDeg;
}

std::unique_ptr<RenderResource> RecordingBackend::createTextFormat(const TextFormatParams&) {
    // Counted before the switch is looked at. The renderer does not cache a null format, so with
    // failTextFormats set the count rises again on each request for the same style.
    ++formatCreations;
    if (failTextFormats)
        return nullptr;
    return std::make_unique<RecordedResource>();
}

void RecordingBackend::drawText(const RenderResource&, const std::wstring& text, Rect rect,
                                const TextFormatParams& params, Color color) {
    DrawCall& call = log(DrawOp::text);
    call.rect = rect;
    call.color = color;
    call.text = text;
    call.format = params;
}

float RecordingBackend::measureText(const RenderResource&, const std::wstring& text,
                                    const TextStyle& style) {
    return measure(text, style);
}

float RecordingBackend::measureTextHeight(const RenderResource&, const std::wstring& text,
                                          const TextStyle& style, float maxWidth) {
    // Started lines are counted from the one-line width: 10 characters at size 14 measure 70,
    // which at maxWidth 30 gives ceil(2.33) = 3 lines, or 60 high with a line height of 20. A
    // maxWidth of 0 or less skips the division and means one line.
    const float lines = maxWidth > 0 ? std::ceil(measure(text, style) / maxWidth) : 1;
    // An empty text measures 0 wide and would give 0 lines; the minimum keeps it one line high.
    return std::max(lines, 1.0f) * style.lineHeight;
}

std::unique_ptr<RenderResource> RecordingBackend::createIconGeometry(Icon) {
    ++geometryBuilds;
    return std::make_unique<RecordedResource>();
}

void RecordingBackend::drawIcon(const RenderResource&, Icon icon, IconTransform transform,
                                Color color) {
    // The rect the view box lands in, whichever way the icon is flipped.
    const float viewBox = iconRow(icon)->viewBox;
    // iconRow gives null for an icon without a row; Renderer::drawIcon returns early for those,
    // and a direct caller must do the same. With a negative m11, dx is the right edge: m11 -1, dx
    // 44 and a view box of 24 give left 20 and width 24.
    const float left = transform.m11 < 0 ? transform.dx + transform.m11 * viewBox : transform.dx;
    const Rect rect{left, transform.dy, std::abs(transform.m11) * viewBox, transform.m22 * viewBox};
    DrawCall& call = log(DrawOp::icon);
    call.rect = rect;
    call.color = color;
    call.icon = icon;
    call.transform = transform;
}

std::unique_ptr<RenderResource> RecordingBackend::loadImage(const std::wstring& fullName) {
    // Misses count too. The renderer remembers a null result, so a missing image raises this once
    // per full name until a device loss.
    ++imageLoads;
    if (std::ranges::none_of(
            images, [&](const std::wstring& name) { return sameResourceName(name, fullName); }))
        return nullptr;
    return std::make_unique<RecordedResource>();
}

void RecordingBackend::drawImage(const RenderResource&, const std::wstring& fullName, Rect rect,
                                 float opacity) {
    DrawCall& call = log(DrawOp::image);
    call.rect = rect;
    call.image = fullName;
    call.opacity = opacity;
}

void RecordingBackend::pushClip(Rect rect) {
    log(DrawOp::pushClip).rect = rect;
}

void RecordingBackend::popClip() {
    log(DrawOp::popClip);
}

// Returns copies, which stay valid after the next beginFrame empties `calls`.
std::vector<DrawCall> RecordingBackend::of(DrawOp op) const {
    std::vector<DrawCall> found;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(found),
                 [op](const DrawCall& call) { return call.op == op; });
    return found;
}

std::vector<DrawCall> RecordingBackend::texts(const std::wstring& text) const {
    std::vector<DrawCall> found;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(found), [&](const DrawCall& call) {
        return call.op == DrawOp::text && call.text == text;
    });
    return found;
}

RecordingRenderer::RecordingRenderer() : Renderer(std::make_unique<RecordingBackend>()) {
    // The base was just built over a RecordingBackend, so the downcast is exact. The base owns the
    // object; this pointer only borrows it.
    recording_ = static_cast<RecordingBackend*>(&backend());
    // Gives the renderer its icon slots; without them iconGeometry returns null and no icon would
    // be logged.
    init();
}

}  // namespace orvanta::ui
