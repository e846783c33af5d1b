#include "tests/support/pipe_client.h"

#include "common/win.h"

namespace orvanta::test {

HANDLE openServicePipe(const std::wstring& pipeName) {
    const ULONGLONG deadline = GetTickCount64() + pipeOpenTimeoutMs;
    for (;;) {
        HANDLE pipe = CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) {
            DWORD mode = PIPE_READMODE_MESSAGE;
            SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
            return pipe;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_PIPE_BUSY && error != ERROR_FILE_NOT_FOUND) ||
            GetTickCount64() >= deadline)
            return INVALID_HANDLE_VALUE;
        if (error == ERROR_PIPE_BUSY)
            WaitNamedPipeW(pipeName.c_str(), 1'000);
        else
            Sleep(100);
    }
}

std::optional<std::string> callServicePipe(const std::wstring& pipeName,
                                           const std::string& request) {
    UniqueHandle pipe(openServicePipe(pipeName));
    if (!pipe)
        return std::nullopt;
    DWORD written = 0;
    if (!WriteFile(pipe.get(), request.data(), static_cast<DWORD>(request.size()), &written,
                   nullptr))
        return std::nullopt;
    std::string reply;
    char chunk[0x4000];
    for (;;) {
        DWORD received = 0;
        const BOOL last = ReadFile(pipe.get(), chunk, sizeof chunk, &received, nullptr);
        if (!last && GetLastError() != ERROR_MORE_DATA)
            return std::nullopt;
        reply.append(chunk, received);
        if (last)
            return reply;
    }
}

}  // namespace orvanta::test
