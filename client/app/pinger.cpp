/*
 * Each pass flattens the profiles into one list of endpoints, which a pool of threads works
 * through by a shared cursor, keeping the lowest latency per profile. The pass's thread joins the
 * pool and then posts the map. Passes and the meter share one reference-counted state, whose
 * generation number tells a pass whether it is still the newest.
 */
#include "client/app/pinger.h"

#include "profiles/server_label.h"
#include "subscriptions/shutdown.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace orvanta::app {

Pinger::Pinger(PingerPlatform platform) : shared(std::make_shared<Shared>()) {
    shared->platform = std::move(platform);
}

Pinger::~Pinger() {
    ++shared->generation;
}

void Pinger::start(const std::vector<Profile>& profiles) {
    PingRound round;
    round.shared = shared;
    round.id = ++shared->generation;
    round.profileIds.reserve(profiles.size());
    for (const Profile& profile : profiles) {
        for (ServerEndpoint& endpoint : pingTargets(profile)) {
            // The profile's id is appended only after its endpoints, so the size is its index:
            // endpoints of the third profile get 2.
            round.targets.push_back(
                {int64_t(round.profileIds.size()), std::move(endpoint.host), endpoint.port});
        }
        round.profileIds.push_back(profile.id);
    }
    try {
        std::thread(runRound, std::move(round)).detach();
    } catch (const std::system_error&) {
        // No thread for the pass: its profiles are reported unmeasured.
        PingResults unmeasured;
        // Reads profiles because round was already moved into the thread's arguments.
        for (const Profile& profile : profiles)
            unmeasured[profile.id] = 0;
        shared->platform.post(std::move(unmeasured));
    }
}

bool Pinger::current(const Shared& shared, int32_t id) {
    return shared.generation.load() == id && !shutdownRequested.load();
}

void Pinger::runRound(PingRound round) {
    const Shared& shared = *round.shared;
    ProbeContext context{{},
                         0,
                         round.targets,
                         shared,
                         round.id,
                         shared.platform.probeInterfaces(),
                         std::vector<int32_t>(round.profileIds.size(), 0)};
    std::vector<std::thread> threads;
    const size_t wanted = std::min(round.targets.size(), maxProbeThreads);
    // Stops at the first refusal; the threads already running share all the targets.
    while (threads.size() < wanted && startProbe(context, threads)) {
    }
    if (threads.empty() && wanted > 0)
        probe(context);  // the system gave no thread: the pass probes alone
    // The threads hold a reference to context on this stack, so they must end before it does;
    // afterwards latencies is read without the lock.
    for (std::thread& thread : threads)
        thread.join();

    if (!current(shared, round.id))
        return;
    PingResults results;
    for (size_t i = 0; i < round.profileIds.size(); ++i)
        results[round.profileIds[i]] = context.latencies[i];
    shared.platform.post(std::move(results));
}

bool Pinger::startProbe(ProbeContext& context, std::vector<std::thread>& threads) {
    try {
        threads.emplace_back(probe, std::ref(context));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void Pinger::probe(ProbeContext& context) {
    for (;;) {
        PingTarget target;
        {
            std::lock_guard lock(context.mutex);
            if (context.nextTarget >= context.targets.size() ||
                !current(context.shared, context.id))
                return;
            target = context.targets[context.nextTarget++];
        }
        // Probes without the lock, so a slow server doesn't hold up the other threads.
        const int32_t latency = context.shared.platform.probe(target, context.interfaces);
        if (latency <= 0)
            continue;
        std::lock_guard lock(context.mutex);
        // Zero means nothing measured yet and gives way to any latency: 80, then 0 (skipped), then
        // 45 leaves 45.
        int32_t& best = context.latencies[size_t(target.profileIndex)];
        if (best == 0 || latency < best)
            best = latency;
    }
}

}  // namespace orvanta::app
