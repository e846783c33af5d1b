#pragma once

// What a provider's reply to a subscription fetch means. The import entry hands each
// reply here twice: checkSubscriptionResponse first refuses device limits and
// unsuccessful statuses, then subscriptionFromResponse merges what the provider says in
// its headers and, for a JSON body, in account members of the body into one
// Subscription, or refuses the reply with an ImportFailure that carries the code, the
// provider's announcement, a retry delay and what the reply said about the account.
//
// Headers read (names as the fetch stores them, in lower case): "announce",
// "retry-after", "x-hwid-max-devices-reached", "x-hwid-limit", "x-hwid-not-supported",
// "subscription-status", "profile-title", "subscription-userinfo",
// "profile-update-interval", "content-type", "content-disposition". Body members, when
// the body holds a JSON object (also inside JSON strings or base64): the account object
// is "response" (else the body), the user object "user" of either; "userStatus",
// "status" and "isActive" of any of them, "profileTitle" of the account object, and
// "expiresAt", "expireDate", "expire", "expiration", "trafficUsedBytes", "trafficUsed",
// "trafficLimitBytes", "trafficLimit" of the user object only.
//
// Pure functions of their arguments: they may run on any thread. Every refusal is an
// ImportFailure; nothing is returned half-filled.

#include "common/net.h"
#include "subscriptions/subscription.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvanta {

// Returns when the reply may be interpreted; otherwise throws, in this order of checks:
// - "hwid_unsupported" when "x-hwid-not-supported" is true (a device-limit header beside
//   it does not count: the more specific code wins);
// - "hwid_limit" when "x-hwid-max-devices-reached" or "x-hwid-limit" is true;
// - statusFailureCode of an HTTP status outside 200..299.
// Each failure carries the announcement and the "retry-after" delay when one was read:
// seconds limited to 0..86400, or an IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT", with
// every field in its calendar range) minus `now`, limited the same way. Reads the headers
// and the status only.
void checkSubscriptionResponse(const net::HttpResponse& reply, int64_t now);

// The subscription the reply describes, for the link `url` (its id is shortHash of it,
// `fetchedAt` is `now`). Does not look at the status: checkSubscriptionResponse has
// passed. Throws ImportFailure:
// - "key_revoked" for the status "DISABLED" or "REVOKED", or "isActive" false with a
//   status other than "EXPIRED" and "LIMITED" (announcement, provider state);
// - "empty_response" for a blank body, "web_page" for one that begins with '<';
// - the codes of parseSubscriptionProfiles when the body holds no usable profile, with
//   "invalid_config" read as "web_page" when the content type names "text/html" (the
//   type alone refuses nothing: small provider scripts serve real bodies as text/html);
// - in place of the last two rows, "key_expired" for the status "EXPIRED" and
//   "traffic_limit" for "LIMITED" (announcement, provider state).
// The status is the upper-cased header or body status word (a known one of either
// first); the name is the file name of "content-disposition" unless it is a generic one
// ("sub.txt", "config"), else the title ("profile-title", the body's "profileTitle" or
// "Orvanta"). Counters come from "subscription-userinfo" and, where it has no value, from
// the user object; negative ones are left unset. An expiry below 1, as a number or an ISO
// time (panels write 0, the epoch or year 1 for none), is no expiry. The refresh interval
// is "profile-update-interval" hours as seconds, limited to 300..604800.
Subscription subscriptionFromResponse(const net::HttpResponse& reply, const std::string& url,
                                      int64_t now);

// The code for an HTTP status outside 200..299: "access_denied" (401, 403),
// "key_unavailable" (404, 410), "rate_limit" (429), "provider_blocked" (451), else
// "server_error".
const char* statusFailureCode(int32_t status);

// A ProviderState of the given fields, in their order.
ProviderState makeProviderState(std::string status, std::optional<int64_t> expiresAt,
                                bool expiresAtKnown, std::optional<int64_t> updateIntervalSeconds,
                                bool updateIntervalKnown);

}  // namespace orvanta
