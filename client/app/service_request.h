#pragma once

// One exchange between the client and its Windows service: make sure the service
// "OrvantaVPN" runs (starting it through the Service Control Manager when it is stopped,
// unless the caller says not to), open its pipe, refuse a pipe server that is not the
// service's own process, write one JSON request and read one JSON reply. Callers build
// the requests and read the replies with the codecs of common/protocol.h; this module
// only carries them and says how the exchange went.
//
// serviceRequest exists in the Windows build only; the portable code that uses it (the
// connection worker) takes it as a callable, so its decisions are tested without it.

#include "common/json.h"

#include <cstdint>

namespace orvanta {

// How long the callers let one exchange take (the bound of the pipe wait and of each
// single write and read).
inline constexpr uint32_t statusTimeoutMs = 5'000;
inline constexpr uint32_t connectTimeoutMs = 45'000;
inline constexpr uint32_t disconnectTimeoutMs = 10'000;
inline constexpr uint32_t quitDisconnectTimeoutMs = 5'000;
inline constexpr uint32_t updateRequestTimeoutMs = 10'000;

// The transport outcome of one exchange.
enum class ServiceReplyStatus : int32_t {
    Ok = 0,            // a reply was read and parsed
    NotInstalled = 1,  // the service does not exist
    Unavailable = 2,   // no Service Control Manager, the service could not be queried or
                       // started, it did not run in time, or the client is quitting
    Impostor = 3,      // the process serving the pipe is not the service's process
    Failed = 4,        // the pipe did not open in time, or writing, reading or parsing
                       // failed, or the reply was too large
    NotRunning = 5,    // the service is stopped and the caller asked not to start it
};

// The result of serviceRequest: `reply` is the parsed reply (any JSON value, not only
// an object) when `status` is Ok, null otherwise.
struct ServiceReply {
    ServiceReplyStatus status = ServiceReplyStatus::Ok;
    Json reply;
};

// Whether an exchange may start a stopped service. The disconnect at quit and every
// exchange after the quit flag is set must not: a stopped service holds no tunnel, and a
// service stopped for an update's installer must stay stopped.
enum class ServiceStart { ifStopped, never };

// Performs one exchange. Blocking; may be called from any thread at once. The one state
// kept between exchanges is the service's process found last, held open: while it runs
// the Service Control Manager is not asked again, and a pipe server that is not that
// process sends the exchange back to it (a lock guards only the swap of that handle,
// never an exchange). `timeoutMs` bounds the wait for the pipe (never less than
// 2000 ms) and each single write and read; the start of a stopped service is polled
// for at most 75 x 200 ms and given up at once when orvanta::shutdownRequested is set.
// The reply is read in 16 KiB pieces and refused (Failed) beyond 8 MiB. Nothing is
// written to a pipe whose server is not the service's process. Never throws but for
// memory exhaustion.
ServiceReply serviceRequest(const Json& request, uint32_t timeoutMs,
                            ServiceStart start = ServiceStart::ifStopped);

}  // namespace orvanta
