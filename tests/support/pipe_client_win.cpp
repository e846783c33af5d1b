#include "tests/support/pipe_client.h"

#include "common/win.h"

namespace orvanta::test {

namespace {

// Runs one overlapped read or write and waits for it at most pipeReplyTimeoutMs; a
// time-out cancels it. The Windows error of the operation (0 on success).
template <typename Start>
DWORD transfer(HANDLE pipe, DWORD& transferred, const Start& start) {
    UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done)
        return GetLastError();
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.get();
    // A read of a longer message completes at once with ERROR_MORE_DATA and its count.
    if (!start(&overlapped) && GetLastError() != ERROR_IO_PENDING &&
        GetLastError() != ERROR_MORE_DATA)
        return GetLastError();
    if (WaitForSingleObject(done.get(), pipeReplyTimeoutMs) != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &overlapped);
        GetOverlappedResult(pipe, &overlapped, &transferred, TRUE);
        return ERROR_TIMEOUT;
    }
    return GetOverlappedResult(pipe, &overlapped, &transferred, FALSE) ? 0 : GetLastError();
}

}  // namespace

HANDLE openServicePipe(const std::wstring& pipeName) {
    const ULONGLONG deadline = GetTickCount64() + pipeOpenTimeoutMs;
    for (;;) {
        HANDLE pipe = CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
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

bool writePipeMessage(HANDLE pipe, const std::string& message) {
    DWORD written = 0;
    const DWORD error = transfer(pipe, written, [&](OVERLAPPED* overlapped) {
        return WriteFile(pipe, message.data(), static_cast<DWORD>(message.size()), nullptr,
                         overlapped);
    });
    return error == 0 && written == message.size();
}

std::optional<std::string> readPipeMessage(HANDLE pipe) {
    std::string message;
    char chunk[0x4000];
    for (;;) {
        DWORD received = 0;
        const DWORD error = transfer(pipe, received, [&](OVERLAPPED* overlapped) {
            return ReadFile(pipe, chunk, sizeof chunk, nullptr, overlapped);
        });
        if (error != 0 && error != ERROR_MORE_DATA) {
            SetLastError(error);
            return std::nullopt;
        }
        message.append(chunk, received);
        if (error == 0)
            return message;
    }
}

std::optional<std::string> callServicePipe(const std::wstring& pipeName,
                                           const std::string& request) {
    UniqueHandle pipe(openServicePipe(pipeName));
    if (!pipe || !writePipeMessage(pipe.get(), request))
        return std::nullopt;
    return readPipeMessage(pipe.get());
}

}  // namespace orvanta::test
