// The floor that the client's cost under Wine is read against: an empty window of the
// client's size (400x680 DIPs) drawn with one Direct2D HWND render target, one brush and
// one line of DirectWrite text in a system font, repainted only when Windows asks. It
// sets no timer, starts no thread and tracks no mouse leave, so whatever the client
// costs above it in the same prefix and on the same display is the client's own.
// scripts/bench-end-to-end runs it beside the client (tests/end_to_end/figures.py); it
// ends when its window is closed.

#include <d2d1.h>
#include <dwrite.h>
#include <windows.h>
#include <wrl/client.h>

namespace {

using Microsoft::WRL::ComPtr;

// The helper's paint verb finds the window by this class.
constexpr wchar_t baselineClassName[] = L"OrvantaVPN.Baseline";
constexpr wchar_t baselineTitle[] = L"Orvanta VPN baseline";
constexpr wchar_t baselineText[] = L"Orvanta VPN";
// A family of the machine's own fonts, which Wine's system collection lists; for a family
// it does not have, Wine draws no text at all.
constexpr wchar_t baselineFamily[] = L"DejaVu Sans";
constexpr int clientWidth = 400;
constexpr int clientHeight = 680;

struct Drawing {
    ComPtr<ID2D1Factory> d2d;
    ComPtr<IDWriteFactory> dwrite;
    ComPtr<IDWriteTextFormat> format;
    ComPtr<ID2D1HwndRenderTarget> target;
    ComPtr<ID2D1SolidColorBrush> brush;
};

Drawing drawing;

bool createTarget(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    const auto properties = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_DEFAULT,
        D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE), 96, 96);
    const auto windowProperties = D2D1::HwndRenderTargetProperties(
        window, D2D1::SizeU(static_cast<UINT32>(client.right), static_cast<UINT32>(client.bottom)));
    return SUCCEEDED(drawing.d2d->CreateHwndRenderTarget(properties, windowProperties,
                                                         drawing.target.GetAddressOf())) &&
           SUCCEEDED(drawing.target->CreateSolidColorBrush(D2D1::ColorF(0.11f, 0.11f, 0.12f),
                                                           drawing.brush.GetAddressOf()));
}

void paint(HWND window) {
    if (!drawing.target && !createTarget(window))
        return;
    drawing.target->BeginDraw();
    drawing.target->Clear(D2D1::ColorF(0.95f, 0.95f, 0.97f));
    drawing.target->DrawText(baselineText, static_cast<UINT32>(wcslen(baselineText)),
                             drawing.format.Get(), D2D1::RectF(16, 16, clientWidth - 16, 40),
                             drawing.brush.Get());
    if (drawing.target->EndDraw() == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) {
        drawing.brush.Reset();
        drawing.target.Reset();
    }
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT painting;
            BeginPaint(window, &painting);
            paint(window);
            EndPaint(window, &painting);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    if (FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, drawing.d2d.GetAddressOf())) ||
        FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                   reinterpret_cast<IUnknown**>(drawing.dwrite.GetAddressOf()))) ||
        FAILED(drawing.dwrite->CreateTextFormat(
            baselineFamily, nullptr, DWRITE_FONT_WEIGHT_REGULAR, DWRITE_FONT_STYLE_NORMAL,
            DWRITE_FONT_STRETCH_NORMAL, 14, L"", drawing.format.GetAddressOf())))
        return 1;

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = baselineClassName;
    if (RegisterClassExW(&windowClass) == 0)
        return 1;
    RECT frame{0, 0, clientWidth, clientHeight};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    const HWND window = CreateWindowExW(
        0, baselineClassName, baselineTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
        frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return 1;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    drawing = {};
    return 0;
}
