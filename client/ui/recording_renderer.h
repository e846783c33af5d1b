#pragma once

// A renderer that draws nothing and logs every call its back end receives, so that the
// widget core, the widgets and the App's screens can be checked natively: each entry
// holds the rectangle or centre after origin and mirroring, the colour, the text with
// its style and alignment, the icon with its transform, the image name, or the clip.
//
// Text is logged as given (a style's upper-casing is the device's work; the style says
// it). Text is measured by a fake measurer (by default every character is half the style's
// size wide, and a wrapped text is one line per started maxWidth); tests may replace it.
// Images exist only when their full name (suffix included) is listed in `images`, letter
// case ignored as in the program's resource lookup.
//
//     RecordingRenderer renderer;          // init() already done
//     Ui ui(renderer);
//     renderer.beginFrame(nullptr, 96);
//     ui.beginFrame(); ...widgets...; ui.endFrame();
//     renderer.endFrame();
//     renderer.recording().calls           // what the frame drew, in order

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "client/ui/renderer.h"

namespace orvanta::ui {

enum class DrawOp {
    clear,
    fillRect,
    fillRoundRect,
    strokeRoundRect,
    fillCircle,
    strokeCircle,
    strokeArc,
    text,
    icon,
    image,
    pushClip,
    popClip,
};

// One logged call. Fields that the operation has no use for keep their defaults.
struct DrawCall {
    DrawOp op = DrawOp::clear;
    // Placed rectangle in target DIPs; for circles and arcs the bounding square.
    Rect rect;
    Color color;
    float radius = 0;
    float strokeWidth = 0;
    // Circles and arcs: the placed centre.
    float cx = 0;
    float cy = 0;
    float startDeg = 0;
    float sweepDeg = 0;
    std::wstring text;
    TextFormatParams format;
    Icon icon = Icon{};
    IconTransform transform;
    // Images: the full resource name, scale suffix included.
    std::wstring image;
    float opacity = 0;
};

class RecordingBackend : public RenderBackend {
public:
    using Measurer = std::function<float(const std::wstring& text, const TextStyle& style)>;

    // Calls of the current frame (emptied by beginFrame).
    std::vector<DrawCall> calls;
    // Full names of the images that load, matched regardless of letter case.
    std::set<std::wstring> images;
    // Width of one line of text.
    Measurer measure;
    // Test switches: text formats cannot be made; the next endFrame reports a lost
    // device; beginFrame finds no target.
    bool failTextFormats = false;
    bool loseDevice = false;
    bool noTarget = false;
    // How often the back end was asked to load an image, build a geometry or make a
    // text format (successful or not).
    int imageLoads = 0;
    int geometryBuilds = 0;
    int formatCreations = 0;
    int frames = 0;

    RecordingBackend();

    bool init() override { return true; }
    bool beginFrame(void* window, float dpi) override;
    FrameEnd endFrame() override;
    void resize(std::uint32_t, std::uint32_t) override {}

    void clear(Color color) override;
    void fillRect(Rect rect, Color color) override;
    void fillRoundRect(Rect rect, float radius, Color color) override;
    void strokeRoundRect(Rect rect, float radius, Color color, float strokeWidth) override;
    void fillCircle(float cx, float cy, float radius, Color color) override;
    void strokeCircle(float cx, float cy, float radius, Color color, float strokeWidth) override;
    void strokeArc(float cx, float cy, float radius, float startDeg, float sweepDeg, Color color,
                   float strokeWidth) override;

    std::unique_ptr<RenderResource> createTextFormat(const TextFormatParams& params) override;
    void drawText(const RenderResource& format, const std::wstring& text, Rect rect,
                  const TextFormatParams& params, Color color) override;
    float measureText(const RenderResource& format, const std::wstring& text,
                      const TextStyle& style) override;
    float measureTextHeight(const RenderResource& format, const std::wstring& text,
                            const TextStyle& style, float maxWidth) override;

    std::unique_ptr<RenderResource> createIconGeometry(Icon icon) override;
    void drawIcon(const RenderResource& geometry, Icon icon, IconTransform transform,
                  Color color) override;

    std::unique_ptr<RenderResource> loadImage(const std::wstring& fullName) override;
    void drawImage(const RenderResource& bitmap, const std::wstring& fullName, Rect rect,
                   float opacity) override;

    void pushClip(Rect rect) override;
    void popClip() override;

    // The calls of one kind, in order.
    std::vector<DrawCall> of(DrawOp op) const;
    // The text calls whose text equals `text`.
    std::vector<DrawCall> texts(const std::wstring& text) const;

private:
    DrawCall& log(DrawOp op);
    DrawCall& logCircle(DrawOp op, float cx, float cy, float radius, Color color,
                        float strokeWidth);
};

// A Renderer over its own RecordingBackend, initialised.
class RecordingRenderer : public Renderer {
public:
    RecordingRenderer();
    RecordingBackend& recording() { return *recording_; }

private:
    RecordingBackend* recording_;
};

}  // namespace orvanta::ui
