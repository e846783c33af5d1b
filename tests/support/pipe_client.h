#pragma once

// Windows only: a client of the service pipe for tests and for scripts/run, speaking as
// the desktop client does: open the pipe, write one request message, read one reply.
// Every wait is bounded, so that a service that never answers fails a test instead of
// hanging it (and a real service under test is removed by the test soon after).

#include <windows.h>

#include <optional>
#include <string>

namespace orvanta::test {

// How long a client waits for a busy or not yet created pipe.
inline constexpr DWORD pipeOpenTimeoutMs = 30'000;
// How long a client waits for its request to be taken and for the reply: longer than a
// connect may keep the service busy (20 s for the core to report ready).
inline constexpr DWORD pipeReplyTimeoutMs = 30'000;

// Opens `pipeName` in message mode for overlapped I/O, waiting up to pipeOpenTimeoutMs
// while it is busy or not there yet; an invalid handle when that fails.
HANDLE openServicePipe(const std::wstring& pipeName);

// Writes `message` as one message to a pipe from openServicePipe; false when the write
// fails or is not taken within pipeReplyTimeoutMs.
bool writePipeMessage(HANDLE pipe, const std::string& message);

// Reads one whole message from a pipe from openServicePipe; nothing when the read fails
// or nothing comes within pipeReplyTimeoutMs (GetLastError() is then ERROR_TIMEOUT).
std::optional<std::string> readPipeMessage(HANDLE pipe);

// Sends `request` as one message and returns the whole reply message; nothing when the
// pipe cannot be opened or the service drops the connection without a reply.
std::optional<std::string> callServicePipe(const std::wstring& pipeName,
                                           const std::string& request);

}  // namespace orvanta::test
