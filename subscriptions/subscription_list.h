#pragma once

// The rules the App keeps its subscription list by between imports: how a fetched
// subscription is merged into the list, how the selected server survives a refresh that
// changed every profile id, how a failed refresh's account state is applied, whether a
// subscription blocks connecting, what its card shows, and when it is fetched again.
//
// Plain functions of their arguments and the time they are given (unix seconds); the
// only state they change is the RefreshSchedule passed in. The App calls them on its UI
// thread. Arithmetic on stored numbers saturates, so no value read from a file or sent
// by a provider can overflow.

#include "subscriptions/subscription.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

enum class SubscriptionHealth : int32_t {
    healthy = 0,
    expiringSoon = 1,
    expired = 2,
    trafficExhausted = 3,
};

inline constexpr int64_t refreshGateSeconds = 5;
inline constexpr int64_t defaultRefreshIntervalSeconds = 3600;
inline constexpr int64_t minRefreshIntervalSeconds = 300;
inline constexpr int64_t maxRefreshIntervalSeconds = 604800;
inline constexpr int64_t refreshBackoffBaseSeconds = 30;
inline constexpr int32_t maxRefreshBackoffDoublings = 7;
inline constexpr int64_t maxRefreshBackoffSeconds = 3600;
inline constexpr int64_t maxRetryAfterSeconds = 86400;
inline constexpr int64_t expiringSoonSeconds = 345600;
inline constexpr int64_t secondsPerDay = 86400;
// A refresh gate further ahead than this was set by a clock that has since been put
// back: it is ignored instead of blocking refreshes for the size of the correction.
inline constexpr int64_t maxRefreshGateAheadSeconds = secondsPerDay;

// "key_revoked" for the status REVOKED or DISABLED, "key_expired" for EXPIRED or an
// expiry at or before now, "traffic_limit" for LIMITED, else empty. The status is
// upper-cased (ASCII) and not trimmed; traffic counters are not consulted.
std::string connectBlockReason(const Subscription& subscription, int64_t now);

// Merges a fetched subscription: it replaces, in place, the first entry with its url or
// id (keeping that entry's id), and every entry with the id being refreshed; a new one is
// appended. Returns `subscriptions` unchanged when `refreshedId` is set but no longer in
// the list (the user deleted it while the refresh ran). Throws ImportFailure
// "empty_response" for a subscription without profiles and "response_too_large" when the
// merged list would be too large to store (fitsStoredList).
std::vector<Subscription> upsertSubscription(std::vector<Subscription> subscriptions,
                                             Subscription fetched, const std::string& refreshedId);

// The profile to keep selected after a merge: the same id when the new list still has
// it; else the new profile whose name has the same match key, at the same position among
// the profiles sharing that key (the first when there are fewer); else empty.
std::string remapProfileId(const std::string& selectedId, const std::vector<Subscription>& before,
                           const std::vector<Subscription>& after);

// The key names are compared by: letters, digits, "#" and "." lower-cased, with every run
// of punctuation, symbols, spaces, flags and emoji between them as one space. A name of
// which nothing is kept is its own key.
std::string profileMatchKey(std::string_view name);

// Applies what a failed refresh's reply said: the status always, the expiry and the
// refresh interval only when the reply spoke about them.
Subscription applyProviderState(Subscription subscription, const ProviderState& state);

// Whole days until the expiry, rounded down but at least 1 before it; 0 from the expiry
// on; no value without an expiry.
std::optional<int64_t> daysLeft(const Subscription& subscription, int64_t now);

// expired (EXPIRED, REVOKED, DISABLED or past its expiry), trafficExhausted (LIMITED, or the
// counters at or above a positive allowance), expiringSoon (expiry within four days),
// else healthy; in this order.
SubscriptionHealth subscriptionHealth(const Subscription& subscription, int64_t now);

// Whether the subscription is due for a refresh: never within the schedule's gate (the
// later of 5 s after the last attempt and its back-off; a gate more than a day ahead is
// ignored), and then when it was never fetched, its interval (the provider's, clamped to
// 5 minutes..7 days, else an hour) has passed, or its fetch time lies more than an
// interval ahead (the clock went back).
bool refreshDue(const RefreshSchedule& schedule, const Subscription& subscription, int64_t now);
// The first time from `now` on at which refreshDue holds while the clock runs on: `now`
// itself when it holds now.
int64_t refreshDueAt(const RefreshSchedule& schedule, const Subscription& subscription,
                     int64_t now);

// Schedule updates, each creating the entry when missing. A start or a success gates the
// next refresh for 5 s; a success clears the failures; a failure backs off for 30 s
// doubled per earlier consecutive failure (at most 3600 s) or for the provider's retry
// delay (clamped to 0..86400 s), whichever is longer.
void markRefreshStarted(RefreshSchedule& schedule, const std::string& id, int64_t now);
void markRefreshSucceeded(RefreshSchedule& schedule, const std::string& id, int64_t now);
void markRefreshFailed(RefreshSchedule& schedule, const std::string& id, int64_t now,
                       std::optional<int64_t> retryAfter);

}  // namespace orvanta
