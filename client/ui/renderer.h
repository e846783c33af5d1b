#pragma once

// The client's only drawing path. Every frame the main window calls beginFrame, the App
// draws the whole window through the widget core and the screens, and the window calls
// endFrame. Coordinates are device-independent pixels (DIPs, 1/96 inch) relative to the
// current origin.
//
// The renderer is split in two, the way an immediate-mode UI keeps its platform out:
// - `Renderer` (portable) holds the one placement rule (origin, clip depth, right-to-left
//   mirroring about the window width), the scale suffix of images, the text-format keys
//   and the bookkeeping of the three caches (text formats, icon geometries, images with
//   the record of failed loads);
// - a `RenderBackend` receives placed geometry in target DIPs and owns the device:
//   Direct2D, DirectWrite and WIC on Windows (renderer_win.cpp), or the recording back
//   end of recording_renderer.h, which logs every call for native tests.
//
// All operations run on the UI thread. Drawing operations may only be called between a
// successful beginFrame and endFrame.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/ui/icons.h"

namespace orvanta::ui {

// A rectangle in DIPs relative to the current origin. Left edge x, top edge y; the right
// and bottom edges are exclusive for hit testing.
struct Rect {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
    bool operator==(const Rect&) const = default;
};

// Straight (not premultiplied) alpha, each component 0..1. Widgets dim a colour by
// multiplying its alpha only.
struct Color {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;
    bool operator==(const Color&) const = default;
};

// Start is the leading edge: the right edge in a right-to-left layout.
enum class TextAlign : int { start = 0, center = 1, end = 2 };

// weight: 0 regular (400), 1 semibold (600), 2 bold (700); it also picks the family name.
// uppercase: the text is upper-cased before layout.
struct TextStyle {
    float size = 14;
    float lineHeight = 20;
    int weight = 0;
    bool uppercase = false;
    bool operator==(const TextStyle&) const = default;
};

// The client's whole type scale: no other size or weight is ever drawn.
inline constexpr TextStyle styleCaption{12, 16, 0, false};
inline constexpr TextStyle styleBody{14, 20, 0, false};
inline constexpr TextStyle styleCaptionStrong{12, 16, 1, false};
inline constexpr TextStyle styleLabel{14, 20, 1, false};
inline constexpr TextStyle styleHeadline{16, 24, 1, false};
inline constexpr TextStyle styleTitle{20, 28, 1, false};
inline constexpr TextStyle styleDisplay{28, 36, 2, false};
inline constexpr TextStyle styleSection{12, 16, 0, true};

// Everything a back end needs to build one text format.
struct TextFormatParams {
    TextStyle style;
    TextAlign align = TextAlign::start;
    bool multiline = false;
    bool rtl = false;
};

// Maps an icon's view box into target DIPs: x' = m11·x + dx, y' = m22·y + dy. A mirrored
// icon has a negative m11.
struct IconTransform {
    float m11 = 1;
    float m22 = 1;
    float dx = 0;
    float dy = 0;
    bool operator==(const IconTransform&) const = default;
};

// A text format, icon geometry or bitmap made by a back end; the renderer's caches own
// them and release them by destroying them.
class RenderResource {
public:
    virtual ~RenderResource() = default;
};

// What endFrame learned about the device.
enum class FrameEnd { ok, targetLost };

// The device side of the renderer. Every rectangle and centre it receives is already
// placed (origin added, mirrored for right-to-left) in target DIPs; radii, angles and
// stroke widths are as given. A back end never sees a call outside beginFrame/endFrame
// except init, resize and the three create/load operations.
class RenderBackend {
public:
    virtual ~RenderBackend() = default;

    // Factories and device-independent state; false when the back end cannot draw at all.
    // A second call must succeed too.
    virtual bool init() = 0;
    // `window` is the native window handle (HWND on Windows), or null for the back end's
    // own offscreen surface. False when there is no target: nothing may be drawn.
    virtual bool beginFrame(void* window, float dpi) = 0;
    // targetLost when the device must be recreated: the back end has dropped its target
    // and everything made on it, and the renderer forgets its images.
    virtual FrameEnd endFrame() = 0;
    // Physical pixels; resizes the target if it exists.
    virtual void resize(std::uint32_t width, std::uint32_t height) = 0;

    virtual void clear(Color color) = 0;
    virtual void fillRect(Rect rect, Color color) = 0;
    virtual void fillRoundRect(Rect rect, float radius, Color color) = 0;
    // The outline's centre line runs along `rect` (the renderer has already inset it).
    virtual void strokeRoundRect(Rect rect, float radius, Color color, float strokeWidth) = 0;
    virtual void fillCircle(float cx, float cy, float radius, Color color) = 0;
    virtual void strokeCircle(float cx, float cy, float radius, Color color, float strokeWidth) = 0;
    // Open arc with round caps, clockwise on screen from startDeg (0 points right).
    virtual void strokeArc(float cx, float cy, float radius, float startDeg, float sweepDeg,
                           Color color, float strokeWidth) = 0;

    // Null when the format cannot be made (nothing is cached then).
    virtual std::unique_ptr<RenderResource> createTextFormat(const TextFormatParams& params) = 0;
    virtual void drawText(const RenderResource& format, const std::wstring& text, Rect rect,
                          const TextFormatParams& params, Color color) = 0;
    // Width of one line including trailing white space (not rounded); negative when the
    // layout cannot be made.
    virtual float measureText(const RenderResource& format, const std::wstring& text,
                              const TextStyle& style) = 0;
    // Height of the text wrapped at maxWidth (not rounded); negative on failure.
    virtual float measureTextHeight(const RenderResource& format, const std::wstring& text,
                                    const TextStyle& style, float maxWidth) = 0;

    // Null when the geometry cannot be built (the renderer tries again next time).
    virtual std::unique_ptr<RenderResource> createIconGeometry(Icon icon) = 0;
    virtual void drawIcon(const RenderResource& geometry, Icon icon, IconTransform transform,
                          Color color) = 0;

    // The embedded image of that full name (scale suffix included) made on the current
    // target; null when there is none or it cannot be decoded.
    virtual std::unique_ptr<RenderResource> loadImage(const std::wstring& fullName) = 0;
    virtual void drawImage(const RenderResource& bitmap, const std::wstring& fullName, Rect rect,
                           float opacity) = 0;

    virtual void pushClip(Rect rect) = 0;
    virtual void popClip() = 0;
};

// How many device objects the renderer has asked its back end for since it was made: a
// frame drawn with warm caches adds none.
struct CacheCounts {
    std::size_t textFormats = 0;
    std::size_t iconGeometries = 0;
    std::size_t images = 0;
    bool operator==(const CacheCounts&) const = default;
};

// The Direct2D back end (Windows only, renderer_win.cpp): draws into the window handed
// to beginFrame, or into an offscreen bitmap (400x680 pixels unless resize set another
// size before the first frame) when beginFrame gets no window.
std::unique_ptr<RenderBackend> makeDirect2DBackend();

// The pixels of a Direct2D back end's offscreen bitmap, premultiplied BGRA (0xAARRGGBB
// per pixel), rows top to bottom.
struct OffscreenImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(std::uint32_t x, std::uint32_t y) const { return pixels[y * width + x]; }
};
// Nothing for another back end or before the first offscreen frame.
std::optional<OffscreenImage> offscreenImage(RenderBackend& backend);
// Writes the offscreen bitmap as a PNG file; false on any failure.
bool saveOffscreenPng(RenderBackend& backend, const std::wstring& path);

// The client's one renderer, a member of the main window: made over makeDirect2DBackend()
// in the program, over a RecordingBackend (RecordingRenderer) in native tests.
class Renderer {
public:
    explicit Renderer(std::unique_ptr<RenderBackend> backend);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Set at the start of every frame by the App: right-to-left drawing mirrors about
    // `width` (the window's client width in DIPs). The renderer never changes them.
    bool rtl = false;
    float width = 400;

    // Factories, the empty icon slots and the fonts; false only when the back end cannot
    // draw at all (the program then exits). Calling it again is harmless.
    bool init();
    // Begins drawing into `window` (null: the back end's offscreen surface) at `dpi`, with
    // the origin at (0, 0). False when there is no target: skip the frame.
    bool beginFrame(void* window, float dpi);
    // Pops clips left open, ends drawing; on a device loss forgets every image (the names
    // that failed to load included). Text formats and icon geometries survive. Nothing
    // after a beginFrame that failed.
    void endFrame();
    // Between a successful beginFrame and its endFrame.
    bool inFrame() const { return inFrame_; }
    // Physical pixels, on every size change of the client area.
    void resize(std::uint32_t width, std::uint32_t height);

    // Fills the whole target, before any clip.
    void clear(Color color);
    void fillRect(Rect rect, Color color);
    // A radius of 0 or less draws a plain rectangle.
    void fillRoundRect(Rect rect, float radius, Color color);
    // The stroke covers exactly the inside band of `rect`, strokeWidth wide.
    void strokeRoundRect(Rect rect, float radius, Color color, float strokeWidth);
    void fillCircle(float cx, float cy, float radius, Color color);
    // The stroke is centred on the radius.
    void strokeCircle(float cx, float cy, float radius, Color color, float strokeWidth);
    // Open arc with round caps; angles grow clockwise on screen, 0° right, −90° up.
    void strokeArc(float cx, float cy, float radius, float startDeg, float sweepDeg, Color color,
                   float strokeWidth);
    // Eight stacked translucent black rounded rectangles, widest and faintest first.
    void softShadow(Rect rect, float radius, float offsetY, float blur, float opacity);

    // Single line: centred vertically, cut with an ellipsis, never wrapped. Multiline:
    // top-aligned and word-wrapped. Nothing outside `rect` is painted.
    void drawText(const std::wstring& text, Rect rect, const TextStyle& style, Color color,
                  TextAlign align, bool multiline);
    // Width of one line, trailing spaces included, rounded up; 0 for an empty text or
    // when the text cannot be laid out.
    float measureText(const std::wstring& text, const TextStyle& style);
    // Height of the text wrapped at maxWidth, rounded up; the style's line height when
    // the text cannot be laid out.
    float measureTextHeight(const std::wstring& text, const TextStyle& style, float maxWidth);

    // Draws the icon scaled to `rect` (no aspect preservation), flipped inside its rect
    // in a right-to-left frame when its row says so. A value outside the table draws
    // nothing.
    void drawIcon(Icon icon, Rect rect, Color color);
    // Draws the embedded image `name` + "_1", "_15" or "_2" by dpi stretched to `rect`;
    // false when there is no such image (the miss is remembered until a device loss).
    bool drawImage(const std::wstring& name, Rect rect, float opacity);

    // Axis-aligned clip of the placed rect, nested; popClip without a clip does nothing.
    void pushClip(Rect rect);
    void popClip();
    // Absolute, not cumulative: every later rect and centre is offset by (x, y).
    void setOrigin(float x, float y);
    float originX() const { return originX_; }
    float originY() const { return originY_; }
    float dpi() const { return dpi_; }

    // The rule every primitive uses: origin added, mirrored about `width` when rtl.
    Rect place(Rect rect) const;
    float placeX(float x) const;

    // The cached text format for a style (built on first use; null when it cannot be).
    const RenderResource* textFormat(const TextStyle& style, TextAlign align, bool multiline);
    // The cached geometry of an icon (built on first use; null when it cannot be).
    const RenderResource* iconGeometry(Icon icon);
    CacheCounts cacheCounts() const { return counts_; }

    // Sizes to a quarter DIP, so styles that differ by less share a format.
    static std::uint64_t textFormatKey(const TextStyle& style, TextAlign align, bool multiline,
                                       bool rtl);
    // "_1" up to dpi 96, "_15" up to 144, "_2" above.
    static const wchar_t* imageSuffix(float dpi);

    RenderBackend& backend() { return *backend_; }

private:
    std::unique_ptr<RenderBackend> backend_;
    std::map<std::uint64_t, std::unique_ptr<RenderResource>> textFormats_;
    std::vector<std::unique_ptr<RenderResource>> iconGeometries_;
    // A null bitmap records a name that failed to load.
    std::map<std::wstring, std::unique_ptr<RenderResource>> images_;
    CacheCounts counts_;
    float dpi_ = 96;
    float originX_ = 0;
    float originY_ = 0;
    int clipDepth_ = 0;
    bool inFrame_ = false;
};

}  // namespace orvanta::ui
