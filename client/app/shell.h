#pragma once

// The client's place in the Windows shell: which tray icon it shows, its autostart entry
// and the user's theme choices.

#include <string>
#include <string_view>

namespace orvanta::app {

// The icon group for a connection state (0 disconnected, 1 connecting, 2 connected):
// 101-103 on a light taskbar, 104-106 on a dark one. Any other state shows as
// disconnected.
int trayIconGroup(int connectionState, bool lightTaskbar);

// The Run value's data: the executable's full path in double quotes, then the client's
// own start-up flag, so that a path with spaces stays one argument.
std::u16string autostartCommand(std::u16string_view executablePath);

// Windows only, on the current user's registry. The two theme reads take a DWORD of the
// Personalize key; a missing value counts as said for each.

// The taskbar counts as light only when "SystemUsesLightTheme" reads 1.
bool taskbarUsesLightTheme();

// Apps are dark when "AppsUseLightTheme" reads 0; a missing value means light.
bool appsUseDarkTheme();

// Writes (or, disabled, deletes) the Run value "Orvanta VPN" of the current user with
// autostartCommand of the running program. Silent on failure, and writes nothing when
// the program's path cannot be read whole.
void writeAutostart(bool enabled);

}  // namespace orvanta::app
