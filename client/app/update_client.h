#pragma once

// The update worker: the client's side of the service's updater. One thread sends the
// update requests of the pipe protocol one at a time, in the order they were given, and
// polls the service's update status at intervals that follow what is going on: 0.7 s
// while the user waits for a check or an install, 15 s while the updater is idle or
// checking, 60 s while a ready update waits to be installed automatically, 30 minutes
// otherwise. Every answer reaches the UI thread as an UpdateEvent; the UI thread never
// waits for the service.
//
// The decisions live here and are portable; the platform (the pipe exchange and the
// posting of events to the window) comes in as an UpdateTransport, which the Windows
// constructor builds from serviceRequest and PostMessageW.
//
// The worker sends nothing until it knows the build the user skipped (setSkippedBuild,
// which the App calls once its settings are loaded), so that even its first status query
// never offers that build again.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "client/app/app_services.h"
#include "client/app/service_request.h"
#include "common/update_policy.h"

namespace orvanta {

// One queued command.
struct UpdateCommand {
    enum class Kind : int32_t {
        status = 0,       // "update_status"
        check = 1,        // "update_status" with check: a manual check
        install = 2,      // "update_start" the user asked for
        autoInstall = 3,  // "update_start" the client decided on
        cancel = 4,       // "update_cancel"
        autoUpdate = 5,   // "update_auto"
    };
    Kind kind = Kind::status;
    // check: its request id; install and autoInstall: the build; autoUpdate: 1 on, 0 off.
    int64_t argument = 0;
    // install and autoInstall: the install's sequence number.
    int64_t installId = 0;
};

// One answer of the service, posted to the window with the worker's message number (the
// App gives WM_APP+5). The Windows poster allocates the record; the window procedure frees
// it after App::onUpdateStatus has read it, and the poster frees it when posting fails.
struct UpdateEvent {
    // The service answered and its answer carried an update status.
    bool ok = false;
    // The service's status; the record's defaults when not ok.
    UpdateStatus status;
    // The request id of the latest manual check this worker has sent, 0 before the first:
    // an answer belongs to a check when it is at least the check's id.
    int64_t requestId = 0;
    // The sequence number of the latest install this worker has sent, 0 before the first:
    // an answer says something about an install only when it is at least that install's.
    int64_t installId = 0;
};

// How long the worker waits between status queries.
struct UpdatePollIntervals {
    std::chrono::milliseconds busy{700};
    std::chrono::milliseconds active{15'000};
    std::chrono::milliseconds autoInstallPending{60'000};
    std::chrono::milliseconds quiet{30 * 60'000};
};

// What the worker needs of the platform; both are called on the worker thread.
struct UpdateTransport {
    // One exchange with the service (serviceRequest).
    std::function<ServiceReply(const Json& request, uint32_t timeoutMs)> request;
    // Hands one answer to the UI thread; must not block.
    std::function<void(const UpdateEvent&)> post;
    UpdatePollIntervals intervals;
};

class UpdateClient : public ui::UpdateWorker {
public:
    // Windows build: reports to `window` (an HWND) with `message`. Call from the UI thread.
    UpdateClient(void* window, unsigned message);
    // Starts the worker over the given platform, with one status query queued.
    explicit UpdateClient(UpdateTransport transport);
    // Stops the worker and waits for it: an exchange in progress (up to 10 s, plus a
    // service start) is finished first.
    ~UpdateClient() override;
    UpdateClient(const UpdateClient&) = delete;
    UpdateClient& operator=(const UpdateClient&) = delete;

    // The build the user chose to skip, sent with every status query (0: none). The
    // first call also lets the worker begin.
    void setSkippedBuild(int64_t build) override;
    // Fast polling while a manual check or an install the user started runs. A change
    // does not shorten a wait already begun: the callers also queue a command, which does.
    void setBusy(bool busy) override;
    // Queues a manual check and returns its request id (1, 2, ...). From now on every
    // status query asks as a manual one.
    int64_t checkNow() override;
    // A ready update waits for the moment it may be installed automatically: the worker
    // then polls every minute. A change restarts the wait.
    void setAutoInstallPending(bool pending) override;
    // Queues an install of `build` and returns its sequence number (1, 2, ...).
    int64_t install(int64_t build, bool automatic) override;
    void setAutoUpdate(bool enabled) override;
    void cancel() override;

private:
    void run();
    // The request of a command, with the flags noted when it was taken.
    Json requestFor(const UpdateCommand& command, int64_t skippedBuild, bool manual) const;
    void enqueue(UpdateCommand command);

    UpdateTransport transport;
    std::mutex mutex;
    std::condition_variable condition;
    // Guarded by `mutex`:
    std::deque<UpdateCommand> queue;
    int64_t skippedBuild = 0;
    bool skippedBuildKnown = false;
    int64_t checkSequence = 0;
    int64_t installSequence = 0;
    bool busy = false;
    bool autoInstallPending = false;
    bool manualChecked = false;
    bool stop = false;
    std::thread thread;
};

}  // namespace orvanta

#ifdef _WIN32
namespace orvanta {

// Seconds since the user's last input to the machine (GetLastInputInfo, measured in
// unsigned 32-bit ticks so that a wrap of the tick count does no harm); 0 when unknown.
int64_t userIdleSeconds();

}  // namespace orvanta
#endif
