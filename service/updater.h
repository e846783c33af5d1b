#pragma once

// The service's updater: one instance for the whole run of the service. Its thread
// cleans up what earlier updates left behind, fetches the signed update manifest on a
// schedule (60 s after start, then every 6 hours, 30 minutes after a failed check),
// installs what the manifest offers when nobody is using the machine, and runs the
// installs that the client asks for through the pipe. After an install the new service
// calls resumeAfterInstall, which judges the install and starts the client again.
//
// Everything the updater needs from outside (the fetch, the clock, the registry key,
// the files and processes of the machine, the service folder) comes in through an
// UpdaterEnvironment, so that the schedule and the network paths can be tested without
// waiting and without the internet. The service uses serviceUpdaterEnvironment().

#include "common/net.h"
#include "common/update_policy.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvanta::service {

// The running release. A manifest build is newer when it is greater than appBuild.
inline constexpr std::string_view appVersion = "1.0.0";
inline constexpr int64_t appBuild = 10;

// "OrvantaVPN/1.0.0 (Windows; updater)", the User-Agent of every updater request.
std::string updaterUserAgent();

struct WindowsVersion {
    int32_t major = 6;
    int32_t minor = 1;
};

// The monotonic clock the schedule runs on, the unix clock of the relaunch record, and
// the one wait of the updater thread. Tests give a clock they move by hand.
class UpdaterClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~UpdaterClock() = default;
    virtual TimePoint now() = 0;
    virtual int64_t unixTime() = 0;
    // Waits on `wake` (with `lock` held on entry and exit) until `ready` gives true or
    // the clock reaches `deadline`.
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           TimePoint deadline, const std::function<bool()>& ready) = 0;
};

// std::chrono's steady and system clocks.
std::shared_ptr<UpdaterClock> systemUpdaterClock();

enum class DeleteResult { deleted, absent, failed };

// A file open for reading that nobody can write or replace while it is held (shared
// for reading only). Closed by the destructor.
class HeldFile {
public:
    virtual ~HeldFile() = default;
    virtual std::optional<uint64_t> size() = 0;
    // Up to `capacity` bytes; 0 at the end of the file or when the read fails.
    virtual size_t read(char* buffer, size_t capacity) = 0;
};

// A created installer process whose main thread has not run yet. The destructor closes
// the handles and never ends the process.
class InstallerProcess {
public:
    virtual ~InstallerProcess() = default;
    virtual void resume() = 0;
    // True once the process has ended; waits up to `bound` for it.
    virtual bool waitEnded(std::chrono::milliseconds bound) = 0;
};

// The machine as the updater sees it. Every call may come from the updater thread or
// the pipe thread; implementations keep no state that needs a lock.
class UpdaterSystem {
public:
    virtual ~UpdaterSystem() = default;

    // Values of the updater's registry key. A key that cannot be opened reads 0 and ""
    // and skips writes. Numbers: a REG_DWORD of 4 bytes or a REG_QWORD, anything else 0;
    // texts: a REG_SZ of at most 8190 bytes, anything else "".
    virtual uint64_t readNumber(const std::string& name) = 0;
    virtual std::string readText(const std::string& name) = 0;
    virtual void writeNumber(const std::string& name, uint64_t value) = 0;
    virtual void writeText(const std::string& name, const std::string& value) = 0;
    virtual void deleteValue(const std::string& name) = 0;

    // `bytes` bytes of the system random generator as lower-case hex.
    virtual std::string randomHex(size_t bytes) = 0;
    // The Windows version; 6.1 when it cannot be read.
    virtual WindowsVersion windowsVersion() = 0;
    // True when a process named "orvanta.exe" (any case) runs in any session, and also
    // when the process list cannot be taken.
    virtual bool clientRunning() = 0;

    // Names of the entries of `folder` that are neither folders nor reparse points; none
    // when the folder cannot be listed.
    virtual std::optional<std::vector<std::string>> listFiles(
        const std::filesystem::path& folder) = 0;
    virtual DeleteResult deleteFile(const std::filesystem::path& path) = 0;
    // Makes `folder` a plain folder that only the system and administrators can write
    // (a reparse point in its place is removed first); false when it is not one after.
    virtual bool prepareDownloadFolder(const std::filesystem::path& folder) = 0;
    // Opens an existing file for reading, shared for reading only; null on failure.
    virtual std::unique_ptr<HeldFile> openHeld(const std::filesystem::path& path) = 0;
    // Creates the installer with its main thread suspended: no window, no inherited
    // handles, `workingFolder` as its folder. Null on failure.
    virtual std::unique_ptr<InstallerProcess> createInstaller(
        const std::filesystem::path& installer, const std::string& commandLine,
        const std::filesystem::path& workingFolder) = 0;
    // Sets or resets the service's quit event (a Windows event handle; null: no event).
    virtual void signalQuit(void* quitEvent, bool set) = 0;
    // Starts `commandLine` as the user of `session` on the interactive desktop, on a
    // detached thread that may wait about a minute for the user's token. Silent on
    // failure.
    virtual void relaunchClient(uint32_t session, const std::string& commandLine,
                                const std::filesystem::path& workingFolder) = 0;
};

using FetchFunction = std::function<net::HttpResponse(const net::HttpRequest&)>;
using FetchToFileFunction = std::function<net::HttpResponse(const net::HttpRequest&, std::FILE*)>;

struct UpdaterEnvironment {
    std::string manifestUrl;          // tried first, then the stored mirrors
    std::string manifestPublicKey;    // PEM key of the manifest signer
    FetchFunction fetch;              // the manifest fetch (net::fetch)
    FetchToFileFunction fetchToFile;  // the installer download (net::fetchToFile)
    std::shared_ptr<UpdaterClock> clock;
    std::shared_ptr<UpdaterSystem> system;
    std::filesystem::path serviceFolder;  // holds "core", "updates" and orvanta.exe
};

// Windows build only: the built-in manifest address and key, net::fetch and
// net::fetchToFile, the system clocks, the registry key HKLM "SOFTWARE\Orvanta VPN\Update"
// and the folder of the running program.
UpdaterEnvironment serviceUpdaterEnvironment();

// The Windows machine with the updater's values under HKLM `registryKey`. Windows build only.
std::shared_ptr<UpdaterSystem> windowsUpdaterSystem(const std::string& registryKey);

// The access list that the Windows machine's prepareDownloadFolder makes the download
// folder with and sets on it, as SDDL text read back from the descriptor it builds (the
// files of the folder decide what runs as SYSTEM). Empty when it cannot be built. Windows
// build only.
std::wstring downloadFolderSecurityText();

class Updater {
public:
    // The three ways the updater reaches the connection; each takes the connection lock
    // itself and is called without the updater's lock held. An empty hook counts as no
    // connection: connectionActive and connectedBy give false, disconnect does nothing.
    struct Hooks {
        std::function<void()> disconnect;                   // tears the connection down
        std::function<bool(uint32_t session)> connectedBy;  // running and owned by the session
        std::function<bool()> connectionActive;             // state other than stopped
    };

    // Windows build only: the service's updater (serviceUpdaterEnvironment()).
    Updater();
    explicit Updater(UpdaterEnvironment environment);
    ~Updater();  // stop()
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // Stores the hooks and the quit event (a Windows event handle, may be null) and
    // starts the updater thread. Called once, before any request.
    void start(Hooks hooks, void* quitEvent);
    // Aborts a running fetch or download and waits for the thread. Safe to call twice.
    void stop();

    // The requests of the pipe ("update_status", "update_start", "update_cancel",
    // "update_auto"); each returns the status after its change. Pipe thread.
    //
    // With `check`, asks for a manifest check unless one, a download or an install is
    // under way, or a manifest was accepted at most 30 s ago. A check or manual request
    // sees the offer without rollout and skipped build.
    UpdateStatus requestStatus(int64_t skippedBuild, bool check, bool manual);
    // Queues the install of `build` when it is the held manifest's latest release, newer
    // than this build, fits this Windows and nothing is downloading or installing;
    // otherwise changes nothing. `session` is the asking Windows session (0: the service
    // itself). The caller sees by the phase (downloading) whether it was queued.
    UpdateStatus requestInstall(int64_t build, uint32_t session, bool automatic);
    // Aborts a download (the partial file is deleted, the phase returns to ready).
    UpdateStatus cancel();
    // Switches automatic updates on or off ("AutoUpdateOff").
    UpdateStatus setAutoUpdate(bool enabled);

    // Called by the service host right after start: reads and deletes the relaunch
    // record of an install started less than 900 s ago, asks for a manifest check when
    // the new build runs or reports "install_failed" when it does not, and starts the
    // client again in the session that asked for the install.
    void resumeAfterInstall();

private:
    void run();
    bool check();
    UpdateStatus status(int64_t skippedBuild, bool manual);  // mutex held
    void maybeAutoInstall();
    void install(int64_t build);
    void fail(const std::string& code);
    void cleanupLeftovers(bool& allDeleted);
    bool autoUpdateEnabled();
    bool connectionActive();

    UpdaterEnvironment environment;
    Hooks hooks;
    void* quitEvent = nullptr;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool checkNow = false;
    int64_t requestedBuild = 0;
    uint32_t requestedSession = 0;
    bool requestedAutomatic = false;
    std::atomic<bool> cancelFlag{false};
    std::atomic<uint64_t> received{0};
    std::atomic<uint64_t> total{0};
    UpdatePhase phase = UpdatePhase::idle;
    std::string error;
    std::optional<UpdateManifest> manifest;
    UpdaterClock::TimePoint lastGoodCheck{};
};

// The manifest addresses in the order tried: `builtIn` first, then each line of the
// stored "Mirrors" text that begins with "https://" and differs from `builtIn`.
std::vector<std::string> manifestAddresses(const std::string& builtIn,
                                           const std::string& storedMirrors);

// Leftover rules of the cleanup. A ".old" or ".del" file (any case, at least five
// characters) in the service folder or its "core" folder is a leftover of a replaced file.
bool isReplacedFileLeftover(std::string_view name);
// "OrvantaVPN-<1 to 15 digits>-setup.exe" (any case) of a build not newer than appBuild.
bool isStaleInstaller(std::string_view name);

// The file name of build `build`'s installer, "OrvantaVPN-<build>-setup.exe".
std::string installerFileName(int64_t build);

// The client's command line after an update: the quoted path, " --updated", then
// " --connect" and " --auto" when asked for.
std::string relaunchCommandLine(const std::filesystem::path& client, bool connect, bool automatic);

// Opens `path` held and checks its size and lower-case hex SHA-256 against the
// release; the still open file when both match, else null.
std::unique_ptr<HeldFile> verifyDownload(UpdaterSystem& system, const std::filesystem::path& path,
                                         const UpdateRelease& release);

}  // namespace orvanta::service
