#include "service/updater.h"

#include "common/crypto.h"
#include "common/text.h"
#include "service/update_manifest.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace orvanta::service {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds firstCheckDelay = 60s;
constexpr std::chrono::seconds checkInterval = 6h;
constexpr std::chrono::seconds retryInterval = 30min;
constexpr std::chrono::seconds recentCheck = 30s;
constexpr std::chrono::seconds autoInstallRecheck = 60s;
constexpr std::chrono::seconds cleanupRetry = 5s;
constexpr std::chrono::seconds cleanupGiveUp = 180s;
constexpr std::chrono::milliseconds installerPoll = 500ms;
constexpr uint64_t relaunchRecordLifetimeSeconds = 900;

constexpr int32_t manifestConnectTimeoutMs = 10000;
constexpr int32_t manifestTimeoutMs = 30000;
constexpr uint64_t manifestMaxBytes = 256 * 1024;
constexpr int32_t downloadConnectTimeoutMs = 15000;
constexpr int32_t downloadLowSpeedTimeSec = 60;
constexpr int32_t maxRedirects = 5;
constexpr size_t hashBlockBytes = 65536;

const std::string mirrorsValue = "Mirrors";
const std::string sequenceValue = "Sequence";
const std::string installIdValue = "InstallId";
const std::string autoUpdateOffValue = "AutoUpdateOff";
const std::string relaunchTimeValue = "RelaunchTime";
const std::string relaunchSessionValue = "RelaunchSession";
const std::string relaunchConnectValue = "RelaunchConnect";
const std::string relaunchBuildValue = "RelaunchBuild";
const std::string relaunchAutoValue = "RelaunchAuto";

class SystemClock final : public UpdaterClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    int64_t unixTime() override {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   TimePoint deadline, const std::function<bool()>& ready) override {
        wake.wait_until(lock, deadline, ready);
    }
};

std::string pathUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool iendsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           iequals(text.substr(text.size() - suffix.size()), suffix);
}

bool meetsMinimum(WindowsVersion version, const UpdateRelease& release) {
    return version.major > release.minWindowsMajor ||
           (version.major == release.minWindowsMajor && version.minor >= release.minWindowsMinor);
}

void deleteLeftovers(UpdaterSystem& system, const std::filesystem::path& folder,
                     bool (*isLeftover)(std::string_view), bool& allDeleted) {
    const auto names = system.listFiles(folder);
    if (!names) {
        return;
    }
    for (const auto& name : *names) {
        if (isLeftover(name) && system.deleteFile(folder / name) == DeleteResult::failed) {
            allDeleted = false;
        }
    }
}

std::FILE* createForWriting(const std::filesystem::path& path) {
#ifdef _WIN32
    return _wfopen(path.c_str(), L"wb");
#else
    return std::fopen(path.c_str(), "wb");
#endif
}

// The download keeps its file only when it arrived whole with a 2xx status, so a
// partial or refused body never lies in the folder looking like an installer.
net::HttpResponse downloadToFile(UpdaterSystem& system, const FetchToFileFunction& fetchToFile,
                                 const net::HttpRequest& request,
                                 const std::filesystem::path& path) {
    std::FILE* file = createForWriting(path);
    if (file == nullptr) {
        net::HttpResponse response;
        response.error = net::Error::write_failed;
        response.url = request.url;
        return response;
    }
    net::HttpResponse response = fetchToFile(request, file);
    const bool closed = std::fclose(file) == 0;
    if (response.error == net::Error::none && !closed) {
        response.error = net::Error::write_failed;
    }
    if (response.error != net::Error::none || response.status < 200 || response.status > 299) {
        system.deleteFile(path);
    }
    return response;
}

}  // namespace

std::string updaterUserAgent() {
    return "OrvantaVPN/" + std::string(appVersion) + " (Windows; updater)";
}

std::shared_ptr<UpdaterClock> systemUpdaterClock() {
    return std::make_shared<SystemClock>();
}

std::vector<std::string> manifestAddresses(const std::string& builtIn,
                                           const std::string& storedMirrors) {
    std::vector<std::string> addresses{builtIn};
    for (const auto& line : split(storedMirrors, '\n')) {
        if (line.starts_with("https://") && line != builtIn) {
            addresses.push_back(line);
        }
    }
    return addresses;
}

bool isReplacedFileLeftover(std::string_view name) {
    return name.size() >= 5 && (iendsWith(name, ".old") || iendsWith(name, ".del"));
}

bool isStaleInstaller(std::string_view name) {
    constexpr std::string_view prefix = "OrvantaVPN-";
    constexpr std::string_view suffix = "-setup.exe";
    constexpr size_t maxDigits = 15;
    if (name.size() < prefix.size() + suffix.size() + 1 || !istartsWith(name, prefix) ||
        !iendsWith(name, suffix)) {
        return false;
    }
    const std::string_view digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() > maxDigits ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    int64_t build = 0;
    for (char digit : digits) {
        build = build * 10 + (digit - '0');
    }
    return build <= appBuild;
}

std::string installerFileName(int64_t build) {
    return "OrvantaVPN-" + std::to_string(build) + "-setup.exe";
}

std::string relaunchCommandLine(const std::filesystem::path& client, bool connect, bool automatic) {
    std::string commandLine = "\"" + pathUtf8(client) + "\" --updated";
    if (connect) {
        commandLine += " --connect";
    }
    if (automatic) {
        commandLine += " --auto";
    }
    return commandLine;
}

std::unique_ptr<HeldFile> verifyDownload(UpdaterSystem& system, const std::filesystem::path& path,
                                         const UpdateRelease& release) {
    auto file = system.openHeld(path);
    if (!file) {
        return nullptr;
    }
    const auto size = file->size();
    if (!size || *size != release.size) {
        return nullptr;
    }
    Sha256Context digest;
    if (sha256Begin(digest) != 0) {
        return nullptr;
    }
    std::vector<char> block(hashBlockBytes);
    while (const size_t count = file->read(block.data(), block.size())) {
        sha256Update(digest, block.data(), count);
    }
    if (sha256FinishHex(digest) != release.sha256) {
        return nullptr;
    }
    return file;
}

Updater::Updater(UpdaterEnvironment environment) : environment(std::move(environment)) {}

Updater::~Updater() {
    stop();
}

void Updater::start(Hooks newHooks, void* newQuitEvent) {
    hooks = std::move(newHooks);
    quitEvent = newQuitEvent;
    {
        std::lock_guard guard(mutex);
        stopping = false;
    }
    // Nothing on the updater's thread may end the service; a failure there only ends
    // the update checks until the next start.
    thread = std::thread([this] {
        try {
            run();
        } catch (...) {
        }
    });
}

void Updater::stop() {
    {
        std::lock_guard guard(mutex);
        stopping = true;
    }
    cancelFlag = true;
    wake.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}

UpdateStatus Updater::requestStatus(int64_t skippedBuild, bool check, bool manual) {
    std::lock_guard guard(mutex);
    const bool idleEnough =
        phase == UpdatePhase::idle || phase == UpdatePhase::ready || phase == UpdatePhase::failed;
    const bool checkedRecently =
        manifest && environment.clock->now() - lastGoodCheck <= recentCheck;
    if (check && idleEnough && !checkedRecently) {
        checkNow = true;
        phase = UpdatePhase::checking;
        wake.notify_all();
    }
    return status(skippedBuild, check || manual);
}

UpdateStatus Updater::requestInstall(int64_t build, uint32_t session, bool automatic) {
    std::lock_guard guard(mutex);
    const bool busy = phase == UpdatePhase::downloading || phase == UpdatePhase::installing;
    if (manifest && !busy && build > appBuild && build == manifest->latest.build &&
        meetsMinimum(environment.system->windowsVersion(), manifest->latest)) {
        requestedBuild = build;
        requestedSession = session;
        requestedAutomatic = automatic;
        phase = UpdatePhase::downloading;
        error.clear();
        cancelFlag = false;
        received = 0;
        total = manifest->latest.size;
        wake.notify_all();
    }
    return status(0, true);
}

UpdateStatus Updater::cancel() {
    std::lock_guard guard(mutex);
    if (phase == UpdatePhase::downloading) {
        cancelFlag = true;
        if (requestedBuild != 0) {
            requestedBuild = 0;
            phase = UpdatePhase::ready;
        }
    }
    return status(0, true);
}

UpdateStatus Updater::setAutoUpdate(bool enabled) {
    if (enabled) {
        environment.system->deleteValue(autoUpdateOffValue);
    } else {
        environment.system->writeNumber(autoUpdateOffValue, 1);
    }
    std::lock_guard guard(mutex);
    return status(0, false);
}

void Updater::resumeAfterInstall() {
    UpdaterSystem& system = *environment.system;
    const uint64_t startedAt = system.readNumber(relaunchTimeValue);
    const auto session = static_cast<uint32_t>(system.readNumber(relaunchSessionValue));
    const bool connect = system.readNumber(relaunchConnectValue) != 0;
    const uint64_t build = system.readNumber(relaunchBuildValue);
    const bool automatic = system.readNumber(relaunchAutoValue) != 0;
    for (const auto* name : {&relaunchTimeValue, &relaunchSessionValue, &relaunchConnectValue,
                             &relaunchBuildValue, &relaunchAutoValue}) {
        system.deleteValue(*name);
    }
    // Unsigned on purpose: a start time in the future counts as too old as well.
    const uint64_t age = static_cast<uint64_t>(environment.clock->unixTime()) - startedAt;
    if (startedAt == 0 || age > relaunchRecordLifetimeSeconds) {
        return;
    }
    {
        std::lock_guard guard(mutex);
        // Compared unsigned: a stored number past the signed range is a newer build,
        // not a negative one.
        if (build <= static_cast<uint64_t>(appBuild)) {
            checkNow = true;
            wake.notify_all();
        } else {
            phase = UpdatePhase::failed;
            error = "install_failed";
        }
    }
    if (session != 0) {
        const auto& folder = environment.serviceFolder;
        system.relaunchClient(
            session, relaunchCommandLine(folder / "orvanta.exe", connect, automatic), folder);
    }
}

void Updater::run() {
    UpdaterClock& clock = *environment.clock;
    const auto started = clock.now();
    auto nextCheck = started + firstCheckDelay;
    bool cleanupPending = true;
    std::unique_lock lock(mutex);
    while (!stopping) {
        const auto now = clock.now();
        auto deadline = nextCheck;
        if (cleanupPending) {
            // The cleanup would delete the installer a running install is using.
            if (phase == UpdatePhase::downloading || phase == UpdatePhase::installing) {
                deadline = std::min(now + cleanupRetry, nextCheck);
            } else {
                lock.unlock();
                bool allDeleted = true;
                cleanupLeftovers(allDeleted);
                lock.lock();
                if (allDeleted || now - started >= cleanupGiveUp) {
                    cleanupPending = false;
                } else {
                    deadline = std::min(now + cleanupRetry, nextCheck);
                }
            }
        }
        if (phase == UpdatePhase::ready && manifest && manifest->latest.build > appBuild) {
            deadline = std::min(deadline, now + autoInstallRecheck);
        }
        clock.waitUntil(lock, wake, deadline,
                        [this] { return stopping || checkNow || requestedBuild != 0; });
        if (stopping) {
            break;
        }
        if (requestedBuild != 0) {
            const int64_t build = requestedBuild;
            requestedBuild = 0;
            lock.unlock();
            install(build);
            lock.lock();
            continue;
        }
        if (checkNow || clock.now() >= nextCheck) {
            checkNow = false;
            cancelFlag = false;
            if (phase != UpdatePhase::downloading && phase != UpdatePhase::installing) {
                phase = UpdatePhase::checking;
            }
            lock.unlock();
            const bool accepted = check();
            lock.lock();
            nextCheck = clock.now() + (accepted ? checkInterval : retryInterval);
        }
        lock.unlock();
        maybeAutoInstall();
        lock.lock();
    }
}

bool Updater::check() {
    UpdaterSystem& system = *environment.system;
    for (const auto& address :
         manifestAddresses(environment.manifestUrl, system.readText(mirrorsValue))) {
        net::HttpRequest request;
        request.url = address;
        request.headers = {{"User-Agent", updaterUserAgent()}};
        request.connectTimeoutMs = manifestConnectTimeoutMs;
        request.timeoutMs = manifestTimeoutMs;
        request.maxBytes = manifestMaxBytes;
        request.maxRedirects = maxRedirects;
        request.cancel = &cancelFlag;
        const net::HttpResponse response = environment.fetch(request);
        if (response.error != net::Error::none || response.status != 200) {
            continue;
        }
        auto verified = verifiedManifest(response.body, environment.manifestPublicKey);
        if (!verified || !isSequenceAccepted(
                             *verified, static_cast<int64_t>(system.readNumber(sequenceValue)))) {
            continue;
        }
        system.writeNumber(sequenceValue, static_cast<uint64_t>(verified->sequence));
        std::string mirrors;
        for (const auto& mirror : verified->mirrors) {
            mirrors += mirror + "\n";
        }
        system.writeText(mirrorsValue, mirrors);
        std::lock_guard guard(mutex);
        manifest = std::move(*verified);
        lastGoodCheck = environment.clock->now();
        if (phase == UpdatePhase::idle || phase == UpdatePhase::checking) {
            phase = UpdatePhase::ready;
        }
        return true;
    }
    std::lock_guard guard(mutex);
    if (phase == UpdatePhase::checking) {
        phase = manifest ? UpdatePhase::ready : UpdatePhase::idle;
    }
    return false;
}

UpdateStatus Updater::status(int64_t skippedBuild, bool manual) {
    UpdateStatus result;
    result.phase = phase;
    result.error = phase == UpdatePhase::failed ? error : "";
    result.installed_version = std::string(appVersion);
    result.auto_update = autoUpdateEnabled();
    result.received = received;
    result.total = total;
    if (!manifest) {
        return result;
    }
    const UpdateRelease& latest = manifest->latest;
    result.version = latest.version;
    result.build = latest.build;
    result.size = latest.size;
    result.notes = latest.notes;

    UpdaterSystem& system = *environment.system;
    InstallInfo info;
    info.currentBuild = appBuild;
    const WindowsVersion version = system.windowsVersion();
    info.osMajor = version.major;
    info.osMinor = version.minor;
    if (!manual) {
        std::string installId = system.readText(installIdValue);
        if (installId.size() != 32) {
            installId = system.randomHex(16);
            system.writeText(installIdValue, installId);
        }
        info.rolloutBucket = rolloutBucket(installId);
        info.skippedBuild = skippedBuild;
    }
    result.offer = classifyUpdate(*manifest, info);
    result.up_to_date = latest.build <= appBuild;
    return result;
}

void Updater::maybeAutoInstall() {
    UpdateOffer offer = UpdateOffer::none;
    int64_t build = 0;
    {
        std::lock_guard guard(mutex);
        if (phase != UpdatePhase::ready || !manifest || requestedBuild != 0) {
            return;
        }
        const UpdateStatus current = status(0, false);
        offer = current.offer;
        build = current.build;
    }
    const bool autoUpdate = autoUpdateEnabled();
    if (!isAutoInstallable(autoUpdate, offer)) {
        return;
    }
    const bool active = connectionActive();
    const bool clientRunning = !active && environment.system->clientRunning();
    if (shouldServiceAutoInstall(autoUpdate, offer, active, clientRunning)) {
        requestInstall(build, 0, true);
    }
}

void Updater::install(int64_t build) {
    UpdateRelease release;
    uint32_t session = 0;
    {
        std::lock_guard guard(mutex);
        if (!manifest || manifest->latest.build != build) {
            phase = UpdatePhase::ready;
            return;
        }
        release = manifest->latest;
        session = requestedSession;
    }
    UpdaterSystem& system = *environment.system;
    const auto folder = environment.serviceFolder / "updates";
    if (!system.prepareDownloadFolder(folder)) {
        fail("disk");
        return;
    }
    const std::string fileName = installerFileName(build);
    const auto installer = folder / fileName;
    if (const auto names = system.listFiles(folder)) {
        for (const auto& name : *names) {
            if (!iequals(name, fileName)) {
                system.deleteFile(folder / name);
            }
        }
    }

    std::unique_ptr<HeldFile> verified = verifyDownload(system, installer, release);
    if (!verified) {
        bool badFileSeen = false;
        for (const auto& url : release.urls) {
            net::HttpRequest request;
            request.url = url;
            request.headers = {{"User-Agent", updaterUserAgent()}};
            request.connectTimeoutMs = downloadConnectTimeoutMs;
            request.timeoutMs = 0;
            request.lowSpeedTimeSec = downloadLowSpeedTimeSec;
            request.maxBytes = release.size;
            request.maxRedirects = maxRedirects;
            request.cancel = &cancelFlag;
            request.progress = [this](uint64_t receivedBytes, uint64_t) {
                received = receivedBytes;
            };
            received = 0;
            const net::HttpResponse response =
                downloadToFile(system, environment.fetchToFile, request, installer);
            if (cancelFlag) {
                system.deleteFile(installer);
                std::lock_guard guard(mutex);
                if (!stopping) {
                    phase = UpdatePhase::ready;
                }
                return;
            }
            if (response.error == net::Error::none && response.status >= 200 &&
                response.status <= 299) {
                verified = verifyDownload(system, installer, release);
                if (verified) {
                    break;
                }
                badFileSeen = true;
                system.deleteFile(installer);
            } else if (response.error == net::Error::write_failed) {
                fail("disk");
                return;
            }
        }
        if (!verified) {
            fail(badFileSeen ? "bad_file" : "network");
            return;
        }
    }

    received = release.size;
    auto process =
        system.createInstaller(installer, "\"" + pathUtf8(installer) + "\" /S /UPDATE", folder);
    // Held until the process exists, so nobody could change the file after its check.
    verified.reset();
    if (!process) {
        fail("install_failed");
        return;
    }
    const bool connected = session != 0 && hooks.connectedBy && hooks.connectedBy(session);
    bool automatic = false;
    {
        std::lock_guard guard(mutex);
        automatic = requestedAutomatic;
    }
    system.writeNumber(relaunchAutoValue, automatic ? 1 : 0);
    system.writeNumber(relaunchSessionValue, session);
    system.writeNumber(relaunchConnectValue, connected ? 1 : 0);
    system.writeNumber(relaunchBuildValue, static_cast<uint64_t>(build));
    system.writeNumber(relaunchTimeValue, static_cast<uint64_t>(environment.clock->unixTime()));
    {
        std::lock_guard guard(mutex);
        phase = UpdatePhase::installing;
    }
    system.signalQuit(quitEvent, true);
    if (hooks.disconnect) {
        hooks.disconnect();
    }
    process->resume();
    for (;;) {
        if (process->waitEnded(installerPoll)) {
            // The installer stops this service while it works; ending while we still
            // run means it gave up.
            process.reset();
            system.signalQuit(quitEvent, false);
            fail("install_failed");
            resumeAfterInstall();
            return;
        }
        std::lock_guard guard(mutex);
        if (stopping) {
            return;
        }
    }
}

void Updater::fail(const std::string& code) {
    std::lock_guard guard(mutex);
    phase = UpdatePhase::failed;
    error = code;
}

void Updater::cleanupLeftovers(bool& allDeleted) {
    UpdaterSystem& system = *environment.system;
    const auto& folder = environment.serviceFolder;
    deleteLeftovers(system, folder, isReplacedFileLeftover, allDeleted);
    deleteLeftovers(system, folder / "core", isReplacedFileLeftover, allDeleted);
    deleteLeftovers(system, folder / "updates", isStaleInstaller, allDeleted);
}

bool Updater::autoUpdateEnabled() {
    return environment.system->readNumber(autoUpdateOffValue) == 0;
}

bool Updater::connectionActive() {
    return hooks.connectionActive && hooks.connectionActive();
}

}  // namespace orvanta::service
