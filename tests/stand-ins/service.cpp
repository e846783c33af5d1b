// Stand-in of the service "orvanta-service.exe" as the desktop client meets it: a real
// service of the service manager that serves the client's pipe, reports a running
// connection to every "status" and refuses other commands, but never answers a
// "disconnect": the client's quit then waits out its whole bound. It sets the events
// "Global\OrvantaVPN.StandIn.StatusAnswered" and "Global\OrvantaVPN.StandIn.DisconnectHeld"
// when they exist, so a test knows when the client has seen the connection and when its
// quit is held. It lives at most lifetimeMs.

#include <nlohmann/json.hpp>

#include <windows.h>

#include <string>
#include <thread>

namespace {

constexpr wchar_t serviceName[] = L"OrvantaVPN";
constexpr wchar_t pipeName[] = L"\\\\.\\pipe\\OrvantaVPN.Service";
constexpr DWORD lifetimeMs = 120'000;
constexpr DWORD messageBytes = 65'536;

SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopped = nullptr;

void report(DWORD state) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    SetServiceStatus(statusHandle, &status);
}

void signal(const wchar_t* eventName) {
    if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName)) {
        SetEvent(event);
        CloseHandle(event);
    }
}

// One exchange; a held disconnect keeps the pipe open until the client gives up on it.
void serve(HANDLE pipe) {
    std::string request(messageBytes, '\0');
    DWORD count = 0;
    if (ReadFile(pipe, request.data(), messageBytes, &count, nullptr)) {
        request.resize(count);
        const nlohmann::json parsed = nlohmann::json::parse(request, nullptr, false);
        const std::string command =
            parsed.is_object() ? parsed.value("command", std::string()) : std::string();
        if (command == "disconnect") {
            signal(L"Global\\OrvantaVPN.StandIn.DisconnectHeld");
            ReadFile(pipe, request.data(), messageBytes, &count, nullptr);
        } else {
            const nlohmann::json reply =
                command == "status" ? nlohmann::json{{"ok", true}, {"state", "running"}}
                                    : nlohmann::json{{"ok", false}, {"error", "bad_request"}};
            const std::string text = reply.dump();
            DWORD written = 0;
            WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
            FlushFileBuffers(pipe);
            if (command == "status") {
                signal(L"Global\\OrvantaVPN.StandIn.StatusAnswered");
            }
        }
    }
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
}

void servePipe() {
    for (;;) {
        HANDLE pipe = CreateNamedPipeW(
            pipeName, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
            PIPE_UNLIMITED_INSTANCES, messageBytes, messageBytes, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
            return;
        }
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
            CloseHandle(pipe);
            continue;
        }
        std::thread(serve, pipe).detach();
    }
}

DWORD WINAPI control(DWORD code, DWORD, void*, void*) {
    if (code == SERVICE_CONTROL_STOP) {
        SetEvent(stopped);
    }
    return NO_ERROR;
}

void WINAPI serviceMain(DWORD, wchar_t**) {
    statusHandle = RegisterServiceCtrlHandlerExW(serviceName, control, nullptr);
    stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread(servePipe).detach();
    report(SERVICE_RUNNING);
    WaitForSingleObject(stopped, lifetimeMs);
    report(SERVICE_STOPPED);
}

}  // namespace

int wmain() {
    wchar_t name[] = L"OrvantaVPN";
    const SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
