// The Direct2D back end: Direct2D draws, DirectWrite lays text out in the embedded fonts,
// WIC decodes the embedded PNG images. It draws into the main window's HWND render
// target, or into an offscreen WIC bitmap when beginFrame is given no window.

#include <d2d1.h>
#include <dwrite.h>
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "client/ui/fonts.h"
#include "client/ui/renderer.h"

namespace orvanta::ui {
namespace {

using Microsoft::WRL::ComPtr;

// Implements the RenderBackend interface with one Direct2DBackend, which keeps the factories for
// its whole life and the render target until that target is lost. init comes first; the first
// beginFrame creates the target, and draw calls belong between beginFrame and endFrame. Text
// formats, icon geometries and images are built ahead by the create and load methods, handed out
// as opaque RenderResource objects, and cast back to their concrete types when drawn. Solid
// colours go through one shared brush tied to the target. The free functions at the end build the
// backend and reach its offscreen pixels, which the interface does not expose.
constexpr float pi = 3.1415927f;

// Rect holds a corner and a size while Direct2D wants four edges, so x 10, y 20, w 30, h 40
// becomes left 10, top 20, right 40, bottom 60.
D2D1_RECT_F toD2D(Rect rect) {
    return D2D1::RectF(rect.x, rect.y, rect.x + rect.w, rect.y + rect.h);
}

D2D1_COLOR_F toD2D(Color color) {
    return D2D1::ColorF(color.r, color.g, color.b, color.a);
}

// Comes from the DirectWrite factory and is independent of the render target, so it stays usable
// after endFrame reports targetLost.
struct TextFormatResource : RenderResource {
    ComPtr<IDWriteTextFormat> format;
    // Kept alive with its format: the trimming refers to it.
    ComPtr<IDWriteInlineObject> ellipsis;
};

// Comes from the Direct2D factory rather than the target, so a lost target does not invalidate it.
struct GeometryResource : RenderResource {
    ComPtr<ID2D1PathGeometry> geometry;
};

// Created by the render target and usable only with it. After endFrame returns targetLost, the
// image has to be loaded again before it is drawn on the new target.
struct BitmapResource : RenderResource {
    ComPtr<ID2D1Bitmap> bitmap;
};

// The cast is unchecked: the resource must be one that createTextFormat returned. drawIcon and
// drawImage rely on the same rule for their own resource types.
const TextFormatResource& textFormatOf(const RenderResource& resource) {
    return static_cast<const TextFormatResource&>(resource);
}

// Feeds the portable path reader's figures into a Direct2D geometry sink.
class GeometrySinkAdapter final : public PathSink {
public:
    // begin applies to every figure sent through this adapter, so one path is either wholly filled
    // or wholly hollow.
    GeometrySinkAdapter(ID2D1GeometrySink* sink, D2D1_FIGURE_BEGIN begin)
        : sink_(sink), begin_(begin) {}

    void beginFigure(PathPoint start) override { sink_->BeginFigure(toD2D(start), begin_); }
    void lineTo(PathPoint to) override { sink_->AddLine(toD2D(to)); }
    void cubicTo(PathPoint control1, PathPoint control2, PathPoint to) override {
        sink_->AddBezier(D2D1::BezierSegment(toD2D(control1), toD2D(control2), toD2D(to)));
    }
    void endFigure(bool closed) override {
        sink_->EndFigure(closed ? D2D1_FIGURE_END_CLOSED : D2D1_FIGURE_END_OPEN);
    }

private:
    static D2D1_POINT_2F toD2D(PathPoint point) { return D2D1::Point2F(point.x, point.y); }

    // Not owned. buildPath holds the sink in a ComPtr declared before the adapter, so it outlives
    // this pointer.
    ID2D1GeometrySink* sink_;
    D2D1_FIGURE_BEGIN begin_;
};

// A path geometry filled by `draw` through an adapter; null when it cannot be built.
template <typename Draw>
ComPtr<ID2D1PathGeometry> buildPath(ID2D1Factory* factory, D2D1_FIGURE_BEGIN begin, Draw draw) {
    ComPtr<ID2D1PathGeometry> geometry;
    ComPtr<ID2D1GeometrySink> sink;
    if (FAILED(factory->CreatePathGeometry(geometry.GetAddressOf())) ||
        FAILED(geometry->Open(sink.GetAddressOf())))
        return nullptr;
    // Alternate is the even-odd rule: a point inside two nested figures counts as outside, so an
    // inner outline cuts a hole in the outer one whichever way it runs.
    sink->SetFillMode(D2D1_FILL_MODE_ALTERNATE);
    GeometrySinkAdapter adapter(sink.Get(), begin);
    // draw has to end each figure it begins, because the sink cannot be closed with a figure still
    // open.
    draw(adapter);
    // The sink's drawing calls return nothing, so an error in any of them surfaces here. The
    // geometry also cannot be drawn until its sink is closed.
    if (FAILED(sink->Close()))
        return nullptr;
    return geometry;
}

// Draw methods use target_ without a null check, so they may run only after beginFrame has
// returned true.
class Direct2DBackend : public RenderBackend {
public:
    ~Direct2DBackend() override = default;

    bool init() override;
    bool beginFrame(void* window, float dpi) override;
    FrameEnd endFrame() override;
    void resize(std::uint32_t width, std::uint32_t height) override;

    void clear(Color color) override { target_->Clear(toD2D(color)); }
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

    // These two are not part of RenderBackend; the free functions of the same names reach them
    // through a dynamic_cast.
    std::optional<OffscreenImage> offscreenImage() const;
    bool saveOffscreenPng(const std::wstring& path) const;

private:
    bool createTarget(HWND window, float dpi);
    // The one brush, recoloured; null when it cannot be made (the draw is skipped).
    ID2D1SolidColorBrush* brush(Color color);
    std::wstring upperCased(const std::wstring& text, const TextStyle& style) const;
    ComPtr<IDWriteTextLayout> layout(const RenderResource& format, const std::wstring& text,
                                     const TextStyle& style, float maxWidth, float maxHeight);

    ComPtr<ID2D1Factory> d2d_;
    ComPtr<IDWriteFactory> dwrite_;
    ComPtr<IDWriteFontCollection> fonts_;
    // Family names by weight, from the embedded fonts.
    std::array<std::wstring, 3> families_;
    // The surface that the draw calls use, in a window or offscreen. Null before the first
    // successful beginFrame and again after the target is lost.
    ComPtr<ID2D1RenderTarget> target_;
    // The same object as target_ when drawing in a window, kept under its own type because Resize
    // exists only there. Null when drawing offscreen.
    ComPtr<ID2D1HwndRenderTarget> windowTarget_;
    // Belongs to target_, so it must be released along with it.
    ComPtr<ID2D1SolidColorBrush> brush_;
    // Round caps and joins for arcs and stroked icons. It belongs to the factory and survives a
    // lost target. If it could not be made it is null, and Direct2D strokes with its default
    // style.
    ComPtr<ID2D1StrokeStyle> roundStroke_;
    // May be null after a successful init: drawing in a window still works, but loadImage returns
    // null and an offscreen target cannot be created.
    ComPtr<IWICImagingFactory> wic_;
    // The offscreen surface, when drawing without a window.
    ComPtr<IWICBitmap> offscreen_;
    // Size in pixels, read when the offscreen bitmap is created.
    std::uint32_t offscreenWidth_ = 400;
    std::uint32_t offscreenHeight_ = 680;
};

bool Direct2DBackend::init() {
    // A second init keeps what the first made.
    if (d2d_ && dwrite_)
        return true;
    if (FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, d2d_.ReleaseAndGetAddressOf())))
        return false;
    if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                   reinterpret_cast<IUnknown**>(dwrite_.ReleaseAndGetAddressOf()))))
        return false;
    const D2D1_STROKE_STYLE_PROPERTIES round = D2D1::StrokeStyleProperties(
        D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND, D2D1_LINE_JOIN_ROUND,
        10.0f, D2D1_DASH_STYLE_SOLID, 0.0f);
    d2d_->CreateStrokeStyle(round, nullptr, 0, roundStroke_.ReleaseAndGetAddressOf());
    // COM may already be set up by the program, in either model; both serve WIC.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CoCreateInstance(CLSID_WICImagingFactory1, nullptr, CLSCTX_INPROC_SERVER,
                     IID_PPV_ARGS(wic_.ReleaseAndGetAddressOf()));
    // Needs the DirectWrite factory made above. createTextFormat later looks the family names up
    // in this collection.
    EmbeddedFonts embedded = loadEmbeddedFonts(dwrite_.Get());
    fonts_ = std::move(embedded.collection);
    families_ = std::move(embedded.familyNames);
    return true;
}

// Sets target_ only on success, so after a failure beginFrame tries again on the next frame.
bool Direct2DBackend::createTarget(HWND window, float dpi) {
    if (window != nullptr) {
        // The target starts at the window's current client size in pixels; later changes have to
        // arrive through resize.
        RECT client{};
        GetClientRect(window, &client);
        // The window's alpha is ignored because its content is opaque. The offscreen target below
        // uses premultiplied alpha instead, so transparent areas are kept in the bitmap.
        const auto properties = D2D1::RenderTargetProperties(
            D2D1_RENDER_TARGET_TYPE_DEFAULT,
            D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE), dpi, dpi);
        const auto windowProperties = D2D1::HwndRenderTargetProperties(
            window,
            D2D1::SizeU(static_cast<UINT32>(client.right - client.left),
                        static_cast<UINT32>(client.bottom - client.top)),
            D2D1_PRESENT_OPTIONS_NONE);
        if (FAILED(d2d_->CreateHwndRenderTarget(properties, windowProperties,
                                                windowTarget_.ReleaseAndGetAddressOf())))
            return false;
        target_ = windowTarget_;
    } else {
        // The bitmap's pixel format has to agree with the target properties below: 32-bit BGRA
        // with premultiplied alpha. Otherwise Direct2D refuses to create a target on it.
        if (!wic_ || FAILED(wic_->CreateBitmap(offscreenWidth_, offscreenHeight_,
                                               GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad,
                                               offscreen_.ReleaseAndGetAddressOf())))
            return false;
        const auto properties = D2D1::RenderTargetProperties(
            D2D1_RENDER_TARGET_TYPE_DEFAULT,
            D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), dpi, dpi);
        if (FAILED(d2d_->CreateWicBitmapRenderTarget(offscreen_.Get(), properties,
                                                     target_.ReleaseAndGetAddressOf())))
            return false;
    }
    // ClearType needs an opaque background to blend against, which the offscreen surface does not
    // promise. Grayscale works on both kinds of target.
    target_->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    return true;
}

// window matters only when there is no target yet; while one exists, the argument is ignored.
bool Direct2DBackend::beginFrame(void* window, float dpi) {
    if (!d2d_)
        return false;
    if (!target_ && !createTarget(static_cast<HWND>(window), dpi))
        return false;
    // Applied each frame, so a changed scale takes effect without a new target. Drawing
    // coordinates are in units of 1/96 inch: at 144 dpi, a rect 10 wide covers 15 pixels.
    target_->SetDpi(dpi, dpi);
    target_->BeginDraw();
    // The transform persists in the target between frames, so each frame starts from a known one.
    target_->SetTransform(D2D1::Matrix3x2F::Identity());
    return true;
}

FrameEnd Direct2DBackend::endFrame() {
    // Direct2D batches drawing and reports its errors here. This code means that the device behind
    // the target is gone and everything made from the target has to be rebuilt.
    if (target_->EndDraw() != static_cast<HRESULT>(D2DERR_RECREATE_TARGET))
        return FrameEnd::ok;
    // The brush belongs to the lost target, and windowTarget_ and target_ may refer to the same
    // object, so all three are released. The empty target_ makes the next beginFrame create a new
    // one. On targetLost the caller also has to drop the images it got from loadImage.
    brush_.Reset();
    windowTarget_.Reset();
    target_.Reset();
    return FrameEnd::targetLost;
}

// Takes pixels. A window target is resized in place. An offscreen size is only noted before the
// target exists; once the bitmap is made the call does nothing, so the stored size keeps
// describing that bitmap.
void Direct2DBackend::resize(std::uint32_t width, std::uint32_t height) {
    if (windowTarget_) {
        windowTarget_->Resize(D2D1::SizeU(width, height));
    } else if (!target_) {
        offscreenWidth_ = width;
        offscreenHeight_ = height;
    }
}

// Recolouring does not affect shapes already drawn with the brush. The pointer is for immediate
// use: the next call changes its colour, and endFrame may release it.
ID2D1SolidColorBrush* Direct2DBackend::brush(Color color) {
    if (brush_)
        brush_->SetColor(toD2D(color));
    else
        target_->CreateSolidColorBrush(toD2D(color), brush_.ReleaseAndGetAddressOf());
    return brush_.Get();
}

void Direct2DBackend::fillRect(Rect rect, Color color) {
    if (ID2D1SolidColorBrush* paint = brush(color))
        target_->FillRectangle(toD2D(rect), paint);
}

void Direct2DBackend::fillRoundRect(Rect rect, float radius, Color color) {
    if (ID2D1SolidColorBrush* paint = brush(color))
        target_->FillRoundedRectangle(D2D1::RoundedRect(toD2D(rect), radius, radius), paint);
}

// The stroke is centred on the outline, so half of it falls outside rect: width 2 on a rect from x
// 0 to 100 paints from -1 to 101.
void Direct2DBackend::strokeRoundRect(Rect rect, float radius, Color color, float strokeWidth) {
    if (ID2D1SolidColorBrush* paint = brush(color))
        target_->DrawRoundedRectangle(D2D1::RoundedRect(toD2D(rect), radius, radius), paint,
                                      strokeWidth);
}

void Direct2DBackend::fillCircle(float cx, float cy, float radius, Color color) {
    if (ID2D1SolidColorBrush* paint = brush(color))
        target_->FillEllipse(D2D1::Ellipse(D2D1::Point2F(cx, cy), radius, radius), paint);
}

void Direct2DBackend::strokeCircle(float cx, float cy, float radius, Color color,
                                   float strokeWidth) {
    if (ID2D1SolidColorBrush* paint = brush(color))
        target_->DrawEllipse(D2D1::Ellipse(D2D1::Point2F(cx, cy), radius, radius), paint,
                             strokeWidth);
}

// Angles arrive in degrees and are converted to radians for the path helpers: a sweepDeg of 90
// becomes about 1.571.
void Direct2DBackend::strokeArc(float cx, float cy, float radius, float startDeg, float sweepDeg,
                                Color color, float strokeWidth) {
    // Made per call and released when it goes out of scope.
    const auto geometry = buildPath(d2d_.Get(), D2D1_FIGURE_BEGIN_HOLLOW, [&](PathSink& sink) {
        const PathPoint centre{cx, cy};
        const float start = startDeg * pi / 180;
        sink.beginFigure(circlePoint(centre, radius, start));
        appendCircularArc(sink, centre, radius, start, sweepDeg * pi / 180);
        // Left open so that no straight line joins the two ends; roundStroke_ rounds them off.
        sink.endFigure(false);
    });
    if (!geometry)
        return;
    if (ID2D1SolidColorBrush* paint = brush(color))
        target_->DrawGeometry(geometry.Get(), paint, strokeWidth, roundStroke_.Get());
}

std::unique_ptr<RenderResource> Direct2DBackend::createTextFormat(const TextFormatParams& params) {
    static constexpr DWRITE_FONT_WEIGHT weights[] = {
        DWRITE_FONT_WEIGHT_REGULAR, DWRITE_FONT_WEIGHT_SEMI_BOLD, DWRITE_FONT_WEIGHT_BOLD};
    // Indexes both weights and families_, so it is clamped to their three entries: a weight of 5
    // gives 2, bold, and -1 gives 0, regular.
    const auto weight = static_cast<std::size_t>(std::clamp(params.style.weight, 0, 2));
    auto resource = std::make_unique<TextFormatResource>();
    if (FAILED(dwrite_->CreateTextFormat(families_[weight].c_str(), fonts_.Get(), weights[weight],
                                         DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                         params.style.size, L"", resource->format.GetAddressOf())))
        return nullptr;
    IDWriteTextFormat* format = resource->format.Get();
    // Uniform spacing gives each line the same height whatever glyphs it holds, with the baseline
    // 78% of the way down: a lineHeight of 20 puts it at 15.6.
    format->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, params.style.lineHeight,
                           0.78f * params.style.lineHeight);
    format->SetReadingDirection(params.rtl ? DWRITE_READING_DIRECTION_RIGHT_TO_LEFT
                                           : DWRITE_READING_DIRECTION_LEFT_TO_RIGHT);
    // Indexed by the numeric value of align, so the order here must match that enum. Leading and
    // trailing follow the reading direction: with rtl set, leading is the right edge.
    static constexpr DWRITE_TEXT_ALIGNMENT alignments[] = {DWRITE_TEXT_ALIGNMENT_LEADING,
                                                           DWRITE_TEXT_ALIGNMENT_CENTER,
                                                           DWRITE_TEXT_ALIGNMENT_TRAILING};
    format->SetTextAlignment(alignments[static_cast<std::size_t>(params.align)]);
    // Multiline text starts at the top of its rect and wraps. Other text stays on one line,
    // centred vertically, and is cut with an ellipsis when too wide.
    if (params.multiline) {
        format->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
        format->SetWordWrapping(DWRITE_WORD_WRAPPING_WRAP);
    } else {
        format->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
        format->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
        // Trims at any character rather than at whole words; the zeros mean that no delimiter is
        // used. If the ellipsis cannot be made, the text is cut without a sign.
        DWRITE_TRIMMING trimming{DWRITE_TRIMMING_GRANULARITY_CHARACTER, 0, 0};
        dwrite_->CreateEllipsisTrimmingSign(format, resource->ellipsis.GetAddressOf());
        format->SetTrimming(&trimming, resource->ellipsis.Get());
    }
    return resource;
}

// Converts in place, character by character, so the length never changes. A letter whose capital
// form needs two characters is not expanded.
std::wstring Direct2DBackend::upperCased(const std::wstring& text, const TextStyle& style) const {
    std::wstring copy = text;
    if (style.uppercase && !copy.empty())
        CharUpperBuffW(copy.data(), static_cast<DWORD>(copy.size()));
    return copy;
}

// Only the uppercase flag is read from params here. Size, weight, alignment and wrapping were
// fixed when the format was created, so params should be those it was made from.
void Direct2DBackend::drawText(const RenderResource& format, const std::wstring& text, Rect rect,
                               const TextFormatParams& params, Color color) {
    const std::wstring shown = upperCased(text, params.style);
    if (ID2D1SolidColorBrush* paint = brush(color))
        target_->DrawText(shown.c_str(), static_cast<UINT32>(shown.size()),
                          textFormatOf(format).format.Get(), toD2D(rect), paint,
                          D2D1_DRAW_TEXT_OPTIONS_CLIP, DWRITE_MEASURING_MODE_NATURAL);
}

// Applies the same upper-casing as drawText; otherwise measured sizes would not match the drawn
// text, since capitals are usually wider.
ComPtr<IDWriteTextLayout> Direct2DBackend::layout(const RenderResource& format,
                                                  const std::wstring& text, const TextStyle& style,
                                                  float maxWidth, float maxHeight) {
    const std::wstring shown = upperCased(text, style);
    ComPtr<IDWriteTextLayout> textLayout;
    if (FAILED(dwrite_->CreateTextLayout(shown.c_str(), static_cast<UINT32>(shown.size()),
                                         textFormatOf(format).format.Get(), maxWidth, maxHeight,
                                         textLayout.GetAddressOf())))
        return nullptr;
    return textLayout;
}

float Direct2DBackend::measureText(const RenderResource& format, const std::wstring& text,
                                   const TextStyle& style) {
    // The box is far wider than ordinary interface text, so wrapping or trimming does not distort
    // the natural width.
    const auto textLayout = layout(format, text, style, 10000, 1000);
    DWRITE_TEXT_METRICS metrics{};
    // -1 marks a failure; 0 would be a valid width.
    if (!textLayout || FAILED(textLayout->GetMetrics(&metrics)))
        return -1;
    // Trailing spaces count, so text placed after a string ending in a space starts in the right
    // position.
    return metrics.widthIncludingTrailingWhitespace;
}

// Height is the number of lines times the format's lineHeight: text that wraps to three lines at
// 20 gives 60. maxWidth causes wrapping only with a multiline format. Returns -1 on failure.
float Direct2DBackend::measureTextHeight(const RenderResource& format, const std::wstring& text,
                                         const TextStyle& style, float maxWidth) {
    const auto textLayout = layout(format, text, style, maxWidth, 10000);
    DWRITE_TEXT_METRICS metrics{};
    if (!textLayout || FAILED(textLayout->GetMetrics(&metrics)))
        return -1;
    return metrics.height;
}

std::unique_ptr<RenderResource> Direct2DBackend::createIconGeometry(Icon icon) {
    const IconRow* row = iconRow(icon);
    if (row == nullptr)
        return nullptr;
    auto resource = std::make_unique<GeometryResource>();
    // The begin mode follows the icon's row, and drawIcon reads the same flag to choose between
    // filling and stroking. The two must agree, because figures begun hollow have no interior to
    // fill.
    resource->geometry =
        buildPath(d2d_.Get(), row->filled ? D2D1_FIGURE_BEGIN_FILLED : D2D1_FIGURE_BEGIN_HOLLOW,
                  [&](PathSink& sink) { readIconPath(row->path, sink); });
    if (!resource->geometry)
        return nullptr;
    return resource;
}

// geometry must have been created for this same icon. createIconGeometry returns null for an icon
// without a row, so holding its geometry means that the row lookup below succeeds.
void Direct2DBackend::drawIcon(const RenderResource& geometry, Icon icon, IconTransform transform,
                               Color color) {
    ID2D1SolidColorBrush* paint = brush(color);
    if (paint == nullptr)
        return;
    D2D1_MATRIX_3X2_F previous;
    target_->GetTransform(&previous);
    // Scale and offset only, without rotation or skew: with m11 2 and dx 10, an icon point at x 3
    // lands at 16.
    const D2D1_MATRIX_3X2_F scaling{transform.m11, 0, 0, transform.m22, transform.dx, transform.dy};
    // Direct2D multiplies row vectors, so the left matrix acts first: the icon is scaled and
    // moved, then the transform already in force applies. Swapping the operands would scale that
    // transform's offset as well.
    target_->SetTransform(scaling * D2D1::Matrix3x2F::ReinterpretBaseType(&previous)[0]);
    ID2D1PathGeometry* path = static_cast<const GeometryResource&>(geometry).geometry.Get();
    const IconRow* row = iconRow(icon);
    if (row->filled)
        target_->FillGeometry(path, paint);
    else
        target_->DrawGeometry(path, paint, row->strokeWidth, roundStroke_.Get());
    // Put back so that later draws are not scaled like the icon.
    target_->SetTransform(previous);
}

std::unique_ptr<RenderResource> Direct2DBackend::loadImage(const std::wstring& fullName) {
    // The bitmap is created by the target, so images can be loaded only once a beginFrame has
    // succeeded.
    if (!wic_ || !target_)
        return nullptr;
    // A null module means the running executable. Its resource memory stays mapped while the
    // program runs, so nothing here has to be freed.
    HRSRC found = FindResourceW(nullptr, fullName.c_str(), MAKEINTRESOURCEW(10));  // RT_RCDATA
    HGLOBAL loaded = found != nullptr ? LoadResource(nullptr, found) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    const DWORD size = found != nullptr ? SizeofResource(nullptr, found) : 0;
    if (data == nullptr || size == 0)
        return nullptr;

    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    auto resource = std::make_unique<BitmapResource>();
    // Each step uses the result of the one before, and the first failure ends the chain. The
    // stream reads the resource memory directly, without a copy. The frame is converted to
    // premultiplied BGRA, a format that Direct2D accepts, and the last call copies the pixels, so
    // the decoder objects can go when this returns.
    if (FAILED(wic_->CreateStream(stream.GetAddressOf())) ||
        FAILED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(data)), size)) ||
        FAILED(wic_->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnLoad,
                                             decoder.GetAddressOf())) ||
        FAILED(decoder->GetFrame(0, frame.GetAddressOf())) ||
        FAILED(wic_->CreateFormatConverter(converter.GetAddressOf())) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA,
                                     WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)) ||
        FAILED(target_->CreateBitmapFromWicBitmap(converter.Get(), nullptr,
                                                  resource->bitmap.GetAddressOf())))
        return nullptr;
    return resource;
}

// The whole image is stretched to fill rect, so its proportions are kept only if the caller's rect
// has them.
void Direct2DBackend::drawImage(const RenderResource& bitmap, const std::wstring&, Rect rect,
                                float opacity) {
    target_->DrawBitmap(static_cast<const BitmapResource&>(bitmap).bitmap.Get(), toD2D(rect),
                        opacity, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
}

// Every push needs a matching popClip before endFrame, or EndDraw fails. Nested clips intersect.
// Aliased edges fall on whole pixels, so nothing blends along the border.
void Direct2DBackend::pushClip(Rect rect) {
    target_->PushAxisAlignedClip(toD2D(rect), D2D1_ANTIALIAS_MODE_ALIASED);
}

void Direct2DBackend::popClip() {
    target_->PopAxisAlignedClip();
}

// Call after endFrame: drawing is batched, so the bitmap is complete only then. Empty when no
// offscreen bitmap was created or the copy fails.
std::optional<OffscreenImage> Direct2DBackend::offscreenImage() const {
    if (!offscreen_)
        return std::nullopt;
    OffscreenImage image;
    image.width = offscreenWidth_;
    image.height = offscreenHeight_;
    // Widened before multiplying so that the product is not limited to 32 bits.
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    const WICRect all{0, 0, static_cast<INT>(image.width), static_cast<INT>(image.height)};
    // Rows are packed at four bytes a pixel: at 400 by 680 the stride is 1600 and the buffer
    // 1,088,000 bytes. The pixels arrive as BGRA with premultiplied alpha.
    if (FAILED(offscreen_->CopyPixels(&all, image.width * 4,
                                      static_cast<UINT>(image.pixels.size() * 4),
                                      reinterpret_cast<BYTE*>(image.pixels.data()))))
        return std::nullopt;
    return image;
}

bool Direct2DBackend::saveOffscreenPng(const std::wstring& path) const {
    if (!offscreen_ || !wic_)
        return false;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    // Not const because SetPixelFormat may replace it with the nearest format that the encoder
    // supports.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppPBGRA;
    // The order is fixed: the frame is initialized before its size and format are set, and the
    // frame is committed before the encoder, which finishes the file. The first failure skips the
    // rest and returns false.
    return SUCCEEDED(wic_->CreateStream(stream.GetAddressOf())) &&
           SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
           SUCCEEDED(
               wic_->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.GetAddressOf())) &&
           SUCCEEDED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) &&
           SUCCEEDED(encoder->CreateNewFrame(frame.GetAddressOf(), nullptr)) &&
           SUCCEEDED(frame->Initialize(nullptr)) &&
           SUCCEEDED(frame->SetSize(offscreenWidth_, offscreenHeight_)) &&
           SUCCEEDED(frame->SetPixelFormat(&format)) &&
           SUCCEEDED(frame->WriteSource(offscreen_.Get(), nullptr)) && SUCCEEDED(frame->Commit()) &&
           SUCCEEDED(encoder->Commit());
}

}  // namespace

// The backend is returned uninitialized; init has to succeed before the first beginFrame.
std::unique_ptr<RenderBackend> makeDirect2DBackend() {
    return std::make_unique<Direct2DBackend>();
}

// A backend of another type gives an empty result instead of an error, as does one drawing in a
// window.
std::optional<OffscreenImage> offscreenImage(RenderBackend& backend) {
    const auto* direct2d = dynamic_cast<const Direct2DBackend*>(&backend);
    return direct2d != nullptr ? direct2d->offscreenImage() : std::nullopt;
}

bool saveOffscreenPng(RenderBackend& backend, const std::wstring& path) {
    const auto* direct2d = dynamic_cast<const Direct2DBackend*>(&backend);
    return direct2d != nullptr && direct2d->saveOffscreenPng(path);
}

}  // namespace orvanta::ui
