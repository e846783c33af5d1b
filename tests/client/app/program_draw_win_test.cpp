// The client program itself, started as a user or the shell starts it: one client per
// session, a second start hands its link or its show request over and exits (or, when
// the running client is quitting, starts in its place with the link), and the service's
// quit event ends the client.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>

#include "client/app/app_services.h"
#include "client/app/main_window.h"
#include "client/app/quit_watcher.h"
#include "common/win.h"
#include "tests/support/eventually.h"

namespace orvanta::app {
namespace {

constexpr DWORD startBoundMs = 30'000;

struct Started {
    UniqueHandle process;
    DWORD id = 0;
};

Started start(const std::wstring& arguments) {
    std::wstring commandLine = L"\"" + utf8ToWide(ORVANTA_PROGRAM) + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        return {};
    }
    CloseHandle(info.hThread);
    return {UniqueHandle(info.hProcess), info.dwProcessId};
}

// The exit code, or STILL_ACTIVE when it did not end within `ms`.
DWORD waitExit(const Started& started, DWORD ms) {
    if (WaitForSingleObject(started.process.get(), ms) != WAIT_OBJECT_0) {
        return STILL_ACTIVE;
    }
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(started.process.get(), &code);
    return code;
}

// The main window of the process `id`, once it exists.
HWND windowOf(DWORD id) {
    for (DWORD waited = 0; waited < startBoundMs; waited += 100) {
        HWND window = nullptr;
        while ((window = FindWindowExW(nullptr, window, windowClassName, nullptr)) != nullptr) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == id) {
                return window;
            }
        }
        Sleep(100);
    }
    return nullptr;
}

bool becomesVisible(HWND window, bool visible) {
    for (DWORD waited = 0; waited < 10'000; waited += 100) {
        if ((IsWindowVisible(window) != FALSE) == visible) {
            return true;
        }
        Sleep(100);
    }
    return false;
}

// Whether the window shows a dialog, as a person sees it: its scrim dims the margin below
// the title bar (light palette, 96 DPI).
bool showsDialog(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, rect.left + 8, rect.top + 100);
    ReleaseDC(nullptr, screen);
    const auto nearly = [](int channel, int target) { return std::abs(channel - target) <= 8; };
    return colour != CLR_INVALID && nearly(GetRValue(colour), 181) &&
           nearly(GetGValue(colour), 181) && nearly(GetBValue(colour), 185);
}

bool opensADialog(HWND window) {
    return test::eventually([&] { return showsDialog(window); }, std::chrono::milliseconds(10'000),
                            std::chrono::milliseconds(100));
}

struct ServiceHandleCloser {
    void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleCloser>;

constexpr wchar_t serviceName[] = L"OrvantaVPN";
constexpr DWORD serviceStopBoundMs = 10'000;

// The stand-in service (tests/stand-ins/service.cpp) registered under the service's name
// and running; stopped and removed again with the object, as is what an interrupted run
// left.
class StandInService {
public:
    StandInService() : manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {
        remove();
        const std::wstring path = L"\"" + utf8ToWide(ORVANTA_STAND_IN_SERVICE) + L"\"";
        const ServiceHandle service(
            CreateServiceW(manager.get(), serviceName, serviceName, SERVICE_ALL_ACCESS,
                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                           path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
        running = service && StartServiceW(service.get(), 0, nullptr);
    }
    ~StandInService() { remove(); }
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    bool running = false;

private:
    void remove() {
        const ServiceHandle service(OpenServiceW(manager.get(), serviceName, SERVICE_ALL_ACCESS));
        if (!service) {
            return;
        }
        SERVICE_STATUS status{};
        ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
        for (DWORD waited = 0; waited < serviceStopBoundMs; waited += 100) {
            if (!QueryServiceStatus(service.get(), &status) ||
                status.dwCurrentState == SERVICE_STOPPED) {
                break;
            }
            Sleep(100);
        }
        DeleteService(service.get());
    }

    ServiceHandle manager;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The client keeps the window in the tray on close unless its settings say not;
        // a placement of an earlier test must not move it.
        RegDeleteKeyValueW(HKEY_CURRENT_USER, placementKey, placementValue);
    }
    void TearDown() override {
        for (const Started* client : {&first, &successor}) {
            if (client->process && waitExit(*client, 0) == STILL_ACTIVE) {
                TerminateProcess(client->process.get(), 1);
                WaitForSingleObject(client->process.get(), startBoundMs);
            }
        }
    }
    Started first;
    Started successor;  // a start that became the client after the first
};

TEST_F(ProgramTest, ASecondStartHandsItsRequestToTheFirst) {
    first = start(L"--autostart");
    ASSERT_TRUE(first.process);
    HWND window = windowOf(first.id);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(becomesVisible(window, false)) << "an autostart stays in the tray";

    // The longest link a start takes: the first accepts it, shows itself and opens the
    // dialog that tells why it cannot import a link that is no subscription address.
    const std::wstring link = L"ORVANTA:" + std::wstring(8192 - 8, L'a');
    const Started second = start(link);
    EXPECT_EQ(waitExit(second, startBoundMs), 0u);
    EXPECT_TRUE(becomesVisible(window, true));
    EXPECT_TRUE(opensADialog(window)) << "the link arrived";
    EXPECT_EQ(waitExit(first, 0), STILL_ACTIVE);

    SendMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(becomesVisible(window, false)) << "closing keeps the client in the tray";
    const Started third = start(L"");
    EXPECT_EQ(waitExit(third, startBoundMs), 0u);
    EXPECT_TRUE(becomesVisible(window, true)) << "a start without arguments shows the first";
    EXPECT_EQ(windowOf(first.id), window) << "still the one client";
}

TEST_F(ProgramTest, AStartDuringAQuittingClientsLongTeardownWaitsAndTakesOver) {
    // The quitting client: its window is gone, its mutex held while its workers end (a
    // connect exchange and its undo take well over ten seconds).
    UniqueHandle quitting(CreateMutexW(nullptr, TRUE, L"Local\\OrvantaVPN.SingleInstance"));
    ASSERT_TRUE(quitting);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    first = start(L"--autostart orvanta:waiting");
    ASSERT_TRUE(first.process);
    EXPECT_EQ(waitExit(first, 13'000), STILL_ACTIVE) << "it waits for the quitting client";
    ReleaseMutex(quitting.get());
    quitting.reset();
    HWND window = windowOf(first.id);
    ASSERT_NE(window, nullptr) << "then starts as the client";
    EXPECT_TRUE(becomesVisible(window, true)) << "with its link: never hidden";
}

TEST_F(ProgramTest, AStartDuringAQuitHeldInItsDisconnectStartsAsTheClientWithItsLink) {
    const UniqueHandle statusAnswered(
        CreateEventW(nullptr, TRUE, FALSE, L"Global\\OrvantaVPN.StandIn.StatusAnswered"));
    const UniqueHandle disconnectHeld(
        CreateEventW(nullptr, TRUE, FALSE, L"Global\\OrvantaVPN.StandIn.DisconnectHeld"));
    ASSERT_TRUE(statusAnswered && disconnectHeld);
    const StandInService service;
    ASSERT_TRUE(service.running);
    first = start(L"");
    ASSERT_TRUE(first.process);
    const HWND window = windowOf(first.id);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(WaitForSingleObject(statusAnswered.get(), startBoundMs), WAIT_OBJECT_0)
        << "the client has seen the connection";
    PostMessageW(window, ui::quitRequestedMessage, 0, 0);
    ASSERT_EQ(WaitForSingleObject(disconnectHeld.get(), startBoundMs), WAIT_OBJECT_0)
        << "its quit waits for the disconnect, its window still there";

    successor = start(L"orvanta:quitting");
    ASSERT_TRUE(successor.process);
    EXPECT_EQ(waitExit(first, startBoundMs), 0u) << "the quit ends at its disconnect's bound";
    const HWND taken = windowOf(successor.id);
    ASSERT_NE(taken, nullptr) << "the start became the client";
    EXPECT_TRUE(becomesVisible(taken, true));
    EXPECT_TRUE(opensADialog(taken)) << "with its link";
}

TEST_F(ProgramTest, TheServicesQuitEventEndsTheClient) {
    const UniqueHandle quitEvent(CreateEventW(nullptr, TRUE, FALSE, quitEventName));
    ASSERT_TRUE(quitEvent);
    first = start(L"");
    ASSERT_TRUE(first.process);
    ASSERT_NE(windowOf(first.id), nullptr);
    Sleep(500);
    EXPECT_EQ(waitExit(first, 0), STILL_ACTIVE);
    SetEvent(quitEvent.get());
    EXPECT_EQ(waitExit(first, startBoundMs), 0u) << "a normal quit";
}

}  // namespace
}  // namespace orvanta::app
