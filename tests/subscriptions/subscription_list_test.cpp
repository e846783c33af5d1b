/*
 * Checks the rules for the list of subscriptions in memory: merging imports and refreshes,
 * carrying a chosen profile over to new ids, judging expiry and traffic, and timing the next
 * refresh. The functions get the current time as an argument, so the tests use a fixed second and
 * test limits exactly, on both sides. The refresh tests share a schedule keyed by subscription id:
 * marking a start, a failure or a success sets the earliest next attempt, and refreshDue reads it
 * together with the fetch time and interval. Extreme int64_t values recur because stored times and
 * counters may hold them, and sums must saturate.
 */
#include "subscriptions/subscription_list.h"

#include "subscriptions/local_files.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace orvanta {
namespace {

constexpr int64_t now = 1'800'000'000;
constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64Min = std::numeric_limits<int64_t>::min();

Profile profileNamed(const std::string& id, const std::string& name) {
    Profile profile;
    profile.id = id;
    profile.name = name;
    profile.config = "{}";
    return profile;
}

// One profile is the default because a merge refuses a subscription that has none.
Subscription subscription(const std::string& id, const std::string& url,
                          std::vector<Profile> profiles = {profileNamed("p", "Server")}) {
    Subscription result;
    result.id = id;
    result.url = url;
    result.profiles = std::move(profiles);
    return result;
}

// Joins id and url so that one comparison covers the order, the kept id and the new link together.
std::vector<std::string> ids(const std::vector<Subscription>& list) {
    std::vector<std::string> result;
    for (const Subscription& entry : list) {
        result.push_back(entry.id + "@" + entry.url);
    }
    return result;
}

// The status word is compared without regard to case but is not trimmed: " EXPIRED" with a leading
// blank is unknown and blocks nothing by itself. The expiry is checked next, and the second of
// expiry already counts as expired: now blocks, now + 1 does not.
TEST(ConnectBlockReason, BlocksByStatusWordThenByExpiry) {
    struct Case {
        std::string status;
        std::optional<int64_t> expiresAt;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"revoked", std::nullopt, "key_revoked"},
        {"DISABLED", now + 1000, "key_revoked"},
        {"Expired", std::nullopt, "key_expired"},
        {"LIMITED", std::nullopt, "traffic_limit"},
        {" EXPIRED", std::nullopt, ""},
        {" EXPIRED", now, "key_expired"},
        {"", now, "key_expired"},
        {"", now + 1, ""},
        {"ACTIVE", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        Subscription entry = subscription("a", "u");
        entry.status = c.status;
        entry.expiresAt = c.expiresAt;
        EXPECT_EQ(connectBlockReason(entry, now), c.reason) << "'" << c.status << "'";
    }
}

// The last argument is the id of the entry being refreshed, or empty for an import. A match by url
// decides which id survives, so that references to an existing entry stay valid.
TEST(UpsertSubscription, ReplacesInPlaceKeepsIdsAndAppendsNewLinks) {
    const std::vector<Subscription> list = {subscription("a", "https://a"),
                                            subscription("b", "https://b"),
                                            subscription("c", "https://c")};
    // An import of a link already in the list keeps that entry's id and position.
    EXPECT_EQ(ids(upsertSubscription(list, subscription("new", "https://b"), "")),
              (std::vector<std::string>{"a@https://a", "b@https://b", "c@https://c"}));
    // A new link is appended.
    EXPECT_EQ(
        ids(upsertSubscription(list, subscription("d", "https://d"), "")),
        (std::vector<std::string>{"a@https://a", "b@https://b", "c@https://c", "d@https://d"}));
    // A refresh whose reply matches another entry removes both and keeps the match's id.
    EXPECT_EQ(ids(upsertSubscription(list, subscription("x", "https://c"), "a")),
              (std::vector<std::string>{"c@https://c", "b@https://b"}));
    // A refresh that moved to a new url keeps its id in place.
    EXPECT_EQ(ids(upsertSubscription(list, subscription("x", "https://moved"), "b")),
              (std::vector<std::string>{"a@https://a", "b@https://moved", "c@https://c"}));
}

// A reply can arrive after the user has deleted its entry. The list then stays as it is, even if
// the url belongs to another entry, so a late reply neither restores the deleted one nor changes
// its neighbour.
TEST(UpsertSubscription, LeavesTheListAloneWhenTheRefreshedEntryWasDeleted) {
    const std::vector<Subscription> list = {subscription("a", "https://a")};
    EXPECT_EQ(upsertSubscription(list, subscription("x", "https://gone"), "gone"), list);
    EXPECT_EQ(upsertSubscription(list, subscription("x", "https://a"), "gone"), list);
}

TEST(UpsertSubscription, RefusesNoProfilesAndAListTooLargeToStore) {
    try {
        upsertSubscription({}, subscription("a", "u", {}), "");
        // FAIL returns from the whole test, so the size checks below run only if the merge threw.
        FAIL() << "merged a subscription without profiles";
    } catch (const ImportFailure& failure) {
        EXPECT_EQ(failure.code, "empty_response");
    }
    // 4096 profiles keeping a 6 KiB source and configuration each: a few such imports
    // would pass what the store can read back.
    std::vector<Profile> profiles;
    // 4096 profiles of 2048 + 4096 bytes come to 24 MiB for one import, before the JSON around
    // them. Two imports hold 48 MiB and a third would bring 72 MiB, so the limit is met well
    // before the tenth.
    for (int i = 0; i < 4096; ++i) {
        Profile profile = profileNamed(std::to_string(i), "Server " + std::to_string(i));
        profile.source = std::string(2048, 's');
        profile.config = std::string(4096, 'c');
        profiles.push_back(profile);
    }
    std::vector<Subscription> list;
    int imported = 0;
    try {
        for (; imported < 10; ++imported) {
            // When the merge throws, the assignment does not happen, so list still holds the last
            // version that fitted and imported counts its entries.
            list =
                upsertSubscription(list,
                                   subscription(std::to_string(imported),
                                                "https://s" + std::to_string(imported), profiles),
                                   "");
        }
        FAIL() << "the store would have been passed";
    } catch (const ImportFailure& failure) {
        EXPECT_EQ(failure.code, "response_too_large");
    }
    // The lower bound guards against a limit so tight that ordinary large lists would be refused.
    EXPECT_GE(imported, 2);
    EXPECT_EQ(list.size(), static_cast<std::size_t>(imported));
    EXPECT_TRUE(fitsStoredList(list));
    // Replacing an entry with a copy of itself still fits.
    EXPECT_NO_THROW(upsertSubscription(list, list.back(), list.back().id));
}

// Other characters act as separators: a run of them becomes one blank, and blanks at the ends go,
// so "  NL | Amsterdam 1.2  " gives "nl amsterdam 1.2". Lower case is applied to Latin and
// Cyrillic letters but not to accented Latin ones. If nothing would remain, as for "---", the name
// itself is the key, so such names do not all share an empty one.
TEST(ProfileMatchKey, KeepsLettersDigitsHashAndDotAsLowerCaseWords) {
    struct Case {
        std::string name;
        std::string key;
    };
    const std::vector<Case> cases = {
        {"\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa Germany #1", "germany #1"},
        {"\xd0\x91\xd0\x95\xd0\xa0\xd0\x9b\xd0\x98\xd0\x9d-2",
         "\xd0\xb1\xd0\xb5\xd1\x80\xd0\xbb\xd0\xb8\xd0\xbd 2"},
        {"\xd0\x81\xd0\xbb\xd0\xba\xd0\xb0", "\xd1\x91\xd0\xbb\xd0\xba\xd0\xb0"},  // Ё becomes ё
        {"---", "---"},
        {"  NL | Amsterdam 1.2  ", "nl amsterdam 1.2"},
        {"\xc3\x89t\xc3\xa9", "\xc3\x89t\xc3\xa9"},  // Latin-1 capitals stay
        {"A\xe2\x80\x94"
         "B",
         "a b"},  // an em dash is a separator
        {"x\xbf"
         "y",
         "x y"},  // a stray byte below U+00C0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(profileMatchKey(c.name), c.key) << c.name;
    }
}

// Profile ids change when a list is fetched again, so the chosen server is found by subscription
// id, then name key, then its place among profiles with the same key.
TEST(RemapProfileId, FollowsTheNameKeyAndItsPosition) {
    const std::vector<Subscription> before = {
        subscription("s", "u",
                     {profileNamed("o1", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa Germany"),
                      profileNamed("o2", "Germany"), profileNamed("o3", "France")})};
    const std::vector<Subscription> two = {
        subscription("s", "u", {profileNamed("n1", "germany"), profileNamed("n2", "GERMANY!")})};
    const std::vector<Subscription> one = {
        subscription("s", "u", {profileNamed("n3", "France"), profileNamed("n1", "Germany")})};
    // o1 and o2 share the key "germany" and o2 is the second of them, so it maps to the second
    // match, n2.
    EXPECT_EQ(remapProfileId("o2", before, two), "n2");
    // Just one "germany" is left, so the second falls back to it and the choice is not lost.
    EXPECT_EQ(remapProfileId("o2", before, one), "n1");
    // No name with the key "france" remains, so the result is empty: another server is not picked
    // instead.
    EXPECT_EQ(remapProfileId("o3", before, two), "");
    // An id unknown to the old list but present in the new one is kept as it is.
    EXPECT_EQ(remapProfileId("n1", before, two), "n1");
    EXPECT_EQ(remapProfileId("", before, two), "");
    // The profiles match, but they belong to another subscription, and the search does not cross
    // over.
    EXPECT_EQ(remapProfileId("o2", before, {subscription("other", "u", two[0].profiles)}), "");
}

TEST(ApplyProviderState, ReplacesOnlyWhatTheReplySpokeAbout) {
    Subscription entry = subscription("a", "u");
    entry.status = "ACTIVE";
    entry.expiresAt = 5;
    entry.updateIntervalSeconds = 600;
    entry.totalBytes = 9;
    ProviderState silent;
    const Subscription kept = applyProviderState(entry, silent);
    // The status is replaced even by an empty one: a reply without a status lifts an earlier
    // block. Expiry and interval stay, because nothing marks them as mentioned.
    EXPECT_EQ(kept.status, "");
    EXPECT_EQ(kept.expiresAt, 5);
    EXPECT_EQ(kept.updateIntervalSeconds, 600);
    // The flags separate "no expiry" from "not mentioned". With the first one set, the missing
    // value clears the stored expiry of 5, which a silent reply leaves in place.
    ProviderState spoke{"EXPIRED", std::nullopt, true, 7200, true};
    const Subscription changed = applyProviderState(entry, spoke);
    EXPECT_EQ(changed.status, "EXPIRED");
    EXPECT_EQ(changed.expiresAt, std::nullopt);
    EXPECT_EQ(changed.updateIntervalSeconds, 7200);
    EXPECT_EQ(changed.totalBytes, 9);
}

// Days are rounded down, but a time still ahead counts as at least 1, so 0 means expired. 172799
// seconds are one short of two days and give 1. Health turns from expiring soon to healthy at 4
// full days, 345600 seconds.
TEST(DaysLeftAndHealth, CountWholeDaysAndSaturateOnExtremeValues) {
    struct Case {
        std::optional<int64_t> expiresAt;
        std::optional<int64_t> days;
        SubscriptionHealth health;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, SubscriptionHealth::healthy},
        {now, 0, SubscriptionHealth::expired},
        {now - 100, 0, SubscriptionHealth::expired},
        {now + 1, 1, SubscriptionHealth::expiringSoon},
        {now + 172'799, 1, SubscriptionHealth::expiringSoon},
        {now + 172'800, 2, SubscriptionHealth::expiringSoon},
        {now + 345'599, 3, SubscriptionHealth::expiringSoon},
        {now + 345'600, 4, SubscriptionHealth::healthy},
        {int64Max, int64Max / 86400 - now / 86400, SubscriptionHealth::healthy},
        {int64Min, 0, SubscriptionHealth::expired},
    };
    for (const auto& c : cases) {
        Subscription entry = subscription("a", "u");
        entry.expiresAt = c.expiresAt;
        const std::optional<int64_t> days = daysLeft(entry, now);
        if (c.expiresAt == int64Max) {
            ASSERT_TRUE(days);
            // A difference of two rounded quotients can be one more than the rounded difference,
            // so this row gets a lower bound close to the value instead of an exact match.
            EXPECT_GT(*days, int64Max / 86400 - now / 86400 - 2);
        } else {
            EXPECT_EQ(days, c.days) << c.expiresAt.value_or(-1);
        }
        EXPECT_EQ(subscriptionHealth(entry, now), c.health) << c.expiresAt.value_or(-1);
    }
    // A far-past "now" with a far-future expiry must not overflow either.
    Subscription far = subscription("a", "u");
    far.expiresAt = int64Max;
    // The true distance is about twice what int64_t can hold. It is capped at int64Max, which
    // gives int64Max / 86400 days.
    EXPECT_EQ(daysLeft(far, int64Min), int64Max / 86400);
    EXPECT_EQ(subscriptionHealth(far, int64Min), SubscriptionHealth::healthy);
}

// The rows fix the order of the checks: an expired state wins over used-up traffic, as in LIMITED
// with now - 1, and used-up traffic wins over expiring soon, as in 60 + 60 of 100 with 100 seconds
// left.
TEST(SubscriptionHealth, JudgesStatusAndTrafficWithSaturatedSums) {
    struct Case {
        std::string status;
        // A missing counter adds nothing, so 100 downloaded of 100 is exhausted, while 40 + 59 =
        // 99 is not. A total of 0 means no limit. Two counters at int64Max must saturate, since a
        // wrapped sum would turn negative and look like free traffic.
        std::optional<int64_t> upload, download, total, expiresAt;
        SubscriptionHealth health;
    };
    const std::vector<Case> cases = {
        {"expired", {}, {}, {}, now + 10'000'000, SubscriptionHealth::expired},
        {"DISABLED", {}, {}, {}, {}, SubscriptionHealth::expired},
        {"REVOKED", {}, {}, {}, now + 21 * 86400, SubscriptionHealth::expired},
        {"revoked", {}, {}, {}, {}, SubscriptionHealth::expired},
        {"LIMITED", {}, {}, {}, now - 1, SubscriptionHealth::expired},
        {"limited", {}, {}, {}, {}, SubscriptionHealth::trafficExhausted},
        {"", {}, 100, 100, {}, SubscriptionHealth::trafficExhausted},
        {"", 40, 59, 100, {}, SubscriptionHealth::healthy},
        {"", 1'000'000, 1'000'000, 0, {}, SubscriptionHealth::healthy},
        {"", int64Max, int64Max, int64Max, {}, SubscriptionHealth::trafficExhausted},
        {"", int64Min, int64Min, 1, {}, SubscriptionHealth::healthy},
        {"", 60, 60, 100, now + 100, SubscriptionHealth::trafficExhausted},
    };
    for (const auto& c : cases) {
        Subscription entry = subscription("a", "u");
        entry.status = c.status;
        entry.uploadBytes = c.upload;
        entry.downloadBytes = c.download;
        entry.totalBytes = c.total;
        entry.expiresAt = c.expiresAt;
        EXPECT_EQ(subscriptionHealth(entry, now), c.health)
            << c.status << " " << c.upload.value_or(-1) << " " << c.download.value_or(-1);
    }
}

TEST(RefreshSchedule, BacksOffByDoublingUpToAnHourAndHonoursRetryDelays) {
    RefreshSchedule schedule;
    // The wait is 30 seconds doubled for each earlier failure; the eighth would be 3840 and is
    // capped at 3600. The failure count stops at 8, where a higher one would change nothing.
    const std::vector<int64_t> expected = {30, 60, 120, 240, 480, 960, 1920, 3600, 3600, 3600};
    int64_t clock = now;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        markRefreshFailed(schedule, "a", clock, std::nullopt);
        // Measured from the time of the failure itself, so the 10 seconds added between rounds do
        // not shorten or lengthen the wait.
        EXPECT_EQ(schedule["a"].notBefore - clock, expected[i]) << i;
        EXPECT_EQ(schedule["a"].failures, std::min<int32_t>(static_cast<int32_t>(i) + 1, 8));
        EXPECT_EQ(schedule["a"].lastAttempt, clock);
        clock += 10;
    }
    markRefreshSucceeded(schedule, "a", clock);
    // Success resets the failures to 0 but still leaves a gate of 5 seconds, so the entry is not
    // fetched again at once.
    EXPECT_EQ(schedule["a"], (RefreshState{clock, clock + 5, 0}));

    struct Case {
        std::optional<int64_t> retry;
        int64_t wait;
    };
    // A delay asked for by the server is held between 30 seconds and one day: 100000 becomes
    // 86400, -5 and 10 become 30, and 45 is taken as it is.
    for (const Case& c : std::vector<Case>{{100'000, 86'400}, {-5, 30}, {10, 30}, {45, 45}}) {
        RefreshSchedule fresh;
        markRefreshFailed(fresh, "b", now, c.retry);
        EXPECT_EQ(fresh["b"].notBefore - now, c.wait) << c.retry.value_or(0);
    }
    RefreshSchedule edge;
    markRefreshFailed(edge, "c", int64Max - 10, std::nullopt);
    // Adding 30 seconds to int64Max - 10 would overflow, so the gate stops at the largest value.
    EXPECT_EQ(edge["c"].notBefore, int64Max);
}

// Without an interval one hour applies, and a given one is held between 300 seconds and a week. A
// fetch time slightly in the future still counts as recent, but one a whole week ahead is taken
// for a clock error and makes the entry due.
TEST(RefreshDue, FollowsTheGateAndTheClampedInterval) {
    struct Case {
        const char* what;
        std::optional<int64_t> interval;
        int64_t fetchedAt;
        int64_t sinceFetch;  // now - fetchedAt, when fetchedAt is not 0
        bool due;
    };
    const std::vector<Case> cases = {
        {"never fetched", std::nullopt, 0, 0, true},
        {"default interval not passed", std::nullopt, 1, 3599, false},
        {"default interval passed", std::nullopt, 1, 3600, true},
        {"60 behaves as 300", 60, 1, 299, false},
        {"60 behaves as 300, passed", 60, 1, 300, true},
        {"huge behaves as a week", 10'000'000, 1, 604'800, true},
        {"huge behaves as a week, not passed", 10'000'000, 1, 604'799, false},
        {"a week in the future", std::nullopt, 1, -604'800, true},
        {"slightly in the future", std::nullopt, 1, -3600, false},
    };
    for (const auto& c : cases) {
        Subscription entry = subscription("a", "u");
        entry.updateIntervalSeconds = c.interval;
        // 0 is kept as the mark for never fetched. In the other rows the 1 merely selects the
        // computed time: sinceFetch of -3600 gives a fetch one hour ahead of now.
        entry.fetchedAt = c.fetchedAt == 0 ? 0 : now - c.sinceFetch;
        EXPECT_EQ(refreshDue({}, entry, now), c.due) << c.what;
    }

    Subscription stale = subscription("a", "u");
    RefreshSchedule schedule;
    markRefreshStarted(schedule, "a", now);
    // This entry was never fetched, so the gate alone decides. A start closes it for 5 seconds,
    // and the end of the gate is itself due: now + 4 waits, now + 5 does not.
    EXPECT_FALSE(refreshDue(schedule, stale, now));
    EXPECT_FALSE(refreshDue(schedule, stale, now + 4));
    EXPECT_TRUE(refreshDue(schedule, stale, now + 5));
    markRefreshFailed(schedule, "a", now, 86'400);
    EXPECT_FALSE(refreshDue(schedule, stale, now + 86'399));
    EXPECT_TRUE(refreshDue(schedule, stale, now + 86'400));

    // Stored or stamped values far off: the arithmetic neither overflows nor blocks.
    stale.fetchedAt = int64Min + 1;
    EXPECT_TRUE(refreshDue({}, stale, int64Max));
    stale.fetchedAt = int64Max;
    stale.updateIntervalSeconds = int64Max;
    EXPECT_TRUE(refreshDue({}, stale, int64Min));
}

// Ties the two functions together: the time refreshDueAt names must be the first second at which
// refreshDue agrees. For the fetched entry that is now - 100 + 600 = now + 500.
TEST(RefreshDue, FallsDueAtOnceAtTheEndOfItsGateOrWhenItsIntervalHasPassed) {
    Subscription fresh = subscription("a", "u");
    fresh.fetchedAt = now - 100;
    fresh.updateIntervalSeconds = 600;
    Subscription stale = subscription("b", "u");
    RefreshSchedule schedule;
    markRefreshFailed(schedule, "b", now, std::nullopt);
    const struct {
        const char* what;
        Subscription entry;
        RefreshSchedule schedule;
        int64_t dueAt;
    } cases[] = {
        {"never fetched, no gate", subscription("c", "u"), {}, now},
        {"within its interval", fresh, {}, now + 500},
        {"never fetched, backing off 30 s", stale, schedule, now + 30},
        {"a gate left far ahead is ignored", stale, {{"b", RefreshState{0, now + 86'401, 1}}}, now},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refreshDueAt(c.schedule, c.entry, now), c.dueAt) << c.what;
        // If the entry is due now, the second before it proves nothing, so that check is left out.
        if (c.dueAt > now) {
            EXPECT_FALSE(refreshDue(c.schedule, c.entry, c.dueAt - 1)) << c.what;
        }
        EXPECT_TRUE(refreshDue(c.schedule, c.entry, c.dueAt)) << c.what;
    }
}

TEST(RefreshDue, IgnoresAGateLeftFarAheadByAClockThatWasPutBack) {
    Subscription entry = subscription("a", "u");
    RefreshSchedule schedule;
    // The clock ran 30 days ahead and was then corrected, leaving a gate about 31 days away.
    // Without the rule tested here the entry would not refresh for all that time.
    const int64_t wrongClock = now + 30 * 86400;
    markRefreshFailed(schedule, "a", wrongClock, 86'400);
    EXPECT_TRUE(refreshDue(schedule, entry, now));

    schedule.clear();
    markRefreshStarted(schedule, "a", wrongClock);
    EXPECT_TRUE(refreshDue(schedule, entry, now));

    // A failure closes the gate for one day at most, so 86400 seconds ahead is still believed and
    // 86401 cannot be a real wait and is ignored.
    schedule["a"] = RefreshState{0, now + 86'400, 1};
    EXPECT_FALSE(refreshDue(schedule, entry, now));
    schedule["a"] = RefreshState{0, now + 86'401, 1};
    EXPECT_TRUE(refreshDue(schedule, entry, now));
}

}  // namespace
}  // namespace orvanta
