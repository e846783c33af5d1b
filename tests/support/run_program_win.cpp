#include "tests/support/run_program.h"

#include "common/win.h"

namespace orvanta::test {

namespace {

constexpr DWORD programTimeoutMs = 60'000;

}  // namespace

int runProgram(const std::wstring& program, const std::wstring& arguments) {
    std::wstring commandLine =
        L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &created))
        return -1;
    UniqueHandle process(created.hProcess);
    UniqueHandle thread(created.hThread);
    DWORD exitCode = 0;
    if (WaitForSingleObject(process.get(), programTimeoutMs) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.get(), &exitCode))
        return -1;
    return static_cast<int>(exitCode);
}

}  // namespace orvanta::test
