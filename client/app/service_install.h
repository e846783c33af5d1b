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

// The exit code of the service program's "install" when it refuses to run from its
// folder, because users other than the system and administrators can change it.
inline constexpr uint32_t unsafeServiceFolderExitCode = 3;

// How an installation ended, as the installation thread posts it in wParam.
enum class ServiceInstallOutcome : int {
    failed = 0,        // did not start, did not end in time, or any other failure
    installed = 1,     // the service program exited with 0
    unsafeFolder = 2,  // the service program refused the client's folder
};

// Runs the service program beside the client and reads its exit code. A folder that
// gives no path fails at once, without starting anything.
ServiceInstallOutcome installServiceFrom(const std::wstring& clientFolder,
                                         const RunElevated& runElevated);

}  // namespace orvanta
