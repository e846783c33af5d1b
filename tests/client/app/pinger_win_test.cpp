// The latency meter with its real probes against loopback servers of the test: one that
// accepts, a closed port, one that never completes the handshake, and names to resolve.

#include "client/app/pinger.h"

#include "common/win.h"
#include "tests/support/posted_records.h"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace orvanta::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr UINT pingMessage = WM_APP + 2;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Winsock {
    Winsock() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Winsock() { WSACleanup(); }
};

SOCKET listenOnLoopback(int backlog, uint16_t& port) {
    SOCKET server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(server, backlog) != 0 ||
        getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(server);
        return INVALID_SOCKET;
    }
    port = ntohs(address.sin_port);
    return server;
}

// A loopback server that accepts every connection and closes it.
class AcceptingServer {
public:
    AcceptingServer() : server(listenOnLoopback(SOMAXCONN, port)) {
        worker = std::thread([this] {
            for (;;) {
                SOCKET client = accept(server, nullptr, nullptr);
                if (client == INVALID_SOCKET)
                    return;
                closesocket(client);
            }
        });
    }
    ~AcceptingServer() {
        closesocket(server);  // ends the accept loop
        worker.join();
    }
    uint16_t port = 0;

private:
    SOCKET server;
    std::thread worker;
};

// A loopback server that never accepts, with its queue filled: further handshakes are
// never answered.
class StalledServer {
public:
    StalledServer() : server(listenOnLoopback(0, port)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        for (int i = 0; i < 4; ++i) {
            SOCKET filler = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            u_long nonBlocking = 1;
            ioctlsocket(filler, FIONBIO, &nonBlocking);
            connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers.push_back(filler);
        }
        Sleep(200);
    }
    ~StalledServer() {
        for (SOCKET filler : fillers)
            closesocket(filler);
        closesocket(server);
    }
    uint16_t port = 0;

private:
    SOCKET server;
    std::vector<SOCKET> fillers;
};

using ResultsWindow = test::PostedRecords<PingResults>;

Profile server(const std::string& id, const std::string& host, int port) {
    Profile profile;
    profile.id = id;
    profile.config = "{}";
    profile.host = host;
    profile.port = port;
    return profile;
}

class LoopbackProbes : public ::testing::Test {
protected:
    Winsock winsock;
    AcceptingServer open;
    StalledServer stalled;
    ResultsWindow window{pingMessage};
};

TEST_F(LoopbackProbes, measureWhatOpensAndReportZeroForTheRest) {
    const uint16_t closed = freeLocalPort();
    Pinger pinger(window.handle(), pingMessage);
    const Clock::time_point start = Clock::now();
    pinger.start({server("open", "127.0.0.1", open.port), server("closed", "127.0.0.1", closed),
                  server("stalled", "127.0.0.1", stalled.port),
                  server("unknown", "name.invalid", open.port)});
    ASSERT_TRUE(window.waitFor(1, 10s));
    const double seconds = secondsSince(start);
    const PingResults& results = window.records[0];
    ASSERT_EQ(results.size(), 4u);
    EXPECT_GE(results.at("open"), 1);
    EXPECT_LT(results.at("open"), 1000);
    EXPECT_EQ(results.at("closed"), 0);
    EXPECT_EQ(results.at("stalled"), 0);
    EXPECT_EQ(results.at("unknown"), 0);
    EXPECT_GT(seconds, 2.8) << "a handshake that never completes is waited for 3 s";
    EXPECT_LT(seconds, 6.0);
}

// Whether the machine's resolver gives 127.0.0.1 for `host`, where the servers listen.
bool resolvesToLoopback(const char* host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0)
        return false;
    bool loopback = false;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address->ai_addr);
        loopback = loopback || ipv4->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    }
    freeaddrinfo(found);
    return loopback;
}

TEST_F(LoopbackProbes, measureANamedServerThroughTheResolver) {
    if (!resolvesToLoopback("localhost"))
        GTEST_SKIP() << "this machine does not resolve \"localhost\" to 127.0.0.1";
    Pinger pinger(window.handle(), pingMessage);
    pinger.start({server("named", "localhost", open.port)});
    ASSERT_TRUE(window.waitFor(1, 10s));
    EXPECT_GE(window.records[0].at("named"), 1);
}

TEST_F(LoopbackProbes, threeHundredTargetsFinishWithinAFewSeconds) {
    std::vector<Profile> profiles;
    for (int i = 0; i < 300; ++i) {
        // Every 19th waits out its 3 s: one after another these alone would take 48 s.
        const bool slow = i % 19 == 0;
        profiles.push_back(
            server("p" + std::to_string(i), "127.0.0.1", slow ? stalled.port : open.port));
    }
    Pinger pinger(window.handle(), pingMessage);
    const Clock::time_point start = Clock::now();
    pinger.start(profiles);
    ASSERT_TRUE(window.waitFor(1, 20s));
    EXPECT_LT(secondsSince(start), 8.0);
    const PingResults& results = window.records[0];
    ASSERT_EQ(results.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        const int32_t latency = results.at("p" + std::to_string(i));
        if (i % 19 == 0)
            EXPECT_EQ(latency, 0) << i;
        else
            EXPECT_GE(latency, 1) << i;
    }
}

TEST_F(LoopbackProbes, aSecondStartDropsTheRunningPass) {
    Pinger pinger(window.handle(), pingMessage);
    pinger.start({server("old", "127.0.0.1", stalled.port)});
    std::this_thread::sleep_for(100ms);
    pinger.start({server("new", "127.0.0.1", open.port)});
    ASSERT_TRUE(window.waitFor(1, 5s));
    window.pumpFor(4s);  // the old pass's probe gives up in this time
    ASSERT_EQ(window.records.size(), 1u);
    EXPECT_EQ(window.records[0].size(), 1u);
    EXPECT_GE(window.records[0].at("new"), 1);
}

}  // namespace
}  // namespace orvanta::app
