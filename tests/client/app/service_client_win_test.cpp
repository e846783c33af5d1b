// The connection worker against the real service installed in the prefix, with the
// stand-in core behind it: what a window of the client receives from connect to quit.

#include "client/app/service_client.h"

#include "client/app/service_request.h"
#include "common/protocol.h"
#include "profiles/import.h"
#include "tests/support/installed_service.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace orvanta {
namespace {

using namespace std::chrono_literals;

constexpr UINT serviceMessage = WM_APP + 1;
// The stand-in core's traffic (tests/stand-ins/xray.cpp), in bytes per second.
constexpr double standInUplinkPerSecond = 1'000;
constexpr double standInDownlinkPerSecond = 3'000;

int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A message-only window that collects the worker's reports as the main window would:
// it takes each posted record and frees it.
class ReportWindow {
public:
    ReportWindow()
        : window(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                 nullptr)) {}
    ~ReportWindow() {
        pump(0ms);
        DestroyWindow(window);
    }
    ReportWindow(const ReportWindow&) = delete;
    ReportWindow& operator=(const ReportWindow&) = delete;

    HWND handle() const { return window; }

    // Pumps the window's messages until `count` reports have arrived or `bound` passes.
    bool waitFor(size_t count, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (reports.size() < count && std::chrono::steady_clock::now() < deadline)
            pump(50ms);
        return reports.size() >= count;
    }

    // Pumps until a state report of `state` arrives at or after `from`; its index, or -1.
    int waitForState(ConnectionState state, size_t from, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            for (size_t i = from; i < reports.size(); ++i) {
                if (reports[i].kind == ServiceEvent::Kind::state && reports[i].state == state)
                    return static_cast<int>(i);
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return -1;
            pump(50ms);
        }
    }

    std::vector<ServiceEvent> reports;

private:
    void pump(std::chrono::milliseconds wait) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(wait.count()), QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, window, 0, 0, PM_REMOVE)) {
            if (message.message == serviceMessage) {
                std::unique_ptr<ServiceEvent> record(
                    reinterpret_cast<ServiceEvent*>(message.lParam));
                reports.push_back(*record);
            }
        }
    }

    HWND window;
};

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
    ReportWindow window;
};

TEST_F(ConnectionWorker, connectsReportsTheCoresTrafficAndDisconnects) {
    ASSERT_EQ(service.run(L"install"), 0);
    ASSERT_EQ(service.run(L"stop"), 0);
    ServiceClient client(window.handle(), serviceMessage);
    const int64_t before = unixNow();
    client.connect(loopbackProfile(), {"example.com"});
    ASSERT_TRUE(window.waitFor(2, 40s));
    ASSERT_EQ(window.reports[0].state, ConnectionState::Connecting);
    ASSERT_EQ(window.reports[1].state, ConnectionState::Connected) << window.reports[1].error;
    EXPECT_EQ(window.reports[1].error, "");
    EXPECT_GE(window.reports[1].since, before);
    EXPECT_LE(window.reports[1].since, unixNow());
    EXPECT_EQ(service.state(), static_cast<DWORD>(SERVICE_RUNNING)) << "started by the connect";

    // The first sample gives no rates; the next ones match the stand-in's counters.
    ASSERT_TRUE(window.waitFor(5, 10s));
    for (size_t i = 2; i < 5; ++i) {
        const ServiceEvent& traffic = window.reports[i];
        ASSERT_EQ(traffic.kind, ServiceEvent::Kind::traffic);
        EXPECT_NEAR(traffic.uploadRate, standInUplinkPerSecond, 0.2 * standInUplinkPerSecond);
        EXPECT_NEAR(traffic.downloadRate, standInDownlinkPerSecond, 0.2 * standInDownlinkPerSecond);
    }

    // A second client (a restart of the program) adopts the running connection.
    {
        ReportWindow restarted;
        ServiceClient adopting(restarted.handle(), serviceMessage);
        adopting.queryStatus();
        ASSERT_TRUE(restarted.waitFor(1, 10s));
        EXPECT_EQ(restarted.reports[0].state, ConnectionState::Connected);
        EXPECT_EQ(restarted.reports[0].since, window.reports[1].since);
    }

    const size_t beforeDisconnect = window.reports.size();
    client.disconnect();
    const int disconnected =
        window.waitForState(ConnectionState::Disconnected, beforeDisconnect, 15s);
    ASSERT_GE(disconnected, 0);
    EXPECT_EQ(window.reports[disconnected].error, "");
    EXPECT_EQ(serviceState(), "stopped");
}

TEST_F(ConnectionWorker, quitWhileConnectedStopsTheConnectionBeforeReturning) {
    ASSERT_EQ(service.run(L"install"), 0);
    {
        ServiceClient client(window.handle(), serviceMessage);
        client.connect(loopbackProfile(), {});
        ASSERT_GE(window.waitForState(ConnectionState::Connected, 0, 40s), 0);
        EXPECT_EQ(serviceState(), "running");
        client.shutdown();
        EXPECT_EQ(serviceState(), "stopped");
        const size_t atQuit = window.reports.size();
        window.waitFor(atQuit + 1, 3s);
        EXPECT_EQ(window.reports.size(), atQuit) << "nothing is reported after the quit";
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
