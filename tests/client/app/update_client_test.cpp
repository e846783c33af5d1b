// The update worker over a scripted service: what each command sends, what each answer
// posts, and when it polls.

#include "client/app/update_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "subscriptions/shutdown.h"
#include "tests/support/eventually.h"
#include "tests/support/scripted_updater.h"

namespace orvanta {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// What the worker posted, taken on the test thread.
class PostedEvents {
public:
    void operator()(const UpdateEvent& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
    std::vector<UpdateEvent> all() const {
        std::lock_guard lock(mutex);
        return events;
    }
    size_t count() const {
        std::lock_guard lock(mutex);
        return events.size();
    }

private:
    mutable std::mutex mutex;
    std::vector<UpdateEvent> events;
};

// Intervals short enough to watch: the quiet one never falls due in a test.
UpdatePollIntervals fastIntervals() {
    return {20ms, 60ms, 150ms, 1h};
}

class UpdateClientTest : public ::testing::Test {
protected:
    void start(UpdatePollIntervals intervals = fastIntervals()) {
        client = std::make_unique<UpdateClient>(
            service.transport([this](const UpdateEvent& event) { posted(event); }, intervals));
    }
    void TearDown() override { client.reset(); }

    bool sentAtLeast(size_t count) {
        return eventually([&] { return service.requestCount() >= count; }, 5s);
    }
    bool postedAtLeast(size_t count) {
        return eventually([&] { return posted.count() >= count; }, 5s);
    }

    test::ScriptedUpdater service;
    PostedEvents posted;
    std::unique_ptr<UpdateClient> client;
};

TEST_F(UpdateClientTest, FirstQueryWaitsForTheSkippedBuildAndCarriesIt) {
    service.offer(UpdateOffer::optional, 12, "1.2.0");
    start();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(service.requestCount(), 0u) << "nothing is sent before the settings are known";

    client->setSkippedBuild(12);
    ASSERT_TRUE(postedAtLeast(1));
    const Json first = service.requests().front();
    EXPECT_EQ(first, makeUpdateStatusRequest(12, false, false));
    const UpdateEvent event = posted.all().front();
    EXPECT_TRUE(event.ok);
    EXPECT_EQ(event.status.offer, UpdateOffer::none) << "the skipped build is not offered";
    EXPECT_EQ(event.status.build, 12);
}

TEST_F(UpdateClientTest, PollsThatFallDueBeforeTheSkippedBuildIsKnownAreSentAsOne) {
    // A ready update: after its answer the worker waits the quiet interval.
    service.offer(UpdateOffer::optional, 12, "1.2.0");
    start();
    // Several polling intervals run out while the first query waits for the settings.
    std::this_thread::sleep_for(400ms);
    client->setSkippedBuild(0);
    ASSERT_TRUE(postedAtLeast(1));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(service.requestCount(), 1u) << "one query, not one per interval that ran out";
}

TEST_F(UpdateClientTest, SendsEveryCommandInOrderWithItsArguments) {
    service.offer(UpdateOffer::optional, 12, "1.2.0");
    service.hold();
    start(UpdatePollIntervals{1h, 1h, 1h, 1h});
    client->setSkippedBuild(7);
    ASSERT_TRUE(sentAtLeast(1));  // the first query is held in the service

    const int64_t check = client->checkNow();
    const int64_t firstInstall = client->install(12, false);
    client->cancel();
    const int64_t secondInstall = client->install(12, true);
    client->setAutoUpdate(false);
    client->setAutoUpdate(true);
    client->setSkippedBuild(9);  // read when the command is taken
    client->setBusy(true);       // changes no order
    service.release();
    ASSERT_TRUE(postedAtLeast(7));

    EXPECT_EQ(check, 1);
    EXPECT_EQ(firstInstall, 1);
    EXPECT_EQ(secondInstall, 2);
    const std::vector<Json> expected = {
        makeUpdateStatusRequest(7, false, false),
        makeUpdateStatusRequest(9, true, true),
        makeUpdateStartRequest(12, false),
        makeRequest("update_cancel"),
        makeUpdateStartRequest(12, true),
        makeUpdateAutoRequest(false),
        makeUpdateAutoRequest(true),
    };
    const std::vector<Json> sent = service.requests();
    ASSERT_GE(sent.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(sent[i], expected[i]) << "request " << i;

    // Each answer carries the latest check and install sent before it.
    const std::vector<UpdateEvent> events = posted.all();
    const int64_t requestIds[] = {0, 1, 1, 1, 1, 1, 1};
    const int64_t installIds[] = {0, 0, 1, 1, 2, 2, 2};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(events[i].requestId, requestIds[i]) << "event " << i;
        EXPECT_EQ(events[i].installId, installIds[i]) << "event " << i;
    }
    EXPECT_EQ(events[2].status.phase, UpdatePhase::downloading);
    EXPECT_EQ(events[3].status.phase, UpdatePhase::ready) << "cancelled";
    EXPECT_FALSE(events[5].status.auto_update);
}

TEST_F(UpdateClientTest, AnswersWithoutAStatusAreFailures) {
    const struct {
        const char* name;
        ServiceReply reply;
    } cases[] = {
        {"transport failure", {ServiceReplyStatus::Failed, nullptr}},
        {"service missing", {ServiceReplyStatus::NotInstalled, nullptr}},
        {"refusal", {ServiceReplyStatus::Ok, parseJson(R"({"ok":false,"error":"bad_request"})")}},
        {"no update member", {ServiceReplyStatus::Ok, parseJson(R"({"ok":true})")}},
        {"ok not a boolean", {ServiceReplyStatus::Ok, parseJson(R"({"ok":1,"update":{}})")}},
        {"not an object", {ServiceReplyStatus::Ok, parseJson("[1]")}},
    };
    for (const auto& c : cases) {
        PostedEvents events;
        UpdateTransport transport;
        transport.request = [&](const Json&, uint32_t) { return c.reply; };
        transport.post = [&](const UpdateEvent& event) { events(event); };
        transport.intervals = {1h, 1h, 1h, 1h};
        {
            UpdateClient worker(std::move(transport));
            worker.setSkippedBuild(0);
            ASSERT_TRUE(eventually([&] { return events.count() >= 1; }, 5s)) << c.name;
        }
        const UpdateEvent event = events.all().front();
        EXPECT_FALSE(event.ok) << c.name;
        EXPECT_EQ(event.status.phase, UpdatePhase::idle) << c.name;
        EXPECT_TRUE(event.status.auto_update) << c.name << ": the record's defaults";
    }
}

TEST_F(UpdateClientTest, PollsFastWhileBusyAndEveryMinuteWhileAnInstallWaits) {
    // A ready update (not idle or checking): the quiet interval, so no polls.
    service.offer(UpdateOffer::optional, 12, "1.2.0");
    start();
    client->setSkippedBuild(0);
    ASSERT_TRUE(postedAtLeast(1));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(service.requestCount(), 1u) << "a ready update without a waiting install";

    // A waiting automatic install restarts the wait with the minute's interval.
    client->setAutoInstallPending(true);
    EXPECT_TRUE(sentAtLeast(3)) << "polled while the install waits";
    client->setAutoInstallPending(false);
    const size_t afterPending = service.requestCount();
    std::this_thread::sleep_for(400ms);
    EXPECT_LE(service.requestCount(), afterPending + 1) << "back to the quiet interval";

    // Busy alone shortens no wait already begun; the command that comes with it does.
    client->setBusy(true);
    client->checkNow();
    const size_t afterCheck = service.requestCount();
    ASSERT_TRUE(sentAtLeast(afterCheck + 5)) << "fast polling";
    // After a check every status query asks as a manual one.
    EXPECT_EQ(service.requests().back(), makeUpdateStatusRequest(0, false, true));
}

TEST_F(UpdateClientTest, PollsEveryFewSecondsWhileTheUpdaterIsIdle) {
    start();  // the scripted updater starts idle
    client->setSkippedBuild(0);
    EXPECT_TRUE(sentAtLeast(4));
    // A failed answer is not an active one: the worker falls back to the quiet interval.
    service.failNext(1000);
    std::this_thread::sleep_for(200ms);
    const size_t afterFailure = service.requestCount();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(service.requestCount(), afterFailure);
}

TEST_F(UpdateClientTest, StopsAtOnceWhileWaitingAndSendsNothingAfterTheQuit) {
    service.offer(UpdateOffer::optional, 12, "1.2.0");
    start(UpdatePollIntervals{1h, 1h, 1h, 1h});
    client->setSkippedBuild(0);
    ASSERT_TRUE(postedAtLeast(1));
    const auto before = std::chrono::steady_clock::now();
    client.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);

    shutdownRequested = true;
    start(fastIntervals());
    client->setSkippedBuild(0);
    client->checkNow();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(service.requestCount(), 1u) << "nothing sent once the client quits";
    client.reset();
    shutdownRequested = false;
}

}  // namespace
}  // namespace orvanta
