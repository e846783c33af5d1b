// The main window as the program builds it, over fake workers, in a real window under
// Wine and Xvfb: placement in the registry, DPI and minimum size, the frame's hit test
// in screen coordinates, the hand-off receiver, the edits and their focus, the tray's
// quit, the quit watcher and the faults the window must survive.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/app/main_window.h"
#include "client/app/start_up.h"
#include "client/app/window_frame.h"
#include "subscriptions/shutdown.h"
#include "tests/client/app/app_fakes.h"
#include "tests/support/import_hook.h"

namespace orvanta::app {
namespace {

using ui::test::WorkerLog;

// The window whose App::draw fails midway: every frame places the link edit.
class ThrowingDrawWindow : public MainWindow {
public:
    // build() creates this class instead of MainWindow when drawThrows is set, so the exception
    // starts deep inside a paint and has to unwind through the open frame.
    void placeLinkEdit(bool, const ui::Rect&) override { throw std::runtime_error("draw failed"); }
};

// A latency meter that cannot start its round.
class ThrowingPinger : public ui::LatencyWorker {
public:
    // Chosen by build() when pingerThrows is set; the exception then rises through App into the
    // window procedure that was handling a message.
    void start(const std::vector<Profile>&) override { throw std::runtime_error("no threads"); }
};

// BeginPaint and EndPaint as the window calls them, counted.
using BeginPaintCall = HDC(WINAPI*)(HWND, PAINTSTRUCT*);
using EndPaintCall = BOOL(WINAPI*)(HWND, const PAINTSTRUCT*);
// The real functions, which the counted ones below call through. They are null until a test fills
// them from ImportHook::original(), and that has to happen after the hook is installed and before
// the window paints again.
BeginPaintCall systemBeginPaint = nullptr;
EndPaintCall systemEndPaint = nullptr;
int paintsBegun = 0;
int paintsEnded = 0;

HDC WINAPI countedBeginPaint(HWND window, PAINTSTRUCT* paint) {
    ++paintsBegun;
    return systemBeginPaint(window, paint);
}

BOOL WINAPI countedEndPaint(HWND window, const PAINTSTRUCT* paint) {
    ++paintsEnded;
    return systemEndPaint(window, paint);
}

// The registry reads and icon loads of the code under test, counted.
using RegGetValueCall = LSTATUS(WINAPI*)(HKEY, LPCWSTR, LPCWSTR, DWORD, LPDWORD, PVOID, LPDWORD);
using LoadImageCall = HANDLE(WINAPI*)(HINSTANCE, LPCWSTR, UINT, int, int, UINT);
// Filled from the hooks in the same way as the paint pair. The test assigns them before its first
// refreshTray(), because a counted call goes straight through these pointers.
RegGetValueCall systemRegGetValue = nullptr;
LoadImageCall systemLoadImage = nullptr;
int registryReads = 0;
int imageLoads = 0;

LSTATUS WINAPI countedRegGetValue(HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD flags,
                                  LPDWORD type, PVOID data, LPDWORD size) {
    ++registryReads;
    return systemRegGetValue(key, subKey, value, flags, type, data, size);
}

HANDLE WINAPI countedLoadImage(HINSTANCE module, LPCWSTR name, UINT type, int width, int height,
                               UINT flags) {
    ++imageLoads;
    return systemLoadImage(module, name, type, width, height, flags);
}

// Runs the thread's messages for up to `ms`; true once WM_QUIT came.
bool pump(int ms) {
    // The deadline is checked only between two drains of the queue, so a long handler can make the
    // call last longer than `ms`.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    MSG message{};
    while (std::chrono::steady_clock::now() < until) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // WM_QUIT belongs to no window, so dispatching it would do nothing; it has to be
            // caught here. Reading it also takes it off the queue, so a later pump() does not
            // report the same quit again.
            if (message.message == WM_QUIT) {
                return true;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Gives other threads and processes time to send their messages instead of spinning until
        // the deadline.
        Sleep(10);
    }
    return false;
}

// The result is ignored on purpose of the call's use: a value that was never written leaves the
// same state as one just deleted.
void deletePlacement() {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, placementKey, placementValue);
}

void writePlacement(const WindowPlacementRecord& record) {
    const auto bytes = encodePlacement(record);
    RegSetKeyValueW(HKEY_CURRENT_USER, placementKey, placementValue, REG_BINARY, bytes.data(),
                    static_cast<DWORD>(bytes.size()));
}

// Gives none when the value is missing, is not REG_BINARY or does not fit in 64 bytes, since
// RegGetValueW then reports an error. Otherwise `size` comes back as the number of bytes stored,
// and decodePlacement judges exactly those.
std::optional<WindowPlacementRecord> readPlacement() {
    std::uint8_t bytes[64] = {};
    DWORD size = sizeof(bytes);
    if (RegGetValueW(HKEY_CURRENT_USER, placementKey, placementValue, RRF_RT_REG_BINARY, nullptr,
                     bytes, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return decodePlacement(bytes, size);
}

// Screen coordinates of the whole window, frame included. The last two numbers are edges, not
// sizes: a 500 x 700 window at (100, 120) gives {100, 120, 600, 820}.
PixelRect windowRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {rect.left, rect.top, rect.right, rect.bottom};
}

// The primary monitor's area without the taskbar, which is what the default window is centred in.
PixelRect workArea() {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return {work.left, work.top, work.right, work.bottom};
}

// SendMessageW returns only after the window has handled the message, so `data` and the local
// COPYDATASTRUCT need to live no longer than this call. The result is the window's own answer; the
// tests expect 1 for a request taken and 0 for one refused.
LRESULT sendCopyData(HWND window, std::uint32_t code, const void* data, DWORD bytes) {
    COPYDATASTRUCT copy{};
    copy.dwData = code;
    copy.cbData = bytes;
    copy.lpData = const_cast<void*>(data);
    return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
}

LRESULT sendLink(HWND window, const std::u16string& link) {
    const std::vector<char16_t> payload = handOffPayload(link);
    // cbData counts bytes while the payload counts UTF-16 units, hence two bytes for each unit.
    return sendCopyData(window, handOffLink, payload.data(),
                        static_cast<DWORD>(payload.size() * sizeof(char16_t)));
}

constexpr wchar_t personalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// The pixels of an icon's colour image, to tell which resource it was loaded from.
std::vector<std::uint32_t> iconPixels(HICON icon) {
    ICONINFO info{};
    // No icon, or one that cannot be read, gives an empty list rather than a failure here.
    if (icon == nullptr || !GetIconInfo(icon, &info)) {
        return {};
    }
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight);
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = bitmap.bmWidth;
    // A negative height asks GetDIBits for rows from top to bottom; a positive one would give them
    // bottom up.
    format.bmiHeader.biHeight = -bitmap.bmHeight;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(bitmap.bmHeight), pixels.data(), &format,
              DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    // GetIconInfo makes copies of both bitmaps and leaves them to the caller. The icon itself
    // still belongs to whoever passed it in.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return pixels;
}

// Loads the icon group from the test program's own resources at the small icon size, so its pixels
// can be compared with those of the tray icon. The icon is loaded without LR_SHARED, so it is
// destroyed here once its pixels are copied.
std::vector<std::uint32_t> groupPixels(int group) {
    HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(group),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    std::vector<std::uint32_t> pixels = iconPixels(icon);
    DestroyIcon(icon);
    return pixels;
}

// The notification area as the window meets it: one icon per id, a second add of an id
// it holds refused, and while `busy` it takes an add yet reports it failed (Explorer at
// logon).
struct FakeTaskbar {
    // Stands in for Shell_NotifyIcon and answers as it does, true for success. `held` is taken
    // before the switch, so a delete can still report that the icon was there after erasing it.
    bool call(DWORD message, const NOTIFYICONDATAW& data) {
        const bool held = icons.count(data.uID) != 0;
        switch (message) {
            case NIM_ADD:
                // A refused add changes nothing, not even the tip or `busy`.
                if (held)
                    return false;
                icons.insert(data.uID);
                tip = data.szTip;
                // The icon is already stored when the failure is reported. With busy = 1 the first
                // add compares 1 <= 0 and returns false, leaving 0; a later add that gets this far
                // compares 0 <= 0 and succeeds.
                return busy-- <= 0;
            case NIM_DELETE:
                icons.erase(data.uID);
                return held;
            case NIM_MODIFY:
                // Only changes to an icon that exists are counted, and the tip and balloon title
                // are taken only when uFlags marks them as valid.
                modifies += held ? 1 : 0;
                if (held && (data.uFlags & NIF_TIP))
                    tip = data.szTip;
                if (held && (data.uFlags & NIF_INFO))
                    balloonTitle = data.szInfoTitle;
                return held;
            default:
                return held;
        }
    }

    int busy = 0;  // adds still reported failed
    int modifies = 0;
    std::set<UINT> icons;
    std::wstring tip;
    std::wstring balloonTitle;
};

// Fixture that can build the window several times in one test, each build standing for a new start
// of the program. The flags, `stored` and `taskbar.busy` are read during build(), so a test sets
// them first. The registry is cleared only in SetUp(), so what one build saves is there for the
// next.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The flag is global to the process and the registry values outlive it, so both are reset
        // before each test. With the theme values missing, the window starts from its defaults.
        shutdownRequested.store(false);
        deletePlacement();
        RegDeleteKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme");
        RegDeleteKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"SystemUsesLightTheme");
    }

    void TearDown() override { destroy(); }

    // Builds the window the way the program does, over fakes; `startHidden` as a start
    // from the Run value.
    void build(bool startHidden = false) {
        // The old window goes first, so two of them never compete for the tray icon or the
        // messages of this thread.
        destroy();
        // A new log for each build: what the tests read from it comes from this window's fakes and
        // not from an earlier one. The fakes and the fixture share it.
        log = std::make_shared<WorkerLog>();
        window =
            drawThrows ? std::make_unique<ThrowingDrawWindow>() : std::make_unique<MainWindow>();
        if (useFakeTaskbar) {
            // Set before create() and prepare(), so that the first add of the icon already reaches
            // the fake. The lambda keeps a pointer to the fixture, which must outlive the window.
            window->shellNotifyIcon = [this](DWORD message, NOTIFYICONDATAW& data) {
                return taskbar.call(message, data);
            };
        }
        ASSERT_TRUE(window->renderer.init());
        ASSERT_TRUE(window->create(GetModuleHandleW(nullptr)));
        ui::AppServices services;
        services.service = std::make_unique<ui::test::FakeConnection>(log);
        if (pingerThrows) {
            services.pinger = std::make_unique<ThrowingPinger>();
        } else {
            services.pinger = std::make_unique<ui::test::FakePinger>(log);
        }
        services.updates = std::make_unique<ui::test::FakeUpdates>(log);
        services.store = std::make_unique<ui::test::FakeStore>(stored, log);
        services.installer = std::make_unique<ui::test::FakeInstaller>(log);
        services.unixNow = [] { return ui::test::fixedNow; };
        // The App refers back to the window that owns it, so the window comes first and the App is
        // attached before prepare() puts the window to use.
        window->attach(std::make_unique<ui::App>(*window, std::move(services)));
        window->prepare(startHidden);
        // Lets the messages of the start and the first paints run, so that a test begins with a
        // settled window.
        pump(200);
    }

    void destroy() {
        if (window == nullptr) {
            return;
        }
        // A test that quit the client has destroyed the window already; only the object is left to
        // release then.
        if (IsWindow(window->hwnd)) {
            DestroyWindow(window->hwnd);
        }
        // Empties the queue while the object still exists. A WM_QUIT left behind would end the
        // first pump() of the next build too early.
        pump(50);
        window.reset();
        // Quitting sets the flag, and a window built with it still set would refuse every
        // hand-off.
        shutdownRequested.store(false);
    }

    HWND hwnd() const { return window->hwnd; }

    ui::test::StoredData stored;
    std::shared_ptr<WorkerLog> log;
    bool useFakeTaskbar = false;
    bool drawThrows = false;
    bool pingerThrows = false;
    FakeTaskbar taskbar;
    // Declared last and therefore destroyed first, while the taskbar its callback uses is still
    // alive.
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, StartsCentredWithTheDefaultSizeAndTheTrayIcon) {
    build();
    EXPECT_TRUE(IsWindowVisible(hwnd()));
    EXPECT_EQ(windowRect(hwnd()), defaultWindowRect(workArea(), window->dpi));
    EXPECT_TRUE(window->trayAdded) << "Wine's taskbar takes the icon";
    EXPECT_NE(window->trayIcon, nullptr);
}

TEST_F(MainWindowTest, PlacementRoundTripMovedAndMaximized) {
    build();
    // SetWindowPos takes a size and the record keeps edges: 100 + 500 = 600 and 120 + 700 = 820.
    SetWindowPos(hwnd(), nullptr, 100, 120, 500, 700, SWP_NOZORDER);
    window->savePlacement();
    const std::optional<WindowPlacementRecord> saved = readPlacement();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->normal, (PixelRect{100, 120, 600, 820}));
    EXPECT_FALSE(saved->maximized);
    EXPECT_EQ(saved->dpi, 96u);

    build();
    EXPECT_EQ(windowRect(hwnd()), (PixelRect{100, 120, 600, 820}));
    window->toggleMaximize();
    pump(100);
    EXPECT_TRUE(window->isMaximized());
    // Saved while maximized, the record must still carry the normal rectangle and not the one
    // filling the screen. The third build proves it by restoring to the rectangle of the first.
    window->savePlacement();
    ASSERT_TRUE(readPlacement().has_value());
    EXPECT_TRUE(readPlacement()->maximized);

    build();
    EXPECT_TRUE(IsZoomed(hwnd()));
    window->toggleMaximize();
    pump(100);
    EXPECT_EQ(windowRect(hwnd()), (PixelRect{100, 120, 600, 820})) << "the restored rectangle";
}

TEST_F(MainWindowTest, PlacementsThatCannotBeUsedGiveTheDefaultWindow) {
    struct Case {
        const char* name;
        WindowPlacementRecord record;
        std::optional<PixelRect> expected;  // none: the default window
    };
    // Sizes are scaled by 96 / 144 while the origin stays. In the second case 900 x 1050 becomes
    // 600 x 700, so the window runs from (30, 40) to (630, 740). In the third, 570 wide becomes
    // 380, just under the minimum of 384. The last is 290 x 490 against a minimum of 384 x 560.
    const Case cases[] = {
        {"off every monitor", {{5000, 5000, 5400, 5680}, false, 96}, std::nullopt},
        {"from 144 dpi, two thirds of its size",
         {{30, 40, 930, 1090}, false, 144},
         PixelRect{30, 40, 630, 740}},
        {"from 144 dpi, too small once scaled", {{30, 40, 600, 1090}, false, 144}, std::nullopt},
        {"smaller than the minimum", {{10, 10, 300, 500}, false, 96}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The record is written before build() tears down the previous window, so that teardown
        // must not save a placement of its own over it.
        writePlacement(c.record);
        build();
        EXPECT_EQ(windowRect(hwnd()), c.expected.value_or(defaultWindowRect(workArea(), 96)))
            << c.name;
    }
}

TEST_F(MainWindowTest, MinimumSizeAndDpiChange) {
    build();
    // The limits are asked for twice, before and after the change of DPI: 384 x 560 at 96 dpi
    // becomes 576 x 840 at 144, one and a half times as much.
    MINMAXINFO limits{};
    SendMessageW(hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, 384);
    EXPECT_EQ(limits.ptMinTrackSize.y, 560);

    // As large as the new minimum, within Wine's screen of 1024 x 768.
    RECT suggested{50, 60, 650, 900};
    // wParam carries the new DPI once for each axis, and lParam the rectangle the system proposes,
    // which the window must take as it is.
    SendMessageW(hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(window->dpi, 144u);
    EXPECT_EQ(windowRect(hwnd()), (PixelRect{50, 60, 650, 900})) << "the suggested rectangle";
    LOGFONTW font{};
    ASSERT_NE(GetObjectW(window->editFont, sizeof(font), &font), 0);
    // A negative lfHeight is the height of the characters without the internal leading. 21 pixels
    // at 144 dpi are the same size as 14 at 96.
    EXPECT_EQ(font.lfHeight, -21);
    // Both edits hold the new font; the old one is gone only after they let it go.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(window->linkEdit, WM_GETFONT, 0, 0)),
              window->editFont);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(window->siteEdit, WM_GETFONT, 0, 0)),
              window->editFont);
    SendMessageW(hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, 576);
    EXPECT_EQ(limits.ptMinTrackSize.y, 840);
}

TEST_F(MainWindowTest, HitTestReadsScreenCoordinates) {
    build();
    SetWindowPos(hwnd(), nullptr, 300, 200, 400, 680, SWP_NOZORDER);
    pump(50);
    // Takes a point relative to the window and adds its origin, since WM_NCHITTEST carries screen
    // coordinates. A handler that took them for client coordinates would be off by 300 and 200 and
    // fail the checks below.
    const auto hit = [&](int x, int y) {
        return SendMessageW(hwnd(), WM_NCHITTEST, 0, MAKELPARAM(300 + x, 200 + y));
    };
    EXPECT_EQ(hit(200, 20), HTCAPTION);
    EXPECT_EQ(hit(350, 20), HTCLIENT) << "the title bar buttons";
    // Two pixels from an edge is still the resize border; at (398, 678) the point is that close to
    // both the right and the bottom edge of a 400 x 680 window, so the corner wins.
    EXPECT_EQ(hit(2, 300), HTLEFT);
    EXPECT_EQ(hit(398, 678), HTBOTTOMRIGHT);
    EXPECT_EQ(hit(200, 300), HTCLIENT);

    // A right-to-left language mirrors the title bar: in a width of 400 the buttons move from x =
    // 350 to x = 50, and the caption takes their old place.
    window->app->settings.language = "fa";
    window->app->applyLanguage();
    EXPECT_EQ(hit(50, 20), HTCLIENT) << "the buttons stand at the left";
    EXPECT_EQ(hit(350, 20), HTCAPTION);

    window->toggleMaximize();
    pump(100);
    RECT client{};
    GetClientRect(hwnd(), &client);
    // Maximized, the window no longer stands at (300, 200), so the points are converted from
    // client coordinates. One pixel from the corner would be a resize border in a normal window.
    POINT corner{1, 1};
    ClientToScreen(hwnd(), &corner);
    EXPECT_EQ(SendMessageW(hwnd(), WM_NCHITTEST, 0, MAKELPARAM(corner.x, corner.y)), HTCLIENT)
        << "no resize border when maximized: the buttons' corner in Persian";
    POINT right{client.right - 1, 1};
    ClientToScreen(hwnd(), &right);
    EXPECT_EQ(SendMessageW(hwnd(), WM_NCHITTEST, 0, MAKELPARAM(right.x, right.y)), HTCAPTION)
        << "no resize border when maximized";
}

TEST_F(MainWindowTest, HandOffReceiverTakesOnlyWellFormedRequests) {
    build();
    // Hides the window and says whether that worked. It runs before each refused request, so a
    // request wrongly taken shows itself by bringing the window back.
    const auto hidden = [&] {
        window->close();
        pump(50);
        return !IsWindowVisible(hwnd());
    };
    ASSERT_TRUE(hidden()) << "closing keeps the client in the tray";

    // The scheme with its colon is 8 units long, so filling up to maxLinkUnits gives a link of
    // exactly the greatest length allowed; `tooLong` below adds a single unit.
    const std::u16string longest = u"orvanta:" + std::u16string(maxLinkUnits - 8, u'a');
    EXPECT_EQ(sendLink(hwnd(), longest), 1) << "8192 units, as a second start sends them";
    EXPECT_TRUE(IsWindowVisible(hwnd()));

    struct Refused {
        const char* name;
        std::vector<char16_t> payload;
        DWORD bytes;
    };
    const std::u16string tooLong = longest + u"a";
    std::vector<Refused> refused = {
        {"8193 units", handOffPayload(tooLong), 0},
        {"another scheme", handOffPayload(u"https://example.com/sub"), 0},
        {"no bytes", {}, 0},
    };
    // Each byte count follows from its payload, so these requests fail for their content alone.
    // The odd case is added after this loop, which would otherwise replace its 17 by an even
    // number.
    for (Refused& r : refused)
        r.bytes = static_cast<DWORD>(r.payload.size() * sizeof(char16_t));
    // The text is 14 units or 28 bytes, so 17 bytes stay inside the buffer but end in the middle
    // of a unit.
    refused.push_back({"an odd byte count", handOffPayload(u"orvanta:import"), 17});
    for (const Refused& r : refused) {
        ASSERT_TRUE(hidden());
        EXPECT_EQ(sendCopyData(hwnd(), handOffLink, r.payload.empty() ? nullptr : r.payload.data(),
                               r.bytes),
                  0)
            << r.name;
        EXPECT_FALSE(IsWindowVisible(hwnd())) << r.name;
    }
    // The last refused request left the window hidden, so it is this one, without any data, that
    // shows it.
    EXPECT_EQ(sendCopyData(hwnd(), handOffShow, nullptr, 0), 1);
    EXPECT_TRUE(IsWindowVisible(hwnd()));
    EXPECT_FALSE(window->hiddenToTray);
}

TEST_F(MainWindowTest, RefusesHandOffsItWouldDrop) {
    const std::vector<char16_t> link = handOffPayload(u"orvanta:import");
    // Both kinds of request must get 0 and leave the window hidden. The answer matters as much as
    // the effect, because the sender learns from it that nobody took its link.
    const auto refusesBoth = [&](HWND target) {
        EXPECT_EQ(sendCopyData(target, handOffLink, link.data(),
                               static_cast<DWORD>(link.size() * sizeof(char16_t))),
                  0);
        EXPECT_EQ(sendCopyData(target, handOffShow, nullptr, 0), 0);
        EXPECT_FALSE(IsWindowVisible(target));
    };

    // Before its App exists: the window is already there for a second start to find.
    MainWindow early;
    // Created but never given an App or prepared, as in the short time between the two at a start.
    ASSERT_TRUE(early.renderer.init());
    ASSERT_TRUE(early.create(GetModuleHandleW(nullptr)));
    refusesBoth(early.hwnd);
    DestroyWindow(early.hwnd);

    // Quitting: the disconnect at quit holds the window; the second start must wait for
    // the mutex instead of handing its link to a client that is about to end.
    build(true);
    shutdownRequested.store(true);
    refusesBoth(hwnd());
}

TEST_F(MainWindowTest, HiddenStartStaysInTheTrayUntilShown) {
    build(true);
    EXPECT_FALSE(IsWindowVisible(hwnd()));
    EXPECT_TRUE(window->hiddenToTray);
    EXPECT_FALSE(window->isShown());
    EXPECT_EQ(sendCopyData(hwnd(), handOffShow, nullptr, 0), 1);
    EXPECT_TRUE(window->isShown());
}

TEST_F(MainWindowTest, WithoutTheTrayIconTheWindowIsNeverHidden) {
    build();
    // With no icon in the tray a hidden window could not be brought back by the user, so close()
    // has to choose minimizing.
    window->removeTrayIcon();
    window->close();
    pump(50);
    EXPECT_TRUE(IsWindowVisible(hwnd()));
    EXPECT_TRUE(IsIconic(hwnd())) << "minimized to the taskbar instead";
    EXPECT_FALSE(window->hiddenToTray);
    // The retry timer adds the icon again.
    SendMessageW(hwnd(), WM_TIMER, trayRetryTimer, 0);
    EXPECT_TRUE(window->trayAdded);
}

TEST_F(MainWindowTest, ATrayAddReportedFailedWhileTheIconExistsTakesOnTheRetry) {
    useFakeTaskbar = true;
    taskbar.busy = 1;
    build();
    EXPECT_FALSE(window->trayAdded);
    EXPECT_EQ(taskbar.icons.size(), 1u) << "the icon is there all the same";

    // While the icon is held the fake refuses any further add, so trayAdded can become true only
    // if the window does more than repeat the add that failed.
    SendMessageW(hwnd(), WM_TIMER, trayRetryTimer, 0);
    EXPECT_TRUE(window->trayAdded);
    EXPECT_EQ(taskbar.icons.size(), 1u);
    // From now on the tip follows the connection and balloons show.
    window->app->connection = ConnectionState::Connected;
    window->refreshTray();
    EXPECT_EQ(taskbar.tip, L"Orvanta VPN \u2013 connected");
    window->notify("Orvanta VPN updated to 1.0.0", "Click to open the app");
    EXPECT_EQ(taskbar.balloonTitle, L"Orvanta VPN updated to 1.0.0");

    // Explorer restarted: its new taskbar holds no icon, and takes the add.
    taskbar.icons.clear();
    // trayAdded is still true when this message comes, so the window must add the icon again in
    // spite of its own record.
    SendMessageW(hwnd(), window->taskbarCreatedMessage, 0, 0);
    EXPECT_TRUE(window->trayAdded);
    EXPECT_EQ(taskbar.icons.size(), 1u);
}

TEST_F(MainWindowTest, LinkEditFocusFollowsTheAddScreen) {
    build();
    SetForegroundWindow(hwnd());
    window->app->setScreen(ui::App::Screen::Add);
    // The link edit is placed while the App draws, so the pending paint is forced before its
    // visibility and focus are checked.
    UpdateWindow(hwnd());
    ASSERT_TRUE(IsWindowVisible(window->linkEdit));
    EXPECT_EQ(GetFocus(), window->linkEdit);
    EXPECT_EQ(SendMessageW(window->linkEdit, EM_GETLIMITTEXT, 0, 0), 8 * 1024 * 1024)
        << "as much as the import takes";

    // A click on the drawn interface takes the focus, and it stays taken.
    SendMessageW(hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 400));
    SendMessageW(hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(200, 400));
    EXPECT_EQ(GetFocus(), hwnd());

    // Gives the edit the focus again, so that leaving the screen hides an edit that holds it; the
    // window itself must then take it over.
    SetFocus(window->linkEdit);
    window->app->setScreen(ui::App::Screen::Home);
    UpdateWindow(hwnd());
    EXPECT_FALSE(IsWindowVisible(window->linkEdit));
    EXPECT_EQ(GetFocus(), hwnd()) << "keys must not go to a hidden edit";

    // Blanks, tabs and line ends on both sides are dropped when the text is read back, as pasted
    // links often carry them.
    window->setLinkEditText("  \t vless://example \r\n");
    EXPECT_EQ(window->linkEditText(), "vless://example");
}

TEST_F(MainWindowTest, ClipboardTextStopsAtTheBlockWithoutANul) {
    build();
    ASSERT_TRUE(OpenClipboard(hwnd()));
    EmptyClipboard();
    // Four units with no terminator: the reader has to take its limit from the size of the block,
    // since a search for a NUL would run past it.
    const wchar_t units[] = {L'o', L'r', L'v', L'a'};
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(units));
    std::memcpy(GlobalLock(block), units, sizeof(units));
    GlobalUnlock(block);
    // From here the block belongs to the system, so the test does not free it. The clipboard is
    // closed next, because clipboardText() has to open it for itself.
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
    // Wine keeps a copy of its own that may end one unit early; never past the block.
    const std::string text = window->clipboardText();
    EXPECT_TRUE(text == "orva" || text == "orv") << text;
}

TEST_F(MainWindowTest, TrayQuitTearsDownInOrder) {
    build();
    SetWindowPos(hwnd(), nullptr, 80, 90, 420, 700, SWP_NOZORDER);
    // Nothing in the test saves the placement or removes the icon: the quit has to do both, along
    // with the disconnect, before the loop ends.
    window->runTrayCommand(trayQuitCommand, {});
    EXPECT_TRUE(pump(1000)) << "the message loop ends";
    EXPECT_FALSE(IsWindow(hwnd()));
    EXPECT_FALSE(window->trayAdded);
    EXPECT_TRUE(shutdownRequested.load());
    EXPECT_EQ(log->commandKinds().back(), "shutdown") << "the disconnect at quit";
    ASSERT_TRUE(readPlacement().has_value());
    // 80 + 420 = 500 and 90 + 700 = 790, the place and size the window had when the quit began.
    EXPECT_EQ(readPlacement()->normal, (PixelRect{80, 90, 500, 790}));
}

TEST_F(MainWindowTest, TheQuitEventEndsTheClient) {
    constexpr wchar_t eventName[] = L"Local\\OrvantaVPN.QuitTest";
    // A manual-reset event that starts unsignalled. It exists before the watcher is made, which is
    // given only its name.
    const UniqueHandle quitEvent(CreateEventW(nullptr, TRUE, FALSE, eventName));
    ASSERT_TRUE(quitEvent);
    build();
    window->quitWatcher =
        std::make_unique<QuitWatcher>(hwnd(), ui::quitRequestedMessage, eventName);
    // The watcher alone must not end the client; the quit may come only after SetEvent.
    EXPECT_FALSE(pump(300));
    SetEvent(quitEvent.get());
    EXPECT_TRUE(pump(3000));
    EXPECT_FALSE(IsWindow(hwnd()));
    EXPECT_EQ(log->commandKinds().back(), "shutdown");
}

TEST_F(MainWindowTest, AnEndedSessionQuitsTheClientEvenWhenTheProcessGoesOn) {
    // A restart manager closing only this program: the process is not ended for it.
    build();
    // wParam TRUE says that the session really ends. After this message a process may be ended at
    // any moment, but here it lives on, so the message loop has to be ended as well.
    EXPECT_EQ(SendMessageW(hwnd(), WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP), 0);
    EXPECT_TRUE(pump(1000)) << "the message loop ends";
    EXPECT_FALSE(IsWindow(hwnd()));
    EXPECT_FALSE(window->trayAdded);
    EXPECT_EQ(log->commandKinds().back(), "shutdown");

    // A session that does not end changes nothing.
    build();
    // wParam FALSE means that the end of the session was called off, so the window and its App go
    // on as before.
    SendMessageW(hwnd(), WM_ENDSESSION, FALSE, 0);
    EXPECT_FALSE(pump(200));
    EXPECT_TRUE(IsWindow(hwnd()));
    EXPECT_FALSE(shutdownRequested.load());
}

TEST_F(MainWindowTest, TrayToggleActsOnTheStateTheMenuShowed) {
    // Stored before build(), which hands the data to the fake store.
    stored.subscriptions = {ui::test::makeSubscription("s", 2)};
    build();
    struct Case {
        const char* name;
        ConnectionState shown;  // when the menu opened
        ConnectionState now;    // when the item is clicked
        std::vector<std::string> commands;
    };
    // The label the user clicked decides what may be done, and the present state whether there is
    // still something to do. Disconnect on a connection already gone must not turn into a connect,
    // while Disconnect chosen during a connect still applies once it has succeeded.
    const Case cases[] = {
        {"Disconnect shown, the connect failed meanwhile", ConnectionState::Connecting,
         ConnectionState::Disconnected, {}},
        {"Disconnect shown, the connection dropped meanwhile", ConnectionState::Connected,
         ConnectionState::Disconnected, {}},
        {"Connect shown, a connect began meanwhile", ConnectionState::Disconnected,
         ConnectionState::Connecting, {}},
        {"Disconnect shown while connecting, connected since", ConnectionState::Connecting,
         ConnectionState::Connected, {"disconnect"}},
        {"Connect shown and still so", ConnectionState::Disconnected,
         ConnectionState::Disconnected, {"connect"}},
    };
    for (const Case& c : cases) {
        // Leaves only the command of this case in the log, if there is one.
        log->commands.clear();
        window->app->connection = c.now;
        TrayMenuState shown;
        shown.connection = c.shown;
        shown.hasSubscriptions = true;
        window->runTrayCommand(trayToggleCommand, shown);
        EXPECT_EQ(log->commandKinds(), c.commands) << c.name;
    }
}

TEST_F(MainWindowTest, AnimationTimerStopsWhileMinimizedOrHidden) {
    build();
    window->app->connection = ConnectionState::Connecting;
    // Changing the state directly paints nothing, so a frame is forced; the animation timer is
    // expected to run after it.
    InvalidateRect(hwnd(), nullptr, FALSE);
    UpdateWindow(hwnd());
    // 16 ms between ticks is about 60 frames a second; an interval of 0 stands for no timer.
    EXPECT_EQ(window->animationTimerInterval, 16);
    window->minimize();
    pump(50);
    EXPECT_EQ(window->animationTimerInterval, 0);
    // Coming back from minimized must start the timer again, since the connection is still in
    // progress.
    ShowWindow(hwnd(), SW_RESTORE);
    UpdateWindow(hwnd());
    pump(50);
    EXPECT_EQ(window->animationTimerInterval, 16);
    window->close();
    pump(50);
    EXPECT_EQ(window->animationTimerInterval, 0);
}

TEST_F(MainWindowTest, TrayIconByStateAndTaskbarTheme) {
    build();
    struct Case {
        const char* name;
        ConnectionState state;
        int taskbarLight;  // -1: value missing
        int group;
    };
    // Groups 101 to 103 are for a light taskbar and 104 to 106 for a dark one, each in the order
    // disconnected, connecting, connected. Dark and connected is therefore 106.
    const Case cases[] = {
        {"missing value counts as dark", ConnectionState::Disconnected, -1, 104},
        {"dark, connecting", ConnectionState::Connecting, 0, 105},
        {"dark, connected", ConnectionState::Connected, 0, 106},
        {"light, disconnected", ConnectionState::Disconnected, 1, 101},
        {"light, connecting", ConnectionState::Connecting, 1, 102},
        {"light, connected", ConnectionState::Connected, 1, 103},
    };
    // The checks below compare pictures, because every load gives another handle. They could tell
    // nothing apart if the groups looked alike.
    ASSERT_NE(groupPixels(101), groupPixels(104)) << "the groups differ in their pictures";
    for (const Case& c : cases) {
        if (c.taskbarLight < 0) {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"SystemUsesLightTheme");
        } else {
            const DWORD value = static_cast<DWORD>(c.taskbarLight);
            RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"SystemUsesLightTheme", REG_DWORD,
                            &value, sizeof(value));
        }
        // The taskbar's theme is announced with the theme broadcast.
        SendMessageW(hwnd(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
        window->app->connection = c.state;
        window->refreshTray();
        EXPECT_EQ(iconPixels(window->trayIcon), groupPixels(c.group)) << c.name;
    }
    // A switch of the taskbar to dark reaches the icon with the theme broadcast.
    const DWORD dark = 0;
    // The loop ended with a light taskbar and a connection, group 103. The same state must now
    // give 106 from the broadcast alone, without a call of refreshTray().
    RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"SystemUsesLightTheme", REG_DWORD, &dark,
                    sizeof(dark));
    SendMessageW(hwnd(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    EXPECT_EQ(iconPixels(window->trayIcon), groupPixels(106));
}

TEST_F(MainWindowTest, TheTrayTellsTheTaskbarOnlyWhatChanged) {
    useFakeTaskbar = true;
    build();
    // Hooked only after build(), so the reads and loads of the start are not counted.
    const orvanta::test::ImportHook registry("advapi32.dll", "RegGetValueW",
                                             reinterpret_cast<void*>(countedRegGetValue));
    const orvanta::test::ImportHook images("user32.dll", "LoadImageW",
                                           reinterpret_cast<void*>(countedLoadImage));
    ASSERT_TRUE(registry.installed() && images.installed());
    systemRegGetValue = reinterpret_cast<RegGetValueCall>(registry.original());
    systemLoadImage = reinterpret_cast<LoadImageCall>(images.original());
    window->refreshTray();  // the state's own tip after the add's plain one
    taskbar.modifies = registryReads = imageLoads = 0;

    for (int refresh = 0; refresh < 3; ++refresh) {
        window->refreshTray();
    }
    EXPECT_EQ(taskbar.modifies, 0) << "nothing changed";
    EXPECT_EQ(registryReads, 0);
    EXPECT_EQ(imageLoads, 0);

    window->app->connection = ConnectionState::Connected;
    // The second refresh finds the tray already up to date, so one change of state costs one
    // message and one icon load in total.
    window->refreshTray();
    window->refreshTray();
    EXPECT_EQ(taskbar.modifies, 1) << "one change, told once";
    EXPECT_EQ(imageLoads, 1);
    EXPECT_EQ(taskbar.tip, L"Orvanta VPN \u2013 connected");

    // A change of the tip alone is told too.
    window->app->language = Language::ru;
    window->refreshTray();
    EXPECT_EQ(taskbar.modifies, 2);
    EXPECT_EQ(imageLoads, 1);
    EXPECT_EQ(registryReads, 0);
}

TEST_F(MainWindowTest, ThemeChangesOnlyOnImmersiveColorSet) {
    build();
    // Four zero bytes are the DWORD 0, which means dark for apps. The value is in place before the
    // first two messages, so only their area string can keep the theme from changing.
    RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_DWORD, "\0\0\0\0",
                    4);
    // lParam may be null in this message, so the handler must check it before comparing the name
    // of the area.
    SendMessageW(hwnd(), WM_SETTINGCHANGE, 0, 0);
    SendMessageW(hwnd(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Policy"));
    EXPECT_FALSE(window->app->systemDark) << "no area, or another area";
    SendMessageW(hwnd(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    EXPECT_TRUE(window->app->systemDark);
    // The edits are native controls with a background brush of their own, which has to follow the
    // theme of the drawn interface.
    window->updateEditColors();
    EXPECT_TRUE(window->editBrushDark);
}

TEST_F(MainWindowTest, ADrawThatThrowsStillEndsItsFrameAndItsPaint) {
    drawThrows = true;
    build();
    const orvanta::test::ImportHook begin("user32.dll", "BeginPaint",
                                          reinterpret_cast<void*>(countedBeginPaint));
    const orvanta::test::ImportHook end("user32.dll", "EndPaint",
                                        reinterpret_cast<void*>(countedEndPaint));
    ASSERT_TRUE(begin.installed() && end.installed());
    systemBeginPaint = reinterpret_cast<BeginPaintCall>(begin.original());
    systemEndPaint = reinterpret_cast<EndPaintCall>(end.original());
    // Counted from here, so the paints made by build() do not matter.
    paintsBegun = paintsEnded = 0;

    InvalidateRect(hwnd(), nullptr, FALSE);
    // Paints synchronously, so the draw has thrown and been cleaned up by the time the counts are
    // read.
    UpdateWindow(hwnd());
    EXPECT_EQ(paintsBegun, 1);
    EXPECT_EQ(paintsEnded, 1) << "the paint gives its DC back";
    EXPECT_FALSE(window->renderer.inFrame()) << "the render target leaves its drawing state";
    EXPECT_TRUE(IsWindow(hwnd())) << "and the exception stays inside the window procedure";
    // The failed frame must not be taken as a reason to quit, so no WM_QUIT may be waiting.
    EXPECT_FALSE(pump(100));
}

TEST_F(MainWindowTest, AnExceptionInAWorkerMessageHandlerStaysInsideTheWindowProcedure) {
    stored.subscriptions = {ui::test::makeSubscription("s", 2)};
    pingerThrows = true;
    build();
    // Allocated with new because the message carries only a raw pointer. The test gives the event
    // up with it and does not delete it.
    auto* event = new ServiceEvent;
    event->state = ConnectionState::Disconnected;
    // A disconnect report starts a latency round, whose seam throws.
    EXPECT_EQ(SendMessageW(hwnd(), ui::serviceEventMessage, 0, reinterpret_cast<LPARAM>(event)), 0);
    EXPECT_TRUE(IsWindow(hwnd()));
    EXPECT_FALSE(pump(100));
}

}  // namespace
}  // namespace orvanta::app
