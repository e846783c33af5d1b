#include "tests/support/installed_service.h"

#include "common/win.h"
#include "tests/support/run_program.h"

#include <filesystem>

namespace orvanta::test {

namespace fs = std::filesystem;

InstalledService::InstalledService(const fs::path& program) {
    const fs::path standIns = fs::path(moduleDirectory()) / "stand-ins";
    const fs::path core = fs::path(folder()) / "core";
    fs::create_directories(core);
    fs::copy_file(program, fs::path(folder()) / "orvanta-service.exe");
    fs::copy_file(standIns / "xray.exe", core / "xray.exe");
    fs::copy_file(standIns / "wintun.dll", core / "wintun.dll");
    run(L"uninstall");
}

InstalledService::~InstalledService() {
    run(L"uninstall");
}

int InstalledService::run(const std::wstring& verb) const {
    return runProgram(folder() + L"\\orvanta-service.exe", verb);
}

DWORD InstalledService::state() const {
    DWORD state = 0;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return state;
    if (SC_HANDLE service = OpenServiceW(manager, L"OrvantaVPN", SERVICE_QUERY_STATUS)) {
        SERVICE_STATUS status{};
        if (QueryServiceStatus(service, &status))
            state = status.dwCurrentState;
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return state;
}

}  // namespace orvanta::test
