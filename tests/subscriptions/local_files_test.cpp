#include "subscriptions/local_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta {
namespace {

Subscription subscriptionWith(const std::string& id, std::size_t profiles,
                              std::size_t configBytes) {
    Subscription subscription;
    subscription.id = id;
    subscription.url = "https://sub.example.com/" + id;
    for (std::size_t i = 0; i < profiles; ++i) {
        Profile profile;
        profile.id = id + "-" + std::to_string(i);
        profile.config = std::string(configBytes, 'c');
        subscription.profiles.push_back(profile);
    }
    return subscription;
}

TEST(StoredList, AcceptsArraysWithAnAcceptedEntryOrNoEntryAndRefusesTheRest) {
    struct Case {
        std::string text;
        bool usable;
        std::size_t count;
    };
    const std::string good = storedListText({subscriptionWith("a", 1, 4)});
    const std::vector<Case> cases = {
        {good, true, 1},
        {"[]", true, 0},
        {"{}", false, 0},
        {"", false, 0},
        {"[broken", false, 0},
        {std::string(100, '[') + std::string(100, ']'), false, 0},
        // A newer build's entries, none of which this build accepts.
        {"[{\"uuid\":\"x\",\"servers\":[]},{\"id\":\"y\",\"profiles\":{}}]", false, 0},
        // One accepted entry beside one that is not keeps the accepted one.
        {"[{\"id\":\"y\"}," + good.substr(1), true, 1},
    };
    for (const auto& c : cases) {
        std::vector<Subscription> subscriptions;
        EXPECT_EQ(readStoredList(c.text, subscriptions), c.usable) << c.text.substr(0, 80);
        if (c.usable) {
            EXPECT_EQ(subscriptions.size(), c.count) << c.text.substr(0, 80);
        }
    }
}

TEST(StoredList, ThatFitsIsAtMostTheSavedLimitWhichLeavesRoomBelowTheReadLimit) {
    EXPECT_LT(maxStoredListBytes + 64 * 1024, maxDataFileBytes);
    EXPECT_TRUE(fitsStoredList({}));
    // 4096 profiles of 8 KiB each are 32 MiB: two such imports fit, a third does not.
    const Subscription big = subscriptionWith("a", 4096, 8 * 1024);
    Subscription second = big;
    second.id = "b";
    Subscription third = big;
    third.id = "c";
    EXPECT_TRUE(fitsStoredList({big}));
    EXPECT_FALSE(fitsStoredList({big, second, third}));

    // The writer's own limit, to the byte: a list that the reader would still take but
    // that leaves no room for the encryption's additions is not saved.
    Subscription edge = subscriptionWith("e", 1, 0);
    const std::size_t frame = storedListText({edge}).size();
    edge.profiles[0].config.assign(maxStoredListBytes - frame, 'c');
    EXPECT_EQ(storedListText({edge}).size(), maxStoredListBytes);
    EXPECT_TRUE(fitsStoredList({edge}));
    edge.profiles[0].config += 'c';
    EXPECT_FALSE(fitsStoredList({edge}));
}

TEST(DecryptionFailure, CountsOnlyTheDataAsDamage) {
    for (uint32_t code : {13u, 87u, 0x80090005u, 0x8009000Bu, 0x8009310Bu}) {
        EXPECT_TRUE(decryptionFailureIsDamage(code)) << code;
    }
    // Access denied, out of memory, the RPC server unavailable, not implemented.
    for (uint32_t code : {5u, 8u, 14u, 1722u, 0x80004001u, 0u}) {
        EXPECT_FALSE(decryptionFailureIsDamage(code)) << code;
    }
}

TEST(MovedAsideName, NumbersLaterCopies) {
    EXPECT_EQ(movedAsideName(1), L"subscriptions.dat.bad");
    EXPECT_EQ(movedAsideName(2), L"subscriptions.dat.bad.2");
    EXPECT_EQ(movedAsideName(17), L"subscriptions.dat.bad.17");
}

}  // namespace
}  // namespace orvanta
