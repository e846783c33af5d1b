#include "tests/support/run_program.h"

#include "common/win.h"

namespace orvanta::test {

namespace {

constexpr DWORD programTimeoutMs = 60'000;
constexpr DWORD outputPipeBytes = 64 * 1024;

// Starts the program with `output` (when given) as its standard output and error, and
// waits for it; its exit code or -1.
int startAndWait(const std::wstring& program, const std::wstring& arguments, HANDLE output) {
    std::wstring commandLine =
        L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (output != nullptr) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output;
        startup.hStdError = output;
    }
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, output != nullptr,
                        0, nullptr, nullptr, &startup, &created))
        return -1;
    UniqueHandle process(created.hProcess);
    UniqueHandle thread(created.hThread);
    DWORD exitCode = 0;
    if (WaitForSingleObject(process.get(), programTimeoutMs) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.get(), &exitCode))
        return -1;
    return static_cast<int>(exitCode);
}

}  // namespace

int runProgram(const std::wstring& program, const std::wstring& arguments) {
    return startAndWait(program, arguments, nullptr);
}

ProgramOutput runProgramForOutput(const std::wstring& program, const std::wstring& arguments) {
    ProgramOutput result;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, outputPipeBytes))
        return result;
    UniqueHandle reader(readEnd);
    UniqueHandle writer(writeEnd);
    SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
    result.exitCode = startAndWait(program, arguments, writer.get());
    // A program still running holds its end: the read would wait for it.
    if (result.exitCode == -1)
        return result;
    // With our end of the writer closed, the read ends at what the program left.
    writer.reset();
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(reader.get(), buffer, sizeof buffer, &read, nullptr) && read > 0)
        result.text.append(buffer, read);
    return result;
}

}  // namespace orvanta::test
