/*
 * Carries out the tunnel's commands on one worker thread, which the public methods feed through a
 * queue. run() takes a command, sends it to the service with the mutex released, records the
 * outcome under the mutex and posts an event; while connected and idle it calls pollMetrics on
 * each tick instead. Small helpers turn replies and metrics text into typed values, so a malformed
 * one ends as a default, an error word or no report. shutdown() works beside the worker: it sends
 * its disconnect from the calling thread, and the flags under the mutex keep the two in step.
 */
#include "client/app/service_client.h"

#include "common/protocol.h"
#include "subscriptions/shutdown.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace orvanta {

namespace {

using Clock = std::chrono::steady_clock;

// Samples closer together than this give no rates: too short to mean anything.
constexpr double minimumSampleSeconds = 0.2;
// Every third tick also asks the service whether the connection still runs.
constexpr uint64_t ticksPerServiceCheck = 3;

// Only these inbounds are summed; traffic counted under another tag stays out of the rates.
constexpr const char* statsInboundTags[] = {"orvanta-tun", "orvanta-socks", "orvanta-http"};

// A counter as the core writes it: a non-negative integer that fits int64, else 0.
uint64_t counterValue(const Json& inbound, const char* key) {
    const Json* member = findJsonMember(inbound, key);
    if (member == nullptr || !member->is_number_integer())
        return 0;
    // Unsigned values need their own branch: one above INT64_MAX does not fit the signed read
    // below. Such a value counts 0, as does -5 in the signed branch.
    if (member->is_number_unsigned()) {
        const uint64_t value = member->get<uint64_t>();
        return value <= uint64_t(std::numeric_limits<int64_t>::max()) ? value : 0;
    }
    const int64_t value = member->get<int64_t>();
    return value >= 0 ? uint64_t(value) : 0;
}

// Needs total <= cap, or cap - total would wrap; starting from 0 and adding only through this
// function keeps that true. Comparing before adding avoids overflow: with total = cap - 5 and
// value = 10, 10 > 5 gives cap.
uint64_t addCapped(uint64_t total, uint64_t value) {
    constexpr uint64_t cap = uint64_t(std::numeric_limits<int64_t>::max());
    return value > cap - total ? cap : total + value;
}

// Reply members are read by type: a missing or mistyped member gives the default.
bool replyFlag(const Json& reply, const char* key) {
    const Json* member = findJsonMember(reply, key);
    return member != nullptr && member->is_boolean() && member->get<bool>();
}

std::string replyWord(const Json& reply, const char* key, const char* fallback) {
    const Json* member = findJsonMember(reply, key);
    return member != nullptr && member->is_string() ? member->get<std::string>() : fallback;
}

// The service's word for a refusal; an empty or missing one still names a failure, so a
// refused command is never taken for one that succeeded.
std::string replyError(const Json& reply) {
    std::string word = replyWord(reply, "error", "");
    return word.empty() ? "core_failed" : word;
}

// The metrics port of a reply: a TCP port, else 0 (no counters are read).
int32_t replyPort(const Json& reply) {
    const Json* member = findJsonMember(reply, "metricsPort");
    if (member == nullptr || !member->is_number_integer())
        return 0;
    // Compared in 64 bits before narrowing, so 70000 gives 0 instead of a wrapped port number. A 0
    // passes through and means no port as well.
    if (member->is_number_unsigned())
        return member->get<uint64_t>() <= 65535 ? member->get<int32_t>() : 0;
    const int64_t port = member->get<int64_t>();
    return port >= 1 && port <= 65535 ? int32_t(port) : 0;
}

int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// When the connection came up: the reply's "since", else now.
int64_t replySince(const Json& reply) {
    const Json* member = findJsonMember(reply, "since");
    if (member == nullptr || !member->is_number_integer())
        return unixNow();
    if (member->is_number_unsigned() &&
        member->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
        return unixNow();
    return member->get<int64_t>();
}

// The interface's error word for a connect exchange; empty when it succeeded.
std::string connectError(const ServiceReply& reply) {
    switch (reply.status) {
        case ServiceReplyStatus::Ok:
            return replyFlag(reply.reply, "ok") ? std::string() : replyError(reply.reply);
        case ServiceReplyStatus::Impostor:
            return "service_impostor";
        case ServiceReplyStatus::NotInstalled:
        case ServiceReplyStatus::Unavailable:
        case ServiceReplyStatus::NotRunning:
            return "service_missing";
        case ServiceReplyStatus::Failed:
            break;
    }
    return "service_broken";
}

// True when a status reply says this client's connection is (still) up.
bool reportsRunning(const ServiceReply& reply) {
    // Both parts are needed: a service that answers with another state, such as "other_user", is
    // reachable but does not run this client's connection.
    return reply.status == ServiceReplyStatus::Ok &&
           replyWord(reply.reply, "state", "") == "running";
}

// How much a counter grew since the last sample; 0 when it went down (a new core).
double growth(uint64_t total, int64_t last) {
    // `last` must not be negative, since -1 would convert to a huge unsigned value; sampleTraffic
    // checks for the -1 marker before it calls this.
    return total >= uint64_t(last) ? double(total - uint64_t(last)) : 0.0;
}

ServiceEvent stateReport(ConnectionState state, std::string error = {}, int64_t since = 0) {
    ServiceEvent event;
    event.state = state;
    event.error = std::move(error);
    event.since = since;
    return event;
}

}  // namespace

TrafficTotals parseTrafficStats(const std::string& body) {
    const Json root = parseJson(body);
    const Json* stats = findJsonMember(root, "stats");
    const Json* inbound = stats != nullptr ? findJsonMember(*stats, "inbound") : nullptr;
    // Only the outer shape decides `ok`. An "inbound" object with none of the known tags still
    // gives valid totals of 0, which become a baseline like any others.
    if (inbound == nullptr || !inbound->is_object())
        return {0, 0, false};
    TrafficTotals totals{0, 0, true};
    for (const char* tag : statsInboundTags) {
        const Json* counters = findJsonMember(*inbound, tag);
        if (counters == nullptr || !counters->is_object())
            continue;
        totals.uplink = addCapped(totals.uplink, counterValue(*counters, "uplink"));
        totals.downlink = addCapped(totals.downlink, counterValue(*counters, "downlink"));
    }
    return totals;
}

// The result is a view into `response`, so the caller must keep that buffer alive while using it.
// The 4 skips the separator itself: if it is found at 100, the body starts at 104.
std::string_view metricsBody(std::string_view response) {
    const size_t end = response.find("\r\n\r\n");
    return end == std::string_view::npos ? std::string_view() : response.substr(end + 4);
}

std::optional<ServiceEvent> sampleTraffic(TrafficSampler& sampler, const TrafficTotals& totals,
                                          Clock::time_point now) {
    if (!totals.ok)
        return std::nullopt;
    std::optional<ServiceEvent> report;
    const double seconds = std::chrono::duration<double>(now - sampler.lastSampleAt).count();
    // Both counters are set and reset together, so testing one is enough. Going from 1,000 to
    // 5,000 bytes in 2 s reports 2,000 bytes per second.
    if (sampler.lastUplink >= 0 && seconds > minimumSampleSeconds) {
        report.emplace();
        report->kind = ServiceEvent::Kind::traffic;
        report->state = ConnectionState::Connected;
        report->uploadRate = growth(totals.uplink, sampler.lastUplink) / seconds;
        report->downloadRate = growth(totals.downlink, sampler.lastDownlink) / seconds;
    }
    // The totals are capped at INT64_MAX, so they fit.
    sampler.lastUplink = int64_t(totals.uplink);
    sampler.lastDownlink = int64_t(totals.downlink);
    sampler.lastSampleAt = now;
    return report;
}

ServiceClient::ServiceClient(ServiceTransport transport) : transport(std::move(transport)) {
    // Started in the body, when every member is constructed, because run() uses the mutex, queue
    // and transport at once.
    thread = std::thread([this] { run(); });
}

ServiceClient::~ServiceClient() {
    {
        // Setting the flag under the mutex keeps the wake-up from being lost between the worker's
        // test of its condition and its going to sleep. Commands still queued are dropped, since
        // run() tests `stop` before it takes one.
        std::lock_guard lock(mutex);
        stop = true;
    }
    condition.notify_all();
    if (thread.joinable())
        thread.join();
}

void ServiceClient::queryStatus() {
    enqueue({ServiceCommand::Kind::status, {}, {}, false, 0}, false);
}

void ServiceClient::connect(std::string profile, std::vector<std::string> directSites) {
    enqueue({ServiceCommand::Kind::connect, std::move(profile), std::move(directSites), false, 0},
            true);
}

void ServiceClient::connectAfter(std::string profile, std::vector<std::string> directSites,
                                 int32_t delayMs) {
    enqueue(
        {ServiceCommand::Kind::connect, std::move(profile), std::move(directSites), true, delayMs},
        true);
}

void ServiceClient::disconnect() {
    enqueue({ServiceCommand::Kind::disconnect, {}, {}, false, 0}, true);
}

void ServiceClient::shutdown() {
    bool connectionMayExist = false;
    {
        std::lock_guard lock(mutex);
        quitting = true;
        // Read before the queue is cleared, because a waiting command counts too: a queued
        // disconnect that is dropped here is replaced by the request below.
        connectionMayExist = connected || connecting || !queue.empty();
        queue.clear();
    }
    condition.notify_all();
    // Sent without the mutex, so the worker can finish its own exchange meanwhile. If a connect
    // succeeds after this disconnect, runConnect sees halted() and undoes it.
    if (connectionMayExist)
        transport.request(makeRequest("disconnect"), quitDisconnectTimeoutMs, ServiceStart::never);
}

void ServiceClient::enqueue(ServiceCommand command, bool replaceQueue) {
    {
        std::lock_guard lock(mutex);
        // Clearing affects only waiting commands; the one being carried out has already left the
        // queue and runs on. A delayed connect is the exception, as it watches the queue while it
        // waits.
        if (replaceQueue)
            queue.clear();
        queue.push_back(std::move(command));
    }
    condition.notify_all();
}

// Call with the mutex held, which guards `quitting`; shutdownRequested is read atomically.
bool ServiceClient::halted() const {
    return quitting || shutdownRequested.load();
}

// Called without the mutex held: an exchange may take many seconds, and the UI thread must still
// be able to queue commands.
ServiceReply ServiceClient::exchange(const Json& request, uint32_t timeoutMs,
                                     ServiceStart start) const {
    ServiceReply reply = transport.request(request, timeoutMs, start);
    // Every reply of the service is an object; anything else is a broken exchange.
    if (reply.status == ServiceReplyStatus::Ok && !reply.reply.is_object())
        return {ServiceReplyStatus::Failed, nullptr};
    return reply;
}

void ServiceClient::post(const ServiceEvent& event) const {
    transport.post(event);
}

void ServiceClient::run() {
    TrafficSampler sampler;
    std::unique_lock lock(mutex);
    for (;;) {
        const auto commandWaits = [&] { return !queue.empty() && !halted(); };
        if (connected && !halted()) {
            // The deadline is set anew on each pass, so the interval runs from the end of the
            // previous poll and slow polls do not pile up.
            const Clock::time_point tickAt = Clock::now() + transport.tickInterval;
            condition.wait_until(lock, tickAt, [&] { return stop || commandWaits() || halted(); });
            if (stop)
                return;
            // A waiting command goes before the tick. After a halt there is no poll either, and
            // the next pass enters the other branch.
            if (!commandWaits()) {
                if (!halted()) {
                    lock.unlock();
                    pollMetrics(sampler);
                    lock.lock();
                }
                continue;
            }
        } else {
            // Once halted, commandWaits() is false whatever the queue holds, so the worker sleeps
            // here until the destructor sets `stop` instead of looping.
            condition.wait(lock, [&] { return stop || commandWaits(); });
            if (stop)
                return;
        }
        ServiceCommand command = std::move(queue.front());
        queue.pop_front();
        // Set under the same lock that removes the command, so shutdown() sees a connect either in
        // the queue or as `connecting`, with no gap between them.
        connecting = command.kind == ServiceCommand::Kind::connect;
        lock.unlock();
        switch (command.kind) {
            case ServiceCommand::Kind::connect:
                if (!runConnect(command))
                    return;
                break;
            case ServiceCommand::Kind::disconnect:
                runDisconnect();
                break;
            case ServiceCommand::Kind::status:
                runStatus();
                break;
        }
        lock.lock();
    }
}

bool ServiceClient::runConnect(const ServiceCommand& command) {
    if (command.delayMs > 0) {
        std::unique_lock lock(mutex);
        const Clock::time_point sendAt = Clock::now() + std::chrono::milliseconds(command.delayMs);
        // Any newly queued command ends the delay. With a delay of 5,000 ms and a disconnect
        // queued after 2,000 ms, this connect is given up without a request or a report, and run()
        // takes the disconnect next.
        condition.wait_until(lock, sendAt, [&] { return stop || !queue.empty() || halted(); });
        if (stop)
            return false;
        if (!queue.empty() || halted()) {
            connecting = false;
            return true;
        }
    }
    if (!command.silent)
        post(stateReport(ConnectionState::Connecting));

    const ServiceReply reply =
        exchange(makeConnectRequest({command.profile, command.directSites}), connectTimeoutMs);
    const std::string error = connectError(reply);

    std::unique_lock lock(mutex);
    // Both flags change under one lock, so shutdown() cannot find the connect finished but its
    // connection not yet recorded.
    connecting = false;
    connected = error.empty();
    metricsPort = connected ? replyPort(reply.reply) : 0;
    if (connected) {
        failedChecks = 0;
        connectedSince = replySince(reply.reply);
    }
    if (halted()) {
        // The client began to quit during the exchange, so the new connection is taken down again.
        // `connected` stays true until that is done, which lets a shutdown() arriving meanwhile
        // send its disconnect too.
        if (connected) {
            lock.unlock();
            exchange(makeRequest("disconnect"), disconnectTimeoutMs, ServiceStart::never);
            lock.lock();
            connected = false;
            metricsPort = 0;
        }
        return true;
    }
    if (!queue.empty())
        return true;  // the newer command decides what the user sees
    lock.unlock();
    if (!error.empty())
        post(stateReport(ConnectionState::Disconnected, error));
    else
        post(stateReport(ConnectionState::Connected, {}, connectedSince));
    return true;
}

void ServiceClient::runDisconnect() {
    const ServiceReply reply = exchange(makeRequest("disconnect"), disconnectTimeoutMs);
    bool stillUp = false;
    std::string error;
    ServiceReply status;
    if (reply.status == ServiceReplyStatus::Failed ||
        reply.status == ServiceReplyStatus::Impostor ||
        (reply.status == ServiceReplyStatus::Ok && !replyFlag(reply.reply, "ok"))) {
        // The disconnect did not take, or did not reach the service: only the service can
        // say whether the tunnel is still up. One that is not installed or cannot run has
        // none.
        bool commandWaits = false;
        {
            std::lock_guard lock(mutex);
            commandWaits = !queue.empty();
        }
        // With a newer command waiting, the status exchange is skipped, as its result would not be
        // reported and would only delay that command.
        if (!commandWaits) {
            status = exchange(makeRequest("status"), statusTimeoutMs);
            const bool unreachable = status.status == ServiceReplyStatus::Failed ||
                                     status.status == ServiceReplyStatus::Impostor;
            const std::string state = replyWord(status.reply, "state", "");
            // No answer is not taken as proof that the tunnel is down: the connection stays marked
            // as up, and the periodic check in pollMetrics settles it later.
            stillUp = unreachable || state == "running" || state == "starting";
            error = reply.status == ServiceReplyStatus::Ok ? replyError(reply.reply)
                                                           : "service_broken";
        }
    }
    const bool statusRead = status.status == ServiceReplyStatus::Ok;
    // Only the worker thread uses connectedSince, so no lock is needed. Without a readable status
    // the earlier time is kept for the report.
    if (stillUp && statusRead)
        connectedSince = replySince(status.reply);
    std::unique_lock lock(mutex);
    connected = stillUp;
    // An unreachable service keeps what was known of the connection.
    metricsPort = !stillUp ? 0 : statusRead ? replyPort(status.reply) : metricsPort;
    if (!queue.empty())
        return;
    lock.unlock();
    if (stillUp)
        post(stateReport(ConnectionState::Connected, error, connectedSince));
    else
        post(stateReport(ConnectionState::Disconnected));
}

void ServiceClient::runStatus() {
    const ServiceReply reply = exchange(makeRequest("status"), statusTimeoutMs);
    // Any other answer, or none, changes nothing and posts nothing.
    if (!reportsRunning(reply))
        return;
    std::lock_guard lock(mutex);
    connected = true;
    metricsPort = replyPort(reply.reply);
    failedChecks = 0;
    connectedSince = replySince(reply.reply);
    // Posted with the mutex held, so the transport's post must not call back into this client's
    // queueing methods, which lock the same mutex.
    post(stateReport(ConnectionState::Connected, {}, connectedSince));
}

void ServiceClient::pollMetrics(TrafficSampler& sampler) {
    int32_t port = 0;
    bool quit = false;
    {
        std::lock_guard lock(mutex);
        port = metricsPort;
        quit = halted();
    }
    // A different port means earlier totals are no baseline for these counters. The next good
    // sample only sets a new one, and rates resume with the sample after it.
    if (port != sampler.lastPort) {
        sampler.lastUplink = sampler.lastDownlink = -1;
        sampler.lastPort = port;
    }
    if (++sampler.ticks % ticksPerServiceCheck == 0 && !quit) {
        const ServiceReply reply = exchange(makeRequest("status"), statusTimeoutMs);
        if (reportsRunning(reply)) {
            // An answer other than "running" ends the connection at once. A failed exchange only
            // counts: starting from 0, failures at ticks 3, 6 and 9 reach the limit at tick 9,
            // while a success between them resets the count. Below the limit the counters are
            // still read.
            failedChecks = 0;
        } else if (reply.status == ServiceReplyStatus::Ok || ++failedChecks >= brokenCheckLimit) {
            std::lock_guard lock(mutex);
            if (!queue.empty())
                return;  // the waiting command decides
            connected = false;
            failedChecks = 0;
            sampler.lastUplink = sampler.lastDownlink = -1;
            const std::string state = replyWord(reply.reply, "state", "");
            post(stateReport(ConnectionState::Disconnected,
                             reply.status != ServiceReplyStatus::Ok ? "service_broken"
                             : state == "other_user"                ? "in_use"
                                                                    : "core_failed"));
            return;
        }
    }
    if (port <= 0)
        return;
    const std::string response = transport.readMetrics(port);
    const TrafficTotals totals = parseTrafficStats(std::string(metricsBody(response)));
    // If the totals are not ok, nothing is posted and the old baseline stays, so the next rates
    // average over the longer gap.
    if (std::optional<ServiceEvent> report = sampleTraffic(sampler, totals, Clock::now()))
        post(*report);
}

}  // namespace orvanta
