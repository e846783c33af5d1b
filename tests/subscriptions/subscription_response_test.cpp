/*
 * Runs made-up HTTP replies through the two import steps, the check of headers and status and then
 * the reading of the body, and compares the resulting subscription or refusal with tables of
 * expected values. A reply built by a small helper goes to a wrapper that turns a thrown refusal
 * into a value, so one table can mix accepted and refused rows. A fixed clock and a fixed link
 * make times and identifiers repeatable. The last test drives its checks from a tab-separated
 * file, and it also captures the request that the import entry sends.
 */
#include "subscriptions/subscription_response.h"

#include "common/text.h"
#include "subscriptions/device_identity.h"
#include "subscriptions/import_entry.h"
#include "subscriptions/provider_response.h"
#include "tests/support/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanta {
namespace {

using std::nullopt;
using Headers = std::map<std::string, std::string>;

// Passed to both import steps in place of the real clock, so dates in headers give fixed delays:
// 01:00:00 GMT on this day is 3600 seconds ahead.
constexpr int64_t now = 1767225600;  // 2026-01-01T00:00:00Z
// The expected subscription id is derived from this link, and the device identifier test compares
// it with a link on another host.
const std::string link = "https://sub.example.com/u/abc";
// A plain list with two readable servers. It holds no JSON, so any status, title or counter in a
// result must come from the headers.
const std::string servers = "vless://u@a.example#A\ntrojan://pw@b.example#B";
// A single JSON member without braces, to be joined into an object after a comma. It gives a JSON
// body one readable server; without it a body that says LIMITED is refused instead of accepted.
const std::string serverList = R"("links":["vless://u@a.example#A"])";

// The status defaults to 200, so a test that names none reaches the reading of the body unless a
// header refuses the reply first. Header names are passed in lower case throughout.
net::HttpResponse reply(Headers headers, std::string body, int32_t status = 200) {
    net::HttpResponse response;
    response.status = status;
    response.headers = std::move(headers);
    response.body = std::move(body);
    return response;
}

// Both steps of the import entry on one reply: the subscription, or the refusal.
struct Interpreted {
    // Filled when both steps return normally; interpret() sets exactly one of the two members.
    std::optional<Subscription> subscription;
    std::optional<ImportFailure> failure;

    // The empty string stands for "not refused", which lets a table hold the expected code as
    // plain text for accepted rows too.
    std::string code() const { return failure ? failure->code : ""; }
};

// Turns the exception into a value. Only ImportFailure is caught, so an exception of another type
// still ends the test as an error instead of passing for a refusal.
Interpreted interpret(const net::HttpResponse& response) {
    try {
        // Must come first: a refusal by header or status throws here, so the body of such a reply
        // is not read at all.
        checkSubscriptionResponse(response, now);
        return {subscriptionFromResponse(response, link, now), nullopt};
    } catch (const ImportFailure& failure) {
        return {nullopt, failure};
    }
}

// For replies that should be accepted. A refusal is recorded as a test failure and an empty
// subscription is returned, so a table loop goes on to its next row. ASSERT macros cannot do this,
// since they need a function that returns void.
Subscription accepted(const net::HttpResponse& response) {
    Interpreted result = interpret(response);
    if (!result.subscription) {
        ADD_FAILURE() << "refused with " << result.code() << " body " << response.body;
        return {};
    }
    // The explicit move is needed because the value sits inside a local object, and returning a
    // part of a local copies it by default.
    return std::move(*result.subscription);
}

// Device headers are looked at before the status: a limit header with 404 gives "hwid_limit", not
// "key_unavailable". Without such a header, 200 to 299 passes, and codes with no meaning of their
// own, such as 302, 199 and 0, end as "server_error".
TEST(CheckSubscriptionResponseTest, RefusesDeviceLimitsAndUnsuccessfulStatuses) {
    // A device header counts only when its value is "true", ignoring case and outer blanks: " TRUE
    // " refuses the reply, while "1" and "false" do not.
    const struct {
        Headers headers;
        int32_t status;
        const char* code;  // "" when the reply may be interpreted
    } cases[] = {
        {{}, 200, ""},
        {{}, 204, ""},
        {{}, 299, ""},
        {{{"x-hwid-limit", "false"}, {"x-hwid-not-supported", "1"}}, 200, ""},
        {{{"x-hwid-limit", " TRUE "}}, 200, "hwid_limit"},
        {{{"x-hwid-limit", "TRUE"}}, 404, "hwid_limit"},
        {{{"x-hwid-max-devices-reached", "true"}}, 500, "hwid_limit"},
        {{{"x-hwid-not-supported", "True"}}, 403, "hwid_unsupported"},
        // Sent together by a panel that cannot take the device identifier: the more
        // specific code wins over either device-limit header.
        {{{"x-hwid-limit", "true"}, {"x-hwid-not-supported", "true"}}, 200, "hwid_unsupported"},
        {{{"x-hwid-max-devices-reached", "true"}, {"x-hwid-not-supported", "true"}},
         404,
         "hwid_unsupported"},
        {{}, 401, "access_denied"},
        {{}, 403, "access_denied"},
        {{}, 404, "key_unavailable"},
        {{}, 410, "key_unavailable"},
        {{}, 429, "rate_limit"},
        {{}, 451, "provider_blocked"},
        {{}, 500, "server_error"},
        {{}, 503, "server_error"},
        {{}, 302, "server_error"},
        {{}, 199, "server_error"},
        {{}, 0, "server_error"},
    };
    for (const auto& c : cases) {
        // Every row gets the same readable body, so a refusal can only come from the headers or
        // the status.
        const Interpreted result = interpret(reply(c.headers, servers, c.status));
        EXPECT_EQ(result.code(), c.code) << c.status;
        // No row sends an announcement or a retry delay, so the optional parts of the refusal must
        // stay empty. Refusals of this step carry no account data either.
        if (result.failure) {
            EXPECT_TRUE(result.failure->message.empty());
            EXPECT_FALSE(result.failure->retryAfter.has_value());
            EXPECT_FALSE(result.failure->provider.has_value());
        }
    }
}

// The delay is read as a number of seconds or as an HTTP date measured from the fixed clock, then
// held between 0 and 86400. A date in 1994 gives 0, and 3 January 2026 is 172800 seconds ahead and
// gives 86400.
TEST(CheckSubscriptionResponseTest, CarriesTheAnnouncementAndTheRetryDelay) {
    // The date form is strict in parts. The weekday word is not checked, extra blanks are allowed
    // and the month may be in lower case, but "gmt", missing seconds, a missing comma or trailing
    // text make the value unusable.
    const struct {
        const char* retryAfter;
        // Empty when the header cannot be read, which differs from 0: "-1" is a number and is
        // raised to 0, while "soon" gives no delay at all.
        std::optional<int64_t> delay;
    } cases[] = {
        {"120", 120},
        {" 0 ", 0},
        {"-1", 0},
        {"999999", 86400},
        {"99999999999999999999", 86400},
        {"1.2E+2", 120},
        {"soon", nullopt},
        {"", nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT", 0},
        {"Sun, 06 Nov 1994 08:49:37 gmt", nullopt},
        {"Thu, 01 Jan 2026 01:00:00 GMT", 3600},
        {"xxx,   01  jan 2026   00:00:30   GMT ", 30},
        {"Sat, 03 Jan 2026 00:00:00 GMT", 86400},
        {"Thu, 01 Jan 2026 01:00 GMT", nullopt},
        {"Thu, 01 Jan 2026 01:00:00 GMT extra", nullopt},
        {"Thu, 01 Jnr 2026 01:00:00 GMT", nullopt},
        {"Thu 01 Jan 2026 01:00:00 GMT", nullopt},
        // Fields out of their calendar range are no date, never a huge or negative moment.
        {"Thu, 01 Jan 999999999999999999 00:00:00 GMT", nullopt},
        {"Thu, 01 Jan -9223372036854775808 00:00:00 GMT", nullopt},
        {"Thu, 01 Jan 10000 00:00:00 GMT", nullopt},
        {"Thu, 00 Jan 2026 00:00:00 GMT", nullopt},
        {"Thu, 32 Jan 2026 00:00:00 GMT", nullopt},
        {"Thu, 01 Jan 2026 24:00:00 GMT", nullopt},
        {"Thu, 01 Jan 2026 00:60:00 GMT", nullopt},
        {"Thu, 01 Jan 2026 00:00:61 GMT", nullopt},
        {"Thu, 01 Jan 2026 -1:00:00 GMT", nullopt},
        {"Thu, 01 Jan 2026 00:00:-9223372036854775808 GMT", nullopt},
    };
    for (const auto& c : cases) {
        // Status 429 refuses the reply whatever the delay header holds, so even an unreadable
        // delay leaves a refusal to inspect.
        const Interpreted result =
            interpret(reply({{"retry-after", c.retryAfter},
                             {"announce", "base64:" + test::base64Encode("Попробуйте позже")}},
                            servers, 429));
        // Fatal on purpose, because the lines below read through the optional.
        ASSERT_TRUE(result.failure) << c.retryAfter;
        EXPECT_EQ(result.failure->code, "rate_limit");
        // The "base64:" prefix is removed and the rest decoded, so the user sees text in its own
        // alphabet.
        EXPECT_EQ(result.failure->message, "Попробуйте позже");
        EXPECT_EQ(result.failure->retryAfter, c.delay) << c.retryAfter;
    }
}

// The baseline for the other tests: what a subscription holds when the reply has no headers and
// the body names only servers.
TEST(SubscriptionFromResponseTest, FillsTheSubscriptionFromAPlainReply) {
    const Subscription subscription = accepted(reply({}, servers));
    EXPECT_EQ(subscription.id, shortHash(link));
    EXPECT_EQ(subscription.url, link);
    // The default name, used when neither a header nor the body offers a usable one.
    EXPECT_EQ(subscription.name, "Orvanta");
    EXPECT_EQ(subscription.fetchedAt, now);
    // An unknown status is an empty string, whereas the counters and times below are empty
    // optionals.
    EXPECT_EQ(subscription.status, "");
    ASSERT_EQ(subscription.profiles.size(), 2u);
    EXPECT_EQ(subscription.profiles[0].name, "A");
    // Each optional is tested for presence, not for its value, so a counter stored as 0 would fail
    // here as well.
    EXPECT_FALSE(subscription.expiresAt || subscription.uploadBytes || subscription.downloadBytes ||
                 subscription.totalBytes || subscription.updateIntervalSeconds);
}

// The status is trimmed and put in upper case. The rows show a header EXPIRED standing against a
// body ACTIVE, and a header ACTIVE giving way to a body LIMITED but not to a body "paid", which
// counts only when the header is absent.
TEST(SubscriptionFromResponseTest, ResolvesTheStatusFromHeaderAndBody) {
    // Within a body, "userStatus" goes before the user object's status, and that goes before the
    // outer one. A value of the wrong type is passed over: a user status of 5 leaves "trial" from
    // the response object. Values with other characters, such as "EXPIRED-1" or "Active!", and one
    // of 33 letters count as no status.
    const struct {
        std::optional<std::string> header;
        std::string body;
        const char* status;
    } cases[] = {
        {"expired", R"({"status":"ACTIVE",)" + serverList + "}", "EXPIRED"},
        {"ACTIVE", R"({"userStatus":"LIMITED",)" + serverList + "}", "LIMITED"},
        {"ACTIVE", R"({"status":"paid",)" + serverList + "}", "ACTIVE"},
        {nullopt, R"({"status":" paid ",)" + serverList + "}", "PAID"},
        {"EXPIRED-1", R"({"status":"limited",)" + serverList + "}", "LIMITED"},
        {"EXPIRED-1", servers, ""},
        {"  on_hold ", servers, "ON_HOLD"},
        {std::string(33, 'A'), servers, ""},
        {nullopt, R"({"user":{"status":5},"response":{"status":"trial"},)" + serverList + "}",
         "TRIAL"},
        {nullopt,
         R"({"status":"ACTIVE","user":{"status":"PAID"},"userStatus":"TRIAL",)" + serverList + "}",
         "TRIAL"},
        {nullopt, R"({"status":"ACTIVE","response":{"user":{"status":"paid"}},)" + serverList + "}",
         "PAID"},
        {nullopt, R"({"status":"Active!",)" + serverList + "}", ""},
        // JSON inside base64 is read as well.
        {nullopt, test::base64Encode(R"({"status":"limited",)" + serverList + "}"), "LIMITED"},
    };
    for (const auto& c : cases) {
        Headers headers;
        // An empty optional leaves the header out altogether, so the row tests an absent header
        // and not an empty one.
        if (c.header) {
            headers["subscription-status"] = *c.header;
        }
        // Even EXPIRED and LIMITED rows must be accepted here, because each body still lists a
        // readable server.
        EXPECT_EQ(accepted(reply(headers, c.body)).status, c.status) << c.body;
    }
}

// DISABLED and REVOKED refuse a reply even when its servers are readable. EXPIRED and LIMITED
// refuse it only when no server can be read, and they then replace the code the body alone would
// give: an empty body is "key_expired" with an EXPIRED header and "empty_response" without one.
TEST(SubscriptionFromResponseTest, RefusesRevokedExpiredAndUnusableReplies) {
    // Added to every row, so that the test can tell the refusals that pass the announcement on
    // from those that drop it.
    const Headers announce = {{"announce", "Renew at example.com"}};
    // A false "isActive" stands for DISABLED, even beside "paid" or a true value in the user
    // object, but it does not replace LIMITED. The text "false" is not a boolean and has no
    // effect.
    const struct {
        Headers headers;
        std::string body;
        const char* code;            // "" when accepted
        const char* providerStatus;  // nullptr: no provider state
    } cases[] = {
        {{{"subscription-status", "disabled"}}, servers, "key_revoked", "DISABLED"},
        {{{"subscription-status", "REVOKED"}}, servers, "key_revoked", "REVOKED"},
        {{}, R"({"isActive":false,)" + serverList + "}", "key_revoked", "DISABLED"},
        {{},
         R"({"user":{"isActive":true},"isActive":false,)" + serverList + "}",
         "key_revoked",
         "DISABLED"},
        {{}, R"({"isActive":false,"status":"paid",)" + serverList + "}", "key_revoked", "DISABLED"},
        {{}, R"({"isActive":"false",)" + serverList + "}", "", nullptr},
        {{}, R"({"isActive":false,"status":"LIMITED",)" + serverList + "}", "", nullptr},
        {{}, R"({"isActive":false,"status":"LIMITED"})", "traffic_limit", "LIMITED"},
        {{{"subscription-status", "EXPIRED"}}, servers, "", nullptr},
        {{{"subscription-status", "EXPIRED"}}, " \r\n", "key_expired", "EXPIRED"},
        {{{"subscription-status", "EXPIRED"}}, "<html>renew</html>", "key_expired", "EXPIRED"},
        {{{"subscription-status", "EXPIRED"}}, "no servers here", "key_expired", "EXPIRED"},
        {{}, R"({"response":{"user":{"status":"expired"}}})", "key_expired", "EXPIRED"},
        {{{"subscription-status", "limited"}}, "", "traffic_limit", "LIMITED"},
        {{}, "", "empty_response", nullptr},
        {{}, "  <html>", "web_page", nullptr},
        {{}, R"({"response":{"user":{"status":"ACTIVE"}}})", "invalid_config", nullptr},
        {{}, "[Interface]\nPrivateKey = x", "unsupported_protocol", nullptr},
        // Small provider scripts serve real bodies as text/html: the type refuses no
        // readable body and only names an unreadable one.
        {{{"content-type", "text/html; charset=UTF-8"}}, test::base64Encode(servers), "", nullptr},
        {{{"content-type", "text/html"}}, servers, "", nullptr},
        {{{"content-type", "Text/HTML"}}, "no servers here", "web_page", nullptr},
        {{{"content-type", "text/html"}},
         "[Interface]\nPrivateKey = x",
         "unsupported_protocol",
         nullptr},
        {{{"content-type", "text/plain"}}, servers, "", nullptr},
        {{{"content-type", "text/html"}, {"subscription-status", "EXPIRED"}},
         "x",
         "key_expired",
         "EXPIRED"},
    };
    for (const auto& c : cases) {
        Headers headers = c.headers;
        // insert() keeps a key that is already there, so a row could bring its own announcement
        // without losing it.
        headers.insert(announce.begin(), announce.end());
        const Interpreted result = interpret(reply(headers, c.body));
        ASSERT_EQ(result.code(), c.code) << c.body;
        // Accepted rows end here, since they have no refusal to look into.
        if (!result.failure) {
            continue;
        }
        // Account refusals carry the announcement and the account data; the others
        // neither.
        EXPECT_EQ(result.failure->message, c.providerStatus ? "Renew at example.com" : "")
            << c.body;
        EXPECT_FALSE(result.failure->retryAfter.has_value());
        // Presence must match before the status is read through the optional below, so a mismatch
        // stops the test.
        ASSERT_EQ(result.failure->provider.has_value(), c.providerStatus != nullptr) << c.body;
        if (c.providerStatus != nullptr) {
            EXPECT_EQ(result.failure->provider->status, c.providerStatus) << c.body;
        }
    }
}

// A refusal about the account also reports what the reply said of its expiry and refresh interval,
// with a flag beside each value. The flag separates "said, but no usable value" from "not
// mentioned".
TEST(SubscriptionFromResponseTest, ProviderStateCarriesWhatTheReplySaidOfTheAccount) {
    const Interpreted expired =
        interpret(reply({{"subscription-status", "EXPIRED"},
                         {"subscription-userinfo", "upload=10; download=20; total=100; expire=0"},
                         {"profile-update-interval", "24"}},
                        ""));
    ASSERT_TRUE(expired.failure);
    // "expire=0" gives no expiry, yet the flag after it is true because the header did mention
    // one. The interval is 24 hours times 3600, which is 86400 seconds.
    EXPECT_EQ(expired.failure->provider, makeProviderState("EXPIRED", nullopt, true, 86400, true));

    const Interpreted revoked = interpret(
        reply({}, R"({"user":{"status":"revoked","expireDate":"2026-02-01T00:00:00Z"}})"));
    ASSERT_TRUE(revoked.failure);
    EXPECT_EQ(revoked.failure->code, "key_revoked");
    // The date in the user object becomes 1769904000, which is 31 days after the fixed clock. No
    // interval header was sent, so the last flag is false.
    EXPECT_EQ(revoked.failure->provider,
              makeProviderState("REVOKED", 1769904000, true, nullopt, false));

    const Interpreted silent = interpret(reply({{"subscription-status", "LIMITED"}}, ""));
    ASSERT_TRUE(silent.failure);
    // With a status alone, both values are empty and both flags are false.
    EXPECT_EQ(silent.failure->provider,
              makeProviderState("LIMITED", nullopt, false, nullopt, false));
}

// Counters come from the header first and then from the user object. A negative number in the
// header still blocks the body's value, so "download=-5" beside 7 leaves the counter unset, while
// "download=abc" is no number and lets the 7 through.
TEST(SubscriptionFromResponseTest, ReadsTrafficAndExpiryFromHeaderAndUserObject) {
    // Header keys ignore case, the last of repeated keys wins, and exponent forms are read if the
    // result is whole: 1.5E3 is 1500. A total too large for 64 bits stops at INT64_MAX. In the
    // body, 1767225600000 is taken as milliseconds and becomes 1767225600, and midnight at +03:00
    // is 10800 seconds earlier than midnight UTC.
    const struct {
        const char* userInfo;  // nullptr: no "subscription-userinfo" header
        std::string user;      // members of the user object; "" for a plain list body
        // An empty optional means the counter must stay unset, which is not the same as 0:
        // "total=0" is kept as 0.
        std::optional<int64_t> upload, download, total, expiresAt;
    } cases[] = {
        {"upload=10; download=20; total=100; expire=0", "", 10, 20, 100, nullopt},
        {"upload=0;download=1024;total=0;expire=1704054600", "", 0, 1024, 0, 1704054600},
        {"UPLOAD=1; Download=2; junk; =3; total=", "", 1, 2, nullopt, nullopt},
        {"download =5; download=1; download=2", "", nullopt, 2, nullopt, nullopt},
        {"upload=-1; total=-100", "", nullopt, nullopt, nullopt, nullopt},
        {"total=1.1650911646515E+14; download=1.5E3", "", nullopt, 1500, 116509116465150, nullopt},
        {"total=99999999999999999999", "", nullopt, nullopt, INT64_MAX, nullopt},
        {"download=-5", R"("trafficUsedBytes":7)", nullopt, nullopt, nullopt, nullopt},
        {"download=abc", R"("trafficUsedBytes":7)", nullopt, 7, nullopt, nullopt},
        {nullptr, R"("trafficUsedBytes":-1,"trafficUsed":"9","trafficLimitBytes":1e3)", nullopt, 9,
         1000, nullopt},
        {nullptr, R"("trafficLimit":"unlimited")", nullopt, nullopt, nullopt, nullopt},
        {nullptr, R"("expiresAt":1767225600000)", nullopt, nullopt, nullopt, 1767225600},
        {nullptr, R"("expiresAt":"1767225600")", nullopt, nullopt, nullopt, 1767225600},
        {nullptr, R"("expiresAt":"2026-01-01T00:00:00+03:00")", nullopt, nullopt, nullopt,
         1767214800},
        {nullptr, R"("expiresAt":0,"expireDate":"2026-01-01T00:00:00Z")", nullopt, nullopt, nullopt,
         1767225600},
        {nullptr, R"("expire":null,"expiration":"2026-01-01T00:00:00Z")", nullopt, nullopt, nullopt,
         1767225600},
        {nullptr, R"("expiresAt":"never")", nullopt, nullopt, nullopt, nullopt},
        // A sign in the year used to give a negative expiry, which blocked connecting.
        {nullptr, R"("expiresAt":"-999-01-01T00:00:00Z")", nullopt, nullopt, nullopt, nullopt},
        // Panels write the epoch or year 1 for "no expiry": below 1 is none, as for numbers,
        // and the next member is read.
        {nullptr, R"("expiresAt":"1970-01-01T00:00:00.000Z")", nullopt, nullopt, nullopt, nullopt},
        {nullptr, R"("expireDate":"0001-01-01T00:00:00Z")", nullopt, nullopt, nullopt, nullopt},
        {nullptr, R"("expiresAt":"1970-01-01T00:00:01Z")", nullopt, nullopt, nullopt, 1},
        {nullptr, R"("expiresAt":"1970-01-01T00:00:00Z","expire":"2026-01-01T00:00:00Z")", nullopt,
         nullopt, nullopt, 1767225600},
        // The header's expiry wins, also when it has no usable value.
        {"expire=5", R"("expiresAt":1767225600)", nullopt, nullopt, nullopt, 5},
        {"expire=soon", R"("expiresAt":1767225600)", nullopt, nullopt, nullopt, nullopt},
    };
    for (const auto& c : cases) {
        Headers headers;
        if (c.userInfo != nullptr) {
            headers["subscription-userinfo"] = c.userInfo;
        }
        // With no user members the body is the plain list. Otherwise the members are wrapped, so
        // "trafficUsedBytes":7 becomes a user object followed by the links that keep the reply
        // acceptable.
        const std::string body =
            c.user.empty() ? servers : R"({"user":{)" + c.user + "}," + serverList + "}";
        const Subscription subscription = accepted(reply(headers, body));
        // The null check is required, because building a std::string from a null pointer is
        // undefined behaviour.
        const std::string label = std::string(c.userInfo ? c.userInfo : "") + " | " + c.user;
        EXPECT_EQ(subscription.uploadBytes, c.upload) << label;
        EXPECT_EQ(subscription.downloadBytes, c.download) << label;
        EXPECT_EQ(subscription.totalBytes, c.total) << label;
        EXPECT_EQ(subscription.expiresAt, c.expiresAt) << label;
    }

    // Account members outside the user object are not read.
    const Subscription rootOnly = accepted(reply(
        {}, R"({"response":{"expiresAt":1767225600,"trafficUsedBytes":5},)" + serverList + "}"));
    // The same member names directly inside the response object must leave both values unset; the
    // check after this one nests them in a user object and expects them to be read.
    EXPECT_FALSE(rootOnly.expiresAt || rootOnly.downloadBytes);
    EXPECT_EQ(
        accepted(reply({}, R"({"response":{"user":{"expire":1767225600}},)" + serverList + "}"))
            .expiresAt,
        1767225600);
}

// Hours are turned into seconds and held between 300 and 604800: 0.05 hours is 180 seconds and is
// raised to 300, while 200 hours is 720000 and is cut to 604800.
TEST(SubscriptionFromResponseTest, ReadsTheRefreshIntervalInHours) {
    // The limits apply only to positive, finite numbers. Zero and negative values give no interval
    // instead of the minimum, and "1e999" overflows and gives none instead of the maximum. Units,
    // decimal commas, hexadecimal and doubled signs are refused.
    const struct {
        const char* value;
        std::optional<int64_t> seconds;
    } cases[] = {
        {"24", 86400},    {" 1.5 ", 5400},  {"+2", 7200},     {"1e1", 36000},    {"0.05", 300},
        {"200", 604800},  {"0", nullopt},   {"-1", nullopt},  {"abc", nullopt},  {"12h", nullopt},
        {"", nullopt},    {"inf", nullopt}, {"nan", nullopt}, {"0x10", nullopt}, {"1e999", nullopt},
        {"1,5", nullopt}, {"++1", nullopt}, {"1 2", nullopt},
    };
    for (const auto& c : cases) {
        const Subscription subscription =
            accepted(reply({{"profile-update-interval", c.value}}, servers));
        // The quotes around the value keep blanks and an empty string visible in a failure
        // message.
        EXPECT_EQ(subscription.updateIntervalSeconds, c.seconds) << '"' << c.value << '"';
    }
    // Whether the header was present shows in a refusal's provider state.
    const Interpreted result = interpret(
        reply({{"profile-update-interval", "12h"}, {"subscription-status", "EXPIRED"}}, ""));
    ASSERT_TRUE(result.failure);
    // "12h" cannot be read as a number, yet the interval counts as known because the header was
    // there.
    EXPECT_TRUE(result.failure->provider->updateIntervalKnown);
}

// A file name from "content-disposition" comes first unless it is a generic one, then the title
// header, then the title in the body, then the default. Control characters are dropped from
// titles, so the tab in "My\tVPN" vanishes.
TEST(SubscriptionFromResponseTest, NamesTheSubscriptionByFileNameOrTitle) {
    // "sub.txt", "config", "SUB" and "my.YAML" are too generic to replace a title. The "filename*"
    // form is not read. An unclosed quote makes the search go on to the next "filename=", but a
    // closed quote around blanks ends it, so "B.list" is not used and the title "T" stays.
    const struct {
        Headers headers;
        std::string body;
        const char* name;
    } cases[] = {
        {{}, servers, "Orvanta"},
        {{{"profile-title", "  My\tVPN "}}, servers, "MyVPN"},
        {{{"profile-title", "base64:" + test::base64Encode("Семья")}}, servers, "Семья"},
        {{{"profile-title", "base64:%%"}}, servers, "Orvanta"},
        {{}, R"({"response":{"profileTitle":"Body title"},)" + serverList + "}", "Body title"},
        {{}, R"({"profileTitle":42,)" + serverList + "}", "42"},
        {{}, R"({"profileTitle":null,)" + serverList + "}", "Orvanta"},
        {{{"profile-title", "Header"}}, R"({"profileTitle":"Body",)" + serverList + "}", "Header"},
        {{{"profile-title", "T"}, {"content-disposition", "attachment; filename=sub.txt"}},
         servers,
         "T"},
        {{{"profile-title", "T"}, {"content-disposition", "attachment; filename=config"}},
         servers,
         "T"},
        {{{"profile-title", "T"}, {"content-disposition", "attachment; filename=SUB"}},
         servers,
         "T"},
        {{{"profile-title", "T"}, {"content-disposition", "attachment; filename=my.YAML"}},
         servers,
         "T"},
        {{{"content-disposition", "attachment; filename=Premium.list"}}, servers, "Premium.list"},
        {{{"content-disposition", "attachment; filename=\"Premium.list\""}},
         servers,
         "Premium.list"},
        {{{"content-disposition", "inline; FILENAME = Family"}}, servers, "Family"},
        {{{"profile-title", "T"}, {"content-disposition", "attachment; filename*=UTF-8''x.list"}},
         servers,
         "T"},
        {{{"content-disposition", "attachment; filename=\"open; filename=Other.list"}},
         servers,
         "Other.list"},
        {{{"profile-title", "T"},
          {"content-disposition", "attachment; filename=\"  \"; filename=B.list"}},
         servers,
         "T"},
        {{{"content-disposition", "attachment; filename=base64:" + test::base64Encode("Дом.list")}},
         servers,
         "Дом.list"},
    };
    for (const auto& c : cases) {
        const Subscription subscription = accepted(reply(c.headers, c.body));
        EXPECT_EQ(subscription.name, c.name) << c.body;
    }
    // Profiles without a name of their own are named after the title.
    EXPECT_EQ(
        accepted(reply({{"profile-title", "Family"}}, "trojan://pw@b.example")).profiles[0].name,
        "Family");
}

// The outside subscription-header vectors, row by row. Where our rules differ from the
// client a row comes from, the case says why.
std::vector<std::vector<std::string>> vectorRows() {
    // The directory is a string literal supplied by the build and joined to the file name at
    // compile time. If the file cannot be opened the result is empty, which the test using it
    // reports.
    std::ifstream file(ORVANTA_TEST_VECTORS_DIR "/subscription_headers.tsv");
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(file, line);  // column names
    while (std::getline(file, line)) {
        // A blank line would split into too few columns and stop the test that reads the rows.
        if (!line.empty()) {
            rows.push_back(split(line, '\t'));
        }
    }
    return rows;
}

struct Counters {
    // The order matters, because the checks fill this by position: {0, 1024, 0, nullopt} is upload
    // 0, download 1024, total 0 and no expiry.
    std::optional<int64_t> upload, download, total, expiresAt;
};

// Sends the counters with the plain server list, so nothing in the body can fill a value that the
// header leaves unset.
void expectCounters(const std::string& userInfo, const Counters& expected) {
    const Subscription subscription =
        accepted(reply({{"subscription-userinfo", userInfo}}, servers));
    EXPECT_EQ(subscription.uploadBytes, expected.upload) << userInfo;
    EXPECT_EQ(subscription.downloadBytes, expected.download) << userInfo;
    EXPECT_EQ(subscription.totalBytes, expected.total) << userInfo;
    EXPECT_EQ(subscription.expiresAt, expected.expiresAt) << userInfo;
}

// The request the import entry sends for `url` from a sample machine.
net::HttpRequest sentRequest(const std::string& url) {
    DeviceInfo device;
    device.osVersion = "10.0.19045";
    device.model = "ThinkPad X1";
    // A fixed machine identifier, so two calls with the same link can be compared and only the
    // link can change the identifier that is sent.
    device.hwid = hardwareId("6f1c2a4e-0d3b-4c5a-9e7f-1a2b3c4d5e6f");
    net::HttpRequest sent;
    // The lambda stands in for the network: it keeps a copy of the request and answers with a
    // readable list, so the import runs to its end. If it were called more than once, the last
    // request would be the one returned.
    importSubscription(url, device, "1.0.0", ImportOptions{}, [&](const net::HttpRequest& request) {
        sent = request;
        return reply({}, servers);
    });
    return sent;
}

// Compares names with exact case and returns the first match. A missing header and an empty one
// both give an empty string, so a check for a non-empty result covers both.
std::string headerValue(const net::HeaderList& headers, const std::string& name) {
    for (const auto& [key, value] : headers) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

// Ties the file and the checks together in both directions: a row without a check fails by name,
// and a check without a row shows up in the final count.
TEST(SubscriptionHeaderVectorsTest, EveryRowHoldsOrIsExplained) {
    using Check = std::function<void(const std::string& input)>;
    // Keyed by the header name and the sample input exactly as the file spells them, so editing
    // either text in the file means editing the key here. Some inputs are descriptions and not
    // real values; their checks ignore the argument and build their own headers.
    std::map<std::pair<std::string, std::string>, Check> checks = {
        {{"profile-title", "base64:ZXhhbXBsZVRpdGxl"},
         [](const std::string& input) {
             EXPECT_EQ(accepted(reply({{"profile-title", input}}, servers)).name, "exampleTitle");
         }},
        // A fraction of a byte or a second is no count: our strict reader leaves both
        // unknown instead of truncating (whole numbers in floating-point form are read).
        {{"subscription-userinfo", "upload=0;download=1024;total=10240.5;expire=1704054600.55"},
         [](const std::string& input) {
             expectCounters(input, {0, 1024, nullopt, nullopt});
         }},
        {{"profile-update-interval", "1"},
         [](const std::string& input) {
             EXPECT_EQ(accepted(reply({{"profile-update-interval", input}}, servers))
                           .updateIntervalSeconds,
                       3600);
         }},
        // We show no provider pages: the headers are not read and change nothing.
        {{"profile-web-page-url / support-url",
          "https://example.com/configurations/user1/filename.yaml / https://example.com/support"},
         [](const std::string& input) {
             // Splitting at blanks gives the first address, the lone slash and the second address,
             // so front and back are the two addresses.
             const auto urls = split(input, ' ');
             const Subscription subscription = accepted(reply(
                 {{"profile-web-page-url", urls.front()}, {"support-url", urls.back()}}, servers));
             EXPECT_EQ(subscription.name, "Orvanta");
         }},
        // Total 0 is stored as 0, which means unlimited; expire 0 means no expiry.
        {{"subscription-userinfo", "upload=0;download=1024;total=0;expire=0"},
         [](const std::string& input) {
             expectCounters(input, {0, 1024, 0, nullopt});
         }},
        // Only headers and JSON members carry metadata for us: comment lines in a body
        // name nothing.
        {{"(body lines)",
          "#profile-title: ... / //profile-update-interval: ... within first 10 lines (after "
          "base64-decoding the body)"},
         [](const std::string&) {
             // If the comment lines were read, the name would be "Body" and the interval 7200
             // seconds. Both servers after them must still be found.
             const Subscription subscription = accepted(reply(
                 {}, test::base64Encode("#profile-title: Body\n//profile-update-interval: 2\n" +
                                        servers)));
             EXPECT_EQ(subscription.name, "Orvanta");
             EXPECT_FALSE(subscription.updateIntervalSeconds.has_value());
             EXPECT_EQ(subscription.profiles.size(), 2u);
         }},
        // Our order: a file name that is not generic, then the title, then "Orvanta"; the
        // link's fragment and path are never used.
        {{"(name fallback order)",
          "user override > profile-title > content-disposition filename > URL #fragment > last URL "
          "path segment minus .json/.yaml/.txt > 'Remote Profile'"},
         [](const std::string&) {
             // "Family.list" is not a generic file name, so it wins over the title sent beside it.
             EXPECT_EQ(accepted(reply({{"profile-title", "Title"},
                                       {"content-disposition", "attachment; filename=Family.list"}},
                                      servers))
                           .name,
                       "Family.list");
             EXPECT_EQ(accepted(reply({}, servers)).name, "Orvanta");
         }},
        {{"subscription-userinfo", "upload=1024; download=2048; total=4096; expire=1700000000"},
         [](const std::string& input) {
             expectCounters(input, {1024, 2048, 4096, 1700000000});
         }},
        // Unusable counters stay unset rather than 0; an unset counter counts as 0 where
        // traffic is added up and shown.
        {{"subscription-userinfo", "upload=-1; download=nope; total=8192; ignored=4"},
         [](const std::string& input) {
             expectCounters(input, {nullopt, nullopt, 8192, nullopt});
         }},
        {{"subscription-userinfo", "foo=123;bar=456"},
         [](const std::string& input) {
             expectCounters(input, {nullopt, nullopt, nullopt, nullopt});
         }},
        {{"subscription-userinfo", "upload=0; download=<used>; total=0; expire=0"},
         [](const std::string& input) {
             std::string userInfo = input;
             // The row holds a template, so its six-character placeholder is swapped for a number
             // before the header is sent.
             userInfo.replace(userInfo.find("<used>"), 6, "123456");
             expectCounters(userInfo, {0, 123456, 0, nullopt});
         }},
        {{"announce / x-hwid-limit", "announce: base64:<text>; x-hwid-limit: true"},
         [](const std::string&) {
             // The reply has status 200 and readable servers, so the refusal comes from the limit
             // header alone.
             const Interpreted result =
                 interpret(reply({{"announce", "base64:" + test::base64Encode("Лимит устройств")},
                                  {"x-hwid-limit", "true"}},
                                 servers));
             ASSERT_TRUE(result.failure);
             EXPECT_EQ(result.failure->code, "hwid_limit");
             EXPECT_EQ(result.failure->message, "Лимит устройств");
         }},
        // Our titles keep up to 100 code points.
        {{"profile-title", "plain or base64 (UTF-8), ≤25 chars in Happ"},
         [](const std::string&) {
             // This title has 38 code points, more than the 25 named in the row and well below
             // 100, so it must come through uncut in both the plain and the base64 form.
             const std::string title = "Семейная подписка на четыре устройства";
             EXPECT_EQ(accepted(reply({{"profile-title", title}}, servers)).name, title);
             EXPECT_EQ(accepted(reply({{"profile-title", "base64:" + test::base64Encode(title)}},
                                      servers))
                           .name,
                       title);
         }},
        // Request side: what the import entry sends. The panel counts distinct device
        // identifiers, so ours is one per machine and provider, 64 hex digits (3x-ui
        // wants at least 6 bytes).
        {{"x-hwid (request)", "X-HWID: <device id>"},
         [](const std::string&) {
             const net::HttpRequest first = sentRequest(link);
             const std::string hwid = headerValue(first.originHeaders, "x-hwid");
             EXPECT_EQ(hwid.size(), 64u);
             EXPECT_EQ(hwid.find_first_not_of("0123456789abcdef"), std::string::npos) << hwid;
             // A second import of the same link must send the same identifier, or the panel would
             // count one machine as several devices.
             EXPECT_EQ(headerValue(sentRequest(link).originHeaders, "x-hwid"), hwid);
             EXPECT_NE(
                 headerValue(sentRequest("https://other.example/sub").originHeaders, "x-hwid"),
                 hwid);
         }},
        {{"device headers (request)", "x-hwid, x-device-os, x-ver-os, x-device-model, User-Agent"},
         [](const std::string& input) {
             const net::HttpRequest request = sentRequest(link);
             // Each name is taken by value because it is trimmed in place: splitting at commas
             // leaves a blank before every name but the first.
             for (std::string name : split(input, ',')) {
                 name = trim(name);
                 // The user agent travels in the general header list, while the device headers are
                 // kept in a separate list, so each name has to be looked up in the right one.
                 const net::HeaderList& list =
                     name == "User-Agent" ? request.headers : request.originHeaders;
                 EXPECT_FALSE(headerValue(list, name).empty()) << name;
             }
             EXPECT_EQ(headerValue(request.headers, "User-Agent"), "OrvantaVPN/1.0.0/Windows");
             EXPECT_EQ(headerValue(request.originHeaders, "x-device-model"), "ThinkPad X1");
         }},
    };

    const auto rows = vectorRows();
    // Without this check a missing file would run the loop zero times and be reported only as a
    // count that does not match.
    ASSERT_FALSE(rows.empty());
    std::size_t checked = 0;
    for (const auto& row : rows) {
        // Guards the column reads below; a shorter row stops the test instead of reading past its
        // end.
        ASSERT_GE(row.size(), 5u);
        const auto check = checks.find({row[2], row[3]});
        if (check == checks.end()) {
            ADD_FAILURE() << "no case for the row " << row[0] << " / " << row[1] << " / " << row[2];
            // Going on after an unmatched row lets one run report all of them.
            continue;
        }
        // Adds the row's names to every failure raised inside the check, which otherwise would
        // show only a line in a lambda.
        SCOPED_TRACE(row[1] + " / " + row[2]);
        // A fatal assertion inside a check leaves only that lambda, so the row is still counted
        // and the remaining rows still run.
        check->second(row[3]);
        ++checked;
    }
    // Fewer rows than checks means a key no longer matches the file. A repeated row would be
    // counted twice and fail here too.
    EXPECT_EQ(checked, checks.size());
}

}  // namespace
}  // namespace orvanta
