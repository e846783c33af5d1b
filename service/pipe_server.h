#pragma once

// The service's pipe server (Windows only): one pipe instance that serves one client at
// a time, one request and one reply per connection. While no client is connected it
// also watches the running core (an unexpected exit leaves the connection failed with
// the core's last lines) and the logoff queue (the owner's logoff ends the connection at
// once, not at the next request).
//
// Every wait on a client is bounded: a client that sends nothing, sends too much, or
// never reads its reply is dropped after pipeIoTimeoutMs for each read, for the write of
// the reply and for its flush at most, or at once when the stop event is set, and the
// next client is served.
//
// Threads: runPipeServer runs on the thread that the Service Control Manager started for
// serviceMain, and every request runs on it.

#include "service/connection.h"

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanta::service {

inline constexpr wchar_t servicePipeName[] = L"\\\\.\\pipe\\OrvantaVPN.Service";
// Network logons are denied; SYSTEM and administrators have full access; authenticated
// users may read and write but not create further instances of the pipe.
inline constexpr wchar_t servicePipeSecurity[] =
    L"D:P(D;;GA;;;NU)(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x0012019b;;;AU)";

inline constexpr DWORD pipeBufferBytes = 0x10000;
inline constexpr DWORD pipeReadChunkBytes = 0x4000;
inline constexpr size_t maxRequestBytes = 0x800000;
// The longest wait for one read, one write, or for the client to take its reply.
inline constexpr DWORD pipeIoTimeoutMs = 10'000;
inline constexpr DWORD pipeRecreateDelayMs = 1'000;

// What runPipeServer needs from its host. The events are manual reset; the security
// descriptor becomes the pipe's (not inheritable).
struct PipeServerSettings {
    std::wstring pipeName = servicePipeName;
    PSECURITY_DESCRIPTOR security = nullptr;
    HANDLE stopEvent = nullptr;     // set: leave the loop
    HANDLE sessionEvent = nullptr;  // set: logoffs were queued; reset here before draining
};

// Serves the pipe until the stop event is set. A pipe that cannot be created (another
// process holds the name) is tried again every pipeRecreateDelayMs. A wait that fails
// (for instance on a missing event) ends the loop too, rather than spin. True when the
// stop event ended it, false after a failed wait: nothing asked the service to stop, so
// its host reports an error code that the restart rules act on.
bool runPipeServer(ConnectionController& controller, const PipeServerSettings& settings);

// The reply text to one request's bytes from a client of `session`: the dispatcher's
// reply, or the error "bad_request" without message for text that is not JSON, is nested
// deeper than maxJsonDepth, or makes the dispatcher throw.
std::string replyToRequest(ConnectionController& controller, std::string_view requestText,
                           uint32_t session);

}  // namespace orvanta::service
