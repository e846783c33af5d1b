#pragma once

// The messages of the service pipe: one JSON request from the client and one JSON reply
// from the service per pipe connection. This header is the protocol's vocabulary: the
// commands, the members of every request and reply in their order, the state words and
// the error codes. Messages are written with dumpJson and read with parseJson
// (common/json.h); member order is part of the contract and keys are compared exactly.
//
// Requests, each beginning with "command" and "protocol": 1:
//   "connect"        "profile" string, "directSites" array of strings (always present)
//   "update_status"  "skippedBuild" integer, "check" boolean, "manual" boolean
//   "update_start"   "build" integer, "automatic" boolean
//   "update_auto"    "enabled" boolean
//   "status", "disconnect", "update_cancel", "hello"   nothing more
//
// Replies:
//   error       "ok" false, "error" code, "message" (only when not empty)
//               [, "log" array after a start whose core never reported ready]
//   state       "ok" true, "protocol" 1, "state" word, "metricsPort" (starting, running)
//               [, "since" when running] [, "log" in a "status" reply when failed]
//   other user  "ok" true, "protocol" 1, "state" "other_user"
//   hello       "ok" true, "protocol" 1
//   update      "ok" true, "protocol" 1, "update" object (common/update_policy.h)
//
// Error codes: "bad_request" (no message, or "unknown command"), "in_use",
// "invalid_config", any ProfileParseError code with its message, "unsafe_config" (the
// refusal text of checkConfigSafety), "core_missing", "core_failed", "windows_update".
//
// Every function is re-entrant: it touches only its arguments and its result.

#include "common/json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvanta {

// Written as "protocol" in every request and every successful reply; nobody reads it.
inline constexpr int protocolVersion = 1;

// The connection state the service reports. A connection owned by another Windows
// session is reported with the word "other_user", which is no CoreState.
enum class CoreState : int32_t { stopped = 0, starting = 1, running = 2, failed = 3 };

// The arguments of "connect". `profile` is the profile's Xray configuration as opaque
// JSON text; `directSites` are the user's sites as the client holds them (the service
// normalises them itself).
struct ConnectRequest {
    std::string profile;
    std::vector<std::string> directSites;
};

// The arguments of the update requests, with the values they keep when their member is
// absent. Every update request is read into this one record; each command uses its own.
struct UpdateArgs {
    int64_t skippedBuild = 0;
    bool check = false;
    bool manual = false;
    int64_t build = 0;
    bool automatic = false;
    bool enabled = true;
};

// "stopped", "starting", "running" or "failed"; "stopped" for any value outside 1..3.
const char* coreStateName(CoreState state);

// Request builders (the client program).

// "directSites" is written as [] when there are no sites, never left out.
Json makeConnectRequest(const ConnectRequest& request);
// "manual" is written true when `check` is true: a check always counts as manual.
Json makeUpdateStatusRequest(int64_t skippedBuild, bool check, bool manual);
Json makeUpdateStartRequest(int64_t build, bool automatic);
Json makeUpdateAutoRequest(bool enabled);
// {"command": word, "protocol": 1}, for the commands without arguments.
Json makeRequest(const char* command);

// Request readers (the service). Each throws std::runtime_error whose what() is exactly
// "bad_request" for a malformed request; the pipe loop answers that with the error reply
// "bad_request" without a message.

// The "command" string of an object (possibly empty or unknown: the dispatcher decides).
// Throws when the request is no object or "command" is missing or not a string.
std::string readCommand(const Json& request);

// "profile" must be a string (it may be empty). "directSites", when present, must be an
// array of strings (null is not absent); its strings are taken as they are, in order.
ConnectRequest readConnectArgs(const Json& request);

// Sets `out` when the request is an object holding the key. The value must be a JSON
// integer: an unsigned one above INT64_MAX keeps its 64 bits (wraps to negative); a
// float, string, boolean, null, array or object throws.
void readInt64Arg(const Json& request, const char* key, int64_t& out);

// Starts from the defaults, reads "skippedBuild" and "build" with readInt64Arg, then
// "check", "manual", "automatic", "enabled", each of which must be a boolean when
// present (null throws). Other members and the command word are not looked at.
UpdateArgs readUpdateArgs(const Json& request);

// Reply builders (the service).

// "ok" false, "error" code, and "message" third only when the message is not empty.
Json makeErrorReply(const std::string& code, const std::string& message);

// "ok" true, "protocol" 1, "state" word; "metricsPort" only for starting and running
// (also when the port is 0).
Json makeStateReply(CoreState state, const int32_t& metricsPort);

}  // namespace orvanta
