#pragma once

// The latency meter: how long a TCP connection to each server of a subscription takes to
// open, measured outside the tunnel. Each start runs one pass on a detached thread with
// up to 16 probe threads and reports one PingResults; a newer pass, the destruction of
// the meter or the client's quit makes an older pass stop taking targets and report
// nothing.
//
// The passes are portable; the platform (the choice of interfaces from the routing
// table, one probe, and the posting of results to the window) comes in as a
// PingerPlatform, which the Windows constructor builds from the IP helper functions,
// Winsock and PostMessageW.

#include "client/app/probe_routes.h"
#include "profiles/profile.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvanta::app {

// A pass's result, posted to the window with the meter's message number (the App gives
// WM_APP+2): every profile given to start, by id, with its best latency in milliseconds
// (at least 1), or 0 when no probe of it succeeded. The Windows poster allocates the
// record; the window procedure frees it, the poster when posting fails.
using PingResults = std::map<std::string, int32_t>;

// One endpoint to probe.
struct PingTarget {
    int64_t profileIndex = 0;  // position of its profile in the pass
    std::string host;          // host name or IP address
    int32_t port = 0;
};

// The most probes of one pass that run at once.
inline constexpr size_t maxProbeThreads = 16;

// What the passes need of the platform. The callables are called from pass and probe
// threads, several at once, and may outlive the Pinger (a pass keeps them).
struct PingerPlatform {
    // The interfaces outside the tunnel, read once per pass.
    std::function<ProbeInterfaces()> probeInterfaces;
    // The time one TCP connection to the target takes to open, in milliseconds (at least
    // 1), over the given interfaces; 0 when none opens (unresolvable, refused, timed out).
    std::function<int32_t(const PingTarget& target, const ProbeInterfaces& interfaces)> probe;
    // Hands one pass's results to the UI thread; must not block.
    std::function<void(PingResults results)> post;
};

class Pinger {
public:
    // Windows build: reports to `window` (an HWND) with `message`. Starts no thread.
    Pinger(void* window, unsigned message);
    explicit Pinger(PingerPlatform platform);
    // Makes every running pass stale: it takes no more targets and reports nothing.
    // Running passes keep the platform alive until they end; none is waited for.
    ~Pinger();
    Pinger(const Pinger&) = delete;
    Pinger& operator=(const Pinger&) = delete;

    // Starts a pass over the endpoints of `profiles` (pingTargets of each) and returns at
    // once; any older pass becomes stale. An empty list reports empty results. UI thread.
    void start(const std::vector<Profile>& profiles);

private:
    struct Shared {
        PingerPlatform platform;
        // Raised by every start and by the destructor; a pass is current while it holds
        // the pass's id.
        std::atomic<int32_t> generation{0};
    };
    struct PingRound {
        std::shared_ptr<Shared> shared;
        int32_t id = 0;
        std::vector<std::string> profileIds;
        std::vector<PingTarget> targets;
    };
    // What the probe threads of one pass share; owned by the pass's thread.
    struct ProbeContext {
        std::mutex mutex;
        size_t nextTarget = 0;  // guarded by mutex
        const std::vector<PingTarget>& targets;
        const Shared& shared;
        int32_t id;
        ProbeInterfaces interfaces;
        std::vector<int32_t> latencies;  // one per profile; guarded by mutex
    };

    static void runRound(PingRound round);
    // Starts one probe thread; false when the system refused a thread.
    static bool startProbe(ProbeContext& context, std::vector<std::thread>& threads);
    static void probe(ProbeContext& context);
    static bool current(const Shared& shared, int32_t id);

    std::shared_ptr<Shared> shared;
};

}  // namespace orvanta::app
