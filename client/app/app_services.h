#pragma once

// What the App needs from outside the UI thread: its three workers, the store of its data
// files, the elevated installation of the service and the clock. Each sits behind a small
// interface so that every decision of the App runs in the tests against fakes; in the
// program they are the real workers (connectionWorker and latencyWorker below, and
// client/app/app_services_win.h for the whole set).
//
// The App calls every operation below on the UI thread, and each returns at once: the
// workers answer later by posting their results to the main window, which hands them to
// the App's handlers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/app/pinger.h"
#include "client/app/service_client.h"
#include "client/app/service_install.h"
#include "profiles/profile.h"
#include "subscriptions/subscription.h"

namespace orvanta::ui {

// The private messages that the workers post to the main window (WM_APP is 0x8000); the
// window procedure hands each record to the App's handler and frees it afterwards.
inline constexpr unsigned serviceEventMessage = 0x8001;      // ServiceEvent
inline constexpr unsigned pingResultsMessage = 0x8002;       // app::PingResults
inline constexpr unsigned importResultMessage = 0x8003;      // the import thread's result
inline constexpr unsigned serviceInstalledMessage = 0x8004;  // ServiceInstallOutcome in wParam
inline constexpr unsigned updateEventMessage = 0x8005;       // the update worker's answer
inline constexpr unsigned quitRequestedMessage = 0x8006;     // no payload

// The connection worker: one command queue, carried out in order. Answers arrive as
// service events.
class ConnectionWorker {
public:
    virtual ~ConnectionWorker() = default;
    // Asks whether a connection is already running (it is adopted when it is).
    virtual void queryStatus() = 0;
    // Replaces whatever is queued with a connect that shows Connecting.
    virtual void connect(std::string config, std::vector<std::string> directSites) = 0;
    // Replaces whatever is queued with a silent connect sent after `delayMs`, which
    // re-applies a changed server or site list to a running connection.
    virtual void connectAfter(std::string config, std::vector<std::string> directSites,
                              int delayMs) = 0;
    // Replaces whatever is queued with a disconnect.
    virtual void disconnect() = 0;
    // The client quits: a connection that exists or is being made is ended synchronously.
    virtual void shutdown() = 0;
};

// The latency meter: each start begins a new round and makes older rounds drop their
// results, so only the newest round's latencies arrive.
class LatencyWorker {
public:
    virtual ~LatencyWorker() = default;
    virtual void start(const std::vector<Profile>& profiles) = 0;
};

// The update worker, polling the service's update status. Its answers, and what the App
// does with them, belong to the update flow.
class UpdateWorker {
public:
    virtual ~UpdateWorker() = default;
    // The build the user chose to skip, sent with every status query; 0 for none.
    virtual void setSkippedBuild(int64_t build) = 0;
    // Fast polling while a manual check or an install the user started runs.
    virtual void setBusy(bool busy) = 0;
    // Queues a manual check and returns its request id.
    virtual int64_t checkNow() = 0;
    // A ready update waits for the moment it may be installed automatically.
    virtual void setAutoInstallPending(bool pending) = 0;
    // Queues an install and returns its sequence number: answers to requests sent before
    // it say nothing about that install.
    virtual int64_t install(int64_t build, bool automatic) = 0;
    virtual void setAutoUpdate(bool enabled) = 0;
    virtual void cancel() = 0;
};

// The client's settings file and its encrypted subscription list. Loads give defaults
// and an empty list when nothing usable is stored; a save is false when it was refused
// (the stored file could not be read and is kept) or failed.
class LocalStore {
public:
    virtual ~LocalStore() = default;
    // `error` gets an error word when stored settings could not be read (they are then
    // kept, and not overwritten by the defaults), else stays empty.
    virtual Settings loadSettings(std::string& error) = 0;
    virtual bool saveSettings(const Settings& settings) = 0;
    // `error` gets an error word when a stored list could not be used (it is then kept,
    // and not overwritten by the empty list), else stays empty.
    virtual std::vector<Subscription> loadSubscriptions(std::string& error) = 0;
    virtual bool saveSubscriptions(const std::vector<Subscription>& subscriptions) = 0;
};

// Starts the elevated installation of the service on a thread of its own. Its outcome
// reaches the App later through App::onServiceInstalled.
class ServiceInstaller {
public:
    virtual ~ServiceInstaller() = default;
    virtual void start() = 0;
};

// The seams over the real workers, which the App then owns.
std::unique_ptr<ConnectionWorker> connectionWorker(std::unique_ptr<ServiceClient> client);
std::unique_ptr<LatencyWorker> latencyWorker(std::unique_ptr<app::Pinger> pinger);

struct AppServices {
    std::unique_ptr<ConnectionWorker> service;
    std::unique_ptr<LatencyWorker> pinger;
    std::unique_ptr<UpdateWorker> updates;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<ServiceInstaller> installer;
    // Current unix time in seconds; the system clock when empty.
    std::function<int64_t()> unixNow;
    // Seconds since the user's last input to the machine; 0 when empty.
    std::function<int64_t()> idleSeconds;
};

}  // namespace orvanta::ui
