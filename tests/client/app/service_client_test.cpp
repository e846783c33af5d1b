// The connection worker's decisions over a scripted service: what each reply, tick and
// order of commands reports, and what is sent when; and the reading of the core's
// traffic counters.

#include "client/app/service_client.h"

#include "common/protocol.h"
#include "subscriptions/shutdown.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvanta {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::eventually;

ServiceReply replyOf(const std::string& json) {
    return {ServiceReplyStatus::Ok, parseJson(json)};
}
ServiceReply transportFailure(ServiceReplyStatus status) {
    return {status, nullptr};
}

const std::string runningReply =
    R"({"ok":true,"protocol":1,"state":"running","metricsPort":4000,"since":1700000000})";
const std::string stoppedReply = R"({"ok":true,"protocol":1,"state":"stopped"})";

// One exchange as the service saw it.
struct Sent {
    std::string command;
    uint32_t timeoutMs = 0;
    ServiceStart start = ServiceStart::ifStopped;
    std::thread::id thread;
    Json request;
};

// The text a test compares a report by: "Connected since=5", "Disconnected in_use",
// "traffic".
std::string describe(const ServiceEvent& event) {
    if (event.kind == ServiceEvent::Kind::traffic)
        return "traffic";
    static const char* const names[] = {"Disconnected", "Connecting", "Connected"};
    std::string text = names[static_cast<int>(event.state)];
    if (!event.error.empty())
        text += " " + event.error;
    if (event.since != 0)
        text += " since=" + std::to_string(event.since);
    return text;
}

// A scripted service, metrics endpoint and window. Replies are taken per command word in
// order; once a word's script is used up, its fallback answers. An exchange can be held
// until the test releases it. Everything it sees goes into one log: the command words
// and "metrics:PORT" for each counter read.
class FakeService {
public:
    FakeService() {
        fallbacks["status"] = replyOf(stoppedReply);
        fallbacks["connect"] = replyOf(runningReply);
        fallbacks["disconnect"] = replyOf(stoppedReply);
    }

    void script(const std::string& command, std::vector<ServiceReply> replies) {
        std::lock_guard lock(mutex);
        for (ServiceReply& reply : replies)
            scripts[command].push_back(std::move(reply));
    }
    void fallback(const std::string& command, ServiceReply reply) {
        std::lock_guard lock(mutex);
        fallbacks[command] = std::move(reply);
    }
    // The next exchange of `command` waits until release().
    void hold(const std::string& command) {
        std::lock_guard lock(mutex);
        held = command;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            held.clear();
            released = true;
        }
        changed.notify_all();
    }

    std::vector<Sent> sent() {
        std::lock_guard lock(mutex);
        return exchanges;
    }
    std::vector<std::string> log() {
        std::lock_guard lock(mutex);
        return actions;
    }
    size_t count(const std::string& action) {
        std::lock_guard lock(mutex);
        return std::count(actions.begin(), actions.end(), action);
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex);
        std::vector<std::string> described;
        for (const ServiceEvent& event : posted)
            described.push_back(describe(event));
        return described;
    }
    std::vector<ServiceEvent> rawEvents() {
        std::lock_guard lock(mutex);
        return posted;
    }
    bool eventsReach(size_t count, std::chrono::milliseconds bound = 5s) {
        return eventually([&] { return events().size() >= count; }, bound);
    }
    bool logHas(const std::string& action, size_t times = 1, std::chrono::milliseconds bound = 5s) {
        return eventually([&] { return count(action) >= times; }, bound);
    }

    ServiceTransport transport(std::chrono::milliseconds tick = 1s) {
        ServiceTransport transport;
        transport.request = [this](const Json& request, uint32_t timeoutMs, ServiceStart start) {
            return exchange(request, timeoutMs, start);
        };
        transport.readMetrics = [this](int32_t port) {
            std::lock_guard lock(mutex);
            actions.push_back("metrics:" + std::to_string(port));
            ++metricsReads;
            return std::string("HTTP/1.0 200 OK\r\n\r\n") +
                   R"({"stats":{"inbound":{"orvanta-tun":{"uplink":)" +
                   std::to_string(1000 * metricsReads) + R"(,"downlink":)" +
                   std::to_string(3000 * metricsReads) + "}}}}";
        };
        transport.post = [this](const ServiceEvent& event) {
            std::lock_guard lock(mutex);
            posted.push_back(event);
        };
        transport.tickInterval = tick;
        return transport;
    }

private:
    ServiceReply exchange(const Json& request, uint32_t timeoutMs, ServiceStart start) {
        std::unique_lock lock(mutex);
        const std::string command = request.value("command", "");
        exchanges.push_back({command, timeoutMs, start, std::this_thread::get_id(), request});
        actions.push_back(command);
        if (held == command) {
            released = false;
            changed.wait_for(lock, 10s, [&] { return released; });
        }
        std::deque<ServiceReply>& queued = scripts[command];
        if (queued.empty())
            return fallbacks[command];
        ServiceReply reply = std::move(queued.front());
        queued.pop_front();
        return reply;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::deque<ServiceReply>> scripts;
    std::map<std::string, ServiceReply> fallbacks;
    std::string held;
    bool released = false;
    std::vector<Sent> exchanges;
    std::vector<std::string> actions;
    std::vector<ServiceEvent> posted;
    uint64_t metricsReads = 0;
};

using Events = std::vector<std::string>;

// The quit flag is global: every test leaves it clear.
class ServiceWorker : public ::testing::Test {
protected:
    ~ServiceWorker() override { shutdownRequested = false; }
    FakeService service;
};

TEST_F(ServiceWorker, connectReportsConnectingThenTheServicesSince) {
    ServiceClient client(service.transport());
    client.connect(R"({"outbounds":[]})", {"example.com"});
    ASSERT_TRUE(service.eventsReach(2));
    EXPECT_EQ(service.events(), (Events{"Connecting", "Connected since=1700000000"}));
    const std::vector<Sent> sent = service.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(dumpJson(sent[0].request),
              dumpJson(makeConnectRequest({R"({"outbounds":[]})", {"example.com"}})));
    EXPECT_EQ(sent[0].timeoutMs, 45'000u);
    EXPECT_EQ(sent[0].start, ServiceStart::ifStopped);
}

TEST_F(ServiceWorker, connectFailuresBecomeTheInterfacesErrorWords) {
    struct Case {
        ServiceReply reply;
        const char* reported;
    };
    const Case cases[] = {
        {transportFailure(ServiceReplyStatus::Failed), "Disconnected service_broken"},
        {transportFailure(ServiceReplyStatus::Impostor), "Disconnected service_impostor"},
        {transportFailure(ServiceReplyStatus::NotInstalled), "Disconnected service_missing"},
        {transportFailure(ServiceReplyStatus::Unavailable), "Disconnected service_missing"},
        {replyOf(R"({"ok":false})"), "Disconnected core_failed"},
        {replyOf(R"({"ok":false,"error":"windows_update"})"), "Disconnected windows_update"},
        {replyOf(R"({"ok":false,"error":7})"), "Disconnected core_failed"},
        // A refusal with an empty word is still a refusal, not a connection.
        {replyOf(R"({"ok":false,"error":""})"), "Disconnected core_failed"},
        {replyOf(R"({"ok":"true","state":"running"})"), "Disconnected core_failed"},
        {replyOf(R"([{"ok":true}])"), "Disconnected service_broken"},
        {replyOf(R"("running")"), "Disconnected service_broken"},
    };
    for (const Case& failing : cases) {
        FakeService scripted;
        scripted.fallback("connect", failing.reply);
        ServiceClient client(scripted.transport(20ms));
        client.connect("{}", {});
        ASSERT_TRUE(scripted.eventsReach(2)) << failing.reported;
        EXPECT_EQ(scripted.events(), (Events{"Connecting", failing.reported}));
        std::this_thread::sleep_for(80ms);
        EXPECT_EQ(scripted.log(), (Events{"connect"})) << "no ticks after " << failing.reported;
    }
}

TEST_F(ServiceWorker, mistypedMembersOfASuccessfulReplyTakeTheirDefaults) {
    service.fallback("connect",
                     replyOf(R"({"ok":true,"state":"running","metricsPort":"4000","since":1.5})"));
    ServiceClient client(service.transport(50ms));
    const int64_t before = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    client.connect("{}", {});
    ASSERT_TRUE(service.eventsReach(2));
    const ServiceEvent connected = service.rawEvents()[1];
    EXPECT_EQ(connected.state, ConnectionState::Connected);
    EXPECT_GE(connected.since, before) << "since defaults to now";
    EXPECT_LE(connected.since, before + 5);
    // Without a port no counters are read; the ticks still check the service.
    ASSERT_TRUE(service.logHas("status"));
    EXPECT_EQ(service.count("metrics:4000") + service.count("metrics:0"), 0u);
}

TEST_F(ServiceWorker, aDisconnectQueuedBeforeTheConnectReplyIsAllThatIsReported) {
    service.hold("connect");
    ServiceClient client(service.transport());
    client.connect("{}", {});
    ASSERT_TRUE(service.logHas("connect"));
    client.disconnect();
    service.release();
    ASSERT_TRUE(service.eventsReach(2));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(service.events(), (Events{"Connecting", "Disconnected"}));
    EXPECT_EQ(service.log(), (Events{"connect", "disconnect"}));
}

TEST_F(ServiceWorker, aNewerConnectReplacesTheQueueAndTheCurrentReplyReportsNothing) {
    service.hold("connect");
    ServiceClient client(service.transport());
    client.connect("first", {});
    ASSERT_TRUE(service.logHas("connect"));
    client.connect("second", {});
    client.connect("third", {"example.org"});
    service.release();
    ASSERT_TRUE(service.eventsReach(3));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(service.events(), (Events{"Connecting", "Connecting", "Connected since=1700000000"}));
    const std::vector<Sent> sent = service.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].request["profile"], "first");
    EXPECT_EQ(sent[1].request["profile"], "third");
}

TEST_F(ServiceWorker, aSilentDelayedConnectWaitsAndIsAbandonedByANewerCommand) {
    {
        ServiceClient client(service.transport());
        const Clock::time_point start = Clock::now();
        client.connectAfter("{}", {}, 200);
        ASSERT_TRUE(service.eventsReach(1));
        EXPECT_GE(Clock::now() - start, 200ms);
        EXPECT_EQ(service.events(), (Events{"Connected since=1700000000"})) << "no Connecting";
    }
    FakeService overtaken;
    ServiceClient client(overtaken.transport());
    client.connectAfter("{}", {}, 300);
    std::this_thread::sleep_for(50ms);
    client.disconnect();
    ASSERT_TRUE(overtaken.eventsReach(1));
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(overtaken.events(), (Events{"Disconnected"}));
    EXPECT_EQ(overtaken.log(), (Events{"disconnect"})) << "nothing sent for the abandoned connect";
}

TEST_F(ServiceWorker, aStatusQueryAdoptsOnlyAConnectionThatRuns) {
    for (const std::string& reply :
         {stoppedReply, std::string(R"({"ok":true,"protocol":1,"state":"other_user"})"),
          std::string(R"({"ok":true,"state":"starting","metricsPort":4000})"),
          std::string(R"({"ok":false,"error":"bad_request"})")}) {
        FakeService scripted;
        scripted.fallback("status", replyOf(reply));
        ServiceClient client(scripted.transport(20ms));
        client.queryStatus();
        ASSERT_TRUE(scripted.logHas("status"));
        std::this_thread::sleep_for(80ms);
        EXPECT_EQ(scripted.events(), Events{}) << reply;
        EXPECT_EQ(scripted.log(), (Events{"status"})) << reply;
    }
    service.fallback("status", transportFailure(ServiceReplyStatus::Failed));
    service.script("status", {replyOf(runningReply)});
    ServiceClient client(service.transport(50ms));
    client.queryStatus();
    ASSERT_TRUE(service.logHas("metrics:4000"));
    EXPECT_EQ(service.events(), (Events{"Connected since=1700000000"}));
    EXPECT_EQ(service.sent()[0].timeoutMs, 5'000u);
}

TEST_F(ServiceWorker, ticksReadTheCountersAndEveryThirdChecksTheService) {
    service.fallback("status", replyOf(runningReply));
    {
        ServiceClient client(service.transport(250ms));
        client.connect("{}", {});
        ASSERT_TRUE(service.logHas("metrics:4000", 7, 10s));
    }
    const std::vector<std::string> log = service.log();
    std::vector<std::string> expected{"connect"};
    const size_t reads = service.count("metrics:4000");
    for (size_t tick = 1; tick <= reads; ++tick) {
        if (tick % 3 == 0)
            expected.push_back("status");
        expected.push_back("metrics:4000");
    }
    EXPECT_EQ(log, expected);
    // The first sample gives no rates; each later one, 250 ms on, does.
    const std::vector<ServiceEvent> events = service.rawEvents();
    ASSERT_EQ(events.size(), 2 + reads - 1);
    for (size_t i = 2; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, ServiceEvent::Kind::traffic);
        EXPECT_EQ(events[i].state, ConnectionState::Connected);
        EXPECT_GT(events[i].uploadRate, 0);
        EXPECT_NEAR(events[i].downloadRate, 3 * events[i].uploadRate, 1e-6);
    }
}

TEST_F(ServiceWorker, aNewMetricsPortStartsTheSampleAfresh) {
    service.fallback("status", replyOf(runningReply));
    {
        ServiceClient client(service.transport(250ms));
        client.connect("{}", {});
        ASSERT_TRUE(service.logHas("metrics:4000", 2));
        service.fallback("connect",
                         replyOf(R"({"ok":true,"state":"running","metricsPort":4001,"since":5})"));
        client.connectAfter("{}", {}, 1);
        ASSERT_TRUE(service.logHas("metrics:4001", 3));
    }
    const Events events = service.events();
    const auto reconnected = std::find(events.begin(), events.end(), "Connected since=5");
    ASSERT_NE(reconnected, events.end());
    // Reads on the new port after the reconnect: the first of them gives no report.
    const size_t newReads = service.count("metrics:4001");
    EXPECT_EQ(size_t(std::count(reconnected, events.end(), "traffic")), newReads - 1);
}

TEST_F(ServiceWorker, aFailedCheckForgetsTheSampleOfTheConnectionItEnds) {
    // The first check finds the core gone; the reconnect gets the same port again.
    service.script("status", {replyOf(stoppedReply)});
    service.fallback("status", replyOf(runningReply));
    {
        ServiceClient client(service.transport(250ms));
        client.connect("{}", {});
        ASSERT_TRUE(service.eventsReach(4));  // Connecting, Connected, traffic, Disconnected
        client.connect("{}", {});
        ASSERT_TRUE(service.logHas("metrics:4000", 5));
    }
    const Events events = service.events();
    ASSERT_GE(events.size(), 6u);
    EXPECT_EQ(Events(events.begin(), events.begin() + 6),
              (Events{"Connecting", "Connected since=1700000000", "traffic",
                      "Disconnected core_failed", "Connecting", "Connected since=1700000000"}));
    // Two reads before the failed check, then each read after the reconnect but its first
    // gives a report.
    EXPECT_EQ(size_t(std::count(events.begin() + 6, events.end(), "traffic")),
              service.count("metrics:4000") - 2 - 1);
}

TEST_F(ServiceWorker, aFailedCheckEndsTheConnectionWithItsReason) {
    struct Case {
        ServiceReply check;
        const char* reported;
    };
    const Case cases[] = {
        {replyOf(R"({"ok":true,"protocol":1,"state":"other_user"})"), "Disconnected in_use"},
        {replyOf(stoppedReply), "Disconnected core_failed"},
        {replyOf(R"({"ok":true,"state":"failed"})"), "Disconnected core_failed"},
        {replyOf(R"({"ok":true,"state":["running"]})"), "Disconnected core_failed"},
    };
    for (const Case& check : cases) {
        FakeService scripted;
        scripted.fallback("status", check.check);
        ServiceClient client(scripted.transport(30ms));
        client.connect("{}", {});
        ASSERT_TRUE(scripted.eventsReach(3)) << check.reported;
        std::this_thread::sleep_for(150ms);
        EXPECT_EQ(scripted.events(),
                  (Events{"Connecting", "Connected since=1700000000", check.reported}));
        EXPECT_EQ(scripted.log(), (Events{"connect", "metrics:4000", "metrics:4000", "status"}))
            << "the third tick checks, reads nothing more and the ticks end";
    }
}

TEST_F(ServiceWorker, transportFailuresOfTheCheckEndTheConnectionOnlyWhenTheyRepeat) {
    const ServiceReply failed = transportFailure(ServiceReplyStatus::Failed);
    service.script("status", {failed, failed, replyOf(runningReply), failed, failed});
    service.fallback("status", transportFailure(ServiceReplyStatus::Unavailable));
    ServiceClient client(service.transport(30ms));
    client.connect("{}", {});
    ASSERT_TRUE(service.eventsReach(3));
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(service.events(),
              (Events{"Connecting", "Connected since=1700000000", "Disconnected service_broken"}));
    EXPECT_EQ(service.count("status"), 6u);
    // Counters are read through the failed checks until the last one.
    EXPECT_EQ(service.count("metrics:4000"), 17u);
}

TEST_F(ServiceWorker, aFailedCheckLeavesTheDecisionToAWaitingCommand) {
    struct Case {
        ServiceReply check;
        Events log;
    };
    const Case cases[] = {
        {replyOf(stoppedReply),
         {"connect", "metrics:4000", "metrics:4000", "status", "disconnect"}},
        // One transport failure is no verdict: the tick goes on to read the counters.
        {transportFailure(ServiceReplyStatus::Failed),
         {"connect", "metrics:4000", "metrics:4000", "status", "metrics:4000", "disconnect"}},
    };
    for (const Case& check : cases) {
        FakeService scripted;
        scripted.fallback("status", check.check);
        scripted.hold("status");
        {
            ServiceClient client(scripted.transport(30ms));
            client.connectAfter("{}", {}, 1);
            ASSERT_TRUE(scripted.logHas("status"));
            client.disconnect();
            scripted.release();
            ASSERT_TRUE(scripted.eventsReach(2));
        }
        EXPECT_EQ(scripted.events(), (Events{"Connected since=1700000000", "Disconnected"}));
        EXPECT_EQ(scripted.log(), check.log);
    }
}

TEST_F(ServiceWorker, aDisconnectThatDoesNotTakeKeepsTheConnectionShown) {
    struct Case {
        ServiceReply disconnect;
        std::optional<ServiceReply> status;  // none: no status is asked
        const char* reported;
    };
    const ServiceReply runningSince9 =
        replyOf(R"({"ok":true,"state":"running","metricsPort":4000,"since":9})");
    const Case cases[] = {
        {replyOf(stoppedReply), std::nullopt, "Disconnected"},
        {transportFailure(ServiceReplyStatus::NotInstalled), std::nullopt, "Disconnected"},
        {transportFailure(ServiceReplyStatus::Unavailable), std::nullopt, "Disconnected"},
        {replyOf(R"({"ok":false,"error":"in_use"})"), runningSince9, "Connected in_use since=9"},
        {replyOf(R"({"ok":false})"), runningSince9, "Connected core_failed since=9"},
        {replyOf(R"({"ok":false,"error":""})"), runningSince9, "Connected core_failed since=9"},
        // A tunnel still coming up is one the refused disconnect left standing.
        {replyOf(R"({"ok":false,"error":"in_use"})"),
         replyOf(R"({"ok":true,"state":"starting","metricsPort":4000,"since":9})"),
         "Connected in_use since=9"},
        {transportFailure(ServiceReplyStatus::Failed), runningSince9,
         "Connected service_broken since=9"},
        {transportFailure(ServiceReplyStatus::Failed), transportFailure(ServiceReplyStatus::Failed),
         "Connected service_broken since=1700000000"},
        {transportFailure(ServiceReplyStatus::Failed), replyOf(stoppedReply), "Disconnected"},
        {replyOf(R"({"ok":false,"error":"in_use"})"),
         replyOf(R"({"ok":true,"state":"other_user"})"), "Disconnected"},
    };
    for (const Case& attempt : cases) {
        FakeService scripted;
        scripted.fallback("disconnect", attempt.disconnect);
        if (attempt.status)
            scripted.fallback("status", *attempt.status);
        ServiceClient client(scripted.transport(1h));
        client.connect("{}", {});
        ASSERT_TRUE(scripted.eventsReach(2));
        client.disconnect();
        ASSERT_TRUE(scripted.eventsReach(3)) << attempt.reported;
        EXPECT_EQ(scripted.events().back(), attempt.reported);
        EXPECT_EQ(scripted.log(), attempt.status ? (Events{"connect", "disconnect", "status"})
                                                 : (Events{"connect", "disconnect"}))
            << attempt.reported;
        EXPECT_EQ(scripted.sent()[1].timeoutMs, 10'000u);
    }
}

TEST_F(ServiceWorker, quitWhileConnectedSendsOneDisconnectFromTheQuittingThread) {
    service.fallback("status", replyOf(runningReply));
    ServiceClient client(service.transport(30ms));
    client.connect("{}", {});
    ASSERT_TRUE(service.logHas("metrics:4000"));
    shutdownRequested = true;
    client.shutdown();
    std::this_thread::sleep_for(100ms);  // a tick that was under way ends
    const size_t sentAtQuit = service.sent().size();
    std::this_thread::sleep_for(200ms);
    const std::vector<Sent> sent = service.sent();
    ASSERT_EQ(sent.size(), sentAtQuit) << "no tick after the quit";
    ASSERT_EQ(service.count("disconnect"), 1u);
    const Sent quitDisconnect = *std::find_if(
        sent.begin(), sent.end(), [](const Sent& s) { return s.command == "disconnect"; });
    EXPECT_EQ(quitDisconnect.timeoutMs, 5'000u);
    EXPECT_EQ(quitDisconnect.start, ServiceStart::never);
    EXPECT_EQ(quitDisconnect.thread, std::this_thread::get_id());
    client.connect("{}", {});
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(service.sent().size(), sentAtQuit) << "no command is taken after the quit";
}

TEST_F(ServiceWorker, quitWhileIdleSendsNothing) {
    {
        ServiceClient client(service.transport());
        shutdownRequested = true;
        client.shutdown();
    }
    EXPECT_EQ(service.log(), Events{});
}

TEST_F(ServiceWorker, aConnectInFlightAtQuitIsUndoneWithoutAReport) {
    service.hold("connect");
    ServiceClient client(service.transport(30ms));
    client.connect("{}", {});
    ASSERT_TRUE(service.logHas("connect"));
    shutdownRequested = true;
    client.shutdown();
    service.release();
    ASSERT_TRUE(service.logHas("disconnect", 2));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(service.events(), (Events{"Connecting"}));
    const std::vector<Sent> sent = service.sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].thread, std::this_thread::get_id()) << "the quit's own disconnect";
    EXPECT_EQ(sent[1].start, ServiceStart::never);
    EXPECT_NE(sent[2].thread, std::this_thread::get_id()) << "the worker's undo";
    EXPECT_EQ(sent[2].start, ServiceStart::never);
}

TEST_F(ServiceWorker, quitWhileACommandIsStillQueuedSendsTheDisconnect) {
    service.hold("status");
    ServiceClient client(service.transport());
    client.queryStatus();
    ASSERT_TRUE(service.logHas("status"));
    client.connect("{}", {});  // waits behind the status exchange
    shutdownRequested = true;
    client.shutdown();
    EXPECT_EQ(service.count("disconnect"), 1u);
    service.release();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(service.count("connect"), 0u) << "the queued connect is dropped";
}

TEST_F(ServiceWorker, aReconnectStillWaitingWhenTheClientQuitsIsNeverSent) {
    // The user quits (the flag and the worker's shutdown), or an update sets the flag alone.
    for (const bool byUpdate : {false, true}) {
        FakeService scripted;
        {
            ServiceClient client(scripted.transport());
            client.connectAfter("{}", {}, 200);
            std::this_thread::sleep_for(50ms);
            shutdownRequested = true;
            if (!byUpdate)
                client.shutdown();
            std::this_thread::sleep_for(400ms);
        }
        EXPECT_EQ(scripted.count("connect"), 0u) << (byUpdate ? "update" : "quit");
        EXPECT_TRUE(scripted.events().empty()) << (byUpdate ? "update" : "quit");
        shutdownRequested = false;
    }
}

TEST_F(ServiceWorker, theQuitFlagAloneStopsTheWorkerStartingExchanges) {
    service.fallback("status", replyOf(runningReply));
    ServiceClient client(service.transport(30ms));
    client.connectAfter("{}", {}, 1);
    ASSERT_TRUE(service.logHas("metrics:4000"));
    shutdownRequested = true;
    std::this_thread::sleep_for(60ms);
    const size_t before = service.log().size();
    client.queryStatus();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(service.log().size(), before);
}

TEST(TrafficStats, sumsTheServiceInboundsAndCountsBadCountersAsZero) {
    struct Case {
        const char* body;
        TrafficTotals expected;
    };
    const Case cases[] = {
        {R"({"stats":{"inbound":{"orvanta-tun":{"uplink":10,"downlink":20}}}})", {10, 20, true}},
        {R"({"stats":{"inbound":{"orvanta-tun":{"uplink":1,"downlink":2},
             "orvanta-socks":{"uplink":30,"downlink":40},"orvanta-http":{"uplink":500,"downlink":600},
             "other":{"uplink":7000,"downlink":8000}}}})",
         {531, 642, true}},
        {R"({"stats":{"inbound":{"orvanta-socks":{"uplink":3}}}})", {3, 0, true}},
        {R"({"stats":{"inbound":{}}})", {0, 0, true}},
        {R"({"stats":{"inbound":{"orvanta-tun":{"uplink":-5,"downlink":2.5},
             "orvanta-http":{"uplink":"9","downlink":null}}}})",
         {0, 0, true}},
        {R"({"stats":{"inbound":{"orvanta-tun":[1,2],"orvanta-socks":{"uplink":4}}}})",
         {4, 0, true}},
        {R"({"stats":{"inbound":{"orvanta-tun":{"uplink":9223372036854775807,
             "downlink":9223372036854775808}}}})",
         {9223372036854775807u, 0, true}},
        {R"({"stats":{"inbound":{"orvanta-tun":{"uplink":9223372036854775807},
             "orvanta-socks":{"uplink":9223372036854775807}}}})",
         {9223372036854775807u, 0, true}},
        {R"({"stats":{"outbound":{}}})", {0, 0, false}},
        {R"({"stats":{"inbound":[]}})", {0, 0, false}},
        {R"({"stats":[]})", {0, 0, false}},
        {R"({"inbound":{"orvanta-tun":{"uplink":1}}})", {0, 0, false}},
        {R"([{"stats":{"inbound":{}}}])", {0, 0, false}},
        {R"({"stats":{"inbound":{"orvanta-tun":{"uplink":1}})", {0, 0, false}},
        {"", {0, 0, false}},
    };
    for (const Case& test : cases) {
        const TrafficTotals totals = parseTrafficStats(test.body);
        EXPECT_EQ(totals.uplink, test.expected.uplink) << test.body;
        EXPECT_EQ(totals.downlink, test.expected.downlink) << test.body;
        EXPECT_EQ(totals.ok, test.expected.ok) << test.body;
    }
}

TEST(TrafficStats, theBodyIsWhatFollowsTheHeaders) {
    EXPECT_EQ(metricsBody("HTTP/1.1 200 OK\r\nA: b\r\n\r\n{\"x\":1}\r\n\r\nmore"),
              "{\"x\":1}\r\n\r\nmore");
    EXPECT_EQ(metricsBody("HTTP/1.1 200 OK\r\n\r\n"), "");
    EXPECT_EQ(metricsBody("{\"stats\":{}}"), "") << "no headers, no body";
    EXPECT_EQ(metricsBody(""), "");
}

TEST(TrafficStats, aSampleWithNothingUploadedYetStillGivesTheNextRates) {
    TrafficSampler sampler;
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(sampleTraffic(sampler, {0, 5000, true}, start));
    const std::optional<ServiceEvent> report =
        sampleTraffic(sampler, {2000, 9000, true}, start + 2s);
    ASSERT_TRUE(report);
    EXPECT_DOUBLE_EQ(report->uploadRate, 1000);
    EXPECT_DOUBLE_EQ(report->downloadRate, 2000);
}

TEST(TrafficStats, ratesAreTheGrowthPerSecondSinceTheLastSample) {
    TrafficSampler sampler;
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(sampleTraffic(sampler, {1000, 5000, true}, start)) << "the first sample";
    EXPECT_EQ(sampler.lastUplink, 1000);

    std::optional<ServiceEvent> report = sampleTraffic(sampler, {3000, 6000, true}, start + 2s);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->kind, ServiceEvent::Kind::traffic);
    EXPECT_EQ(report->state, ConnectionState::Connected);
    EXPECT_DOUBLE_EQ(report->uploadRate, 1000);
    EXPECT_DOUBLE_EQ(report->downloadRate, 500);

    // Too close to the last sample: no rates, but the sample moves on.
    EXPECT_FALSE(sampleTraffic(sampler, {3100, 6100, true}, start + 2s + 200ms));
    EXPECT_EQ(sampler.lastUplink, 3100);
    // A body of another shape keeps the sample as it was.
    EXPECT_FALSE(sampleTraffic(sampler, {0, 0, false}, start + 3s));
    EXPECT_EQ(sampler.lastUplink, 3100);
    EXPECT_EQ(sampler.lastSampleAt, start + 2s + 200ms);

    // A core that restarted counts from zero: the rates are 0, never negative.
    report = sampleTraffic(sampler, {10, 7100, true}, start + 2s + 700ms);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->uploadRate, 0);
    EXPECT_DOUBLE_EQ(report->downloadRate, 2000);

    // The largest totals still give exact, finite rates.
    const uint64_t top = 9223372036854775807u;
    TrafficSampler large;
    sampleTraffic(large, {top - 4096, 0, true}, start);
    report = sampleTraffic(large, {top, 0, true}, start + 1s);
    ASSERT_TRUE(report);
    EXPECT_DOUBLE_EQ(report->uploadRate, 4096);
}

}  // namespace
}  // namespace orvanta
