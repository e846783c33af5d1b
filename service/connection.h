#pragma once

// The one connection of the machine and the dispatch of every pipe request (Windows only).
//
// The service runs at most one connection at a time: one Xray core, one Wintun adapter
// and, during a reconnect, one set of blocking filters. The Windows session whose client
// started it owns it: other sessions may look ("other_user") but not stop or replace it
// while it is starting or running; a failed or stopped connection may be taken over by
// anyone.
//
// Threads: handleRequest, drainLogoffQueue, duplicateRunningCore, failIfCoreEnded and
// shutdown run on the pipe thread; the three updater hooks run on the updater's thread;
// queueLogoff runs on the control handler's thread and never takes the connection lock.
// The connection lock and the logoff queue's lock are never held together, and the
// update commands run without the connection lock, so no two locks are taken in
// opposite orders.

#include "common/protocol.h"
#include "common/update_policy.h"
#include "common/win.h"
#include "service/core_process.h"
#include "service/reconnect_filters.h"
#include "service/tun_adapter.h"
#include "service/updater.h"

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace orvanta::service {

// How long a start waits for the core to report that it has started.
inline constexpr int32_t coreReadyTimeoutMs = 20'000;

// The service's connection record. Every field is read and written only with `mutex` held.
struct ActiveConnection {
    ActiveConnection() = default;
    ActiveConnection(const ActiveConnection&) = delete;
    ActiveConnection& operator=(const ActiveConnection&) = delete;
    // Closes the filter engine and the adapter; the core's own destructor ends the core.
    ~ActiveConnection();

    std::mutex mutex;
    CoreProcess core;
    TunAdapter adapter;
    FilterEngineHandle filterEngine = nullptr;
    int64_t startTime = 0;  // unix seconds of the last fresh start ("since")
    CoreState state = CoreState::stopped;
    uint32_t ownerSession = 0;  // meaningful while the state is not stopped
    int32_t metricsPort = 0;
    std::vector<std::string> savedLog;  // the core's last lines after a failure
};

class ConnectionController {
public:
    // `coreFolder` holds xray.exe and wintun.dll (the service passes its own folder
    // followed by "\core"). The updater must outlive the controller.
    ConnectionController(Updater& updater, std::wstring coreFolder);
    ConnectionController(const ConnectionController&) = delete;
    ConnectionController& operator=(const ConnectionController&) = delete;

    // The reply to one parsed request from a client of Windows session `callerSession`.
    // Throws std::runtime_error "bad_request" (the request readers') for a request that
    // is no object, lacks a string "command" or has a malformed member; a malformed
    // "connect" throws before anything changes. A "connect" may hold the caller for up
    // to coreReadyTimeoutMs while the core starts.
    Json handleRequest(const Json& request, uint32_t callerSession);

    // Notes that a Windows session logged off; the connection it owns is torn down by the
    // next drainLogoffQueue. Control handler thread; takes only the queue's lock.
    void queueLogoff(uint32_t session);

    // Tears down the connection of every queued session that owns it (its kept log stays)
    // and empties the queue.
    void drainLogoffQueue();

    // A duplicate (synchronise access only) of the running core's process handle, for the
    // pipe server to wait on while no client is connected; empty when nothing runs. A
    // teardown on another thread cannot close the handle being waited on.
    UniqueHandle duplicateRunningCore();

    // When the connection is running but its core has ended by itself: keeps the core's
    // last lines, tears the connection down and leaves it failed.
    void failIfCoreEnded();

    // Hooks for the updater: plain teardown; running and owned by `session`; any state
    // other than stopped.
    Updater::Hooks updaterHooks();

    // Tears the connection down for good, when the service stops.
    void shutdown();

private:
    Json connect(const Json& request, uint32_t callerSession);
    Json updateCommand(const std::string& command, const Json& request, uint32_t callerSession);
    // Each with the connection lock held.
    Json makeConnectionReply() const;
    void teardownConnection();
    void failingTeardown();

    ActiveConnection connection;
    Updater& updater;
    const std::wstring coreFolder;
    std::mutex logoffMutex;
    std::vector<uint32_t> loggedOffSessions;  // guarded by logoffMutex
};

// "ok" true, "protocol" 1, "update" the status object.
Json makeUpdateReply(const UpdateStatus& status);

}  // namespace orvanta::service
