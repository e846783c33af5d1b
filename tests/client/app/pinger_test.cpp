// The latency meter's passes over a scripted network: what each pass reports, how many
// probes run at once, and which passes are dropped.

#include "client/app/pinger.h"

#include "subscriptions/shutdown.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvanta::app {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// A network where each host answers after its delay with its latency (0: never), and a
// window that collects results. Held by the platform's callables, so a test sees through
// `gone` when the last pass has let go of it.
struct FakeNetwork {
    struct Host {
        int32_t latency = 0;
        std::chrono::milliseconds delay{0};
    };

    std::mutex mutex;
    std::map<std::string, Host> hosts;
    std::chrono::milliseconds defaultDelay{0};
    ProbeInterfaces interfaces{4, 6};
    std::vector<std::string> probed;
    std::vector<ProbeInterfaces> boundTo;
    size_t running = 0;
    size_t mostAtOnce = 0;
    std::vector<PingResults> posted;

    int32_t probe(const PingTarget& target, const ProbeInterfaces& bound) {
        Host host;
        {
            std::lock_guard lock(mutex);
            probed.push_back(target.host + ":" + std::to_string(target.port));
            boundTo.push_back(bound);
            mostAtOnce = std::max(mostAtOnce, ++running);
            auto found = hosts.find(target.host);
            host = found != hosts.end() ? found->second : Host{0, defaultDelay};
        }
        std::this_thread::sleep_for(host.delay);
        std::lock_guard lock(mutex);
        --running;
        return host.latency;
    }

    static PingerPlatform platform(const std::shared_ptr<FakeNetwork>& network) {
        return {[network] { return network->interfaces; },
                [network](const PingTarget& target, const ProbeInterfaces& bound) {
                    return network->probe(target, bound);
                },
                [network](PingResults results) {
                    std::lock_guard lock(network->mutex);
                    network->posted.push_back(std::move(results));
                }};
    }
};

Profile server(const std::string& id, const std::string& host, int port = 443) {
    Profile profile;
    profile.id = id;
    profile.config = "{}";
    profile.host = host;
    profile.port = port;
    return profile;
}

// `count` servers with the ids `prefix`0... on hosts h0...
std::vector<Profile> servers(const std::string& prefix, int count) {
    std::vector<Profile> profiles;
    for (int i = 0; i < count; ++i)
        profiles.push_back(server(prefix + std::to_string(i), "h" + std::to_string(i)));
    return profiles;
}

// An auto-select profile whose balancer picks the outbounds on the given hosts.
Profile autoSelect(const std::string& id, const std::vector<std::string>& hosts) {
    std::string outbounds;
    for (size_t i = 0; i < hosts.size(); ++i) {
        outbounds += std::string(i ? "," : "") + R"({"tag":"proxy-)" + std::to_string(i) +
                     R"(","settings":{"vnext":[{"address":")" + hosts[i] + R"(","port":443}]}})";
    }
    Profile profile = server(id, "", 0);
    profile.config = R"({"outbounds":[)" + outbounds +
                     R"(],"routing":{"balancers":[{"tag":"auto","selector":["proxy-"]}]}})";
    return profile;
}

class Passes : public ::testing::Test {
protected:
    ~Passes() override {
        // Every pass ends before the next test: the network goes once none holds it.
        std::weak_ptr<FakeNetwork> gone = network;
        network.reset();
        EXPECT_TRUE(eventually([&] { return gone.expired(); }, 10s));
        shutdownRequested = false;
    }

    std::vector<PingResults> posted() {
        std::lock_guard lock(network->mutex);
        return network->posted;
    }
    size_t probeCount() {
        std::lock_guard lock(network->mutex);
        return network->probed.size();
    }

    std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
};

TEST_F(Passes, reportEveryProfileWithTheBestLatencyOfItsEndpoints) {
    // z's time-out answers last, after the auto-select profile's good probes.
    network->hosts = {{"a", {40, 0ms}}, {"b", {0, 0ms}},  {"x", {30, 0ms}},
                      {"y", {12, 5ms}}, {"z", {0, 60ms}}, {"e", {7, 0ms}}};
    Pinger pinger(FakeNetwork::platform(network));
    pinger.start({server("A", "a", 8443), server("B", "b"), server("C", ""),
                  autoSelect("D", {"x", "y", "z"}), server("A", "e")});
    ASSERT_TRUE(eventually([&] { return posted().size() == 1; }, 5s));
    EXPECT_EQ(posted()[0], (PingResults{{"A", 7}, {"B", 0}, {"C", 0}, {"D", 12}}))
        << "a later duplicate id overwrites the earlier";
    std::lock_guard lock(network->mutex);
    std::sort(network->probed.begin(), network->probed.end());
    EXPECT_EQ(network->probed,
              (std::vector<std::string>{"a:8443", "b:443", "e:443", "x:443", "y:443", "z:443"}));
    for (const ProbeInterfaces& bound : network->boundTo)
        EXPECT_EQ(bound, (ProbeInterfaces{4, 6}));
}

TEST_F(Passes, anEmptyListReportsEmptyResults) {
    Pinger pinger(FakeNetwork::platform(network));
    pinger.start({});
    ASSERT_TRUE(eventually([&] { return posted().size() == 1; }, 5s));
    EXPECT_TRUE(posted()[0].empty());
    EXPECT_EQ(probeCount(), 0u);
}

TEST_F(Passes, runAtMostSixteenProbesAtOnceOverEveryTarget) {
    network->defaultDelay = 20ms;
    Pinger pinger(FakeNetwork::platform(network));
    const auto start = std::chrono::steady_clock::now();
    pinger.start(servers("p", 300));
    ASSERT_TRUE(eventually([&] { return posted().size() == 1; }, 10s));
    // 300 probes of 20 ms each: 6 s one after another, under half a second by 16.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(posted()[0].size(), 300u);
    EXPECT_EQ(probeCount(), 300u);
    std::lock_guard lock(network->mutex);
    EXPECT_EQ(network->mostAtOnce, maxProbeThreads);
}

TEST_F(Passes, aNewerPassMakesTheRunningOneStopAndReportNothing) {
    network->defaultDelay = 100ms;  // room for a slow test thread
    const std::vector<Profile> many = servers("old", 200);
    network->hosts = {{"new", {25, 0ms}}};
    Pinger pinger(FakeNetwork::platform(network));
    pinger.start(many);
    ASSERT_TRUE(eventually([&] { return probeCount() > 0; }, 5s));
    pinger.start({server("N", "new")});
    ASSERT_TRUE(eventually([&] { return !posted().empty(); }, 5s));
    std::this_thread::sleep_for(300ms);  // the old pass's probes finish their targets
    EXPECT_EQ(posted(), (std::vector<PingResults>{{{"N", 25}}}));
    EXPECT_LT(probeCount(), 100u) << "the old pass stopped taking targets";
}

TEST_F(Passes, stopUnreportedWhenTheMeterGoesOrTheClientQuits) {
    network->defaultDelay = 100ms;  // room for a slow test thread
    const std::vector<Profile> many = servers("p", 200);
    {
        Pinger pinger(FakeNetwork::platform(network));
        pinger.start(many);
        ASSERT_TRUE(eventually([&] { return probeCount() > 0; }, 5s));
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(posted().empty());
    const size_t afterDestruction = probeCount();
    EXPECT_LT(afterDestruction, 100u);

    Pinger pinger(FakeNetwork::platform(network));
    pinger.start(many);
    ASSERT_TRUE(eventually([&] { return probeCount() > afterDestruction; }, 5s));
    shutdownRequested = true;
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(posted().empty());
    EXPECT_LT(probeCount(), afterDestruction + 100);
}

}  // namespace
}  // namespace orvanta::app
