#pragma once

// The client's one top-level window and the program's implementation of ui::Host. It owns
// the renderer, the widget context, the App and the quit watcher, the two native EDITs in
// which the user types, their GDI objects and the tray icon. Its window procedure paints
// whole frames through the App, feeds mouse and keyboard to the widget core, hands the
// workers' records to the App, draws a borderless frame of its own (hit test, maximized
// work area, minimum size), follows DPI and theme changes and keeps its placement in the
// registry. Windows only; everything here runs on the UI thread.
//
// wWinMain (and a test) builds it in this order: construct, Renderer::init, create,
// attach, prepare, App::start; the message loop runs until the window is destroyed.

#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/app/app.h"
#include "client/app/app_services.h"
#include "client/app/quit_watcher.h"
#include "client/app/tray_menu.h"
#include "client/ui/renderer.h"
#include "client/ui/ui.h"

namespace orvanta::app {

// The workers' messages are those of app_services.h (WM_APP+1 to +6).
// The tray icon's callback, interface version 3: LOWORD(lParam) is the mouse or
// notification message.
inline constexpr UINT trayCallbackMessage = WM_APP + 20;

inline constexpr wchar_t windowClassName[] = L"OrvantaVPN.Main";
inline constexpr wchar_t windowTitle[] = L"Orvanta VPN";

inline constexpr int linkEditId = 100;
inline constexpr int siteEditId = 101;

// Timer 1 runs while something animates, timer 2 is the subscription refresh tick, set by
// the App for the next refresh due, timer 3 adds the tray icon again until the taskbar
// accepts it.
inline constexpr UINT_PTR animationTimer = 1;
inline constexpr UINT_PTR refreshTimer = 2;
inline constexpr UINT_PTR trayRetryTimer = 3;
inline constexpr UINT trayRetryMs = 5'000;

// The registry home of the placement record, under HKEY_CURRENT_USER.
inline constexpr wchar_t placementKey[] = L"Software\\Orvanta VPN";
inline constexpr wchar_t placementValue[] = L"Window";

// GetDpiForWindow of `window` where the system has it and a window is given, else the
// screen's LOGPIXELSX; 96 when that reads 0.
std::uint32_t dpiForWindow(HWND window);

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

class MainWindow : public ui::Host {
public:
    // The renderer over Direct2D, the light palette, 400 x 680 DIPs.
    MainWindow();
    // Removes the tray icon, frees the GDI objects and the memory font, then stops the
    // quit watcher and destroys the App (which joins its workers), the widget context and
    // the renderer, in that order.
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // ---- Construction, in the order wWinMain calls it ----------------------------------

    // The memory font for the EDITs, the window class and the centred default window
    // (created hidden). False when the class or the window cannot be made.
    bool create(HINSTANCE module);
    // Takes the App, built by the caller with this window as its host.
    void attach(std::unique_ptr<ui::App> controller);
    // The system theme and locale, the frame, both EDITs, the tray icon and the saved
    // placement; shows the window unless `startHidden` holds and the App keeps the window
    // in the tray on close (and the tray icon exists to bring it back).
    void prepare(bool startHidden);

    // ---- ui::Host ------------------------------------------------------------------------
    void redraw() override;
    void openUrl(const std::string& url) override;
    void placeLinkEdit(bool visible, const ui::Rect& rect) override;
    std::string linkEditText() override;
    void setLinkEditText(const std::string& text) override;
    void placeSiteEdit(bool visible, const ui::Rect& rect) override;
    std::string siteEditText() override;
    void setSiteEditText(const std::string& text) override;
    std::string clipboardText() override;
    void minimize() override;
    void toggleMaximize() override;
    bool isMaximized() override;
    void close() override;
    void quit() override;
    void refreshTray() override;
    void setAutostart(bool enabled) override;
    bool isShown() override;
    void notify(const std::string& title, const std::string& text) override;
    void setRefreshTimer(int64_t delayMs) override;

    // ---- Window helpers ------------------------------------------------------------------

    void paint();
    // Shows the EDIT at `rect` (DIPs, mirrored for right-to-left), moving it only when its
    // pixel rectangle changed and focusing it when it was hidden; or hides it, handing the
    // focus back to the main window only after it is hidden.
    void placeEdit(HWND edit, bool visible, const ui::Rect& rect);
    void updateEditColors();
    void createEditFont();
    void applyFrameTheme();
    void savePlacement();
    float clientWidth() const;
    float clientHeight() const;
    double secondsSinceStart() const;
    bool rightToLeft() const;

    // ---- Tray ------------------------------------------------------------------------------

    // The icon of the connection state on the taskbar's theme, loaded again only when
    // that is another icon than the one held.
    HICON loadTrayIcon();
    // NIM_ADD (after a NIM_DELETE of the id, which an add reported failed may have left)
    // and interface version 3; while the taskbar refuses, retried on timer 3.
    void addTrayIcon();
    // NIM_MODIFY with the icon and tip of the current state, unless the taskbar shows them
    // already.
    void updateTray();
    void removeTrayIcon();
    void showFromTray();
    void showTrayMenu();
    // Carries out a command of the menu built from `shown`.
    void runTrayCommand(int command, const TrayMenuState& shown);

    // The window procedure's work for a window that has its MainWindow.
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE instance = nullptr;
    HWND hwnd = nullptr;
    HWND linkEdit = nullptr;
    WNDPROC linkEditDefaultProc = nullptr;
    HWND siteEdit = nullptr;
    WNDPROC siteEditDefaultProc = nullptr;
    bool wasMaximized = false;
    HFONT editFont = nullptr;
    HANDLE fontResource = nullptr;
    HBRUSH editBrush = nullptr;
    bool editBrushDark = false;
    HICON trayIcon = nullptr;
    // The icon group trayIcon was loaded from.
    int trayIconLoadedGroup = 0;
    // The taskbar's theme, read at start and at each theme broadcast.
    bool lightTaskbar = false;
    // What the taskbar was last given for the icon, to leave it alone when nothing changed.
    int trayGroupShown = 0;
    std::wstring trayTipShown;
    bool trayAdded = false;
    UINT taskbarCreatedMessage = 0;
    std::uint32_t dpi = 96;
    bool trackingMouse = false;
    bool hiddenToTray = false;
    int animationTimerInterval = 0;
    double lastAnimationTime = 0;
    std::chrono::steady_clock::time_point startTime;
    ui::Renderer renderer;
    ui::Ui ui;
    std::unique_ptr<ui::App> app;
    std::unique_ptr<QuitWatcher> quitWatcher;
    // Every notification-icon call goes through here: Shell_NotifyIconW, or a test's fake
    // taskbar.
    std::function<bool(DWORD message, NOTIFYICONDATAW& data)> shellNotifyIcon;

private:
    LRESULT handleHitTest(LPARAM lParam);
    LRESULT handleCopyData(const COPYDATASTRUCT* data);
    void handleTrayCallback(UINT event);
    void setAnimationTimer(int interval);
    void createEdits();
    void restorePlacement(bool startHidden);
    void showDefault();
    // Hides the window; the animation timer stops with it.
    void hide();
    float dips(int pixels) const;
};

}  // namespace orvanta::app
