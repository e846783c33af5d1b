#include "client/app/service_install_win.h"

#include <shellapi.h>

#include "client/app/app_services.h"
#include "client/app/service_install.h"
#include "common/win.h"

namespace orvanta {

namespace {

// The installer registers and starts the service; a minute covers a slow machine.
constexpr DWORD installWaitMs = 60000;

std::optional<uint32_t> runElevated(HWND window, const std::wstring& program) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    info.hwnd = window;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = L"install";
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info) || info.hProcess == nullptr)
        return std::nullopt;
    UniqueHandle process(info.hProcess);
    WaitForSingleObject(process.get(), installWaitMs);
    // A process still running reads STILL_ACTIVE, which is not 0 and so not installed.
    DWORD exitCode = 1;
    GetExitCodeProcess(process.get(), &exitCode);
    return exitCode;
}

}  // namespace

void installServiceThread(HWND window) {
    const ServiceInstallOutcome outcome = installServiceFrom(
        moduleDirectory(),
        [window](const std::wstring& program) { return runElevated(window, program); });
    PostMessageW(window, ui::serviceInstalledMessage, static_cast<WPARAM>(outcome), 0);
}

}  // namespace orvanta
