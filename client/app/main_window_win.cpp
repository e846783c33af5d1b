/*
 * Runs the client's main window on Win32: it creates the window, turns its messages into calls on
 * the App and the ui layer, and carries out what the App asks of the system through the Host
 * methods. Setup goes create, attach, prepare; messages already arrive during create, so the
 * handlers reckon with an App that is still null. Input updates ui or the App and then invalidates
 * the window, and the later WM_PAINT draws a frame and picks the next animation interval. Two
 * child EDIT controls lie over the drawn surface, subclassed for their keys and placeholder. The
 * tray icon's state decides whether the window may be hidden, and quit leads through App shutdown
 * to DestroyWindow and the end of the message loop.
 */
#include "client/app/main_window.h"

#include <dwmapi.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string_view>

#include "client/app/dialogs.h"
#include "client/app/shell.h"
#include "client/app/start_up.h"
#include "client/app/window_frame.h"
#include "client/ui/theme.h"
#include "common/win.h"
#include "profiles/import.h"
#include "subscriptions/shutdown.h"

namespace orvanta::app {
namespace {

// DWM attributes by number: older SDK headers lack the newer names.
constexpr DWORD dwmUseImmersiveDarkMode = 20;
constexpr DWORD dwmBorderColor = 34;

constexpr UINT trayIconId = 1;
// Text limits of the notification data, in UTF-16 units without the NUL.
constexpr std::size_t tipUnits = 127;
constexpr std::size_t balloonTitleUnits = 63;
constexpr std::size_t balloonTextUnits = 255;

// The link edit takes whatever the import accepts: a UTF-16 unit is at least one byte of
// UTF-8, so the import's byte bound is never below the text's length in units.
constexpr UINT linkEditLimitUnits = static_cast<UINT>(maxImportBytes);
constexpr UINT siteEditLimitUnits = 512;

// Copies `text` into a fixed field of `capacity` units (NUL included), cut so that no
// surrogate pair is split.
void copyCut(wchar_t* field, std::size_t capacity, const std::wstring& text) {
    // `capacity` must be at least 1, since capacity - 1 would wrap around on 0. For a 128-unit
    // field and a text of 200 units, count becomes 127, and the NUL goes to index 127.
    std::size_t count = std::min(text.size(), capacity - 1);
    // Only a cut text can end in half a pair. If the last unit kept is a high surrogate (D800 to
    // DBFF), its partner was cut off, so it is dropped as well: 127 becomes 126.
    if (count > 0 && count < text.size() && text[count - 1] >= 0xD800 &&
        text[count - 1] <= 0xDBFF) {
        --count;
    }
    std::memcpy(field, text.data(), count * sizeof(wchar_t));
    field[count] = L'\0';
}

// Converts a float colour to GDI's 8-bit channels; alpha has no place in a COLORREF and is not
// read. Values outside 0 to 1 are clamped first, so the BYTE cast cannot wrap.
COLORREF colorRef(const ui::Color& color, bool rounded) {
    const auto channel = [rounded](float value) {
        const float scaled = std::clamp(value, 0.0f, 1.0f) * 255.0f;
        // The two modes differ by at most one step: 0.5 scales to 127.5, which gives 128 when
        // rounded and 127 when truncated.
        return static_cast<BYTE>(rounded ? std::lround(scaled) : static_cast<long>(scaled));
    };
    return RGB(channel(color.r), channel(color.g), channel(color.b));
}

// Reads the text in two calls, first the length and then the characters. The length leaves out the
// NUL, so the buffer gets one unit more, and the resize afterwards takes it off again.
std::wstring windowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    // The reported length is an upper bound and fewer units may be copied, so the count from the
    // second call decides the final size.
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return text;
}

std::wstring trimmed(const std::wstring& text) {
    constexpr wchar_t blanks[] = L" \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::wstring::npos) {
        return {};
    }
    // A non-blank unit exists here, so the second search cannot fail. For "  a b\r\n" first is 2
    // and last is 4, which gives the 3 units "a b"; blanks inside the text stay.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The user data is set by windowProc at WM_NCCREATE for the main window and by createEdits for the
// EDITs. Before that the result is null.
MainWindow* windowOf(HWND window) {
    return reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// No C++ exception may unwind into the system's message dispatch: it is reported to a
// debugger and the message counts as handled.
void reportException(const char* where) noexcept {
    // Must be called from inside a catch block: the bare rethrow below recovers the current
    // exception to read its text, and without an active one it would terminate the program.
    std::string text = "orvanta: exception in ";
    text += where;
    try {
        throw;
    } catch (const std::exception& error) {
        text += ": ";
        text += error.what();
    } catch (...) {
    }
    text += "\n";
    OutputDebugStringA(text.c_str());
}

// BeginPaint for as long as the object lives: EndPaint hands the DC back on every path,
// an exception from the drawing included.
class WindowPaint {
public:
    // BeginPaint also validates the update region. Without it Windows would send WM_PAINT again
    // and again, even when paint() returns early without drawing.
    explicit WindowPaint(HWND window) : window_(window) { BeginPaint(window_, &paint_); }
    ~WindowPaint() { EndPaint(window_, &paint_); }
    WindowPaint(const WindowPaint&) = delete;
    WindowPaint& operator=(const WindowPaint&) = delete;

private:
    HWND window_;
    PAINTSTRUCT paint_{};
};

// Ends a begun renderer frame however the drawing ends: a render target left inside its
// drawing state would refuse every later frame.
class RendererFrame {
public:
    // Construct it only after beginFrame has returned true, because the destructor calls endFrame
    // unconditionally.
    explicit RendererFrame(ui::Renderer& renderer) : renderer_(renderer) {}
    ~RendererFrame() { renderer_.endFrame(); }
    RendererFrame(const RendererFrame&) = delete;
    RendererFrame& operator=(const RendererFrame&) = delete;

private:
    ui::Renderer& renderer_;
};

// Declared ahead because createEdits installs both procedures, while their bodies stand at the end
// of the file.
LRESULT CALLBACK linkEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK siteEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace

// Tries three sources in turn: the window's own DPI, the screen's, and 96 as the last resort, so
// the result is never 0 and dips can divide by it. A null window goes straight to the screen
// value.
std::uint32_t dpiForWindow(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up at run time so that the program still starts where user32 lacks the function. The
    // static keeps the answer, a null one included, for later calls.
    static const GetDpiForWindowFn getDpiForWindow = [] {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        if (user32 == nullptr) {
            user32 = LoadLibraryW(L"user32.dll");
        }
        return user32 == nullptr ? nullptr
                                 : reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
                                       GetProcAddress(user32, "GetDpiForWindow")));
    }();
    if (window != nullptr && getDpiForWindow != nullptr) {
        const UINT windowDpi = getDpiForWindow(window);
        if (windowDpi != 0) {
            return windowDpi;
        }
    }
    HDC screen = GetDC(nullptr);
    const int screenDpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen != nullptr) {
        ReleaseDC(nullptr, screen);
    }
    return screenDpi > 0 ? static_cast<std::uint32_t>(screenDpi) : 96;
}

// ---- Construction ------------------------------------------------------------------------

MainWindow::MainWindow()
    : startTime(std::chrono::steady_clock::now()),
      renderer(ui::makeDirect2DBackend()),
      ui(renderer),
      shellNotifyIcon([](DWORD message, NOTIFYICONDATAW& data) {
          return Shell_NotifyIconW(message, &data) != FALSE;
      }) {
    // Gives ui a theme before an App exists; prepare picks again from app->isDark().
    ui.theme = ui::pickTheme(false);
}

// The order matters: the tray icon leaves the taskbar before its image is destroyed, and the font
// is deleted before the face it was made from is unregistered. The App is released in the body,
// while the renderer, ui and the other members are still alive.
MainWindow::~MainWindow() {
    removeTrayIcon();
    if (trayIcon != nullptr) {
        DestroyIcon(trayIcon);
    }
    if (editFont != nullptr) {
        DeleteObject(editFont);
    }
    if (editBrush != nullptr) {
        DeleteObject(editBrush);
    }
    if (fontResource != nullptr) {
        RemoveFontMemResourceEx(fontResource);
    }
    quitWatcher.reset();
    app.reset();
}

// Registers the class and creates the window, still invisible. Passing `this` as the creation
// parameter lets windowProc store it and set hwnd during WM_NCCREATE, so hwnd is valid before
// CreateWindowExW returns. False means there is no window to use.
bool MainWindow::create(HINSTANCE module) {
    instance = module;

    // The EDITs draw with GDI, which needs the embedded face registered for the process.
    if (HRSRC found = FindResourceW(module, L"FONT_INTER_REGULAR", MAKEINTRESOURCEW(10))) {
        if (HGLOBAL loaded = LoadResource(module, found)) {
            if (void* bytes = LockResource(loaded)) {
                DWORD fonts = 0;
                // Stays null when the resource or the registration fails; createEditFont then
                // takes a system face instead.
                fontResource =
                    AddFontMemResourceEx(bytes, SizeofResource(module, found), nullptr, &fonts);
            }
        }
    }

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = module;
    windowClass.hIcon = LoadIconW(module, MAKEINTRESOURCEW(1));
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                   GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = windowClassName;
    // A class left registered by an earlier call in this process is accepted as it is.
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return false;
    }

    // There is no window to ask yet, so the screen's DPI sizes the first frame.
    dpi = dpiForWindow(nullptr);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const PixelRect frame = defaultWindowRect({work.left, work.top, work.right, work.bottom}, dpi);
    if (CreateWindowExW(0, windowClassName, windowTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                        frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                        nullptr, nullptr, module, this) == nullptr) {
        return false;
    }
    // The window may have landed on a monitor with another scale; from here on dips and the px
    // conversions use the window's own value.
    dpi = dpiForWindow(hwnd);
    return true;
}

// Takes ownership of the App. Until this call the message handlers see a null pointer and skip
// their App work.
void MainWindow::attach(std::unique_ptr<ui::App> controller) {
    app = std::move(controller);
}

// Needs create and attach done first, as it uses hwnd and the App without a test. The theme comes
// before the frame colours, and the tray icon before the decision to start hidden, which depends
// on whether the add succeeded.
void MainWindow::prepare(bool startHidden) {
    app->systemDark = appsUseDarkTheme();
    // The conversion returns the length with the NUL, so 0 is a failure and 1 an empty name; both
    // fall back to en-US.
    wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
    if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), locale,
                         LOCALE_NAME_MAX_LENGTH, 0) <= 1) {
        wcscpy(locale, L"en-US");
    }
    app->setSystemLocale(wideToUtf8(locale));
    ui.theme = ui::pickTheme(app->isDark());

    // The fields run left, right, top, bottom: one pixel of frame at the bottom keeps DWM drawing
    // the shadow although WM_NCCALCSIZE leaves the window no frame of its own.
    const MARGINS margins{0, 0, 0, 1};
    DwmExtendFrameIntoClientArea(hwnd, &margins);
    const DWORD roundCorners = 2;
    // The result is not checked: a system that does not know the attribute refuses the call and
    // the window keeps its usual corners.
    DwmSetWindowAttribute(hwnd, 33, &roundCorners, sizeof(roundCorners));
    applyFrameTheme();
    // Moves and sizes nothing. SWP_FRAMECHANGED makes Windows send WM_NCCALCSIZE again, so the
    // client area grows over the standard frame before the window is first shown.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);

    createEdits();

    // Explorer broadcasts this message when it creates the taskbar anew, for example after a
    // crash; handle() then adds the icon again.
    taskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");
    lightTaskbar = taskbarUsesLightTheme();
    addTrayIcon();

    // Hidden only where the tray icon can bring the window back.
    hiddenToTray = startHidden && app->settings.trayOnClose && trayAdded;
    // Comes last because it may show and paint the window at once, by which time theme, EDITs and
    // tray state must be in place.
    restorePlacement(hiddenToTray);
}

// Creates both EDITs without WS_VISIBLE and at a dummy size; placeEdit positions and shows them
// when the layout wants them. If one cannot be created its handle stays null, and the code that
// works on it checks for that.
void MainWindow::createEdits() {
    linkEdit = CreateWindowExW(
        0, L"EDIT", L"", WS_CHILD | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL, 0, 0, 10, 10, hwnd,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(linkEditId)), instance, nullptr);
    if (linkEdit != nullptr) {
        SendMessageW(linkEdit, EM_LIMITTEXT, linkEditLimitUnits, 0);
        // The user data must be set before the procedure is swapped, because linkEditProc uses the
        // MainWindow pointer without a null test. The same order holds for the site edit below.
        SetWindowLongPtrW(linkEdit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        linkEditDefaultProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(linkEdit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(linkEditProc)));
    }
    // Runs while only the link edit exists, so it cannot reach the site edit, which gets the same
    // font by its own WM_SETFONT below.
    createEditFont();
    siteEdit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 10,
                               10, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(siteEditId)),
                               instance, nullptr);
    if (siteEdit != nullptr) {
        SendMessageW(siteEdit, EM_LIMITTEXT, siteEditLimitUnits, 0);
        SetWindowLongPtrW(siteEdit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        siteEditDefaultProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(siteEdit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(siteEditProc)));
        SendMessageW(siteEdit, WM_SETFONT, reinterpret_cast<WPARAM>(editFont), TRUE);
    }
}

void MainWindow::showDefault() {
    ShowWindow(hwnd, SW_SHOW);
    // Sends WM_PAINT at once instead of waiting for the queue to run empty, so the window does not
    // stand there undrawn.
    UpdateWindow(hwnd);
}

// Reads the record written by savePlacement, scales it to the current DPI and drops it if it lies
// on no monitor. Without a usable record the window keeps the size from create. A hidden start
// only positions the window and leaves showing it to showFromTray.
void MainWindow::restorePlacement(bool startHidden) {
    std::uint8_t bytes[placementRecordBytes] = {};
    DWORD size = sizeof(bytes);
    std::optional<PixelRect> saved;
    std::optional<WindowPlacementRecord> record;
    if (RegGetValueW(HKEY_CURRENT_USER, placementKey, placementValue, RRF_RT_REG_BINARY, nullptr,
                     bytes, &size) == ERROR_SUCCESS) {
        record = decodePlacement(bytes, size);
    }
    if (record) {
        saved = scaledPlacement(*record, dpi);
    }
    if (saved) {
        const RECT rect{saved->left, saved->top, saved->right, saved->bottom};
        // Null means the rectangle touches no monitor, as after a second screen was unplugged;
        // restoring it would put the window out of reach.
        if (MonitorFromRect(&rect, MONITOR_DEFAULTTONULL) == nullptr) {
            saved.reset();
        }
    }
    if (!saved) {
        if (startHidden) {
            wasMaximized = false;
        } else {
            showDefault();
        }
        return;
    }
    if (startHidden) {
        // The record is in work-area coordinates, SetWindowPos in screen coordinates.
        RECT rect{saved->left, saved->top, saved->right, saved->bottom};
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        if (GetMonitorInfoW(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &monitor)) {
            // Shifts by the part of the monitor the taskbar takes at the left or top. With a
            // 60-pixel taskbar on the left, rcWork.left - rcMonitor.left is 60, so a saved left of
            // 100 becomes 160 on the screen.
            OffsetRect(&rect, monitor.rcWork.left - monitor.rcMonitor.left,
                       monitor.rcWork.top - monitor.rcMonitor.top);
        }
        SetWindowPos(hwnd, nullptr, rect.left, rect.top, rect.right - rect.left,
                     rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
        // Maximizing would show the window, so the wish is only noted; showFromTray carries it out
        // on the first opening.
        wasMaximized = record->maximized;
        return;
    }
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    GetWindowPlacement(hwnd, &placement);
    placement.rcNormalPosition = {saved->left, saved->top, saved->right, saved->bottom};
    // Sets the normal rectangle without showing anything, so the ShowWindow below brings the
    // window up once, in its final state, and a maximized one still knows the size to restore to.
    placement.showCmd = SW_HIDE;
    SetWindowPlacement(hwnd, &placement);
    ShowWindow(hwnd, record->maximized ? SW_SHOWMAXIMIZED : SW_SHOW);
    UpdateWindow(hwnd);
}

// ---- ui::Host ------------------------------------------------------------------------------

void MainWindow::redraw() {
    // Only marks the client area as stale: several calls before the next WM_PAINT merge into one
    // frame. FALSE skips the background erase, since the renderer draws the area itself.
    InvalidateRect(hwnd, nullptr, FALSE);
}

void MainWindow::openUrl(const std::string& url) {
    ShellExecuteW(hwnd, L"open", utf8ToWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void MainWindow::placeLinkEdit(bool visible, const ui::Rect& rect) {
    placeEdit(linkEdit, visible, rect);
}

// Blanks and line ends around the link are cut off, as pasted text often brings them along;
// siteEditText returns its text untrimmed.
std::string MainWindow::linkEditText() {
    return wideToUtf8(trimmed(windowText(linkEdit)));
}

void MainWindow::setLinkEditText(const std::string& text) {
    SetWindowTextW(linkEdit, utf8ToWide(text).c_str());
}

void MainWindow::placeSiteEdit(bool visible, const ui::Rect& rect) {
    placeEdit(siteEdit, visible, rect);
}

std::string MainWindow::siteEditText() {
    return wideToUtf8(windowText(siteEdit));
}

void MainWindow::setSiteEditText(const std::string& text) {
    SetWindowTextW(siteEdit, utf8ToWide(text).c_str());
}

std::string MainWindow::clipboardText() {
    if (!OpenClipboard(hwnd)) {
        return {};
    }
    std::wstring text;
    // The handle still belongs to the clipboard: it is locked for reading and never freed here,
    // and the text is copied out before CloseClipboard. Other content than text yields an empty
    // string.
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
            // Up to the first NUL, but never past the block: another program may have
            // put text there without one.
            const std::size_t capacity = GlobalSize(data) / sizeof(wchar_t);
            text.assign(units, std::find(units, units + capacity, L'\0'));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return wideToUtf8(text);
}

void MainWindow::minimize() {
    ShowWindow(hwnd, SW_MINIMIZE);
}

void MainWindow::toggleMaximize() {
    ShowWindow(hwnd, IsZoomed(hwnd) ? SW_RESTORE : SW_SHOWMAXIMIZED);
}

bool MainWindow::isMaximized() {
    return IsZoomed(hwnd) != FALSE;
}

// Serves WM_CLOSE and the Host interface alike. It has three outcomes: a full quit when closing to
// the tray is off or there is no App, minimizing while the tray icon is missing, and otherwise
// hiding.
void MainWindow::close() {
    if (app == nullptr || !app->settings.trayOnClose) {
        quit();
        return;
    }
    if (!trayAdded) {
        // Without the tray icon a hidden window could never come back: keep it on the
        // taskbar until the icon exists.
        minimize();
        return;
    }
    hiddenToTray = true;
    hide();
}

void MainWindow::quit() {
    // First: removing the tray icon waits on the shell, and a second start handed its
    // link meanwhile must be refused, not given to a client that is ending.
    shutdownRequested.exchange(true);
    // The placement is read while the window still exists, and the App shuts down before
    // DestroyWindow. The App object itself stays until the destructor, so messages handled during
    // the destruction still find it.
    savePlacement();
    hide();
    removeTrayIcon();
    if (app != nullptr) {
        app->shutdown();
    }
    DestroyWindow(hwnd);
}

void MainWindow::refreshTray() {
    updateTray();
}

void MainWindow::setAutostart(bool enabled) {
    writeAutostart(enabled);
}

bool MainWindow::isShown() {
    return !hiddenToTray && IsWindowVisible(hwnd) && !IsIconic(hwnd);
}

// A delay of 0 or less stops the timer. Setting it again replaces the running one, and it repeats
// until changed or stopped.
void MainWindow::setRefreshTimer(int64_t delayMs) {
    if (delayMs <= 0) {
        KillTimer(hwnd, refreshTimer);
    } else {
        // Clamped before narrowing, because a 64-bit delay may not fit in a UINT. Thirty days are
        // 2,592,000,000 ms, above the timer's maximum of 2,147,483,647, so the timer fires early,
        // after about 24.8 days.
        const auto interval = static_cast<UINT>(std::min<int64_t>(delayMs, USER_TIMER_MAXIMUM));
        SetTimer(hwnd, refreshTimer, interval, nullptr);
    }
}

// The balloon belongs to the tray icon with the same window and id, so without the icon the
// message is dropped. A click on it comes back through handleTrayCallback.
void MainWindow::notify(const std::string& title, const std::string& text) {
    if (!trayAdded) {
        return;
    }
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = hwnd;
    data.uID = trayIconId;
    data.uFlags = NIF_INFO;
    // copyCut counts the NUL in its capacity, hence the limit plus one; longer texts are cut, not
    // refused.
    copyCut(data.szInfoTitle, balloonTitleUnits + 1, utf8ToWide(title));
    copyCut(data.szInfo, balloonTextUnits + 1, utf8ToWide(text));
    data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
    // Loaded without LR_SHARED, so this copy is owned here and destroyed after the call. When
    // loading fails the balloon is still requested, with a null icon.
    data.hBalloonIcon = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                   GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    shellNotifyIcon(NIM_MODIFY, data);
    if (data.hBalloonIcon != nullptr) {
        DestroyIcon(data.hBalloonIcon);
    }
}

// ---- Window helpers ------------------------------------------------------------------------

float MainWindow::dips(int pixels) const {
    // Physical pixels to the 96-per-inch units that ui and the layout work in: at 144 DPI, 150
    // pixels are 150 * 96 / 144 = 100.
    return static_cast<float>(pixels) * 96.0f / static_cast<float>(dpi);
}

float MainWindow::clientWidth() const {
    RECT client{};
    GetClientRect(hwnd, &client);
    // A client rectangle starts at 0, 0, so its right edge is the width.
    return dips(client.right);
}

float MainWindow::clientHeight() const {
    RECT client{};
    GetClientRect(hwnd, &client);
    return dips(client.bottom);
}

double MainWindow::secondsSinceStart() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
}

// Persian and Arabic are laid out from the right. The answer mirrors the EDIT positions, the frame
// hit test and the tray menu; without an App it is left to right.
bool MainWindow::rightToLeft() const {
    return app != nullptr && (app->language == Language::fa || app->language == Language::ar);
}

// An interval of 0 stops the timer. animationTimerInterval must mirror the real timer, which is
// why WM_DESTROY resets it when it kills the timer directly.
void MainWindow::setAnimationTimer(int interval) {
    // paint() calls this after each frame, and SetTimer on a running timer restarts its countdown.
    // Without this test frequent repaints could keep pushing the next tick away.
    if (interval == animationTimerInterval) {
        return;
    }
    if (interval != 0) {
        SetTimer(hwnd, animationTimer, static_cast<UINT>(interval), nullptr);
    } else {
        KillTimer(hwnd, animationTimer);
    }
    animationTimerInterval = interval;
}

void MainWindow::hide() {
    ShowWindow(hwnd, SW_HIDE);
    // A hidden window is never painted, so the paint cannot stop the timer.
    setAnimationTimer(0);
}

// Draws one frame and then chooses when the next one comes. With no App, or when the renderer
// cannot begin a frame, it leaves the timer as it was.
void MainWindow::paint() {
    if (app == nullptr || !renderer.beginFrame(hwnd, static_cast<float>(dpi))) {
        return;
    }
    {
        // The inner block ends the frame before the timer is chosen below, and also when draw
        // throws.
        const RendererFrame frame(renderer);
        ui.width = clientWidth();
        ui.height = clientHeight();
        BOOL animations = TRUE;
        // If the setting cannot be read, animations count as switched on.
        if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animations, 0)) {
            animations = TRUE;
        }
        ui.reducedMotion = !animations;
        app->draw(ui, secondsSinceStart());
    }

    if (hiddenToTray || IsIconic(hwnd)) {
        setAnimationTimer(0);
    } else {
        // While something in ui moves, the next frame is asked for after 16 ms, about 60 a second.
        // Otherwise the App's interval applies, and 0 lets the window rest until something
        // invalidates it.
        setAnimationTimer(ui.isAnimating() ? 16 : app->animationInterval());
    }
}

// Brings an EDIT in line with the layout, whose rectangle is in 96-DPI units. Repeated calls are
// cheap: position, visibility and focus are touched only when they differ from what is wanted.
void MainWindow::placeEdit(HWND edit, bool visible, const ui::Rect& rect) {
    if (edit == nullptr) {
        return;
    }
    const bool shown = IsWindowVisible(edit) != FALSE;
    if (!visible) {
        if (shown) {
            // Hidden first: the main window's WM_SETFOCUS hands the focus to a visible
            // EDIT, and this one must not take it back.
            const bool focused = GetFocus() == edit;
            ShowWindow(edit, SW_HIDE);
            if (focused) {
                SetFocus(hwnd);
            }
        }
        return;
    }
    // The layout rectangle is measured from the left, so for right-to-left languages it is
    // mirrored here: in a client 400 wide, x 20 and w 100 give 400 - 20 - 100 = 280.
    const float x = rightToLeft() ? clientWidth() - rect.x - rect.w : rect.x;
    const int left = px(x, dpi);
    const int top = px(rect.y, dpi);
    const int width = px(rect.w, dpi);
    const int height = px(rect.h, dpi);
    RECT current{};
    GetWindowRect(edit, &current);
    // GetWindowRect answers in screen coordinates, while the target is relative to the main
    // window's client area. Both corners are converted so that the comparison works in one system.
    MapWindowPoints(HWND_DESKTOP, hwnd, reinterpret_cast<POINT*>(&current), 2);
    if (current.left != left || current.top != top || current.right - current.left != width ||
        current.bottom - current.top != height) {
        SetWindowPos(edit, nullptr, left, top, width, height, SWP_NOACTIVATE | SWP_NOZORDER);
    }
    // Focus is taken only when the EDIT appears. Taking it on every call would pull it back
    // whenever the user had moved it elsewhere.
    if (!shown) {
        ShowWindow(edit, SW_SHOW);
        SetFocus(edit);
    }
    updateEditColors();
}

// Keeps one background brush and replaces it only when the theme changes between dark and light.
// WM_CTLCOLOREDIT hands this brush to the system, so it must live on after the message and is
// freed only here or in the destructor.
void MainWindow::updateEditColors() {
    const bool dark = app != nullptr && app->isDark();
    if (editBrush != nullptr && editBrushDark == dark) {
        return;
    }
    editBrushDark = dark;
    if (editBrush != nullptr) {
        DeleteObject(editBrush);
    }
    editBrush = CreateSolidBrush(colorRef(ui::pickTheme(dark)->background, false));
    if (linkEdit != nullptr) {
        InvalidateRect(linkEdit, nullptr, TRUE);
    }
}

// Uses the current dpi, so WM_DPICHANGED must store the new value before calling this. The
// negative height asks GDI for the height of the characters, without the internal leading of the
// cell.
void MainWindow::createEditFont() {
    HFONT font = CreateFontW(-px(14, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                             DEFAULT_PITCH, fontResource != nullptr ? L"Inter" : L"Segoe UI");
    // Both EDITs take the new font before the old one goes: they must never hold a
    // deleted font.
    for (HWND edit : {linkEdit, siteEdit}) {
        if (edit != nullptr) {
            SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        }
    }
    if (editFont != nullptr) {
        DeleteObject(editFont);
    }
    editFont = font;
}

// Matches the parts DWM draws to the App's theme. The results are ignored, as a system without
// these attributes simply keeps its own colours.
void MainWindow::applyFrameTheme() {
    const bool dark = app != nullptr && app->isDark();
    const BOOL darkMode = dark ? TRUE : FALSE;
    DwmSetWindowAttribute(hwnd, dwmUseImmersiveDarkMode, &darkMode, sizeof(darkMode));
    const COLORREF border = colorRef(ui::pickTheme(dark)->separator, false);
    DwmSetWindowAttribute(hwnd, dwmBorderColor, &border, sizeof(border));
}

// Writes the record that restorePlacement reads at the next start. If the placement or the key
// cannot be had, the earlier record stays as it is.
void MainWindow::savePlacement() {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!GetWindowPlacement(hwnd, &placement)) {
        return;
    }
    WindowPlacementRecord record;
    // This is the restored rectangle even while the window is maximized or minimized, so the
    // normal size survives either state.
    const RECT& normal = placement.rcNormalPosition;
    record.normal = {normal.left, normal.top, normal.right, normal.bottom};
    // wasMaximized covers a client that started hidden and was never opened: its window is not
    // zoomed yet, but the wish to be maximized must not get lost.
    record.maximized = IsZoomed(hwnd) || wasMaximized;
    // Stored with the pixels so that the next start can scale them to its own DPI.
    record.dpi = dpi;
    const auto bytes = encodePlacement(record);
    const auto key = RegistryKey::create(HKEY_CURRENT_USER, placementKey, KEY_SET_VALUE);
    if (key) {
        RegSetValueExW(key.get(), placementValue, 0, REG_BINARY, bytes.data(),
                       static_cast<DWORD>(bytes.size()));
    }
}

// ---- Tray ----------------------------------------------------------------------------------

HICON MainWindow::loadTrayIcon() {
    // Returns a cached image and loads a new one only when connection state or taskbar colour lead
    // to another resource group. The window keeps ownership, so callers must not destroy the
    // handle. Without an App, state 0 is used. After a failed load the handle is null, and the
    // next call tries again.
    int state = 0;
    if (app != nullptr) {
        state = static_cast<int>(app->connection);
    }
    const int group = trayIconGroup(state, lightTaskbar);
    if (trayIcon != nullptr && group == trayIconLoadedGroup) {
        return trayIcon;
    }
    if (trayIcon != nullptr) {
        DestroyIcon(trayIcon);
    }
    trayIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(group), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    trayIconLoadedGroup = group;
    return trayIcon;
}

// Runs at start, on each retry tick and after the taskbar was recreated. The tip begins as the
// window title; updateTray replaces it with the text for the connection state.
void MainWindow::addTrayIcon() {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = hwnd;
    data.uID = trayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = trayCallbackMessage;
    data.hIcon = loadTrayIcon();
    copyCut(data.szTip, tipUnits + 1, windowTitle);
    // Notes what the shell is given, so updateTray can tell whether a later call would change
    // anything; 0 stands for no icon.
    trayGroupShown = trayIcon != nullptr ? trayIconLoadedGroup : 0;
    trayTipShown = data.szTip;
    // The taskbar may hold the icon although it reported the add failed (Explorer busy at
    // logon), and it refuses every later add of an id it holds: the id goes first.
    shellNotifyIcon(NIM_DELETE, data);
    trayAdded = shellNotifyIcon(NIM_ADD, data);
    if (trayAdded) {
        // The behaviour version belongs to the added icon, so it is set again after each add.
        // handleTrayCallback depends on the messages this version sends.
        data.uVersion = NOTIFYICON_VERSION;
        shellNotifyIcon(NIM_SETVERSION, data);
        KillTimer(hwnd, trayRetryTimer);
    } else {
        // At logon the taskbar often refuses the first add.
        SetTimer(hwnd, trayRetryTimer, trayRetryMs, nullptr);
    }
}

void MainWindow::updateTray() {
    if (!trayAdded) {
        return;
    }
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = hwnd;
    data.uID = trayIconId;
    data.uFlags = NIF_ICON | NIF_TIP;
    data.hIcon = loadTrayIcon();
    const Language language = app != nullptr ? app->language : Language::en;
    const ConnectionState connection =
        app != nullptr ? app->connection : ConnectionState::Disconnected;
    copyCut(data.szTip, tipUnits + 1, utf8ToWide(trayTip(language, connection)));
    // Every call to the shell waits on it: one that would change nothing is not made.
    if (data.hIcon != nullptr && trayIconLoadedGroup == trayGroupShown &&
        trayTipShown == data.szTip) {
        return;
    }
    // The notes change only when the shell accepted the update; after a refusal they still differ,
    // so the next updateTray tries once more.
    if (shellNotifyIcon(NIM_MODIFY, data)) {
        trayGroupShown = data.hIcon != nullptr ? trayIconLoadedGroup : 0;
        trayTipShown = data.szTip;
    }
}

// May be called repeatedly: quit, WM_DESTROY and the destructor each do so, and trayAdded lets
// only the first one reach the shell.
void MainWindow::removeTrayIcon() {
    if (!trayAdded) {
        return;
    }
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = hwnd;
    data.uID = trayIconId;
    shellNotifyIcon(NIM_DELETE, data);
    trayAdded = false;
}

// Brings the window back from the tray, from the taskbar or from a hidden start. wasMaximized is
// used up here, so the first opening is maximized and later ones keep the state the window has.
void MainWindow::showFromTray() {
    hiddenToTray = false;
    if (wasMaximized) {
        wasMaximized = false;
        ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    } else {
        ShowWindow(hwnd, IsIconic(hwnd) ? SW_RESTORE : SW_SHOW);
    }
    SetForegroundWindow(hwnd);
}

namespace {

// Builds a popup menu and, by recursion, its submenus. The caller destroys the returned top menu,
// which takes the attached submenus with it. Null means that no menu could be created.
HMENU buildMenu(const std::vector<TrayMenuItem>& items) {
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr) {
        return nullptr;
    }
    for (const TrayMenuItem& item : items) {
        if (item.separator) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        const std::wstring text = utf8ToWide(item.text);
        UINT flags = MF_STRING;
        if (item.grayed) {
            flags |= MF_GRAYED;
        }
        if (item.checked) {
            flags |= MF_CHECKED;
        }
        UINT_PTR id = static_cast<UINT_PTR>(item.command);
        // Command 0 marks a submenu. For such an entry the id parameter carries the popup's handle
        // instead of a command, which is what MF_POPUP tells AppendMenuW. If the popup cannot be
        // built, the entry is left out.
        if (item.command == 0) {
            HMENU popup = buildMenu(item.submenu);
            if (popup == nullptr) {
                continue;
            }
            flags |= MF_POPUP;
            id = reinterpret_cast<UINT_PTR>(popup);
        }
        AppendMenuW(menu, flags, id, text.c_str());
        if (item.isDefault) {
            SetMenuDefaultItem(menu, static_cast<UINT>(item.command), FALSE);
        }
    }
    return menu;
}

}  // namespace

void MainWindow::showTrayMenu() {
    if (app == nullptr) {
        return;
    }
    // A snapshot of what the user sees. runTrayCommand interprets the choice by it, because
    // connection and server list may change while the menu is open.
    TrayMenuState state;
    state.language = app->language;
    state.connection = app->connection;
    state.hasSubscriptions = !app->subscriptions.empty();
    state.servers = app->trayServers();
    state.offeredVersion = app->offeredVersion();
    HMENU menu = buildMenu(trayMenuItems(state));
    if (menu == nullptr) {
        return;
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    // The menu closes on a click elsewhere only while its owner is in the foreground.
    SetForegroundWindow(hwnd);
    // TrackPopupMenu returns the chosen id itself and sends no WM_COMMAND; 0 means the menu was
    // dismissed or failed.
    UINT flags = TPM_RIGHTBUTTON | TPM_NONOTIFY | TPM_RETURNCMD;
    if (rightToLeft()) {
        flags |= TPM_LAYOUTRTL;
    }
    const int command = TrackPopupMenu(menu, flags, cursor.x, cursor.y, 0, hwnd, nullptr);
    DestroyMenu(menu);
    // The usual companion to SetForegroundWindow for tray menus: an empty message after the menu
    // makes the next one close properly on a click elsewhere.
    PostMessageW(hwnd, WM_NULL, 0, 0);
    // The menu's loop dispatches messages: a quit may have ended the window meanwhile.
    if (IsWindow(hwnd)) {
        runTrayCommand(command, state);
    }
}

// Needs a non-null App, which showTrayMenu has checked. `shown` is the state at the time the menu
// was built, not the present one.
void MainWindow::runTrayCommand(int command, const TrayMenuState& shown) {
    switch (command) {
        case 0:
            return;
        case trayToggleCommand:
            // Compares the state the menu showed with the present one, so a click on an entry that
            // has been overtaken by events need not toggle the wrong way.
            switch (trayToggleAction(shown.connection, app->connection)) {
                case TrayToggle::connect:
                    app->connect();
                    break;
                case TrayToggle::disconnect:
                    // Still connecting or connected, so the toggle disconnects.
                    app->toggleConnection();
                    break;
                case TrayToggle::none:
                    break;
            }
            return;
        case trayPaymentCommand:
            showFromTray();
            app->openPaymentDialog();
            return;
        case trayOpenCommand:
            showFromTray();
            return;
        case trayQuitCommand:
            quit();
            return;
        case trayUpdateCommand:
            showFromTray();
            app->onBalloonClick();
            return;
        default:
            break;
    }
    // The id shown in the menu, and only while the App still lists it: workers may have
    // replaced the list while the menu was open.
    const std::string profileId = trayServerId(shown.servers, command);
    // Empty means the command belongs to no server of the shown menu.
    if (profileId.empty()) {
        return;
    }
    const std::vector<ui::TrayServerItem> current = app->trayServers();
    const bool listed =
        std::any_of(current.begin(), current.end(),
                    [&](const ui::TrayServerItem& item) { return item.profileId == profileId; });
    if (listed) {
        app->selectServer(profileId);
    }
}

// One gesture may raise more than one of these events. That does no harm for opening, as a second
// showFromTray finds its flags already cleared and the window shown.
void MainWindow::handleTrayCallback(UINT event) {
    switch (event) {
        // Version 3 sends WM_RBUTTONUP and then WM_CONTEXTMENU for one right click: the
        // menu opens on the second only, so it opens once.
        case WM_CONTEXTMENU:
            showTrayMenu();
            break;
        case WM_LBUTTONDBLCLK:
        case NIN_SELECT:
        case NIN_KEYSELECT:
            showFromTray();
            break;
        case NIN_BALLOONUSERCLICK:
            showFromTray();
            if (app != nullptr) {
                app->onBalloonClick();
            }
            break;
        default:
            break;
    }
}

// ---- Window procedure ------------------------------------------------------------------------

LRESULT MainWindow::handleHitTest(LPARAM lParam) {
    // The message carries screen coordinates.
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // The signed macros above matter on a monitor left of the primary one, where x = -10 must not
    // be read as 65526. The point is then made relative to the client area and scaled, the units
    // frameHitTest gets for the window size too.
    ScreenToClient(hwnd, &point);
    const FrameHit hit = frameHitTest(dips(point.x), dips(point.y), clientWidth(), clientHeight(),
                                      IsZoomed(hwnd) != FALSE, rightToLeft());
    // The standard frame is gone, so these codes are what lets Windows still move, size and snap
    // the window by its edges and caption.
    switch (hit) {
        case FrameHit::caption:
            return HTCAPTION;
        case FrameHit::left:
            return HTLEFT;
        case FrameHit::right:
            return HTRIGHT;
        case FrameHit::top:
            return HTTOP;
        case FrameHit::bottom:
            return HTBOTTOM;
        case FrameHit::topLeft:
            return HTTOPLEFT;
        case FrameHit::topRight:
            return HTTOPRIGHT;
        case FrameHit::bottomLeft:
            return HTBOTTOMLEFT;
        case FrameHit::bottomRight:
            return HTBOTTOMRIGHT;
        case FrameHit::client:
            break;
    }
    return HTCLIENT;
}

LRESULT MainWindow::handleCopyData(const COPYDATASTRUCT* data) {
    // A client without its App, or quitting, would drop the request: refused, the second
    // start waits for this one to end and starts in its place.
    if (data == nullptr || app == nullptr || shutdownRequested.load()) {
        return 0;
    }
    // The return value is the answer to the sending process: 1 says the request was taken over, 0
    // that it was not.
    if (data->dwData == handOffShow) {
        showFromTray();
        return 1;
    }
    if (data->dwData != handOffLink) {
        return 0;
    }
    const std::optional<std::u16string> link = receivedHandOffLink(data->lpData, data->cbData);
    if (!link) {
        return 0;
    }
    showFromTray();
    // The sender's block is valid only while this message is handled, so the App gets a string of
    // its own. wchar_t has 16 bits on Windows, so the units carry over one to one.
    app->importLink(wideToUtf8(std::wstring(link->begin(), link->end())));
    return 1;
}

// A case that returns has dealt with the message; one that breaks passes it on to DefWindowProcW
// at the end. Exceptions thrown in here are caught by windowProc.
LRESULT MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    // The id is assigned at run time and so cannot be a case label. The old icon vanished with the
    // old taskbar, hence trayAdded is cleared before the icon is added again.
    if (taskbarCreatedMessage != 0 && message == taskbarCreatedMessage) {
        trayAdded = false;
        addTrayIcon();
        return 0;
    }
    const auto x = [&] { return dips(GET_X_LPARAM(lParam)); };
    const auto y = [&] { return dips(GET_Y_LPARAM(lParam)); };
    switch (message) {
        case WM_DESTROY:
            KillTimer(hwnd, animationTimer);
            KillTimer(hwnd, refreshTimer);
            KillTimer(hwnd, trayRetryTimer);
            animationTimerInterval = 0;
            removeTrayIcon();
            PostQuitMessage(0);
            return 0;
        case WM_SIZE:
            renderer.resize(LOWORD(lParam), HIWORD(lParam));
            // Sizing a window that is still hidden, as restorePlacement does on a hidden start,
            // also reports SIZE_RESTORED. The visibility test keeps hiddenToTray set in that case.
            if (wParam == SIZE_RESTORED && IsWindowVisible(hwnd)) {
                hiddenToTray = false;
            } else if (wParam == SIZE_MAXIMIZED) {
                // The window is really maximized now, so the pending wish is fulfilled; from here
                // IsZoomed gives savePlacement the answer.
                wasMaximized = false;
            } else if (wParam == SIZE_MINIMIZED) {
                // A minimized window is never painted, so the paint cannot stop the timer.
                setAnimationTimer(0);
            }
            redraw();
            return 0;
        case WM_SETFOCUS: {
            // Focus coming back from an EDIT was moved here on purpose: keep it.
            const HWND previous = reinterpret_cast<HWND>(wParam);
            if (previous != nullptr && (previous == linkEdit || previous == siteEdit)) {
                return 0;
            }
            // A visible EDIT gets the focus when the window is activated, so typing goes on where
            // it stopped. If both are visible, the site edit comes first.
            if (siteEdit != nullptr && IsWindowVisible(siteEdit)) {
                SetFocus(siteEdit);
            } else if (linkEdit != nullptr && IsWindowVisible(linkEdit)) {
                SetFocus(linkEdit);
            }
            return 0;
        }
        case WM_PAINT: {
            const WindowPaint painting(hwnd);
            paint();
            return 0;
        }
        case WM_CLOSE:
            close();
            return 0;
        case WM_QUERYENDSESSION:
            return 1;
        case WM_ERASEBKGND:
            // Claims the background as erased. The renderer draws the client area, and a GDI fill
            // before it would flicker.
            return 1;
        case WM_ENDSESSION:
            // The session may end, or a restart manager closes just this program, which
            // then goes on running: either way the client is done, and quits in full.
            if (wParam) {
                quit();
            }
            return 0;
        case WM_SETTINGCHANGE: {
            const auto* area = reinterpret_cast<const wchar_t*>(lParam);
            // The area name is optional, hence the null test. Windows sends this one when its
            // colours change, the switch between light and dark included.
            if (area != nullptr && std::wstring_view(area) == L"ImmersiveColorSet" &&
                app != nullptr) {
                app->systemDark = appsUseDarkTheme();
                lightTaskbar = taskbarUsesLightTheme();
                applyFrameTheme();
                updateTray();
                redraw();
            }
            return 0;
        }
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMinTrackSize = {px(minWindowWidth, dpi), px(minWindowHeight, dpi)};
            return 0;
        }
        case WM_COPYDATA:
            return handleCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        case WM_NCCALCSIZE:
            // With wParam set, returning 0 makes the whole proposed window rectangle the client
            // area, which is how the system's caption and borders disappear.
            if (!wParam) {
                break;
            }
            // A maximized window reaches beyond its monitor by the width of its frame. Cutting the
            // client area to the work area keeps the content on the screen and off the taskbar.
            if (IsZoomed(hwnd)) {
                auto* sizes = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
                MONITORINFO monitor{};
                monitor.cbSize = sizeof(monitor);
                if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
                    sizes->rgrc[0] = monitor.rcWork;
                }
            }
            return 0;
        case WM_NCHITTEST:
            return handleHitTest(lParam);
        case WM_NCACTIVATE:
            // The -1 tells DefWindowProcW not to redraw the non-client area; otherwise the
            // standard caption could be painted over the window on activation changes.
            return DefWindowProcW(hwnd, message, wParam, -1);
        case WM_KEYDOWN: {
            const int key = static_cast<int>(wParam);
            // The App is asked first and ui only if the App does not use the key. A key neither
            // wants goes on to DefWindowProcW.
            const bool used =
                app != nullptr && (app->onKey(key) || ui.onKey(key, GetKeyState(VK_SHIFT) < 0));
            if (used) {
                redraw();
                return 0;
            }
            break;
        }
        case WM_COMMAND:
            // EN_CHANGE of the site edit reaches the AddSite dialog (its error line);
            // either edit's change repaints (the Add button follows the link edit).
            if (HIWORD(wParam) == EN_CHANGE && LOWORD(wParam) == siteEditId && app != nullptr)
                ui::onSiteEditChanged(*app);
            if (HIWORD(wParam) == EN_CHANGE &&
                (LOWORD(wParam) == linkEditId || LOWORD(wParam) == siteEditId)) {
                redraw();
            }
            return 0;
        case WM_TIMER:
            if (wParam == animationTimer) {
                const double now = secondsSinceStart();
                // Advances by the time really passed, not by the nominal interval, so late ticks
                // do not slow the animation: from 10.000 to 10.016 seconds it moves on by 0.016.
                ui.animateHover(now - lastAnimationTime);
                lastAnimationTime = now;
                redraw();
            } else if (wParam == trayRetryTimer) {
                // A tick may already have been queued when the add succeeded and the timer was
                // killed; it must not add the icon a second time.
                if (!trayAdded) {
                    addTrayIcon();
                }
            } else if (wParam == refreshTimer && app != nullptr) {
                app->onRefreshTimer();
            }
            return 0;
        case WM_CTLCOLOREDIT: {
            const HWND control = reinterpret_cast<HWND>(lParam);
            if (control != linkEdit && control != siteEdit) {
                break;
            }
            const ui::Theme* theme = ui::pickTheme(app != nullptr && app->isDark());
            const HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, colorRef(theme->text, true));
            SetBkColor(dc, colorRef(theme->background, true));
            // Makes sure the brush exists and fits the theme before it is returned. It remains the
            // window's property, and the system only paints with it.
            updateEditColors();
            return reinterpret_cast<LRESULT>(editBrush);
        }
        case WM_MOUSEMOVE:
            // Leave tracking is good for one WM_MOUSELEAVE only, which clears the flag so that the
            // next move arms it again. If arming fails the flag stays false and the next move
            // retries.
            if (!trackingMouse) {
                TRACKMOUSEEVENT track{};
                track.cbSize = sizeof(track);
                track.dwFlags = TME_LEAVE;
                track.hwndTrack = hwnd;
                trackingMouse = TrackMouseEvent(&track) != FALSE;
            }
            ui.onMouseMove(x(), y());
            // Restarts the animation clock. After a quiet minute the first tick would otherwise
            // advance the hover effect by 60 seconds at once, and it would jump instead of fading.
            lastAnimationTime = secondsSinceStart();
            redraw();
            return 0;
        case WM_LBUTTONDOWN:
            // With the capture held, the matching button-up arrives even when the mouse has left
            // the window, so a press is not left without its end.
            SetCapture(hwnd);
            // A click beside the link edit takes the focus from it. The WM_SETFOCUS case sees that
            // the focus came from an EDIT and does not hand it back.
            if (linkEdit != nullptr && GetFocus() == linkEdit) {
                SetFocus(hwnd);
            }
            ui.onMouseDown(x(), y());
            redraw();
            return 0;
        case WM_LBUTTONUP:
            ReleaseCapture();
            ui.onMouseUp(x(), y());
            redraw();
            return 0;
        case WM_MOUSEWHEEL:
            if (app != nullptr) {
                // One notch of the wheel is 120, so the App receives notches: 120 gives 1.0, and a
                // finely stepping device may send 60 for 0.5. Negative values mean turning towards
                // the user.
                app->onWheel(static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / 120.0f);
            }
            return 0;
        case WM_MOUSELEAVE:
            trackingMouse = false;
            ui.onMouseLeave();
            redraw();
            return 0;
        case WM_DPICHANGED: {
            // Stored first, because the new font and the WM_SIZE that SetWindowPos brings about
            // both work with the new scale. The suggested rectangle comes from Windows and is
            // already in the new pixels.
            dpi = HIWORD(wParam);
            createEditFont();
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            redraw();
            return 0;
        }
        // The worker records are owned from here on, so every path frees them.
        case ui::serviceEventMessage: {
            const std::unique_ptr<ServiceEvent> event(reinterpret_cast<ServiceEvent*>(lParam));
            if (app != nullptr && event != nullptr) {
                app->onServiceEvent(*event);
            }
            return 0;
        }
        case ui::pingResultsMessage: {
            const std::unique_ptr<PingResults> results(reinterpret_cast<PingResults*>(lParam));
            if (app != nullptr && results != nullptr) {
                app->onPingResults(*results);
            }
            return 0;
        }
        case ui::importResultMessage: {
            // Not const like its neighbours, because ownership moves on to the App; without an App
            // the record is freed here.
            std::unique_ptr<ui::ImportResult> result(reinterpret_cast<ui::ImportResult*>(lParam));
            if (app != nullptr && result != nullptr) {
                app->onImportResult(std::move(result));
            }
            return 0;
        }
        case ui::updateEventMessage: {
            const std::unique_ptr<UpdateEvent> event(reinterpret_cast<UpdateEvent*>(lParam));
            if (app != nullptr && event != nullptr) {
                app->onUpdateStatus(*event);
            }
            return 0;
        }
        case ui::serviceInstalledMessage:
            if (app != nullptr) {
                app->onServiceInstalled(static_cast<ServiceInstallOutcome>(wParam));
            }
            return 0;
        case ui::quitRequestedMessage:
            quit();
            return 0;
        case trayCallbackMessage:
            handleTrayCallback(LOWORD(lParam));
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Ties the system's procedure to the object. The pointer arrives with WM_NCCREATE, but
// WM_GETMINMAXINFO comes even before that, so messages without an object get the default handling.
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MainWindow* self = nullptr;
    if (message == WM_NCCREATE) {
        self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->hwnd = window;
    } else {
        self = windowOf(window);
    }
    if (self == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    try {
        return self->handle(message, wParam, lParam);
    } catch (...) {
        reportException("the window procedure");
        return 0;
    }
}

namespace {

LRESULT CALLBACK linkEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    MainWindow* self = windowOf(edit);
    // The EDIT's own handling runs first, because the placeholder must be drawn on top of what
    // WM_PAINT leaves. Its result is returned whatever happens afterwards.
    const LRESULT result =
        CallWindowProcW(self->linkEditDefaultProc, edit, message, wParam, lParam);
    try {
        if (message == WM_PAINT && GetWindowTextLengthW(edit) == 0 && self->app != nullptr) {
            const std::wstring placeholder = utf8ToWide(
                tr(self->app->language, "vless://, vmess://, trojan://, ss:// или https://",
                   "vless://, vmess://, trojan://, ss:// or https://"));
            RECT format{};
            // The EDIT's formatting rectangle places and wraps the placeholder where typed text
            // would stand.
            SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
            HDC dc = GetDC(edit);
            const HGDIOBJ previous = SelectObject(dc, self->editFont);
            SetTextColor(dc, colorRef(ui::pickTheme(self->app->isDark())->textTertiary, true));
            SetBkMode(dc, TRANSPARENT);
            DrawTextW(dc, placeholder.c_str(), -1, &format, DT_NOPREFIX | DT_WORDBREAK);
            // The font must leave the DC before the DC is released; GDI cannot delete a font that
            // is still selected, and createEditFont deletes this one when it makes the next.
            SelectObject(dc, previous);
            ReleaseDC(edit, dc);
        } else if (message == WM_KEYDOWN && wParam == VK_ESCAPE && self->app != nullptr) {
            if (self->app->onKey(VK_ESCAPE)) {
                self->redraw();
            }
        }
    } catch (...) {
        reportException("the link edit");
    }
    return result;
}

// Unlike linkEditProc, this looks at a message before the EDIT does, so Enter and Escape can be
// held back from it. Other messages pass through unchanged.
LRESULT CALLBACK siteEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    MainWindow* self = windowOf(edit);
    try {
        if (message == WM_KEYDOWN && wParam == VK_RETURN) {
            if (self->app != nullptr)
                ui::onSiteEditEnter(*self->app);
            return 0;
        }
        if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
            if (self->app != nullptr) {
                self->app->onKey(VK_ESCAPE);
            }
            self->redraw();
            return 0;
        }
        // The message loop turns the same two key presses into WM_CHAR as well, which a
        // single-line EDIT answers with a beep, so the characters are swallowed too; 0x1B is
        // Escape.
        if (message == WM_CHAR && (wParam == L'\r' || wParam == 0x1B)) {
            return 0;
        }
    } catch (...) {
        reportException("the site edit");
        return 0;
    }
    return CallWindowProcW(self->siteEditDefaultProc, edit, message, wParam, lParam);
}

}  // namespace

}  // namespace orvanta::app
