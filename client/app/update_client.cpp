/*
 * Runs one worker thread that sends update commands to the service in queue order and posts an
 * event for each exchange. Callers change shared fields or append to the queue under the mutex and
 * then signal the condition; with nothing queued the worker sleeps and, on timeout, queues a
 * status poll itself. Sending starts once setSkippedBuild has been called. The mutex is released
 * during an exchange, so callers do not wait for the service.
 */
#include "client/app/update_client.h"

#include <utility>

#include "common/protocol.h"
#include "subscriptions/shutdown.h"

namespace orvanta {

namespace {

using Clock = std::chrono::steady_clock;

// The answer of one exchange: a status only when the service said ok and sent one.
UpdateEvent eventOf(const ServiceReply& reply) {
    UpdateEvent event;
    if (reply.status != ServiceReplyStatus::Ok || !reply.reply.is_object())
        return event;
    const Json* ok = findJsonMember(reply.reply, "ok");
    const Json* update = findJsonMember(reply.reply, "update");
    // A missing or non-boolean "ok" counts as failure; the type is checked first because get<bool>
    // throws on another type.
    if (ok == nullptr || !ok->is_boolean() || !ok->get<bool>() || update == nullptr)
        return event;
    event.ok = true;
    event.status = updateStatusFromJson(*update);
    return event;
}

// The updater has nothing under way that the user waits for.
bool isActivePhase(const UpdateEvent& event) {
    return event.ok &&
           (event.status.phase == UpdatePhase::idle || event.status.phase == UpdatePhase::checking);
}

}  // namespace

UpdateClient::UpdateClient(UpdateTransport transport) : transport(std::move(transport)) {
    // Queued before the thread starts, so it needs no lock and is the first request sent, ahead of
    // an early checkNow.
    queue.push_back({UpdateCommand::Kind::status, 0, 0});
    thread = std::thread([this] { run(); });
}

UpdateClient::~UpdateClient() {
    {
        // Commands still queued are dropped, as the worker tests stop before the queue; join waits
        // for an exchange in progress to return.
        std::lock_guard lock(mutex);
        stop = true;
    }
    condition.notify_all();
    if (thread.joinable())
        thread.join();
}

void UpdateClient::setSkippedBuild(int64_t build) {
    bool first = false;
    {
        std::lock_guard lock(mutex);
        skippedBuild = build;
        first = !skippedBuildKnown;
        skippedBuildKnown = true;
    }
    // Just the first value can release a held queue; a later one is picked up by the next request.
    if (first)
        condition.notify_all();
}

void UpdateClient::setBusy(bool value) {
    {
        std::lock_guard lock(mutex);
        if (busy == value)
            return;
        busy = value;
    }
    condition.notify_all();
}

int64_t UpdateClient::checkNow() {
    int64_t id = 0;
    {
        std::lock_guard lock(mutex);
        id = ++checkSequence;
        // From here on status polls pass true for manual as well.
        manualChecked = true;
        queue.push_back({UpdateCommand::Kind::check, id, 0});
    }
    condition.notify_all();
    return id;
}

void UpdateClient::setAutoInstallPending(bool pending) {
    {
        std::lock_guard lock(mutex);
        if (autoInstallPending == pending)
            return;
        autoInstallPending = pending;
    }
    condition.notify_all();
}

// Returns the id that events carry as installId once the worker has sent the command. The build
// travels as argument, unlike a check, whose argument is its own id.
int64_t UpdateClient::install(int64_t build, bool automatic) {
    int64_t id = 0;
    {
        std::lock_guard lock(mutex);
        id = ++installSequence;
        queue.push_back(
            {automatic ? UpdateCommand::Kind::autoInstall : UpdateCommand::Kind::install, build,
             id});
    }
    condition.notify_all();
    return id;
}

void UpdateClient::setAutoUpdate(bool enabled) {
    enqueue({UpdateCommand::Kind::autoUpdate, enabled ? 1 : 0, 0});
}

void UpdateClient::cancel() {
    enqueue({UpdateCommand::Kind::cancel, 0, 0});
}

void UpdateClient::enqueue(UpdateCommand command) {
    {
        std::lock_guard lock(mutex);
        queue.push_back(command);
    }
    condition.notify_all();
}

Json UpdateClient::requestFor(const UpdateCommand& command, int64_t skipped, bool manual) const {
    switch (command.kind) {
        case UpdateCommand::Kind::status:
            return makeUpdateStatusRequest(skipped, false, manual);
        case UpdateCommand::Kind::check:
            return makeUpdateStatusRequest(skipped, true, true);
        case UpdateCommand::Kind::install:
            return makeUpdateStartRequest(command.argument, false);
        case UpdateCommand::Kind::autoInstall:
            return makeUpdateStartRequest(command.argument, true);
        case UpdateCommand::Kind::cancel:
            return makeRequest("update_cancel");
        case UpdateCommand::Kind::autoUpdate:
            break;
    }
    return makeUpdateAutoRequest(command.argument != 0);
}

void UpdateClient::run() {
    // Carried by every event: the latest check and install this worker has sent.
    int64_t requestId = 0;
    int64_t installId = 0;
    bool lastReplyActive = true;
    std::unique_lock lock(mutex);
    // Nothing goes out before the skipped build is known, nor after the client quits.
    const auto mayStart = [&] { return skippedBuildKnown && !shutdownRequested.load(); };
    for (;;) {
        if (stop)
            return;
        if (!queue.empty() && mayStart()) {
            const UpdateCommand command = queue.front();
            queue.pop_front();
            // Built while the lock is held, since skippedBuild and manualChecked are shared with
            // the callers.
            const Json request = requestFor(command, skippedBuild, manualChecked);
            if (command.kind == UpdateCommand::Kind::check)
                requestId = command.argument;
            // Zero marks a command that is no install, so the last install id stays: after install
            // 3, a status poll's event still reports 3.
            if (command.installId != 0)
                installId = command.installId;
            lock.unlock();
            UpdateEvent event = eventOf(transport.request(request, updateRequestTimeoutMs));
            event.requestId = requestId;
            event.installId = installId;
            lastReplyActive = isActivePhase(event);
            // Posted with the mutex free, so a receiver that calls back into this client does not
            // deadlock on it.
            transport.post(event);
            lock.lock();
            continue;
        }
        // Noted under the lock so that the wait can tell a change: whichever way the flag flips,
        // the sleep ends and the interval is chosen anew without a poll.
        const bool pendingNoted = autoInstallPending;
        const UpdatePollIntervals& intervals = transport.intervals;
        const std::chrono::milliseconds wait = busy              ? intervals.busy
                                               : lastReplyActive ? intervals.active
                                               : pendingNoted    ? intervals.autoInstallPending
                                                                 : intervals.quiet;
        // A fixed end time, so a wake-up that the predicate rejects does not lengthen the sleep.
        const Clock::time_point until = Clock::now() + wait;
        const bool woken = condition.wait_until(lock, until, [&] {
            return stop || (!queue.empty() && mayStart()) || autoInstallPending != pendingNoted;
        });
        // A poll that falls due before the worker may send waits in the queue.
        if (!woken && queue.empty())
            queue.push_back({UpdateCommand::Kind::status, 0, 0});
    }
}

}  // namespace orvanta
