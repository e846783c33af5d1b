// Stand-in of the release installer. It appends one line to the file named by
// ORVANTA_STAND_IN_RECORD: its command line, then " quit=1" when the event named by
// ORVANTA_STAND_IN_QUIT_EVENT was set when it started (" quit=0" when not), and ends
// with the exit code in ORVANTA_STAND_IN_EXIT (1 when unset): an installer that ends
// while the service runs has failed. With ORVANTA_STAND_IN_HOLD naming a file, it first
// waits (up to a minute) until that file exists, as a real installer works on while
// the service it stopped is away. With ORVANTA_STAND_IN_RESTART naming a service, it then
// stops that service and starts it again, as the release installer does around its
// copying (it copies nothing).

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::wstring environmentValue(const wchar_t* name) {
    wchar_t value[1024] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

void appendUtf8Line(const std::wstring& path, const std::wstring& line) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::vector<char> text(size > 0 ? size : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, text.data(), size, nullptr, nullptr);
    if (FILE* file = _wfopen(path.c_str(), L"ab")) {
        std::fprintf(file, "%s\n", text.data());
        std::fclose(file);
    }
}

// Stops the service (waiting up to a minute for it to stop) and starts it again.
void restartService(const std::wstring& name) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        return;
    }
    SC_HANDLE service =
        OpenServiceW(manager, name.c_str(), SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS);
    if (service != nullptr) {
        SERVICE_STATUS status{};
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        for (int waited = 0; waited < 600 && QueryServiceStatus(service, &status) &&
                             status.dwCurrentState != SERVICE_STOPPED;
             ++waited) {
            Sleep(100);
        }
        StartServiceW(service, 0, nullptr);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
}

}  // namespace

int wmain() {
    std::wstring line = GetCommandLineW();
    const std::wstring quitName = environmentValue(L"ORVANTA_STAND_IN_QUIT_EVENT");
    if (!quitName.empty()) {
        HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, quitName.c_str());
        const bool set = quit != nullptr && WaitForSingleObject(quit, 0) == WAIT_OBJECT_0;
        line += set ? L" quit=1" : L" quit=0";
        if (quit != nullptr) {
            CloseHandle(quit);
        }
    }
    const std::wstring record = environmentValue(L"ORVANTA_STAND_IN_RECORD");
    if (!record.empty()) {
        appendUtf8Line(record, line);
    }
    const std::wstring hold = environmentValue(L"ORVANTA_STAND_IN_HOLD");
    for (int waited = 0; !hold.empty() && waited < 600 &&
                         GetFileAttributesW(hold.c_str()) == INVALID_FILE_ATTRIBUTES;
         ++waited) {
        Sleep(100);
    }
    const std::wstring restart = environmentValue(L"ORVANTA_STAND_IN_RESTART");
    if (!restart.empty()) {
        restartService(restart);
    }
    const std::wstring exitCode = environmentValue(L"ORVANTA_STAND_IN_EXIT");
    return exitCode.empty() ? 1 : static_cast<int>(std::wcstol(exitCode.c_str(), nullptr, 10));
}
