#include "tests/support/stand_in_control.h"

#include "common/win.h"

#include <tlhelp32.h>

#include <functional>

namespace orvanta::test {

namespace {

constexpr DWORD coreExitWaitMs = 5'000;

template <typename Function>
Function* wintunExport(const char* name) {
    HMODULE wintun = GetModuleHandleW(L"wintun.dll");
    return wintun
               ? reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(wintun, name)))
               : nullptr;
}

// Calls `visit` with a handle (terminate and synchronise access) of every "xray.exe"
// that this process started.
void forEachStandInCore(const std::function<void(HANDLE)>& visit) {
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ParentProcessID != GetCurrentProcessId() ||
            lstrcmpiW(entry.szExeFile, L"xray.exe") != 0)
            continue;
        UniqueHandle process(
            OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
        if (process)
            visit(process.get());
    }
}

}  // namespace

int openStandInAdapters() {
    auto* count = wintunExport<int()>("StandInWintunOpenAdapters");
    return count ? count() : 0;
}

void failStandInAdapterCreation(DWORD code) {
    if (auto* fail = wintunExport<void(DWORD)>("StandInWintunFailWith"))
        fail(code);
}

void killStandInCores() {
    forEachStandInCore([](HANDLE core) {
        TerminateProcess(core, 9);
        WaitForSingleObject(core, coreExitWaitMs);
    });
}

int runningStandInCores() {
    int running = 0;
    forEachStandInCore([&running](HANDLE core) {
        if (WaitForSingleObject(core, 0) == WAIT_TIMEOUT)
            ++running;
    });
    return running;
}

}  // namespace orvanta::test
