/*
 * Builds the JSON requests and replies of the service pipe and reads arguments back out of
 * received requests. Each request builder starts from requestHead and then adds its own members in
 * contract order. The readers look members up with findJsonMember, keep a default where an
 * optional one is absent, and report a wrong type through throwBadRequest. No state is kept
 * between calls.
 */
#include "common/protocol.h"

#include <stdexcept>

namespace orvanta {

namespace {

// Being noreturn lets a caller test a pointer, call this and dereference the pointer afterwards
// without another branch.
[[noreturn]] void throwBadRequest() {
    throw std::runtime_error("bad_request");
}

// An absent key leaves `out` as it was, which is how `enabled` in UpdateArgs stays true when a
// request omits it.
void readBoolArg(const Json& request, const char* key, bool& out) {
    const Json* value = findJsonMember(request, key);
    if (value == nullptr) {
        return;
    }
    // A null or a number such as 1 counts as present, so it is refused instead of falling back to
    // the default.
    if (!value->is_boolean()) {
        throwBadRequest();
    }
    out = value->get<bool>();
}

Json requestHead(const char* command) {
    Json request = Json::object();
    request["command"] = command;
    request["protocol"] = protocolVersion;
    return request;
}

}  // namespace

const char* coreStateName(CoreState state) {
    switch (state) {
    case CoreState::starting:
        return "starting";
    case CoreState::running:
        return "running";
    case CoreState::failed:
        return "failed";
    // Covers `stopped` and any number cast into the enum from outside its range, so a printable
    // word is returned in each case.
    default:
        return "stopped";
    }
}

Json makeConnectRequest(const ConnectRequest& request) {
    Json message = requestHead("connect");
    message["profile"] = request.profile;
    // Created before the loop: with no sites the loop body does not run, and the member would
    // otherwise be missing.
    message["directSites"] = Json::array();
    for (const std::string& site : request.directSites) {
        message["directSites"].push_back(site);
    }
    return message;
}

Json makeUpdateStatusRequest(int64_t skippedBuild, bool check, bool manual) {
    Json message = requestHead("update_status");
    message["skippedBuild"] = skippedBuild;
    message["check"] = check;
    message["manual"] = check || manual;
    return message;
}

Json makeUpdateStartRequest(int64_t build, bool automatic) {
    Json message = requestHead("update_start");
    message["build"] = build;
    message["automatic"] = automatic;
    return message;
}

Json makeUpdateAutoRequest(bool enabled) {
    Json message = requestHead("update_auto");
    message["enabled"] = enabled;
    return message;
}

Json makeRequest(const char* command) {
    return requestHead(command);
}

std::string readCommand(const Json& request) {
    const Json* command = findJsonMember(request, "command");
    if (command == nullptr || !command->is_string()) {
        throwBadRequest();
    }
    return command->get<std::string>();
}

ConnectRequest readConnectArgs(const Json& request) {
    const Json* profile = findJsonMember(request, "profile");
    if (profile == nullptr || !profile->is_string()) {
        throwBadRequest();
    }
    ConnectRequest args;
    args.profile = profile->get<std::string>();
    const Json* sites = findJsonMember(request, "directSites");
    // Without a list the profile alone is a complete request, and `directSites` stays empty.
    if (sites == nullptr) {
        return args;
    }
    if (!sites->is_array()) {
        throwBadRequest();
    }
    for (const Json& site : *sites) {
        if (!site.is_string()) {
            throwBadRequest();
        }
        args.directSites.push_back(site.get<std::string>());
    }
    return args;
}

void readInt64Arg(const Json& request, const char* key, int64_t& out) {
    const Json* value = findJsonMember(request, key);
    if (value == nullptr) {
        return;
    }
    // Tested first because is_number_integer() is also true for unsigned numbers. For example,
    // 18446744073709551615 arrives here and becomes -1.
    if (value->is_number_unsigned()) {
        // Modular conversion (C++20): a value above INT64_MAX keeps its bits.
        out = static_cast<int64_t>(value->get<uint64_t>());
    } else if (value->is_number_integer()) {
        out = value->get<int64_t>();
    } else {
        // A float is refused even when its value is whole, such as 1.0.
        throwBadRequest();
    }
}

UpdateArgs readUpdateArgs(const Json& request) {
    UpdateArgs args;
    readInt64Arg(request, "skippedBuild", args.skippedBuild);
    readInt64Arg(request, "build", args.build);
    readBoolArg(request, "check", args.check);
    readBoolArg(request, "manual", args.manual);
    readBoolArg(request, "automatic", args.automatic);
    readBoolArg(request, "enabled", args.enabled);
    return args;
}

Json makeErrorReply(const std::string& code, const std::string& message) {
    Json reply = Json::object();
    reply["ok"] = false;
    reply["error"] = code;
    if (!message.empty()) {
        reply["message"] = message;
    }
    return reply;
}

Json makeStateReply(CoreState state, const int32_t& metricsPort) {
    Json reply = Json::object();
    reply["ok"] = true;
    reply["protocol"] = protocolVersion;
    reply["state"] = coreStateName(state);
    // The decision rests on the state alone, so a stopped or failed core reports no port even if
    // the caller passes one.
    if (state == CoreState::starting || state == CoreState::running) {
        reply["metricsPort"] = metricsPort;
    }
    return reply;
}

}  // namespace orvanta
