// Stand-in for the Wintun library, for the service's tests: the three entry points the
// service uses, plus "StandIn" exports through which a test makes creation fail and reads
// back what the service asked for. Built with STAND_IN_WITHOUT_LUID it lacks
// WintunGetAdapterLUID, like a library the service must refuse.

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace {

struct Adapter {
    uint64_t luid;
};

std::mutex stateMutex;
DWORD failureCode = 0;
uint64_t adaptersCreated = 0;
int adaptersOpen = 0;
std::wstring lastName;
std::wstring lastTunnelType;
GUID lastGuid{};
bool lastHadGuid = false;

}  // namespace

extern "C" {

__declspec(dllexport) void* WINAPI
    WintunCreateAdapter(const wchar_t* name, const wchar_t* tunnelType, const GUID* requestedGuid) {
    std::lock_guard lock(stateMutex);
    lastName = name ? name : L"";
    lastTunnelType = tunnelType ? tunnelType : L"";
    lastHadGuid = requestedGuid != nullptr;
    lastGuid = requestedGuid ? *requestedGuid : GUID{};
    if (failureCode != 0) {
        SetLastError(failureCode);
        return nullptr;
    }
    ++adaptersOpen;
    // Distinct and never zero: the interface type of Wintun (53) with a running index.
    return new Adapter{(++adaptersCreated << 24) | 53};
}

__declspec(dllexport) void WINAPI WintunCloseAdapter(void* adapter) {
    std::lock_guard lock(stateMutex);
    --adaptersOpen;
    delete static_cast<Adapter*>(adapter);
}

#ifndef STAND_IN_WITHOUT_LUID
__declspec(dllexport) void WINAPI WintunGetAdapterLUID(void* adapter, uint64_t* luid) {
    *luid = static_cast<Adapter*>(adapter)->luid;
}
#endif

// Makes every following creation fail with `code` (0 lets them succeed again).
__declspec(dllexport) void StandInWintunFailWith(DWORD code) {
    std::lock_guard lock(stateMutex);
    failureCode = code;
}

__declspec(dllexport) int StandInWintunOpenAdapters() {
    std::lock_guard lock(stateMutex);
    return adaptersOpen;
}

// What the last WintunCreateAdapter call was given; returns whether it held a GUID.
__declspec(dllexport) BOOL
    StandInWintunLastCreate(wchar_t* name, wchar_t* tunnelType, size_t capacity, GUID* guid) {
    std::lock_guard lock(stateMutex);
    lstrcpynW(name, lastName.c_str(), static_cast<int>(capacity));
    lstrcpynW(tunnelType, lastTunnelType.c_str(), static_cast<int>(capacity));
    *guid = lastGuid;
    return lastHadGuid;
}

}  // extern "C"
