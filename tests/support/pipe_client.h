#pragma once

// Windows only: a client of the service pipe for tests and for scripts/run, speaking as
// the desktop client does: open the pipe, write one request message, read one reply.

#include <windows.h>

#include <optional>
#include <string>

namespace orvanta::test {

// How long a client waits for a busy or not yet created pipe.
inline constexpr DWORD pipeOpenTimeoutMs = 30'000;

// Opens `pipeName` in message mode, waiting up to pipeOpenTimeoutMs while it is busy or
// not there yet; an invalid handle when that fails.
HANDLE openServicePipe(const std::wstring& pipeName);

// Sends `request` as one message and returns the whole reply message; nothing when the
// pipe cannot be opened or the service drops the connection without a reply.
std::optional<std::string> callServicePipe(const std::wstring& pipeName,
                                           const std::string& request);

}  // namespace orvanta::test
