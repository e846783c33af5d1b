// The App over its real connection worker and latency meter, whose platforms are
// scripted here: what the workers post is collected and handed to the App on the test's
// thread, as the window procedure hands it over on the UI thread.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "client/app/app.h"
#include "common/json.h"
#include "tests/client/app/app_fakes.h"
#include "tests/support/eventually.h"

namespace orvanta::ui {
namespace {

using namespace std::chrono_literals;

// Bounds the tests' waits as well as a probe's wait at the gate, so a gate that is never opened
// holds a probe for five seconds at most instead of forever.
constexpr auto postBound = 5s;

// What the workers' threads post, waiting for the test's thread to deliver it.
struct Mailbox {
    // Guards every field below, since the workers' callables and the test's thread both use them.
    std::mutex mutex;
    std::vector<ServiceEvent> events;
    std::vector<app::PingResults> results;
    std::vector<std::string> requests;
    // Parsed afresh for each "connect" request, so a test can change the answer between two
    // connects.
    std::string connectReply = R"({"ok":true,"state":"running","metricsPort":0,"since":123})";
};

// Probes block until released, so a second pass can start while the first one runs.
struct ProbeGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    // Counts the probes that have reached the gate and is never lowered, so above zero means that
    // a round has started probing.
    int waiting = 0;

    // The flag is set under the mutex, so a probe cannot miss the wake-up between checking it and
    // going to sleep. It stays set, and later probes pass straight through.
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
};

class AppWorkersTest : public test::AppFixture {
protected:
    // Tests fill `stored` before calling this, because the fake store is built from it here.
    void buildWithRealWorkers() {
        // The old App goes first: it was built on `*host`, which is replaced below.
        app.reset();
        log = std::make_shared<test::WorkerLog>();
        hostLog = std::make_shared<test::HostLog>();
        host = std::make_unique<test::FakeHost>(hostLog);

        ServiceTransport transport;
        // The callables capture copies of the shared pointers rather than `this`, so they never
        // reach into the fixture from a worker's thread.
        transport.request = [mailbox = mailbox](const Json& request, uint32_t, ServiceStart) {
            std::lock_guard lock(mailbox->mutex);
            const std::string command = request.value("command", "");
            mailbox->requests.push_back(command);
            if (command == "connect")
                return ServiceReply{ServiceReplyStatus::Ok, parseJson(mailbox->connectReply)};
            return ServiceReply{ServiceReplyStatus::Ok,
                                parseJson(R"({"ok":true,"state":"stopped"})")};
        };
        transport.readMetrics = [](int32_t) { return std::string(); };
        transport.post = [mailbox = mailbox](const ServiceEvent& event) {
            std::lock_guard lock(mailbox->mutex);
            mailbox->events.push_back(event);
        };

        app::PingerPlatform platform;
        platform.probeInterfaces = [] { return app::ProbeInterfaces{}; };
        platform.probe = [gate = gate](const app::PingTarget&, const app::ProbeInterfaces&) {
            std::unique_lock lock(gate->mutex);
            ++gate->waiting;
            // Waiting gives up the mutex, which lets the test read `waiting` and call `release`
            // while probes are held here.
            gate->opened.wait_for(lock, postBound, [&gate] { return gate->open; });
            return 42;
        };
        platform.post = [mailbox = mailbox](app::PingResults results) {
            std::lock_guard lock(mailbox->mutex);
            // One entry is a whole round, so the size of `results` counts the rounds posted.
            mailbox->results.push_back(std::move(results));
        };

        AppServices services;
        services.service = connectionWorker(std::make_unique<ServiceClient>(std::move(transport)));
        services.pinger = latencyWorker(std::make_unique<app::Pinger>(std::move(platform)));
        services.updates = std::make_unique<test::FakeUpdates>(log);
        services.store = std::make_unique<test::FakeStore>(stored, log);
        services.installer = std::make_unique<test::FakeInstaller>(log);
        services.unixNow = [] { return test::fixedNow; };
        app = std::make_unique<App>(*host, std::move(services));
    }

    // Hands everything posted so far to the App, in order.
    void deliver() {
        std::vector<ServiceEvent> events;
        std::vector<app::PingResults> results;
        {
            // Both lists are swapped out under the lock and handed over after it is released, so
            // the App's handlers never run with the mutex held that the workers' callables need.
            // Order is kept within each list, but all events go before any results.
            std::lock_guard lock(mailbox->mutex);
            events.swap(mailbox->events);
            results.swap(mailbox->results);
        }
        for (const ServiceEvent& event : events)
            app->onServiceEvent(event);
        for (const app::PingResults& result : results)
            app->onPingResults(result);
    }
    void setConnectReply(const std::string& reply) {
        std::lock_guard lock(mailbox->mutex);
        mailbox->connectReply = reply;
    }

    // Shared with the workers' callables: a latency pass may end after the test.
    std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
    std::shared_ptr<ProbeGate> gate = std::make_shared<ProbeGate>();
};

TEST_F(AppWorkersTest, OnlyTheNewestLatencyRoundReachesTheApp) {
    stored.subscriptions = {test::makeSubscription("a", 2)};
    buildWithRealWorkers();
    // The first round must be seen inside a probe before the second is asked for; otherwise there
    // might be no running round to supersede.
    app->pingServers();
    ASSERT_TRUE(orvanta::test::eventually(
        [this] {
            std::lock_guard lock(gate->mutex);
            return gate->waiting > 0;
        },
        postBound));
    app->pingServers();
    // Opens the gate for both rounds, so the stale one also finishes its probes and has its chance
    // to post.
    gate->release();
    ASSERT_TRUE(orvanta::test::eventually(
        [this] {
            std::lock_guard lock(mailbox->mutex);
            return !mailbox->results.empty();
        },
        postBound));
    // The stale round ends after its probes and posts nothing; give it the time to.
    std::this_thread::sleep_for(200ms);
    {
        // The lock ends with this block because `deliver` takes the same mutex, which is not
        // recursive.
        std::lock_guard lock(mailbox->mutex);
        EXPECT_EQ(mailbox->results.size(), 1u) << "the first round's results are dropped";
    }
    deliver();
    EXPECT_FALSE(app->pinging);
    // The one subscription made with 2 gives the servers "a-1" and "a-2", each with the 42 that
    // the scripted probe returns.
    EXPECT_EQ(app->latencies, (std::map<std::string, int32_t>{{"a-1", 42}, {"a-2", 42}}));
}

TEST_F(AppWorkersTest, ConnectTravelsThroughTheWorkerAndItsReportsComeBack) {
    // Opened up front, so no latency probe in this test waits at the gate.
    gate->release();
    stored.subscriptions = {test::makeSubscription("a", 2)};
    buildWithRealWorkers();
    app->connect();
    // Still Connecting however fast the worker is, because its events stay in the mailbox until
    // `deliver`.
    EXPECT_EQ(app->connection, ConnectionState::Connecting);
    ASSERT_TRUE(orvanta::test::eventually(
        [this] {
            std::lock_guard lock(mailbox->mutex);
            return mailbox->events.size() >= 2;
        },
        postBound));
    deliver();
    EXPECT_EQ(app->connection, ConnectionState::Connected);
    // The 123 is the "since" of the default connect reply, carried through the worker's event.
    EXPECT_EQ(app->connectedSince, 123);
    {
        std::lock_guard lock(mailbox->mutex);
        // Asserted rather than expected, as `front` on an empty vector is undefined.
        ASSERT_FALSE(mailbox->requests.empty());
        EXPECT_EQ(mailbox->requests.front(), "connect");
    }

    // Set before the toggle, so the next connect is sure to get the refusal.
    setConnectReply(R"({"ok":false,"error":"windows_update"})");
    app->toggleConnection();
    app->connect();
    ASSERT_TRUE(orvanta::test::eventually(
        [this] {
            std::lock_guard lock(mailbox->mutex);
            // The earlier `deliver` emptied the list, and the last event must carry an error, so
            // events without one do not end the wait early.
            return !mailbox->events.empty() && !mailbox->events.back().error.empty();
        },
        postBound));
    deliver();
    EXPECT_EQ(app->connection, ConnectionState::Disconnected);
    EXPECT_EQ(app->dialog, App::Dialog::WindowsUpdate);
}

}  // namespace
}  // namespace orvanta::ui
