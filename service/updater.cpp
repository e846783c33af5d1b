#include "service/updater.h"

#include <atomic>
#include <string>
#include <utility>

// The updater until update checks and installs are built: it fetches nothing and
// installs nothing, and keeps an idle status that reports the running version and the
// automatic-updates switch.

namespace orvanta::service {

namespace {

// The switch lives for the run of the service only: there is a single updater and, as
// yet, no stored setting.
std::atomic<bool> autoUpdateSwitch{true};

}  // namespace

Updater::Updater() = default;

Updater::~Updater() {
    stop();
}

void Updater::start(Hooks startHooks, void* startQuitEvent) {
    std::lock_guard lock(mutex);
    hooks = std::move(startHooks);
    quitEvent = startQuitEvent;
}

void Updater::stop() {}

UpdateStatus Updater::requestStatus(int64_t skippedBuild, bool, bool manual) {
    std::lock_guard lock(mutex);
    return status(skippedBuild, manual);
}

UpdateStatus Updater::requestInstall(int64_t, uint32_t, bool) {
    std::lock_guard lock(mutex);
    return status(0, false);
}

UpdateStatus Updater::cancel() {
    std::lock_guard lock(mutex);
    return status(0, false);
}

UpdateStatus Updater::setAutoUpdate(bool enabled) {
    std::lock_guard lock(mutex);
    autoUpdateSwitch = enabled;
    return status(0, false);
}

void Updater::resumeAfterInstall() {}

UpdateStatus Updater::status(int64_t, bool) {
    UpdateStatus current;
    current.phase = phase;
    current.installed_version = std::string(appVersion);
    current.auto_update = autoUpdateSwitch;
    return current;
}

}  // namespace orvanta::service
