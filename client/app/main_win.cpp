// The client program: one per Windows session. A second start hands its request to the
// client already running and exits; the first builds the window and the App, runs the
// message loop and tears everything down in a fixed order.

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "client/app/app.h"
#include "client/app/app_import_win.h"
#include "client/app/app_services_win.h"
#include "client/app/main_window.h"
#include "client/app/service_request.h"
#include "client/app/start_up.h"
#include "common/win.h"
#include "subscriptions/import_entry.h"
#include "subscriptions/shutdown.h"

namespace orvanta::app {
namespace {

constexpr wchar_t singleInstanceMutex[] = L"Local\\OrvantaVPN.SingleInstance";
// A client that is quitting holds the mutex, first with a window that does not answer and
// then without one, until its teardown ends, which at worst is its disconnect at quit,
// then the connect exchange still in flight and that connect's undo, both of which the
// worker's join waits for.
constexpr std::chrono::milliseconds quittingClientBound{quitDisconnectTimeoutMs + connectTimeoutMs +
                                                        disconnectTimeoutMs};

StartRequest readCommandLine() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) {
        return {};
    }
    std::vector<std::u16string> units;
    for (int i = 0; i < count; ++i) {
        units.emplace_back(reinterpret_cast<const char16_t*>(arguments[i]));
    }
    LocalFree(arguments);
    return parseCommandLine(units);
}

// The full image path of a process, or empty when it cannot be read.
std::wstring processImage(DWORD processId) {
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process) {
        return {};
    }
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) {
        return {};
    }
    path.resize(size);
    return path;
}

bool samePath(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Hands the request to the running client's window; true when its window procedure
// took it.
bool handOff(HWND window, const StartRequest& request, std::chrono::milliseconds bound) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    AllowSetForegroundWindow(processId);
    std::vector<char16_t> payload;
    COPYDATASTRUCT data{};
    data.dwData = handOffShow;
    if (!request.link.empty()) {
        payload = handOffPayload(request.link);
        data.dwData = handOffLink;
        data.cbData = static_cast<DWORD>(payload.size() * sizeof(char16_t));
        data.lpData = payload.data();
    }
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                               SMTO_ABORTIFHUNG, static_cast<UINT>(bound.count()), &result) != 0 &&
           result == TRUE;
}

// The link may be a secret subscription link: only a window of a process that runs this
// same program is ever handed it.
bool isOwnProgram(HWND window) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return samePath(processImage(processId), modulePath());
}

// True when this process is the session's client: it holds the mutex, or there is no
// mutex to check with, or the other client ended before taking the request. False when
// the running client took the request, or neither happened within the bound of a
// quitting client.
bool becomeFirstInstance(const UniqueHandle& mutex, const StartRequest& request) {
    if (!mutex || GetLastError() != ERROR_ALREADY_EXISTS) {
        return true;
    }
    const HandOffSteps steps{
        [] { return static_cast<void*>(FindWindowW(windowClassName, nullptr)); },
        [](void* window) { return isOwnProgram(static_cast<HWND>(window)); },
        [&request](void* window, std::chrono::milliseconds bound) {
            return handOff(static_cast<HWND>(window), request, bound);
        },
        [&mutex](std::chrono::milliseconds bound) {
            const DWORD waited =
                WaitForSingleObject(mutex.get(), static_cast<DWORD>(bound.count()));
            return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        },
        [] { return std::chrono::steady_clock::now(); },
    };
    return settleSecondStart(steps, quittingClientBound) == SecondStart::runAsClient;
}

int runClient(HINSTANCE instance, const StartRequest& request, MainWindow& window) {
    if (!window.renderer.init()) {
        MessageBoxW(nullptr, L"Direct2D is not available. Install Windows 7 SP1 and its updates.",
                    windowTitle, MB_ICONERROR);
        return 1;
    }
    if (!window.create(instance)) {
        return 1;
    }
    window.attach(std::make_unique<ui::App>(
        window, ui::windowsAppServices(window.hwnd, std::make_unique<UpdateClient>(window.hwnd, ui::updateEventMessage))));
    window.app->fetch = [](const std::string& link, const std::string& existingId) {
        return fetchByLink(link, existingId);
    };
    window.app->postImportResult = ui::importResultPoster(window.hwnd);
    window.prepare(request.autostart && request.link.empty());
    const AppStartFlags startFlags = appStartFlags(request);
    window.app->start(startFlags.connect, startFlags.updated);
    if (!request.link.empty()) {
        window.app->importLink(wideToUtf8(std::wstring(request.link.begin(), request.link.end())));
    }
    window.quitWatcher = std::make_unique<QuitWatcher>(window.hwnd, ui::quitRequestedMessage);

    MSG message{};
    BOOL got = 0;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return got == 0 ? static_cast<int>(message.wParam) : 0;
}

}  // namespace
}  // namespace orvanta::app

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    using namespace orvanta;
    using namespace orvanta::app;

    const StartRequest request = readCommandLine();
    UniqueHandle mutex(CreateMutexW(nullptr, TRUE, singleInstanceMutex));
    if (!becomeFirstInstance(mutex, request)) {
        return 0;
    }

    HeapSetInformation(nullptr, HeapEnableTerminationOnCorruption, nullptr, 0);
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        return 1;
    }
    int exitCode = 1;
    {
        MainWindow window;
        try {
            exitCode = runClient(instance, request, window);
        } catch (const std::exception& error) {
            OutputDebugStringA((std::string("orvanta: ") + error.what() + "\n").c_str());
        } catch (...) {
            OutputDebugStringA("orvanta: unknown exception\n");
        }
        shutdownRequested.exchange(true);
        if (window.hwnd != nullptr && IsWindow(window.hwnd)) {
            DestroyWindow(window.hwnd);
        }
        // The window object is destroyed here: its workers are joined before the mutex
        // comes free, so a client started meanwhile waits and never runs beside this one.
    }
    if (mutex) {
        ReleaseMutex(mutex.get());
    }
    mutex.reset();
    CoUninitialize();
    return exitCode;
}
