#include "client/app/service_install.h"

namespace orvanta {

namespace {

bool isAbsoluteFolder(const std::wstring& folder) {
    const bool driveLetter =
        folder.size() >= 2 && folder[1] == L':' &&
        ((folder[0] >= L'A' && folder[0] <= L'Z') || (folder[0] >= L'a' && folder[0] <= L'z'));
    const bool share = folder.size() > 2 && folder[0] == L'\\' && folder[1] == L'\\';
    return driveLetter || share;
}

}  // namespace

std::optional<std::wstring> serviceProgramPath(const std::wstring& clientFolder) {
    if (!isAbsoluteFolder(clientFolder))
        return std::nullopt;
    return clientFolder + L"\\orvanta-service.exe";
}

ServiceInstallOutcome installServiceFrom(const std::wstring& clientFolder,
                                         const RunElevated& runElevated) {
    const std::optional<std::wstring> program = serviceProgramPath(clientFolder);
    if (!program)
        return ServiceInstallOutcome::failed;
    const std::optional<uint32_t> exitCode = runElevated(*program);
    if (!exitCode)
        return ServiceInstallOutcome::failed;
    if (*exitCode == 0)
        return ServiceInstallOutcome::installed;
    return *exitCode == unsafeServiceFolderExitCode ? ServiceInstallOutcome::unsafeFolder
                                                    : ServiceInstallOutcome::failed;
}

}  // namespace orvanta
