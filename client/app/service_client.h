#pragma once

// The connection worker: the client's side of everything that concerns the tunnel. One
// thread carries out connect, disconnect and status commands in the order they are
// queued, knows whether a connection is up, and while it is up checks the service and
// reads the core's traffic counters about once a second. Every change reaches the UI
// thread as a ServiceEvent; the UI thread never waits for the service, except for the
// one disconnect at quit (shutdown).
//
// The decisions live here and are portable; the platform (the pipe exchange, the
// metrics socket and the posting of events to the window) comes in as a ServiceTransport,
// which the Windows constructor builds from serviceRequest, a loopback socket and
// PostMessageW.

#include "client/app/service_request.h"
#include "common/json.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvanta {

// The connection as the interface shows it.
enum class ConnectionState : int32_t { Disconnected = 0, Connecting = 1, Connected = 2 };

// One queued command.
struct ServiceCommand {
    enum class Kind : int32_t { status = 0, connect = 1, disconnect = 2 };
    Kind kind = Kind::status;
    std::string profile;                   // connect: the profile's Xray configuration
    std::vector<std::string> directSites;  // connect: the domains that bypass the tunnel
    bool silent = false;                   // connect: posts no Connecting report (a reconnect)
    int32_t delayMs = 0;                   // connect: waited before it is sent
};

// What the worker reports, posted to the window with the worker's message number (the
// App gives WM_APP+1). The Windows poster allocates the record; the window procedure
// frees it after the App has read it, and the poster frees it when posting fails.
struct ServiceEvent {
    enum class Kind : int32_t { state = 0, traffic = 1 };
    Kind kind = Kind::state;
    ConnectionState state = ConnectionState::Disconnected;
    // An error code word for the interface ("service_missing", "service_impostor",
    // "service_broken", "core_failed", "in_use", or the service's own); empty for none.
    // A Connected report may carry one too: a disconnect that did not take.
    std::string error;
    int64_t since = 0;        // Connected reports: unix seconds the connection came up
    double uploadRate = 0;    // traffic reports: bytes per second sent
    double downloadRate = 0;  // traffic reports: bytes per second received
};

// The core's traffic counters summed over the service's inbounds.
struct TrafficTotals {
    uint64_t uplink = 0;
    uint64_t downlink = 0;
    bool ok = false;  // the body had the expected shape
};

// Reads the body of the core's "/debug/vars": ok only when the root is an object whose
// "stats" is an object whose "inbound" is an object (else {0, 0, false}); then adds the
// "uplink" and "downlink" of each of the inbound tags "orvanta-tun", "orvanta-socks" and
// "orvanta-http" that is an object. A counter that is missing, not an integer, or
// negative as a 64-bit signed number counts 0; each total stops at INT64_MAX. Pure.
TrafficTotals parseTrafficStats(const std::string& body);

// What follows the first CR LF CR LF of an HTTP response; empty when there is none.
std::string_view metricsBody(std::string_view response);

// What the worker keeps between ticks (worker thread only).
struct TrafficSampler {
    int64_t lastUplink = -1;  // totals of the previous sample; -1: none yet
    int64_t lastDownlink = -1;
    uint64_t ticks = 0;
    std::chrono::steady_clock::time_point lastSampleAt{};
    int32_t lastPort = 0;
};

// One sample of the counters taken at `now`. Nothing for totals that are not ok (the
// previous sample stays). Otherwise the totals become the sampler's previous sample,
// and when there was one more than 0.2 s earlier the result is a traffic report with
// the rates since then; a counter that went down (the core restarted) gives a rate of 0.
std::optional<ServiceEvent> sampleTraffic(TrafficSampler& sampler, const TrafficTotals& totals,
                                          std::chrono::steady_clock::time_point now);

// Windows build: the metrics read of the program's transport. The whole HTTP response of
// "GET /debug/vars" on 127.0.0.1 at `port`, or what arrived of it when the endpoint
// closed, failed or ran out the read's one bound of 1,000 ms (connect, send and every
// receive together); empty when no connection opened in that time.
std::string readMetricsResponse(int32_t port);

// What the worker needs of the platform. Each callable may be called from the worker
// thread and, for `request`, from the thread that calls ServiceClient::shutdown.
struct ServiceTransport {
    // One exchange with the service (serviceRequest).
    std::function<ServiceReply(const Json& request, uint32_t timeoutMs, ServiceStart start)>
        request;
    // The whole HTTP response of "GET /debug/vars" on 127.0.0.1 at the port; empty when it
    // cannot be read. Bounded by its own time-outs.
    std::function<std::string(int32_t port)> readMetrics;
    // Hands one report to the UI thread; must not block.
    std::function<void(const ServiceEvent&)> post;
    // The time between ticks while connected.
    std::chrono::milliseconds tickInterval{1'000};
};

class ServiceClient {
public:
    // Windows build: reports to `window` (an HWND) with `message`; starts Winsock and the
    // worker. Call from the UI thread.
    ServiceClient(void* window, unsigned message);
    // Starts the worker over the given platform.
    explicit ServiceClient(ServiceTransport transport);
    // Stops the worker and waits for it: a command that is running (an exchange of up to
    // 45 s, plus a service start) is finished first.
    ~ServiceClient();
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    // Queues a status command behind the others; a connection the service runs (after a
    // restart of the client or an update) is adopted and reported as Connected.
    void queryStatus();
    // Replaces the queue with a connect: Connecting is reported, then Connected or
    // Disconnected with the error word.
    void connect(std::string profile, std::vector<std::string> directSites);
    // Replaces the queue with a silent connect sent after `delayMs`; a command queued
    // within the delay abandons it unsent.
    void connectAfter(std::string profile, std::vector<std::string> directSites, int32_t delayMs);
    // Replaces the queue with a disconnect. Disconnected is reported once the service has
    // stopped the connection; when it still runs it (the disconnect was refused or did not
    // reach the service), Connected is reported with the error.
    void disconnect();
    // At quit, on the UI thread, after orvanta::shutdownRequested is set: drops the queue,
    // makes the worker start nothing more (a connect in flight that succeeds is undone)
    // and, when a connection exists or is being made, sends one disconnect from the
    // calling thread (at most 5 s; it never starts the service). Reports nothing.
    void shutdown();

private:
    // Consecutive transport failures of the periodic check before the connection is given
    // up: the pipe has one instance, so another client holding it is no failure.
    static constexpr int brokenCheckLimit = 3;

    void run();
    void pollMetrics(TrafficSampler& sampler);
    // False when the worker must end (stopped during the delay).
    bool runConnect(const ServiceCommand& command);
    void runDisconnect();
    void runStatus();

    void enqueue(ServiceCommand command, bool replaceQueue);
    // True once the client quits: the worker starts no exchange but the undo of a connect.
    bool halted() const;
    ServiceReply exchange(const Json& request, uint32_t timeoutMs,
                          ServiceStart start = ServiceStart::ifStopped) const;
    void post(const ServiceEvent& event) const;

    ServiceTransport transport;
    std::mutex mutex;
    std::condition_variable condition;
    // Guarded by `mutex`:
    std::deque<ServiceCommand> queue;
    bool stop = false;
    bool connected = false;
    bool connecting = false;
    bool quitting = false;
    int32_t metricsPort = 0;
    // Worker thread only: failed periodic checks in a row, and when the connection came
    // up as last reported.
    int failedChecks = 0;
    int64_t connectedSince = 0;
    std::thread thread;
};

}  // namespace orvanta
