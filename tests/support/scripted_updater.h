#pragma once

// A scripted stand-in for the service's side of the update requests, for the tests of
// the update worker and of the App's update flow: it answers each request the way the
// service's updater does (an offer of one build, an install that moves to downloading,
// a cancel back to ready, the automatic-updates switch), records every request, and lets
// the test change the status, fail exchanges and hold an exchange until released.
// Its request function is called on the worker thread; everything else on the test's.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "client/app/update_client.h"
#include "common/protocol.h"

namespace orvanta::test {

class ScriptedUpdater {
public:
    ScriptedUpdater() { status.installed_version = "1.0.0"; }

    // Offers `build` as version `version` to an installation that has not skipped it.
    void offer(UpdateOffer offer, int64_t build, const std::string& version) {
        std::lock_guard lock(mutex);
        status.phase = UpdatePhase::ready;
        status.offer = offer;
        status.build = build;
        status.version = version;
        status.size = 50 * 1024 * 1024;
        status.up_to_date = false;
    }

    // Changes the status the next answers carry.
    template <typename Change>
    void change(Change change) {
        std::lock_guard lock(mutex);
        change(status);
    }

    // The next `count` exchanges fail in transport with `failure`.
    void failNext(int count, ServiceReplyStatus failure = ServiceReplyStatus::Failed) {
        std::lock_guard lock(mutex);
        failures = count;
        failureStatus = failure;
    }

    // Installs are answered without starting, as the service does when it cannot.
    void refuseInstalls() {
        std::lock_guard lock(mutex);
        refusingInstalls = true;
    }

    // Exchanges wait in the service until release(): one in progress is what the
    // worker is doing while the user acts.
    void hold() {
        std::lock_guard lock(mutex);
        held = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        released.notify_all();
    }

    std::vector<Json> requests() const {
        std::lock_guard lock(mutex);
        return sent;
    }
    // The command words in order.
    std::vector<std::string> commands() const {
        std::vector<std::string> words;
        for (const Json& request : requests())
            words.push_back(request.value("command", ""));
        return words;
    }
    size_t requestCount() const {
        std::lock_guard lock(mutex);
        return sent.size();
    }

    ServiceReply answer(const Json& request) {
        std::unique_lock lock(mutex);
        sent.push_back(request);
        released.wait(lock, [&] { return !held; });
        if (failures > 0) {
            --failures;
            return {failureStatus, nullptr};
        }
        const UpdateArgs args = readUpdateArgs(request);
        const std::string command = request.value("command", "");
        if (command == "update_start") {
            if (!refusingInstalls && args.build == status.build &&
                status.phase == UpdatePhase::ready) {
                status.phase = UpdatePhase::downloading;
                status.received = 0;
                status.total = status.size;
                status.error.clear();
            }
        } else if (command == "update_cancel") {
            if (status.phase == UpdatePhase::downloading)
                status.phase = UpdatePhase::ready;
        } else if (command == "update_auto") {
            status.auto_update = args.enabled;
        }
        UpdateStatus answered = status;
        // A build the user skipped is offered only to a check or a manual query.
        if (command == "update_status" && args.skippedBuild == status.build && !args.manual)
            answered.offer = UpdateOffer::none;
        return {ServiceReplyStatus::Ok,
                Json{{"ok", true}, {"protocol", 1}, {"update", updateStatusToJson(answered)}}};
    }

    // A transport for an UpdateClient over this updater, posting through `post`.
    UpdateTransport transport(std::function<void(const UpdateEvent&)> post,
                              UpdatePollIntervals intervals = {}) {
        UpdateTransport transport;
        transport.request = [this](const Json& request, uint32_t) { return answer(request); };
        transport.post = std::move(post);
        transport.intervals = intervals;
        return transport;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable released;
    UpdateStatus status;
    std::vector<Json> sent;
    int failures = 0;
    ServiceReplyStatus failureStatus = ServiceReplyStatus::Failed;
    bool held = false;
    bool refusingInstalls = false;
};

}  // namespace orvanta::test
