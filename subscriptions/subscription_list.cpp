/*
 * Merges fetched subscriptions into the stored list, carries the selected server over to the
 * merged list, judges whether a subscription is usable and plans its refreshes. After a merge
 * remapProfileId compares the list before with the list after; it finds the renewed entry by
 * subscription id, so it depends on upsertSubscription keeping that id. The refresh functions
 * share the schedule: the markRefresh functions write the gates that refreshDueAt reads, and
 * refreshDue is that same calculation compared with now.
 */
#include "subscriptions/subscription_list.h"

#include "common/text.h"
#include "subscriptions/local_files.h"

#include <algorithm>
#include <limits>

namespace orvanta {

namespace {

constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64Min = std::numeric_limits<int64_t>::min();

// A sum overflows only when both operands have the same sign, so the sign of b alone tells at
// which limit to stop.
int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? int64Max : int64Min;
    }
    return sum;
}

// A difference overflows upwards only when b is negative: INT64_MAX minus -1 stays INT64_MAX.
int64_t saturatingSub(int64_t a, int64_t b) {
    int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) {
        return b < 0 ? int64Max : int64Min;
    }
    return difference;
}

// The stored list is read without normalising the status, so an entry holding "expired" has to be
// raised here to compare equal to "EXPIRED".
std::string upperStatus(const Subscription& subscription) {
    std::string status = subscription.status;
    for (char& c : status) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return status;
}

bool keptInMatchKey(char32_t c) {
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
        c == U'#' || c == U'.') {
        return true;
    }
    // Above ASCII, letters of other scripts are kept and three blocks are cut out: general
    // punctuation up to the symbols and arrows, CJK punctuation, and variation selectors. Flags
    // and most emoji lie above 0x1EFFF and drop out by the upper bound.
    return c >= 0xC0 && c <= 0x1EFFF && !(c >= 0x2000 && c <= 0x2BFF) &&
           !(c >= 0x3000 && c <= 0x303F) && !(c >= 0xFE00 && c <= 0xFE0F);
}

char32_t lowerInMatchKey(char32_t c) {
    if (c >= U'A' && c <= U'Z') {
        return c + 0x20;
    }
    // Basic Cyrillic capitals lie 0x20 below their small letters, while the row from 0x400, which
    // holds U+0401, lies 0x50 below: 0x401 becomes 0x451. Letters outside these ranges keep their
    // case, so names differing only there get different keys.
    if (c >= 0x410 && c <= 0x42F) {
        return c + 0x20;
    }
    if (c >= 0x400 && c <= 0x40F) {
        return c + 0x50;
    }
    return c;
}

// Names as providers write them, decoded without refusing anything: a sequence takes as
// many bytes as its lead byte announces, whatever they are; a stray byte is its own code
// point.
std::u32string lenientCodePoints(std::string_view name) {
    std::u32string points;
    std::size_t i = 0;
    while (i < name.size()) {
        const auto lead = static_cast<unsigned char>(name[i]);
        std::size_t length = 1;
        char32_t point = lead;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            point = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            point = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            point = lead & 0x07;
        }
        if (length > 1) {
            // The second bound stops at the end of the name when a sequence is cut short. For
            // bytes C3 A9 the lead gives 3, and 3 shifted by 6 bits plus 0x29 gives 0xE9.
            for (std::size_t k = 1; k < length && i + k < name.size(); ++k) {
                point = (point << 6) | (static_cast<unsigned char>(name[i + k]) & 0x3F);
            }
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

const Subscription* findById(const std::vector<Subscription>& subscriptions,
                             const std::string& id) {
    for (const Subscription& subscription : subscriptions) {
        if (subscription.id == id) {
            return &subscription;
        }
    }
    return nullptr;
}

}  // namespace

std::string connectBlockReason(const Subscription& subscription, int64_t now) {
    const std::string status = upperStatus(subscription);
    // The status is tested before the expiry date, so a revoked key whose date has also passed
    // still reports key_revoked.
    if (status == "REVOKED" || status == "DISABLED") {
        return "key_revoked";
    }
    if (status == "EXPIRED") {
        return "key_expired";
    }
    if (status == "LIMITED") {
        return "traffic_limit";
    }
    if (subscription.expiresAt && now >= *subscription.expiresAt) {
        return "key_expired";
    }
    return {};
}

std::vector<Subscription> upsertSubscription(std::vector<Subscription> subscriptions,
                                             Subscription fetched, const std::string& refreshedId) {
    if (fetched.profiles.empty()) {
        throw ImportFailure("empty_response", "");
    }
    // Without this test a refresh that ends after the user deleted the entry would append it
    // again.
    if (!refreshedId.empty() && findById(subscriptions, refreshedId) == nullptr) {
        return subscriptions;
    }
    std::string matchId;
    bool matched = false;
    for (const Subscription& entry : subscriptions) {
        if (entry.url == fetched.url || entry.id == fetched.id) {
            matchId = entry.id;
            matched = true;
            break;
        }
    }
    // The entry's id is what the settings and the refresh schedule refer to, so the fetched record
    // takes over the old one. When the provider answers with a new link that matches nothing, the
    // refreshed entry's id is kept instead.
    if (matched) {
        fetched.id = matchId;
    } else if (!refreshedId.empty()) {
        fetched.id = refreshedId;
    }

    std::vector<Subscription> merged;
    merged.reserve(subscriptions.size() + 1);
    bool inserted = false;
    for (Subscription& entry : subscriptions) {
        // Two entries can be replaced at once: refreshing B may return the link of A. The fetched
        // record then has A's id, goes where the first of the two stood, and the other is dropped,
        // so no link is listed twice by the merge.
        const bool replaced =
            (matched && entry.id == matchId) || (!refreshedId.empty() && entry.id == refreshedId);
        if (!replaced) {
            merged.push_back(std::move(entry));
        } else if (!inserted) {
            merged.push_back(std::move(fetched));
            inserted = true;
        }
    }
    if (!inserted) {
        merged.push_back(std::move(fetched));
    }
    if (!fitsStoredList(merged)) {
        throw ImportFailure("response_too_large", "");
    }
    return merged;
}

std::string remapProfileId(const std::string& selectedId, const std::vector<Subscription>& before,
                           const std::vector<Subscription>& after) {
    if (selectedId.empty()) {
        return {};
    }
    // An id that survived is searched in the whole new list, not just in the subscription it came
    // from.
    for (const Subscription& subscription : after) {
        for (const Profile& profile : subscription.profiles) {
            if (profile.id == selectedId) {
                return selectedId;
            }
        }
    }
    for (const Subscription& old : before) {
        for (std::size_t index = 0; index < old.profiles.size(); ++index) {
            if (old.profiles[index].id != selectedId) {
                continue;
            }
            const std::string key = profileMatchKey(old.profiles[index].name);
            // Counts the namesakes before the selected profile. With "DE 1", "NL", "de-1" and the
            // third selected, the key is "de 1" and the ordinal 1, so the second namesake of the
            // new list is chosen, or the first if one is left.
            std::size_t ordinal = 0;
            for (std::size_t earlier = 0; earlier < index; ++earlier) {
                ordinal += profileMatchKey(old.profiles[earlier].name) == key ? 1 : 0;
            }
            const Subscription* renewed = findById(after, old.id);
            if (renewed == nullptr) {
                return {};
            }
            std::vector<const Profile*> candidates;
            for (const Profile& profile : renewed->profiles) {
                if (profileMatchKey(profile.name) == key) {
                    candidates.push_back(&profile);
                }
            }
            if (candidates.empty()) {
                return {};
            }
            return candidates[ordinal < candidates.size() ? ordinal : 0]->id;
        }
    }
    return {};
}

std::string profileMatchKey(std::string_view name) {
    std::u32string key;
    bool separated = false;
    // A dropped character only sets the flag, and the space is written when a kept one follows, so
    // the key neither starts nor ends with a space. A flag followed by " Germany - 01" gives
    // "germany 01".
    for (char32_t point : lenientCodePoints(name)) {
        if (!keptInMatchKey(point)) {
            separated = true;
            continue;
        }
        if (separated && !key.empty()) {
            key.push_back(U' ');
        }
        separated = false;
        key.push_back(lowerInMatchKey(point));
    }
    // Falling back to the name itself keeps "***" and "---" apart; with an empty key all such
    // names would match each other.
    return key.empty() ? std::string(name) : codePointsToUtf8(key);
}

Subscription applyProviderState(Subscription subscription, const ProviderState& state) {
    // An empty status is copied too and so clears the stored word.
    subscription.status = state.status;
    if (state.expiresAtKnown) {
        subscription.expiresAt = state.expiresAt;
    }
    if (state.updateIntervalKnown) {
        subscription.updateIntervalSeconds = state.updateIntervalSeconds;
    }
    return subscription;
}

std::optional<int64_t> daysLeft(const Subscription& subscription, int64_t now) {
    if (!subscription.expiresAt) {
        return std::nullopt;
    }
    if (now >= *subscription.expiresAt) {
        return 0;
    }
    // 36 hours left divide to 1 day; one hour left divides to 0 and is raised to 1, because 0
    // stands for expired.
    return std::max<int64_t>(1, saturatingSub(*subscription.expiresAt, now) / secondsPerDay);
}

SubscriptionHealth subscriptionHealth(const Subscription& subscription, int64_t now) {
    const std::string status = upperStatus(subscription);
    // A revoked key is refused like a disabled one, so its card must not read active.
    if (status == "EXPIRED" || status == "REVOKED" || status == "DISABLED") {
        return SubscriptionHealth::expired;
    }
    if (subscription.expiresAt && *subscription.expiresAt <= now) {
        return SubscriptionHealth::expired;
    }
    if (status == "LIMITED") {
        return SubscriptionHealth::trafficExhausted;
    }
    // Zero means unlimited, and without this test a usage of 0 would already count as exhausted.
    if (subscription.totalBytes && *subscription.totalBytes > 0) {
        if (usedBytes(subscription) >= *subscription.totalBytes) {
            return SubscriptionHealth::trafficExhausted;
        }
    }
    // The expiry is known to lie after now at this point. Exactly four days left is still healthy,
    // as the comparison is strict.
    if (subscription.expiresAt &&
        saturatingSub(*subscription.expiresAt, now) < expiringSoonSeconds) {
        return SubscriptionHealth::expiringSoon;
    }
    return SubscriptionHealth::healthy;
}

bool refreshDue(const RefreshSchedule& schedule, const Subscription& subscription, int64_t now) {
    return refreshDueAt(schedule, subscription, now) <= now;
}

int64_t refreshDueAt(const RefreshSchedule& schedule, const Subscription& subscription,
                     int64_t now) {
    int64_t from = now;
    const auto entry = schedule.find(subscription.id);
    if (entry != schedule.end()) {
        const int64_t gate = std::max(saturatingAdd(entry->second.lastAttempt, refreshGateSeconds),
                                      entry->second.notBefore);
        // A gate in the past gives a negative difference, passes as believable and then has no
        // effect, because now is not before it.
        const bool believable = saturatingSub(gate, now) <= maxRefreshGateAheadSeconds;
        if (believable && now < gate) {
            from = gate;
        }
    }
    const int64_t interval = subscription.updateIntervalSeconds
                                 ? std::clamp(*subscription.updateIntervalSeconds,
                                              minRefreshIntervalSeconds, maxRefreshIntervalSeconds)
                                 : defaultRefreshIntervalSeconds;
    // The interval is measured at the gate's end rather than at now. Fetched at 1000 with an
    // interval of 3600 and now 2000, the answer is 4600 without a gate; a gate until 5000 gives
    // 5000.
    if (subscription.fetchedAt == 0 || saturatingSub(from, subscription.fetchedAt) >= interval ||
        saturatingSub(subscription.fetchedAt, from) > interval) {
        return from;
    }
    return saturatingAdd(subscription.fetchedAt, interval);
}

void markRefreshStarted(RefreshSchedule& schedule, const std::string& id, int64_t now) {
    RefreshState& state = schedule[id];
    state.lastAttempt = now;
    // Overwrites a longer back-off left by an earlier failure. The failure count stays, so if this
    // attempt fails too, the doubling goes on from where it was.
    state.notBefore = saturatingAdd(now, refreshGateSeconds);
}

void markRefreshSucceeded(RefreshSchedule& schedule, const std::string& id, int64_t now) {
    markRefreshStarted(schedule, id, now);
    schedule[id].failures = 0;
}

void markRefreshFailed(RefreshSchedule& schedule, const std::string& id, int64_t now,
                       std::optional<int64_t> retryAfter) {
    RefreshState& state = schedule[id];
    // The count is read before it is raised, so the first failure waits 30 s, the third 120 s, and
    // from the eighth on 3840 s is cut to 3600. The clamp also keeps the shift within 0 to 7.
    const int32_t doublings = std::clamp(state.failures, 0, maxRefreshBackoffDoublings);
    state.failures = doublings + 1;
    state.lastAttempt = now;
    const int64_t backoff =
        std::min(refreshBackoffBaseSeconds << doublings, maxRefreshBackoffSeconds);
    const int64_t retry =
        retryAfter ? std::clamp<int64_t>(*retryAfter, 0, maxRetryAfterSeconds) : 0;
    state.notBefore = saturatingAdd(now, std::max(backoff, retry));
}

}  // namespace orvanta
