#pragma once

// The elevated installation of the service, started from the dialog shown when the
// service is missing: the client runs the service program that lies beside it with its
// "install" verb behind the elevation prompt. Only a path built from the client's own
// folder is ever started elevated.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orvanta {

// The service program beside the client: `clientFolder` + "\orvanta-service.exe". None
// when the folder is empty or not absolute (a drive letter and colon, or a "\\" share),
// since the name would then resolve against the current drive or folder.
std::optional<std::wstring> serviceProgramPath(const std::wstring& clientFolder);

// Runs a program elevated with the argument "install" and waits for it within its bound;
// its exit code, or none when it did not start (declined prompt, missing file) or did not
// end in time.
using RunElevated = std::function<std::optional<uint32_t>(const std::wstring& program)>;

// True when the service program beside the client ran and exited with 0. A folder that
// gives no path refuses at once, without starting anything.
bool installServiceFrom(const std::wstring& clientFolder, const RunElevated& runElevated);

}  // namespace orvanta
