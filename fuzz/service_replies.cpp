// What the client reads from the service and the core: any reply through the connection
// worker and the update worker, and any metrics response through the traffic reader.
// Each worker reports once per command, with an error word exactly when the command did
// not do what it was asked, and a status read back from its own form reads the same.
//
// Input: the replies to "connect", "disconnect", "status" and the update requests, in
// this order, separated by NUL bytes (a missing one reads as no JSON); the whole input is
// also the core's metrics response.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/service_client.h"
#include "client/app/update_client.h"
#include "common/json.h"
#include "common/text.h"
#include "common/update_policy.h"

namespace {

using namespace std::chrono_literals;

// A worker that has not reported by then is stuck.
constexpr auto reportBound = 10s;

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// The events a worker posted, for the fuzzer's thread to wait on.
template <typename Event>
class Posted {
public:
    void post(const Event& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
        condition.notify_all();
    }
    // The event numbered `index` (from 0), once posted.
    Event await(std::size_t index) {
        std::unique_lock lock(mutex);
        require(condition.wait_for(lock, reportBound, [&] { return events.size() > index; }));
        return events[index];
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<Event> events;
};

struct Replies {
    std::string connect, disconnect, status, update;

    static Replies of(std::string_view input) {
        const std::vector<std::string> parts = orvanta::split(input, '\0');
        const auto part = [&](std::size_t index) {
            return index < parts.size() ? parts[index] : std::string();
        };
        return {part(0), part(1), part(2), part(3)};
    }

    const std::string& to(const orvanta::Json& request) const {
        const std::string command = request.at("command").get<std::string>();
        return command == "connect"      ? connect
               : command == "disconnect" ? disconnect
               : command == "status"     ? status
                                         : update;
    }
};

bool saysOk(const orvanta::Json& reply) {
    const orvanta::Json* ok = orvanta::findJsonMember(reply, "ok");
    return reply.is_object() && ok != nullptr && ok->is_boolean() && ok->get<bool>();
}

void connectAndDisconnect(const Replies& replies) {
    Posted<orvanta::ServiceEvent> posted;
    orvanta::ServiceTransport transport;
    transport.request = [&](const orvanta::Json& request, std::uint32_t, orvanta::ServiceStart) {
        return orvanta::ServiceReply{orvanta::ServiceReplyStatus::Ok,
                                     orvanta::parseJson(replies.to(request))};
    };
    transport.readMetrics = [](std::int32_t) { return std::string(); };
    transport.post = [&](const orvanta::ServiceEvent& event) { posted.post(event); };
    // No tick within a run: each input is one connect and one disconnect.
    transport.tickInterval = std::chrono::hours(1);
    orvanta::ServiceClient client(transport);

    client.connect("{}", {});
    require(posted.await(0).state == orvanta::ConnectionState::Connecting);
    const orvanta::ServiceEvent connected = posted.await(1);
    if (saysOk(orvanta::parseJson(replies.connect))) {
        require(connected.state == orvanta::ConnectionState::Connected && connected.error.empty());
    } else {
        require(connected.state == orvanta::ConnectionState::Disconnected &&
                !connected.error.empty());
    }

    client.disconnect();
    const orvanta::ServiceEvent disconnected = posted.await(2);
    // Still connected only with the word that says why the disconnect did not take.
    require(disconnected.state == orvanta::ConnectionState::Disconnected
                ? disconnected.error.empty()
                : disconnected.state == orvanta::ConnectionState::Connected &&
                      !disconnected.error.empty());
}

void askForUpdateStatus(const Replies& replies) {
    Posted<orvanta::UpdateEvent> posted;
    orvanta::UpdateTransport transport;
    transport.request = [&](const orvanta::Json& request, std::uint32_t) {
        return orvanta::ServiceReply{orvanta::ServiceReplyStatus::Ok,
                                     orvanta::parseJson(replies.to(request))};
    };
    transport.post = [&](const orvanta::UpdateEvent& event) { posted.post(event); };
    orvanta::UpdateClient client(transport);
    client.setSkippedBuild(0);
    const orvanta::UpdateEvent event = posted.await(0);
    const orvanta::Json reply = orvanta::parseJson(replies.update);
    require(event.ok == (saysOk(reply) && orvanta::findJsonMember(reply, "update") != nullptr));

    const orvanta::Json written = orvanta::updateStatusToJson(event.status);
    require(orvanta::dumpJson(orvanta::updateStatusToJson(orvanta::updateStatusFromJson(written))) ==
            orvanta::dumpJson(written));
}

void readCounters(const std::string& body) {
    const orvanta::TrafficTotals totals = orvanta::parseTrafficStats(body);
    constexpr auto cap = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    require(totals.uplink <= cap && totals.downlink <= cap);
    require(totals.ok || (totals.uplink == 0 && totals.downlink == 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const Replies replies = Replies::of(input);
    connectAndDisconnect(replies);
    askForUpdateStatus(replies);
    readCounters(std::string(orvanta::metricsBody(input)));
    readCounters(replies.connect);
    return 0;
}
