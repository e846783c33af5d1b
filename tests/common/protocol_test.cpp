/*
 * Pins the JSON text that the request and reply builders produce and the values and failures that
 * the request readers give. Builder output is compared as text, so member order and number format
 * count as much as the values. Reader input is parsed from literals, and a request of the wrong
 * shape has to end in a runtime_error whose text is "bad_request". The tests share no data and can
 * run in any order.
 */
#include "common/protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace orvanta {
namespace {

// build is a callable, so the builder runs inside the loop and its row's name is at hand when the
// comparison fails.
struct BuilderCase {
    const char* name;
    std::function<Json()> build;
    const char* text;
};

TEST(ProtocolTest, BuildersWriteMembersInContractOrder) {
    // Asking for a check also writes manual as true, as the first update_status row shows. The
    // profile is carried as a string, so its quotes are escaped and it is not nested as an object.
    // An empty error message leaves the member out. metricsPort appears for starting, even when it
    // is 0, and for running; the stopped and failed rows pass a port that must not show. State 7
    // has no enumerator and is written as stopped, without a port.
    const BuilderCase cases[] = {
        {"connect with sites", [] { return makeConnectRequest({"{\"a\":1}", {"b.org", "Example.COM"}}); },
         R"({"command":"connect","protocol":1,"profile":"{\"a\":1}","directSites":["b.org","Example.COM"]})"},
        {"connect without sites", [] { return makeConnectRequest({"", {}}); },
         R"({"command":"connect","protocol":1,"profile":"","directSites":[]})"},
        {"update_status check", [] { return makeUpdateStatusRequest(12, true, false); },
         R"({"command":"update_status","protocol":1,"skippedBuild":12,"check":true,"manual":true})"},
        {"update_status manual", [] { return makeUpdateStatusRequest(-3, false, true); },
         R"({"command":"update_status","protocol":1,"skippedBuild":-3,"check":false,"manual":true})"},
        {"update_status plain", [] { return makeUpdateStatusRequest(0, false, false); },
         R"({"command":"update_status","protocol":1,"skippedBuild":0,"check":false,"manual":false})"},
        {"update_start", [] { return makeUpdateStartRequest(11, true); },
         R"({"command":"update_start","protocol":1,"build":11,"automatic":true})"},
        {"update_auto", [] { return makeUpdateAutoRequest(false); },
         R"({"command":"update_auto","protocol":1,"enabled":false})"},
        {"status", [] { return makeRequest("status"); }, R"({"command":"status","protocol":1})"},
        {"disconnect", [] { return makeRequest("disconnect"); }, R"({"command":"disconnect","protocol":1})"},
        {"error without message", [] { return makeErrorReply("in_use", ""); }, R"({"ok":false,"error":"in_use"})"},
        {"error with message", [] { return makeErrorReply("bad_request", "unknown command"); },
         R"({"ok":false,"error":"bad_request","message":"unknown command"})"},
        {"state stopped", [] { return makeStateReply(CoreState::stopped, 9000); },
         R"({"ok":true,"protocol":1,"state":"stopped"})"},
        {"state starting with port 0", [] { return makeStateReply(CoreState::starting, 0); },
         R"({"ok":true,"protocol":1,"state":"starting","metricsPort":0})"},
        {"state running", [] { return makeStateReply(CoreState::running, 49152); },
         R"({"ok":true,"protocol":1,"state":"running","metricsPort":49152})"},
        {"state failed", [] { return makeStateReply(CoreState::failed, 49152); },
         R"({"ok":true,"protocol":1,"state":"failed"})"},
        {"state out of range", [] { return makeStateReply(static_cast<CoreState>(7), 49152); },
         R"({"ok":true,"protocol":1,"state":"stopped"})"},
    };
    for (const BuilderCase& c : cases) {
        EXPECT_EQ(dumpJson(c.build()), c.text) << c.name;
    }
}

TEST(ProtocolTest, StateWordsCoverOnlyKnownStates) {
    EXPECT_STREQ(coreStateName(CoreState::stopped), "stopped");
    EXPECT_STREQ(coreStateName(CoreState::starting), "starting");
    EXPECT_STREQ(coreStateName(CoreState::running), "running");
    EXPECT_STREQ(coreStateName(CoreState::failed), "failed");
    // The casts make values that no enumerator has. They fall back to "stopped", the same word
    // makeStateReply writes for such a value.
    EXPECT_STREQ(coreStateName(static_cast<CoreState>(4)), "stopped");
    EXPECT_STREQ(coreStateName(static_cast<CoreState>(-1)), "stopped");
}

// Runs the reader and gives what() of the runtime_error it throws, or "" when it returns.
std::string thrownBy(const std::function<void()>& read) {
    // Only runtime_error is turned into text. An exception of another type passes through and
    // GoogleTest reports the test as failed, so a reader that lets a different kind of error
    // escape does not go unnoticed.
    try {
        read();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

TEST(ProtocolTest, MalformedRequestsAreBadRequests) {
    struct Case {
        const char* name;
        std::function<void(const Json&)> read;
        const char* request;
    };
    // These wrappers drop the return values, so that readers with different result types fit the
    // one signature in Case.
    const auto command = [](const Json& r) { readCommand(r); };
    const auto connect = [](const Json& r) { readConnectArgs(r); };
    const auto update = [](const Json& r) { readUpdateArgs(r); };
    // A member of the wrong type is refused, not converted: 2.5 is not cut to 2, 1 is not taken as
    // true and "7" is not read as 7. 1e300 lies far outside int64_t, where a plain cast would be
    // undefined behaviour. Null does not count as absent either: directSites may be left out, but
    // not set to null. Member names are matched with their case.
    const Case cases[] = {
        {"command is a number", command, R"({"command":1})"},
        {"command missing", command, R"({"protocol":1})"},
        {"command key in other case", command, R"({"Command":"status"})"},
        {"request is an array", command, R"(["status"])"},
        {"request is a string", command, R"("status")"},
        {"request is null", command, "null"},
        {"profile missing", connect, R"({"command":"connect","directSites":[]})"},
        {"profile is an object", connect, R"({"profile":{"outbounds":[]}})"},
        {"profile is null", connect, R"({"profile":null})"},
        {"connect request is an array", connect, R"([{"profile":""}])"},
        {"directSites is null", connect, R"({"profile":"","directSites":null})"},
        {"directSites is a string", connect, R"({"profile":"","directSites":"a.com"})"},
        {"directSites holds a number", connect, R"({"profile":"","directSites":["a.com",1]})"},
        {"directSites holds an array", connect, R"({"profile":"","directSites":[["a.com"]]})"},
        {"build is a float", update, R"({"build":2.5})"},
        {"build is a huge float", update, R"({"build":1e300})"},
        {"build is a string", update, R"({"build":"7"})"},
        {"build is null", update, R"({"build":null})"},
        {"skippedBuild is a boolean", update, R"({"skippedBuild":true})"},
        {"skippedBuild is an array", update, R"({"skippedBuild":[1]})"},
        {"check is a number", update, R"({"check":1})"},
        {"manual is a string", update, R"({"manual":"true"})"},
        {"automatic is an object", update, R"({"automatic":{}})"},
        {"enabled is null", update, R"({"enabled":null})"},
    };
    for (const Case& c : cases) {
        const Json request = parseJson(c.request);
        // Makes sure the text is valid JSON, so that the failure below comes from the reader and
        // not from the parser.
        ASSERT_FALSE(request.is_discarded()) << c.name;
        EXPECT_EQ(thrownBy([&] { c.read(request); }), "bad_request") << c.name;
    }
}

TEST(ProtocolTest, ReadsWellFormedRequests) {
    // The reader checks that command is a string and no more. Empty and unknown words come back as
    // they are, and telling them apart is left to the caller.
    EXPECT_EQ(readCommand(parseJson(R"({"command":""})")), "");
    EXPECT_EQ(readCommand(parseJson(R"({"protocol":1,"command":"frobnicate"})")), "frobnicate");

    // directSites is optional and becomes an empty list, while profile must be present but may be
    // empty.
    const ConnectRequest bare = readConnectArgs(parseJson(R"({"profile":""})"));
    EXPECT_EQ(bare.profile, "");
    EXPECT_TRUE(bare.directSites.empty());

    const ConnectRequest full = readConnectArgs(
        parseJson(R"({"command":"connect","profile":"{}","directSites":[" B.org ","","x"],"extra":null})"));
    EXPECT_EQ(full.profile, "{}");
    // Sites come back in order, untrimmed, with empty ones kept. The unknown member "extra" is
    // ignored, even though it is null.
    EXPECT_EQ(full.directSites, (std::vector<std::string>{" B.org ", "", "x"}));
}

TEST(ProtocolTest, ReadsUpdateArgsWithDefaults) {
    // Each member is optional here. enabled is the one flag that defaults to true, so a request
    // that leaves it out reads as "on".
    const UpdateArgs none = readUpdateArgs(parseJson(R"({"command":"update_status"})"));
    EXPECT_EQ(none.skippedBuild, 0);
    EXPECT_FALSE(none.check);
    EXPECT_FALSE(none.manual);
    EXPECT_EQ(none.build, 0);
    EXPECT_FALSE(none.automatic);
    EXPECT_TRUE(none.enabled);

    // Each value differs from its default, so a member that was not read shows up. The order
    // differs from the one the builders write, because the readers must not depend on it.
    const UpdateArgs all = readUpdateArgs(parseJson(
        R"({"enabled":false,"automatic":true,"manual":true,"check":true,"build":11,"skippedBuild":-3})"));
    EXPECT_EQ(all.skippedBuild, -3);
    EXPECT_TRUE(all.check);
    EXPECT_TRUE(all.manual);
    EXPECT_EQ(all.build, 11);
    EXPECT_TRUE(all.automatic);
    EXPECT_FALSE(all.enabled);

    // A request that is no object has no members: the defaults stand.
    EXPECT_TRUE(readUpdateArgs(parseJson("[1,2]")).enabled);
}

TEST(ProtocolTest, Int64ArgKeepsTheBitsOfLargeUnsignedValues) {
    // The starting value 5 shows that a missing member leaves the output untouched; the caller
    // puts its default there beforehand.
    int64_t out = 5;
    readInt64Arg(parseJson(R"({"other":1})"), "build", out);
    EXPECT_EQ(out, 5);
    readInt64Arg(parseJson(R"({"build":9223372036854775807})"), "build", out);
    EXPECT_EQ(out, INT64_MAX);
    // 18446744073709551615 is 2^64 - 1, with all 64 bits set, and the same bits read as int64_t
    // are -1. Integers above INT64_MAX are thus accepted and wrap, unlike floats, which are
    // refused.
    readInt64Arg(parseJson(R"({"build":18446744073709551615})"), "build", out);
    EXPECT_EQ(out, -1);
    readInt64Arg(parseJson(R"({"build":-9223372036854775808})"), "build", out);
    EXPECT_EQ(out, INT64_MIN);
}

}  // namespace
}  // namespace orvanta
