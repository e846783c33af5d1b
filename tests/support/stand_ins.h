#pragma once

// Windows only: the stand-ins of the Xray core and of Wintun, built beside the tests in
// "stand-ins\" ("xray.exe", "wintun.dll", and "incomplete\wintun.dll" without
// WintunGetAdapterLUID), and temporary "core" folders holding copies of them, so that
// tests running at the same time never share a folder. A test using them adds
// `add_dependencies(${test} stand_in_xray stand_in_wintun_full stand_in_wintun_incomplete)`
// (as needed) in its tests/<folder>/<stem>.cmake.

#include <string>

namespace orvanta::test {

// The variable that chooses the stand-in core's behaviour (see tests/stand-ins/xray.cpp):
// "ready", "split", "silent", "partial", "lines:N:CODE", "long:LENGTH", "unread:CODE",
// "stuck", "grandchild". The core inherits it from the test's environment.
void setStandInMode(const std::wstring& mode);

// A fresh empty folder, removed with its content at the end: under the machine's Program
// Files folder (the service installs only from a folder ordinary users cannot change, and
// Wine enforces no access list, so a test may write there), or under `base`.
class StandInFolder {
public:
    StandInFolder();
    explicit StandInFolder(const std::wstring& base);
    StandInFolder(const StandInFolder&) = delete;
    StandInFolder& operator=(const StandInFolder&) = delete;
    ~StandInFolder();

    // The folder, without a trailing separator.
    const std::wstring& path() const { return folder; }

    // Copies a built stand-in, named relative to the stand-ins folder, into this folder
    // under its own file name ("incomplete\\wintun.dll" becomes "wintun.dll").
    void add(const std::wstring& standIn) const;

    // The bytes of a file in this folder; empty when it is missing. The stand-in core
    // writes "stand-in-received.json" (what it was given, as a JSON object) and, in mode
    // "grandchild", "stand-in-grandchild.txt" (its child's process id).
    std::string read(const std::wstring& name) const;

private:
    std::wstring folder;
};

}  // namespace orvanta::test
