/*
 * Runs the quit watcher and the shell's registry functions against real Windows objects. The
 * watcher tests give it a message-only window and a named event, then read the window's queue to
 * see whether and when the quit message is posted. They share one event name, so they must not run
 * at the same time. The registry tests write under the current user's key and read the result
 * back.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "client/app/quit_watcher.h"
#include "client/app/shell.h"
#include "common/win.h"

namespace orvanta::app {
namespace {

using namespace std::chrono_literals;

constexpr UINT quitMessage = WM_APP + 6;
constexpr wchar_t testEventName[] = L"Global\\OrvantaVPN.Test.Quit";
constexpr wchar_t personalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t runKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A message-only window of this thread that the watcher posts to.
class MessageWindow {
public:
    // The window belongs to the thread that creates it, and PeekMessageW sees just the calling
    // thread's windows, so `receives` has to be called on the same thread.
    MessageWindow()
        : hwnd_(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                nullptr)) {}
    ~MessageWindow() { DestroyWindow(hwnd_); }
    HWND get() const { return hwnd_; }

    // True when `message` arrives within `bound`.
    bool receives(UINT message, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        MSG msg;
        while (std::chrono::steady_clock::now() < deadline) {
            // Empties the queue on each pass; messages other than the wanted one are removed and
            // dropped, so a later call cannot find them.
            while (PeekMessageW(&msg, hwnd_, 0, 0, PM_REMOVE)) {
                if (msg.message == message) {
                    return true;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

private:
    HWND hwnd_;
};

TEST(QuitWatcher, PostsOnceTheEventIsSet) {
    MessageWindow window;
    // Manual reset and not yet set: once SetEvent is called it stays set, so the watcher cannot
    // miss it between two waits.
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, testEventName));
    ASSERT_TRUE(event);
    QuitWatcher watcher(window.get(), quitMessage, testEventName);
    // Finding the event must not be enough to post; it has to be set.
    EXPECT_FALSE(window.receives(quitMessage, 300ms));
    SetEvent(event.get());
    EXPECT_TRUE(window.receives(quitMessage, 2s));
}

TEST(QuitWatcher, FindsAnEventCreatedLater) {
    MessageWindow window;
    QuitWatcher watcher(window.get(), quitMessage, testEventName);
    std::this_thread::sleep_for(200ms);
    // Already set when found: the client quits at once.
    UniqueHandle event(CreateEventW(nullptr, TRUE, TRUE, testEventName));
    ASSERT_TRUE(event);
    // The watcher has to find the name by itself after starting without it, hence a wider bound
    // than the 2s above.
    EXPECT_TRUE(window.receives(quitMessage, 5s));
}

TEST(QuitWatcher, StopsAtOnceWhileWaiting) {
    MessageWindow window;
    // Covers both things a watcher can be busy with: looking for an event that does not exist, and
    // waiting on one that is never set.
    for (const bool eventExists : {false, true}) {
        UniqueHandle event;
        if (eventExists) {
            event.reset(CreateEventW(nullptr, TRUE, FALSE, testEventName));
        }
        const auto started = std::chrono::steady_clock::now();
        {
            // The inner scope destroys the watcher before the clock is read, so the measured time
            // is the 100ms sleep plus the stop.
            QuitWatcher watcher(window.get(), quitMessage, testEventName);
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms) << eventExists;
        // Being stopped must not be reported to the window as a request to quit.
        EXPECT_FALSE(window.receives(quitMessage, 100ms));
    }
}

// A null `value` deletes the entry, which is how the tests reach the defaults. ASSERT_EQ requires
// the void return type, and its failure leaves just this helper.
void setPersonalize(const wchar_t* name, const DWORD* value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, personalizeKey, 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (value) {
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(value),
                       sizeof(*value));
    } else {
        RegDeleteValueW(key, name);
    }
    RegCloseKey(key);
}

TEST(Shell, ThemeReadsAndTheirDefaults) {
    const DWORD zero = 0, one = 1;
    setPersonalize(L"SystemUsesLightTheme", nullptr);
    setPersonalize(L"AppsUseLightTheme", nullptr);
    EXPECT_FALSE(taskbarUsesLightTheme());
    EXPECT_FALSE(appsUseDarkTheme());
    // Both values are the opposite of the defaults. The two reads have opposite senses, so 1 for
    // the taskbar and 0 for the apps both give true.
    setPersonalize(L"SystemUsesLightTheme", &one);
    setPersonalize(L"AppsUseLightTheme", &zero);
    EXPECT_TRUE(taskbarUsesLightTheme());
    EXPECT_TRUE(appsUseDarkTheme());
    setPersonalize(L"SystemUsesLightTheme", nullptr);
    setPersonalize(L"AppsUseLightTheme", nullptr);
}

std::wstring runValue() {
    wchar_t data[4096];
    // The size is in bytes, not characters. RegGetValueW guarantees a terminated string for this
    // type, so `data` can be returned as it is.
    DWORD size = sizeof(data);
    if (RegGetValueW(HKEY_CURRENT_USER, runKey, L"Orvanta VPN", RRF_RT_REG_SZ, nullptr, data,
                     &size) != ERROR_SUCCESS) {
        // Stands for a missing value and for any other failed read, such as one of another type.
        return L"<none>";
    }
    return data;
}

TEST(Shell, AutostartWritesTheQuotedFullPathAndDeletesIt) {
    writeAutostart(true);
    EXPECT_EQ(runValue(), L"\"" + modulePath() + L"\" --autostart");
    writeAutostart(false);
    EXPECT_EQ(runValue(), L"<none>");
}

}  // namespace
}  // namespace orvanta::app
