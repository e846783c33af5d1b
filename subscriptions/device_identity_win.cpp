/*
 * Reads the Windows version and three registry strings and passes them to describeDevice. Each
 * value is read on its own, and a failed read leaves just that value empty.
 */
#include "subscriptions/device_identity.h"

#include "common/win.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace orvanta {

namespace {

constexpr DWORD maxRegistryStringBytes = 65535;
// The size RtlGetVersion expects in dwOSVersionInfoSize for an OSVERSIONINFOW.
constexpr ULONG osVersionInfoSize = 276;

std::string windowsVersion() {
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    // This call adds no reference to the module, so there is nothing to release.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) {
        return {};
    }
    // RtlGetVersion is looked up at run time; it reports the real system version, whatever the
    // program's manifest declares.
    auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (rtlGetVersion == nullptr) {
        return {};
    }
    OSVERSIONINFOW version{};
    // The size must be set before the call, since the function uses it to recognise the structure.
    version.dwOSVersionInfoSize = osVersionInfoSize;
    if (rtlGetVersion(&version) != 0) {
        return {};
    }
    return std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) +
           "." + std::to_string(version.dwBuildNumber);
}

}  // namespace

std::wstring readRegistryString(const std::wstring& subKey, const std::wstring& valueName) {
    const auto key =
        RegistryKey::open(HKEY_LOCAL_MACHINE, subKey, KEY_QUERY_VALUE | KEY_WOW64_64KEY);
    if (!key) {
        return {};
    }
    DWORD type = 0;
    DWORD size = 0;
    // With no buffer, this call only reports the type and size, so unsuitable values are refused
    // before anything is allocated.
    if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0 || size > maxRegistryStringBytes) {
        return {};
    }
    // The extra element makes room for an odd byte count: 7 bytes give 4 elements, which hold 8.
    std::vector<wchar_t> buffer(size / 2 + 1, L'\0');
    DWORD readSize = size;
    // The value may change between the two calls, so the type is checked again; one that has
    // outgrown `size` makes the call fail and gives an empty text.
    if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(buffer.data()), &readSize) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return {};
    }
    // Registry strings need not end in a NUL, so the length comes from the byte count. A
    // 36-character GUID stored with its NUL takes 74 bytes: 37 elements, of which the loop removes
    // the last.
    std::wstring text(buffer.data(), std::min<std::size_t>(readSize / 2, buffer.size()));
    while (!text.empty() && text.back() == L'\0') {
        text.pop_back();
    }
    return text;
}

DeviceSources readDeviceSources() {
    const std::wstring bios = L"HARDWARE\\DESCRIPTION\\System\\BIOS";
    DeviceSources sources;
    sources.osVersion = windowsVersion();
    sources.manufacturer = wideToUtf8(readRegistryString(bios, L"SystemManufacturer"));
    sources.productName = wideToUtf8(readRegistryString(bios, L"SystemProductName"));
    sources.machineGuid =
        wideToUtf8(readRegistryString(L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid"));
    return sources;
}

DeviceInfo collectDeviceInfo() {
    return describeDevice(readDeviceSources());
}

}  // namespace orvanta
