/*
 * Reads the user's light or dark theme choice from the registry and keeps the entry that starts
 * the client at sign-in. Both theme queries share one reader and differ in the default that stands
 * in for an unreadable value. Failures are not reported to the caller.
 */
#include <windows.h>

#include "client/app/shell.h"
#include "common/win.h"

namespace orvanta::app {
namespace {

constexpr wchar_t personalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t runKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t autostartValueName[] = L"Orvanta VPN";

// The DWORD `name` of the Personalize key, or `missing` when it cannot be read.
DWORD personalizeFlag(const wchar_t* name, DWORD missing) {
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, personalizeKey, name, RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS) {
        return missing;
    }
    return value;
}

}  // namespace

// An unreadable value counts as 0, a dark taskbar, while appsUseDarkTheme takes 1, light apps.
bool taskbarUsesLightTheme() {
    return personalizeFlag(L"SystemUsesLightTheme", 0) == 1;
}

bool appsUseDarkTheme() {
    return personalizeFlag(L"AppsUseLightTheme", 1) == 0;
}

// The command is built before the key is opened, so an empty module path leaves an existing value
// as it was.
void writeAutostart(bool enabled) {
    std::wstring command;
    if (enabled) {
        const std::wstring path = modulePath();
        if (path.empty()) {
            return;
        }
        const std::u16string data = autostartCommand(
            std::u16string_view(reinterpret_cast<const char16_t*>(path.data()), path.size()));
        command.assign(data.begin(), data.end());
    }
    const auto key = RegistryKey::create(HKEY_CURRENT_USER, runKey, KEY_SET_VALUE);
    if (!key) {
        return;
    }
    if (enabled) {
        // REG_SZ data is sized in bytes with its terminating NUL: a 10-unit command takes (10 + 1)
        // * 2 = 22.
        const auto bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
        RegSetValueExW(key.get(), autostartValueName, 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(command.c_str()), bytes);
    } else {
        RegDeleteValueW(key.get(), autostartValueName);
    }
}

}  // namespace orvanta::app
