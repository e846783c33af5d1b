#include "subscriptions/local_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <malloc.h>

namespace orvanta {
namespace {

// While a check runs, every block given back to the heap is searched for a piece of the
// stored list text: text that still holds it was freed without being wiped.
std::atomic<const char*> watchedText{nullptr};
std::atomic<int> unwipedBlocks{0};

std::size_t blockSize(void* block) {
#ifdef _WIN32
    return _msize(block);
#else
    return malloc_usable_size(block);
#endif
}

void noteFreedBlock(void* block) {
    const char* watched = watchedText.load();
    if (block == nullptr || watched == nullptr) {
        return;
    }
    const std::string_view bytes(static_cast<const char*>(block), blockSize(block));
    if (bytes.find(watched) != std::string_view::npos) {
        ++unwipedBlocks;
    }
}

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
    const std::string good(storedListText({subscriptionWith("a", 1, 4)}));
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

// The merge measures the list it would store, and a load reads it: that plaintext holds
// every link with its token, and must not be left in freed memory. The pieces watched
// span JSON punctuation, so they are in the text and its copies but in no string of the
// JSON trees, which the library frees unwiped.
TEST(StoredList, MeasuringAndReadingTheListWipeEveryCopyOfItsTextBeforeFreeingIt) {
    std::vector<Subscription> list = {subscriptionWith("a", 3, 64), subscriptionWith("b", 2, 64),
                                      subscriptionWith("c", 3, 64)};
    list[1].url = "https://sub.example.com/secret-token";
    list.back().updateIntervalSeconds = 987654321;
    const std::string text(storedListText(list));
    const std::string middle = ":\"https://sub.example.com/secret-token";
    const std::string tail = "\"updateIntervalSeconds\":987654321}]";
    ASSERT_TRUE(text.ends_with(tail));
    const std::size_t middleAt = text.find(middle);
    ASSERT_GT(middleAt, text.size() / 4);
    ASSERT_LT(middleAt, text.size() * 3 / 4);

    struct Case {
        const char* what;
        const std::string& watched;
        bool (*operation)(const std::vector<Subscription>&, const std::string&);
    };
    const auto measure = [](const std::vector<Subscription>& subscriptions, const std::string&) {
        return fitsStoredList(subscriptions);
    };
    const auto read = [](const std::vector<Subscription>&, const std::string& plaintext) {
        std::vector<Subscription> subscriptions;
        return readStoredList(plaintext, subscriptions) && subscriptions.size() == 3;
    };
    const std::vector<Case> cases = {
        {"measuring, the end", tail, measure},
        {"measuring, the middle", middle, measure},
        {"reading, the middle", middle, read},
    };
    for (const auto& c : cases) {
        unwipedBlocks = 0;
        watchedText = c.watched.c_str();
        const bool done = c.operation(list, text);
        watchedText = nullptr;
        EXPECT_TRUE(done) << c.what;
        EXPECT_EQ(unwipedBlocks.load(), 0) << c.what;
    }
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

// The heap of this test program, so that freed blocks can be searched (see noteFreedBlock).
void* operator new(std::size_t size) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept {
    orvanta::noteFreedBlock(block);
    std::free(block);
}
void operator delete[](void* block) noexcept {
    ::operator delete(block);
}
void operator delete(void* block, std::size_t) noexcept {
    ::operator delete(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    ::operator delete(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    ::operator delete(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    ::operator delete(block);
}
