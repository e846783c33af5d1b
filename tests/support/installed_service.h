#pragma once

// Windows only: the real service program installed in the test's Wine prefix, as the
// client meets it: a copy of the program in a fresh folder with the stand-in core and
// Wintun in its "core" folder, registered and started with the program's own verbs, and
// removed again when the object goes (also removing what an interrupted run left).
// A test using it adds, in its tests/<folder>/<stem>.cmake,
//   orvanta_test_installed_service(${test})
// which builds the program and the stand-ins first and gives the test SERVICE_PROGRAM.

#include "tests/support/stand_ins.h"

#include <windows.h>

#include <filesystem>
#include <string>

namespace orvanta::test {

class InstalledService {
public:
    // Copies `program` (the built orvanta-service.exe) and the stand-ins; installs nothing.
    explicit InstalledService(const std::filesystem::path& program);
    ~InstalledService();
    InstalledService(const InstalledService&) = delete;
    InstalledService& operator=(const InstalledService&) = delete;

    // Runs the copied program with one verb ("install", "stop", "uninstall"): its exit code.
    int run(const std::wstring& verb) const;

    // The service's state as the Service Control Manager reports it (SERVICE_RUNNING, ...);
    // 0 when it is not registered.
    DWORD state() const;

    // The folder holding the program, without a trailing separator.
    const std::wstring& folder() const { return copy.path(); }

private:
    StandInFolder copy;
};

}  // namespace orvanta::test
