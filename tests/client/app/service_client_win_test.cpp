// The connection worker against the real service installed in the prefix, with the
// stand-in core behind it: what a window of the client receives from connect to quit.

#include "client/app/service_client.h"

#include "client/app/service_request.h"
#include "client/app/winsock_win.h"
#include "common/protocol.h"
#include "profiles/import.h"
#include "tests/support/installed_service.h"
#include "tests/support/posted_records.h"

#include <gtest/gtest.h>

#include <ws2tcpip.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace orvanta {
namespace {

using namespace std::chrono_literals;

constexpr UINT serviceMessage = WM_APP + 1;
// The stand-in core's traffic (tests/stand-ins/xray.cpp), in bytes per second.
constexpr double standInUplinkPerSecond = 1'250'000;
constexpr double standInDownlinkPerSecond = 2'500'000;

int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

using ReportWindow = test::PostedRecords<ServiceEvent>;

// The first state report of `state` at `from` or later; its index, or -1.
int waitForState(ReportWindow& window, ConnectionState state, size_t from) {
    return window.waitUntil(
        [state](const ServiceEvent& report) {
            return report.kind == ServiceEvent::Kind::state && report.state == state;
        },
        40s, from);
}

std::string loopbackProfile() {
    return parseProfiles(
               "vless://00000000-0000-0000-0000-000000000000@127.0.0.1:1"
               "?encryption=none&security=none&type=tcp#Loopback",
               "test")
        .at(0)
        .config;
}

std::string serviceState() {
    const ServiceReply reply = serviceRequest(makeRequest("status"), statusTimeoutMs);
    return reply.status == ServiceReplyStatus::Ok ? reply.reply.value("state", "?") : "<none>";
}

class ConnectionWorker : public ::testing::Test {
protected:
    test::InstalledService service{SERVICE_PROGRAM};
    ReportWindow window{serviceMessage};
};

TEST_F(ConnectionWorker, connectsReportsTheCoresTrafficAndDisconnects) {
    ASSERT_EQ(service.run(L"install"), 0);
    ASSERT_EQ(service.run(L"stop"), 0);
    ServiceClient client(window.handle(), serviceMessage);
    const int64_t before = unixNow();
    client.connect(loopbackProfile(), {"example.com"});
    ASSERT_TRUE(window.waitFor(2, 40s));
    ASSERT_EQ(window.records[0].state, ConnectionState::Connecting);
    ASSERT_EQ(window.records[1].state, ConnectionState::Connected) << window.records[1].error;
    EXPECT_EQ(window.records[1].error, "");
    EXPECT_GE(window.records[1].since, before);
    EXPECT_LE(window.records[1].since, unixNow());
    EXPECT_EQ(service.state(), static_cast<DWORD>(SERVICE_RUNNING)) << "started by the connect";

    // The first sample gives no rates; the next ones match the stand-in's counters.
    ASSERT_TRUE(window.waitFor(5, 10s));
    for (size_t i = 2; i < 5; ++i) {
        const ServiceEvent& traffic = window.records[i];
        ASSERT_EQ(traffic.kind, ServiceEvent::Kind::traffic);
        EXPECT_NEAR(traffic.uploadRate, standInUplinkPerSecond, 0.2 * standInUplinkPerSecond);
        EXPECT_NEAR(traffic.downloadRate, standInDownlinkPerSecond, 0.2 * standInDownlinkPerSecond);
    }

    // A second client (a restart of the program) adopts the running connection.
    {
        ReportWindow restarted(serviceMessage);
        ServiceClient adopting(restarted.handle(), serviceMessage);
        adopting.queryStatus();
        ASSERT_TRUE(restarted.waitFor(1, 10s));
        EXPECT_EQ(restarted.records[0].state, ConnectionState::Connected);
        EXPECT_EQ(restarted.records[0].since, window.records[1].since);
    }

    const size_t beforeDisconnect = window.records.size();
    client.disconnect();
    const int disconnected = waitForState(window, ConnectionState::Disconnected, beforeDisconnect);
    ASSERT_GE(disconnected, 0);
    EXPECT_EQ(window.records[disconnected].error, "");
    EXPECT_EQ(serviceState(), "stopped");
}

TEST_F(ConnectionWorker, quitWhileConnectedStopsTheConnectionBeforeReturning) {
    ASSERT_EQ(service.run(L"install"), 0);
    {
        ServiceClient client(window.handle(), serviceMessage);
        client.connect(loopbackProfile(), {});
        ASSERT_GE(waitForState(window, ConnectionState::Connected, 0), 0);
        EXPECT_EQ(serviceState(), "running");
        client.shutdown();
        EXPECT_EQ(serviceState(), "stopped");
        const size_t atQuit = window.records.size();
        window.waitFor(atQuit + 1, 3s);
        EXPECT_EQ(window.records.size(), atQuit) << "nothing is reported after the quit";
    }

    // Quitting while idle sends nothing, so it never starts a stopped service.
    ASSERT_EQ(service.run(L"stop"), 0);
    {
        ServiceClient idle(window.handle(), serviceMessage);
        idle.shutdown();
    }
    EXPECT_EQ(service.state(), static_cast<DWORD>(SERVICE_STOPPED));
}

// A metrics endpoint on the loopback address that answers one byte at a time, each a
// little before a single receive would give up, for far longer than a tick may take.
class DrippingEndpoint {
public:
    DrippingEndpoint() : listener(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
                0 &&
            listen(listener.get(), 1) == 0 &&
            getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        server = std::thread([this] { serve(); });
    }
    ~DrippingEndpoint() {
        stop = true;
        server.join();
    }

    int32_t port = 0;

private:
    static constexpr auto dripPause = 300ms;
    static constexpr int dripBytes = 30;

    void serve() {
        fd_set waiting;
        FD_ZERO(&waiting);
        FD_SET(listener.get(), &waiting);
        timeval acceptBound{5, 0};
        if (select(0, &waiting, nullptr, nullptr, &acceptBound) != 1)
            return;
        const Socket client(accept(listener.get(), nullptr, nullptr));
        if (!client.valid())
            return;
        char request[64];
        recv(client.get(), request, sizeof request, 0);
        const std::string answer = "HTTP/1.0 200 OK\r\n\r\n{\"stats\":{\"inbound\":{}}}";
        for (int i = 0; i < dripBytes && !stop; ++i) {
            if (send(client.get(), &answer[size_t(i) % answer.size()], 1, 0) != 1)
                return;
            std::this_thread::sleep_for(dripPause);
        }
    }

    WinsockSession winsock;
    Socket listener;
    std::atomic<bool> stop{false};
    std::thread server;
};

TEST(MetricsRead, OneBoundCoversTheWholeReadOfADrippingEndpoint) {
    DrippingEndpoint endpoint;
    ASSERT_NE(endpoint.port, 0);
    const auto began = std::chrono::steady_clock::now();
    const std::string response = readMetricsResponse(endpoint.port);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_LT(took, 1'500ms) << "a tick's network work is bounded by 1,000 ms";
    EXPECT_GE(took, 900ms) << "the endpoint kept sending";
    EXPECT_EQ(response.rfind("HTTP", 0), 0u) << "what arrived is kept: " << response;
}

}  // namespace
}  // namespace orvanta
