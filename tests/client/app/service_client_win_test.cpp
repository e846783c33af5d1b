// The connection worker against the real service installed in the prefix, with the
// stand-in core behind it: what a window of the client receives from connect to quit.

#include "client/app/service_client.h"

#include "client/app/service_request.h"
#include "common/protocol.h"
#include "profiles/import.h"
#include "tests/support/installed_service.h"
#include "tests/support/posted_records.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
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

}  // namespace
}  // namespace orvanta
