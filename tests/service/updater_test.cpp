/*
 * Runs the real Updater, with its own thread, against a clock, a machine and a web server that the
 * test controls. The fixture wires these into an UpdaterEnvironment; a test then sets up manifests
 * and routes, starts the updater, moves the clock or sends a request, and waits for the thread to
 * come to rest before it checks anything. The results show in the returned UpdateStatus, the
 * addresses requested, the stored values and the ordered list of events. Because two threads are
 * at work, counts must be read before the action that changes them, and an updater must be gone
 * before its surroundings are replaced.
 */
#include "service/updater.h"

#include "common/crypto.h"
#include "common/json.h"
#include "tests/support/eventually.h"
#include "tests/support/signed_documents.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <sstream>

namespace orvanta::service {
namespace {

using namespace std::chrono_literals;
using TimePoint = UpdaterClock::TimePoint;

// Real time, not ManualClock time: how long a test waits for the updater's thread before it fails
// instead of hanging.
constexpr auto settleBound = 10s;

// A clock that only moves when the test moves it. The updater's wait polls it, and the
// test can see when the updater thread sits in a wait and for which deadline.
class ManualClock final : public UpdaterClock {
public:
    // Deadlines are reported as offsets from this point, so a test can compare them with plain
    // durations such as 60s.
    const TimePoint start = TimePoint{} + 1000h;

    TimePoint now() override { return start + std::chrono::nanoseconds(offset.load()); }
    int64_t unixTime() override { return unixSeconds.load(); }
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   TimePoint deadline, const std::function<bool()>& ready) override {
        // Counted before blocked turns true, so a reader that sees both the new count and blocked
        // knows that the thread sits in this wait and not in the one before.
        ++waits;
        // Moving the clock notifies nobody, so the loop looks again every millisecond of real
        // time. wait_for gives up the lock meanwhile, which lets requests in, and a notification
        // ends the pause early.
        while (!ready() && now() < deadline) {
            // Stored before blocked is set: whoever sees blocked must find the deadline of this
            // wait, not that of an earlier one.
            blockedDeadline = deadline.time_since_epoch().count();
            blocked = true;
            wake.wait_for(lock, 1ms);
        }
        // Cleared before wakesForWork goes up. In the other order, settleAfterWork could see the
        // new count together with the old blocked flag and return while the thread is still busy
        // with the work.
        blocked = false;
        // A wait that ends only because its deadline passed is not counted here; if work has
        // arrived as well, it is.
        if (ready()) {
            ++wakesForWork;
        }
    }

    void advance(std::chrono::seconds by) {
        // Moves the monotonic and the wall clock together. A test that sets unixSeconds directly
        // shifts only the wall clock and leaves deadlines alone.
        offset += std::chrono::nanoseconds(by).count();
        unixSeconds += by.count();
    }
    int waitCount() const { return waits.load(); }
    // Waits left because a check or an install was asked for. A wait that had begun
    // before the request was made ends this way, so counting these (not the waits begun)
    // tells a rest before the request from the rest after it.
    int wakeForWorkCount() const { return wakesForWork.load(); }
    // Waits until the updater thread has begun a wait after the `before`th and is blocked
    // in it; the offset of that wait's deadline from the start.
    std::optional<std::chrono::seconds> settle(int before) { return settleAfter(waits, before); }
    // Waits until the updater thread has taken work asked for after `before` was read
    // from wakeForWorkCount and is blocked in a wait again.
    std::optional<std::chrono::seconds> settleAfterWork(int before) {
        return settleAfter(wakesForWork, before);
    }
    std::chrono::seconds elapsed() {
        return std::chrono::duration_cast<std::chrono::seconds>(now() - start);
    }

    std::atomic<int64_t> unixSeconds{1'800'000'000};

private:
    std::optional<std::chrono::seconds> settleAfter(const std::atomic<int>& counter, int before) {
        const auto bound = std::chrono::steady_clock::now() + settleBound;
        // The counter is looked at first and blocked second. The reverse order could pair a flag
        // from the previous wait with a count from the new one.
        while (!(counter.load() > before && blocked.load())) {
            if (std::chrono::steady_clock::now() > bound) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(1ms);
        }
        // With start at 1000 h, a stored deadline of 1000 h and 60 s comes back as 60s.
        const auto deadline = TimePoint(TimePoint::duration(blockedDeadline.load()));
        return std::chrono::duration_cast<std::chrono::seconds>(deadline - start);
    }

    std::atomic<int64_t> offset{0};
    std::atomic<int> waits{0};
    std::atomic<int> wakesForWork{0};
    std::atomic<bool> blocked{false};
    std::atomic<TimePoint::rep> blockedDeadline{0};
};

// The machine: an in-memory registry key, a real folder on disk, a pretend installer.
class FakeSystem final : public UpdaterSystem {
public:
    class Installer final : public InstallerProcess {
    public:
        explicit Installer(FakeSystem& system) : system(system) {}
        void resume() override { system.record("installer resumed"); }
        bool waitEnded(std::chrono::milliseconds) override {
            // Ignores the timeout it is given: a short real pause keeps a polling caller from
            // spinning, and the test decides through installerEnds when the installer is over.
            std::this_thread::sleep_for(1ms);
            return system.installerEnds.load();
        }

    private:
        FakeSystem& system;
    };

    class File final : public HeldFile {
    public:
        explicit File(const std::filesystem::path& path) : stream(path, std::ios::binary) {}
        std::optional<uint64_t> size() override {
            // Measures by seeking to the end, then goes back to the first byte so that a read
            // after this sees the whole file.
            stream.seekg(0, std::ios::end);
            const auto end = stream.tellg();
            stream.seekg(0);
            return static_cast<uint64_t>(end);
        }
        size_t read(char* buffer, size_t capacity) override {
            // Near the end of the file fewer bytes arrive than asked for; gcount gives the real
            // number, and 0 means that nothing is left.
            stream.read(buffer, static_cast<std::streamsize>(capacity));
            return static_cast<size_t>(stream.gcount());
        }
        std::ifstream stream;
    };

    // A missing value reads as 0, just like a stored 0. Tests that must tell them apart look at
    // numberValues instead. For texts the same goes for the empty string.
    uint64_t readNumber(const std::string& name) override {
        std::lock_guard guard(mutex);
        return numbers.count(name) != 0 ? numbers[name] : 0;
    }
    std::string readText(const std::string& name) override {
        std::lock_guard guard(mutex);
        return texts.count(name) != 0 ? texts[name] : "";
    }
    void writeNumber(const std::string& name, uint64_t value) override {
        std::lock_guard guard(mutex);
        numbers[name] = value;
    }
    void writeText(const std::string& name, const std::string& value) override {
        std::lock_guard guard(mutex);
        texts[name] = value;
    }
    // Numbers and texts share one set of names, as values in a registry key do, so the name is
    // removed from both maps.
    void deleteValue(const std::string& name) override {
        std::lock_guard guard(mutex);
        numbers.erase(name);
        texts.erase(name);
    }
    // Gives text of the right length with a known content: 16 bytes become 32 times 'e', which
    // lets a test recognise a freshly made InstallId.
    std::string randomHex(size_t bytes) override { return std::string(2 * bytes, 'e'); }
    WindowsVersion windowsVersion() override { return {major.load(), minor.load()}; }
    void setWindowsVersion(int32_t newMajor, int32_t newMinor) {
        major = newMajor;
        minor = newMinor;
    }
    bool clientRunning() override { return clientIsRunning; }

    std::optional<std::vector<std::string>> listFiles(
        const std::filesystem::path& folder) override {
        std::error_code failure;
        std::vector<std::string> names;
        // Takes in regular files only, not folders or links. A folder that cannot be opened gives
        // nullopt, which a caller can tell from an empty folder.
        for (const auto& entry : std::filesystem::directory_iterator(folder, failure)) {
            if (entry.is_regular_file() && !entry.is_symlink()) {
                names.push_back(entry.path().filename().string());
            }
        }
        if (failure) {
            return std::nullopt;
        }
        return names;
    }
    DeleteResult deleteFile(const std::filesystem::path& path) override {
        {
            std::lock_guard guard(mutex);
            // Counts refused attempts too; the retry test relies on that. Both this count and the
            // undeletable set go by the bare file name, whatever folder it is in.
            ++deleteAttempts[path.filename().string()];
            if (undeletable.count(path.filename().string()) != 0) {
                return DeleteResult::failed;
            }
        }
        std::error_code failure;
        // remove returns false both for an error and for a file that was not there; the error code
        // tells failed from absent.
        return std::filesystem::remove(path, failure) ? DeleteResult::deleted
               : failure                              ? DeleteResult::failed
                                                      : DeleteResult::absent;
    }
    bool prepareDownloadFolder(const std::filesystem::path& folder) override {
        std::error_code failure;
        std::filesystem::create_directories(folder, failure);
        // With folderUsable off, the folder is still created on disk but reported as unusable.
        return folderUsable && std::filesystem::is_directory(folder);
    }
    std::unique_ptr<HeldFile> openHeld(const std::filesystem::path& path) override {
        auto file = std::make_unique<File>(path);
        // The File constructor cannot report a failed open, so the state of the stream is checked
        // here and null is returned.
        if (!file->stream) {
            return nullptr;
        }
        return file;
    }
    std::unique_ptr<InstallerProcess> createInstaller(const std::filesystem::path&,
                                                      const std::string& commandLine,
                                                      const std::filesystem::path&) override {
        // A refused start leaves no event behind, so the event list shows only installers that
        // were really created.
        if (!installerStarts) {
            return nullptr;
        }
        record("installer created: " + commandLine);
        return std::make_unique<Installer>(*this);
    }
    void signalQuit(void* quitEvent, bool set) override {
        // The pointer serves only as a mark that an event was given: the fixture passes the
        // address of a plain int, and nothing reads through it.
        if (quitEvent != nullptr) {
            record(set ? "quit set" : "quit reset");
        }
    }
    void relaunchClient(uint32_t session, const std::string& commandLine,
                        const std::filesystem::path&) override {
        record("relaunch " + std::to_string(session) + ": " + commandLine);
    }

    void record(const std::string& event) {
        // Takes the mutex itself, and std::mutex is not recursive, so no caller may hold it
        // already. Events come from the updater's thread, and their order is what several tests
        // compare.
        std::lock_guard guard(mutex);
        events.push_back(event);
    }
    std::vector<std::string> recorded() {
        std::lock_guard guard(mutex);
        return events;
    }
    std::map<std::string, uint64_t> numberValues() {
        std::lock_guard guard(mutex);
        return numbers;
    }

    // Guards the maps, the set and the events. The tests that fill these members directly do so
    // before the updater starts; the switches below are atomic so that they can be changed without
    // the lock.
    std::mutex mutex;
    std::map<std::string, uint64_t> numbers;
    std::map<std::string, std::string> texts;
    std::set<std::string> undeletable;
    std::map<std::string, int> deleteAttempts;
    std::vector<std::string> events;
    std::atomic<int32_t> major{10};
    std::atomic<int32_t> minor{0};
    // True by default, which also keeps the updater from installing on its own: tests that ask for
    // an install themselves would otherwise race with the automatic one.
    std::atomic<bool> clientIsRunning{true};  // the client that asks
    std::atomic<bool> folderUsable{true};
    std::atomic<bool> installerStarts{true};
    std::atomic<bool> installerEnds{false};
};

// Answers by address; an address without a route cannot be reached.
class FakeServer {
public:
    // The tests fill this by position, as in {200, body} or {200, "", error}, so the order of the
    // members matters.
    struct Route {
        int32_t status = 200;
        std::string body;
        net::Error error = net::Error::none;
        bool stallUntilCancelled = false;  // writes half the body, then waits for the cancel
    };

    void route(const std::string& url, Route route) {
        std::lock_guard guard(mutex);
        routes[url] = std::move(route);
    }
    void remove(const std::string& url) {
        std::lock_guard guard(mutex);
        routes.erase(url);
    }
    void reset() {
        // Also forgets past requests, so a table of cases can start each one with an empty server.
        std::lock_guard guard(mutex);
        routes.clear();
        requested.clear();
        stalled = false;
    }
    std::vector<std::string> requests() {
        std::lock_guard guard(mutex);
        return requested;
    }

    // Without a file the whole answer stays in memory, which is how manifests are fetched.
    net::HttpResponse fetch(const net::HttpRequest& request) { return serve(request, nullptr); }

    // Plays one request in a fixed order: note the address, fail if there is no route or the route
    // has an error, apply the size limit, then give the body in memory or write it to the file.
    // Each early return leaves the file untouched.
    net::HttpResponse serve(const net::HttpRequest& request, std::FILE* file) {
        Route found;
        net::HttpResponse response;
        response.url = request.url;
        {
            std::lock_guard guard(mutex);
            requested.push_back(request.url);
            userAgents.push_back(request.headers.empty() ? "" : request.headers.front().second);
            if (routes.count(request.url) == 0) {
                response.error = net::Error::connect;
                return response;
            }
            // Copied so that the lock is free before any stalling or writing starts; a stalled
            // download would otherwise block every other use of the server until it is cancelled.
            found = routes[request.url];
        }
        if (found.error != net::Error::none) {
            response.error = found.error;
            return response;
        }
        response.status = found.status;
        // A body over the limit is refused as a whole; a body of exactly maxBytes goes through.
        if (found.body.size() > request.maxBytes) {
            response.error = net::Error::too_large;
            return response;
        }
        // The body of an error status stays out of the file, so a "gone" page cannot end up as
        // part of an installer.
        if (file == nullptr || found.status < 200 || found.status > 299) {
            response.body = found.body;
            return response;
        }
        if (found.stallUntilCancelled) {
            std::fwrite(found.body.data(), 1, found.body.size() / 2, file);
            // Flushed before stalled is set: a test that sees the flag can rely on the first half,
            // 14 of the 28 installer bytes, being in the file.
            std::fflush(file);
            stalled = true;
            // Ends only through the cancel flag, so a route that stalls needs a request that
            // carries one.
            while (!request.cancel->load()) {
                std::this_thread::sleep_for(1ms);
            }
            response.error = net::Error::cancelled;
            return response;
        }
        if (std::fwrite(found.body.data(), 1, found.body.size(), file) != found.body.size()) {
            response.error = net::Error::write_failed;
        }
        // Progress is reported once, with everything received; there are no steps in between.
        if (request.progress) {
            request.progress(found.body.size(), found.body.size());
        }
        return response;
    }

    std::atomic<bool> stalled{false};
    std::vector<std::string> userAgents;

private:
    std::mutex mutex;
    std::map<std::string, Route> routes;
    std::vector<std::string> requested;
};

const std::string builtInUrl = "https://updates.test/app/windows/update.json";
// 28 bytes that stand for the installer. manifestJson signs their length and digest, so any other
// body served for the installer is a bad file.
const std::string installerBytes = "MZ the installer of build 11";

Json manifestJson(int64_t sequence, int64_t build, const std::vector<std::string>& urls) {
    // Digest and size come from installerBytes whatever build is named, so a test can raise the
    // build number without new bytes. Optional members such as minimum_build or mirrors are left
    // for the test to add.
    return Json{{"sequence", sequence},
                {"latest",
                 {{"version", "1.1.0"},
                  {"build", build},
                  {"sha256", sha256Hex(installerBytes)},
                  {"size", installerBytes.size()},
                  {"urls", urls},
                  {"notes", {{"en", "Faster."}}}}}};
}

template <typename Predicate>
bool eventually(Predicate predicate) {
    return test::eventually(predicate, settleBound, 1ms);
}

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and a clock reading in the folder name keep runs from finding each
        // other's files.
        folder = std::filesystem::temp_directory_path() /
                 ("orvanta-updater-" + std::string(test->name()) + "-" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // The updater goes first: its thread works in this folder and calls hooks that point back
        // into the fixture.
        updater.reset();
        std::filesystem::remove_all(folder);
    }

    Updater::Hooks recordingHooks() {
        Updater::Hooks hooks;
        hooks.disconnect = [this] { system->record("disconnect"); };
        // Recorded as an event, while connectionActive below is not: the updater asks that one
        // while it decides on automatic installs, and such entries would blur the event lists that
        // the tests compare.
        hooks.connectedBy = [this](uint32_t session) {
            system->record("connectedBy " + std::to_string(session));
            return connected.load();
        };
        hooks.connectionActive = [this] { return connected.load(); };
        return hooks;
    }

    void makeUpdater() {
        UpdaterEnvironment environment;
        environment.manifestUrl = builtInUrl;
        // The key that belongs to signer(), so manifests from serveManifest verify and others do
        // not.
        environment.manifestPublicKey = signer().publicKeyPem();
        environment.fetch = [this](const net::HttpRequest& request) {
            // Runs ahead of the server, so a hook that throws leaves no trace in
            // server.requests().
            if (beforeFetch) {
                beforeFetch();
            }
            return server.fetch(request);
        };
        environment.fetchToFile = [this](const net::HttpRequest& request, std::FILE* file) {
            return server.serve(request, file);
        };
        environment.clock = clock;
        // The updater gets the FakeSystem that is current now. A test that swaps system must reset
        // the updater first, or the old one would go on with the old machine.
        environment.system = system;
        environment.serviceFolder = folder;
        updater = std::make_unique<Updater>(std::move(environment));
    }
    void startUpdater() { startUpdater(recordingHooks()); }
    void startUpdater(Updater::Hooks hooks) {
        // An updater that already exists is kept, so a test can call makeUpdater, use the updater
        // before its thread runs, and start it afterwards.
        if (!updater) {
            makeUpdater();
        }
        updater->start(std::move(hooks), &quitEvent);
    }

    static test::DocumentSigner& signer() {
        // One key pair for the whole process, made on first use; each updater and each served
        // manifest in these tests shares it.
        static test::DocumentSigner instance;
        return instance;
    }
    void serveManifest(const std::string& url, const Json& manifest) {
        server.route(url, {200, signer().sign(dumpJson(manifest))});
    }
    void write(const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Asks for a check and waits until the updater thread rests again.
    void checkAndSettle(bool manual = false) {
        // Read before the request: the thread may take the work at once, and a count read
        // afterwards would already include it and leave settleAfterWork waiting for a second wake.
        const int before = clock->wakeForWorkCount();
        updater->requestStatus(0, true, manual);
        ASSERT_TRUE(clock->settleAfterWork(before));
    }
    // Holds the manifest, asks for the install of build 11 and waits until the download is over.
    UpdateStatus installAndWait(uint32_t session = 3, bool automatic = false) {
        startUpdater();
        checkAndSettle();
        // The answer says downloading straight away, before the download is over, so the result
        // has to be polled for.
        EXPECT_EQ(updater->requestInstall(11, session, automatic).phase, UpdatePhase::downloading);
        EXPECT_TRUE(eventually([&] {
            return updater->requestStatus(0, false, true).phase != UpdatePhase::downloading;
        }));
        // Asked with manual set and no new check, so that looking at the outcome does not itself
        // start work. The phase may still move on from here, for example from installing to
        // failed.
        return updater->requestStatus(0, false, true);
    }
    std::filesystem::path installerPath() const {
        return folder / "updates" / "OrvantaVPN-11-setup.exe";
    }

    std::filesystem::path folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
    FakeServer server;
    std::atomic<bool> connected{false};
    int quitEvent = 0;
    std::function<void()> beforeFetch;  // runs on the updater's thread before each fetch
    std::unique_ptr<Updater> updater;
};

// Nothing on the updater's thread may end the service: what throws there (no memory for
// a manifest, or anything else) ends the update checks, and the requests still answer.
TEST_F(UpdaterTest, AThrowOnItsThreadEndsTheChecksAndNotTheService) {
    std::atomic<int> fetches{0};
    beforeFetch = [&] {
        ++fetches;
        throw std::bad_alloc();
    };
    startUpdater();
    // Asks for a check instead of moving the clock, which brings the thread to beforeFetch without
    // waiting for the first minute.
    updater->requestStatus(0, true, true);
    ASSERT_TRUE(eventually([&] { return fetches.load() > 0; }));
    updater->stop();
    // One fetch and no more: the throw ended the thread's work rather than being followed by
    // another try.
    EXPECT_EQ(fetches.load(), 1);
    EXPECT_EQ(updater->requestStatus(0, false, false).error, "");
    // The updater is taken down before beforeFetch is replaced, because its thread reads that
    // function without a lock.
    updater.reset();

    fetches = 0;
    beforeFetch = [&] {
        ++fetches;
        throw 42;  // not even a std::exception
    };
    startUpdater();
    updater->requestStatus(0, true, true);
    ASSERT_TRUE(eventually([&] { return fetches.load() > 0; }));
    updater.reset();
}

TEST_F(UpdaterTest,
       ChecksSixtySecondsAfterStartThenSixHoursAfterAGoodCheckAndThirtyMinutesAfterAFailedOne) {
    startUpdater();
    // The first wait ends one minute after the start, and nothing is fetched before that.
    EXPECT_EQ(clock->settle(0), 60s);
    EXPECT_TRUE(server.requests().empty());

    // Read while the thread rests, before the clock moves. Any wait counted after this one must
    // come from the step that the advance sets off.
    int before = clock->waitCount();
    clock->advance(60s);
    EXPECT_EQ(clock->settle(before), 60s + 30min)
        << "no manifest anywhere: the next try comes 30 minutes later";
    // No mirrors are stored yet, so a check has one address to try. Its failure shows neither as a
    // phase nor as an error, as nobody asked for this check.
    EXPECT_EQ(server.requests(), std::vector<std::string>{builtInUrl});
    EXPECT_EQ(updater->requestStatus(0, false, false).phase, UpdatePhase::idle);
    EXPECT_EQ(updater->requestStatus(0, false, false).error, "");

    // Build 10 is not newer than the running one, so the manifest is held and the status says up
    // to date.
    serveManifest(builtInUrl, manifestJson(1, 10, {"https://dl.test/a"}));
    before = clock->waitCount();
    clock->advance(30min);
    // All offsets count from the start: 60 s + 1800 s + 21600 s = 23460 s.
    EXPECT_EQ(clock->settle(before), 60s + 30min + 6h);
    EXPECT_EQ(updater->requestStatus(0, false, false).phase, UpdatePhase::ready);
    EXPECT_TRUE(updater->requestStatus(0, false, false).up_to_date);
}

TEST_F(UpdaterTest, WakesEveryMinuteWhileAReadyManifestOffersANewerBuild) {
    system->numbers["AutoUpdateOff"] = 1;  // optional offers then wait for the user
    serveManifest(builtInUrl, manifestJson(1, 11, {"https://dl.test/a"}));
    startUpdater();
    // The count is taken only after the first wait is reached. Read earlier, that first wait could
    // itself satisfy the next settle and hide what the advance did.
    int before = clock->settle(0) ? clock->waitCount() : -1;
    clock->advance(60s);
    // The check happens at 60 s and the next wake is due at 120 s instead of six hours later, as
    // an offer is open.
    EXPECT_EQ(clock->settle(before), 120s);
    before = clock->waitCount();
    clock->advance(60s);
    EXPECT_EQ(clock->settle(before), 180s);
    EXPECT_EQ(server.requests().size(), 1u) << "the minute wake re-evaluates, it does not fetch";
}

TEST_F(UpdaterTest, AsksForACheckOnRequestUnlessAManifestWasAcceptedAtMostThirtySecondsAgo) {
    startUpdater();
    const int first = clock->wakeForWorkCount();
    // The request is answered with checking at once; the fetch follows on the updater's thread and
    // fails here, as no route exists yet.
    EXPECT_EQ(updater->requestStatus(0, true, false).phase, UpdatePhase::checking)
        << "no manifest held";
    ASSERT_TRUE(clock->settleAfterWork(first));
    serveManifest(builtInUrl, manifestJson(1, 10, {"https://dl.test/a"}));
    checkAndSettle();
    ASSERT_EQ(server.requests().size(), 2u);

    // Exactly 30 seconds after the accepted manifest still counts as fresh, so no check starts.
    // One second later, at 31, a third request goes out.
    clock->advance(30s);
    EXPECT_EQ(updater->requestStatus(0, true, false).phase, UpdatePhase::ready);
    clock->advance(1s);
    const int before = clock->wakeForWorkCount();
    EXPECT_EQ(updater->requestStatus(0, true, false).phase, UpdatePhase::checking);
    ASSERT_TRUE(clock->settleAfterWork(before));
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.userAgents.front(), "OrvantaVPN/1.0.0 (Windows; updater)");
}

TEST_F(UpdaterTest, OffersByTheSharedRule) {
    const std::string installId(32, 'a');
    const uint32_t bucket = rolloutBucket(installId);
    // A manual look is judged as bucket 0. With a real bucket of 0, the case with a rollout equal
    // to the bucket would refuse the manual look as well and prove nothing.
    ASSERT_GT(bucket, 0u) << "a manual look counts as bucket 0";
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        WindowsVersion windows;
        int64_t skipped;
        bool manual;
        UpdateOffer expected;
    };
    // The mixed cases fix the order of the rules: a system that is too old wins over a required
    // build, and a required build is offered even when the user skipped it. A rollout reaches the
    // buckets below it, so an id in bucket 37 is left out at rollout 37 and taken in at 38.
    const std::vector<Case> cases = {
        {"optional", [](Json&) {}, {10, 0}, 0, false, UpdateOffer::optional},
        {"required below the minimum build",
         [](Json& m) { m["minimum_build"] = 11; },
         {10, 0},
         11,
         false,
         UpdateOffer::required},
        {"system too old",
         [](Json& m) {
             m["latest"]["min_windows"] = "6.2";
             m["minimum_build"] = 11;
         },
         {6, 1},
         0,
         false,
         UpdateOffer::system_too_old},
        {"outside the rollout bucket",
         [&](Json& m) { m["rollout"] = bucket; },
         {10, 0},
         0,
         false,
         UpdateOffer::none},
        {"inside the rollout bucket",
         [&](Json& m) { m["rollout"] = bucket + 1; },
         {10, 0},
         0,
         false,
         UpdateOffer::optional},
        {"a manual look ignores the rollout",
         [&](Json& m) { m["rollout"] = bucket; },
         {10, 0},
         0,
         true,
         UpdateOffer::optional},
        {"skipped build", [](Json&) {}, {10, 0}, 11, false, UpdateOffer::none},
        {"a manual look ignores the skipped build",
         [](Json&) {},
         {10, 0},
         11,
         true,
         UpdateOffer::optional},
        {"not newer",
         [](Json& m) { m["latest"]["build"] = 10; },
         {10, 0},
         0,
         true,
         UpdateOffer::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an untouched machine. The old updater goes first, since startUpdater
        // would otherwise keep it together with the system it was made with.
        updater.reset();
        system = std::make_shared<FakeSystem>();
        system->texts["InstallId"] = installId;
        system->numbers["AutoUpdateOff"] = 1;
        system->setWindowsVersion(c.windows.major, c.windows.minor);
        Json manifest = manifestJson(1, 11, {"https://dl.test/a"});
        c.change(manifest);
        serveManifest(builtInUrl, manifest);
        startUpdater();
        checkAndSettle();
        // No new check is asked for: the offer is worked out from the held manifest, with this
        // caller's skipped build and manual flag.
        const UpdateStatus status = updater->requestStatus(c.skipped, false, c.manual);
        EXPECT_EQ(status.phase, UpdatePhase::ready);
        EXPECT_EQ(status.offer, c.expected);
        EXPECT_EQ(status.installed_version, "1.0.0");
        EXPECT_FALSE(status.auto_update);
        EXPECT_EQ(status.notes.at("en"), "Faster.");
    }
}

TEST_F(UpdaterTest, ReplacesAnInstallIdThatIsNotThirtyTwoCharactersLong) {
    serveManifest(builtInUrl, manifestJson(1, 10, {"https://dl.test/a"}));
    startUpdater();
    checkAndSettle();
    // Only the length decides: 31 and 33 characters are replaced by the 32 times 'e' of
    // FakeSystem::randomHex, and 32 characters stay as they are.
    for (const auto& [stored, expected] : std::vector<std::pair<std::string, std::string>>{
             {std::string(31, 'a'), std::string(32, 'e')},
             {std::string(32, 'a'), std::string(32, 'a')},
             {std::string(33, 'a'), std::string(32, 'e')}}) {
        system->writeText("InstallId", stored);
        updater->requestStatus(0, false, true);
        EXPECT_EQ(system->readText("InstallId"), stored) << "a manual status needs no bucket";
        // An ordinary status has to know the rollout bucket, so this is the call that checks the
        // stored id and replaces it.
        updater->requestStatus(0, false, false);
        EXPECT_EQ(system->readText("InstallId"), expected);
    }
}

TEST_F(UpdaterTest, TriesTheStoredMirrorsInOrderAndIgnoresALowerSequence) {
    Json withMirrors = manifestJson(5, 11, {"https://dl.test/a"});
    withMirrors["mirrors"] = {"https://m1.test/u.json", "https://m2.test/u.json"};
    serveManifest(builtInUrl, withMirrors);
    system->numbers["AutoUpdateOff"] = 1;
    startUpdater();
    checkAndSettle();
    // Mirrors are stored as one text with a newline after each address, the last one included.
    EXPECT_EQ(system->readText("Mirrors"), "https://m1.test/u.json\nhttps://m2.test/u.json\n");
    EXPECT_EQ(system->readNumber("Sequence"), 5u);

    server.remove(builtInUrl);
    // The first mirror answers properly signed but with sequence 4, below the stored 5. It must be
    // passed over and the next mirror tried, or an old manifest could push out a newer one.
    serveManifest("https://m1.test/u.json", manifestJson(4, 12, {"https://dl.test/a"}));
    serveManifest("https://m2.test/u.json", manifestJson(5, 13, {"https://dl.test/a"}));
    // Past the 30 seconds during which a held manifest is fresh; without this step the request
    // would not cause a check.
    clock->advance(31s);
    checkAndSettle();
    // The first entry belongs to the first check, the other three to the second.
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{builtInUrl, builtInUrl, "https://m1.test/u.json",
                                        "https://m2.test/u.json"}));
    EXPECT_EQ(updater->requestStatus(0, false, false).build, 13)
        << "sequence 4 is older, an equal 5 is taken";
    EXPECT_EQ(system->readText("Mirrors"), "") << "the accepted manifest names no mirrors";
}

TEST(ManifestAddresses, TakesTheBuiltInAddressFirstAndOnlyHttpsMirrorsAfterIt) {
    const std::string builtIn = "https://a.test/app/windows/update.json";
    struct Case {
        std::string stored;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"", {builtIn}},
        {builtIn + "\nhttp://b.test/u\n\n", {builtIn}},
        {"https://b.test/u\nHTTPS://c.test/u\nhttps://d.test/u\n",
         {builtIn, "https://b.test/u", "https://d.test/u"}},
        {" https://b.test/u\nhttps://c.test/u ", {builtIn, "https://c.test/u "}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(manifestAddresses(builtIn, c.stored), c.expected) << c.stored;
    }
}

TEST(LeftoverRules, KnowReplacedFilesAndInstallersOfBuildsNotNewerThanThisOne) {
    struct Case {
        const char* name;
        bool replaced;
        bool staleInstaller;
    };
    // Endings match in any letter case but need something before them, so ".old" alone is no
    // leftover. Installer numbers are compared as numbers: 010 is 10 and stale, 11 is newer and
    // stays. The two long names both mean build 1; the one with an extra zero has too many digits
    // and is not recognised.
    const std::vector<Case> cases = {
        {"orvanta.exe.old", true, false},
        {"wintun.dll.DEL", true, false},
        {"a.old", true, false},
        {".old", false, false},
        {"old", false, false},
        {"orvanta.exe", false, false},
        {"OrvantaVPN-9-setup.exe", false, true},
        {"ORVANTAVPN-10-SETUP.EXE", false, true},
        {"OrvantaVPN-010-setup.exe", false, true},
        {"OrvantaVPN-11-setup.exe", false, false},
        {"OrvantaVPN-1a-setup.exe", false, false},
        {"OrvantaVPN--setup.exe", false, false},
        {"OrvantaVPN-000000000000001-setup.exe", false, true},
        {"OrvantaVPN-0000000000000001-setup.exe", false, false},
        {"OrvantaVPN-9-setup.exe.part", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isReplacedFileLeftover(c.name), c.replaced) << c.name;
        EXPECT_EQ(isStaleInstaller(c.name), c.staleInstaller) << c.name;
    }
}

TEST_F(UpdaterTest, CleansUpLeftoversAtStartAndRetriesFailedDeletesForThreeMinutes) {
    const std::vector<std::string> gone = {"orvanta.exe.old", "core/xray.exe.DEL",
                                           "updates/OrvantaVPN-9-setup.exe",
                                           "updates/ORVANTAVPN-10-SETUP.EXE", "stuck.old"};
    // The last name shows that replaced files are not looked for in "updates": there, only
    // installers of builds that are not newer are removed at start.
    const std::vector<std::string> kept = {"orvanta.exe", "core/xray.exe",
                                           "updates/OrvantaVPN-11-setup.exe",
                                           "updates/OrvantaVPN-1a-setup.exe", "updates/notes.old"};
    for (const auto& name : gone) {
        write(folder / name, "x");
    }
    for (const auto& name : kept) {
        write(folder / name, "x");
    }
    system->undeletable.insert("stuck.old");
    startUpdater();
    // The retry is due sooner than the first check at 60 seconds, so it sets the deadline.
    EXPECT_EQ(clock->settle(0), 5s) << "a failed delete is tried again 5 seconds later";
    for (const auto& name : gone) {
        EXPECT_EQ(std::filesystem::exists(folder / name), name == "stuck.old") << name;
    }
    for (const auto& name : kept) {
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    }
    std::optional<std::chrono::seconds> deadline;
    while (clock->elapsed() < 180s) {
        // One step of 5 seconds at a time, each followed by a settle. A single jump over several
        // deadlines would give one retry instead of many.
        const int before = clock->waitCount();
        clock->advance(5s);
        deadline = clock->settle(before);
        ASSERT_TRUE(deadline);
    }
    // One attempt at start and one for each of the 36 steps of 5 seconds that make up 180 seconds.
    EXPECT_EQ(system->deleteAttempts["stuck.old"], 37);
    // The check at 60 seconds found no manifest, so the next one is due 30 minutes after that.
    EXPECT_EQ(*deadline, 60s + 30min) << "after three minutes only the next check is waited for";
}

TEST_F(UpdaterTest, RefusesInstallRequestsThatDoNotFitTheHeldManifest) {
    Json manifest = manifestJson(1, 11, {"https://dl.test/a"});
    manifest["latest"]["min_windows"] = "6.2";
    serveManifest(builtInUrl, manifest);
    system->numbers["AutoUpdateOff"] = 1;
    system->setWindowsVersion(6, 1);
    startUpdater();
    // Refused requests return the current status unchanged: idle without a manifest, ready with
    // one. No error is set.
    EXPECT_EQ(updater->requestInstall(11, 3, false).phase, UpdatePhase::idle) << "no manifest held";
    checkAndSettle();
    EXPECT_EQ(updater->requestInstall(11, 3, false).phase, UpdatePhase::ready)
        << "Windows 6.1 against 6.2";
    // Raised to the manifest's minimum so that the system no longer stands in the way and the next
    // refusals come from the build number alone.
    system->setWindowsVersion(6, 2);
    EXPECT_EQ(updater->requestInstall(10, 3, false).phase, UpdatePhase::ready) << "not newer";
    EXPECT_EQ(updater->requestInstall(12, 3, false).phase, UpdatePhase::ready) << "not the latest";
    EXPECT_EQ(updater->cancel().phase, UpdatePhase::ready) << "nothing to cancel";
    // The one request is the manifest; no refused install reached the download address.
    EXPECT_TRUE(server.requests().size() == 1u);
}

// The running build passes "must be the latest" when the manifest names it: only the rule
// that a build must be newer than the running one refuses it.
TEST_F(UpdaterTest, RefusesToInstallTheRunningBuildWhenItIsTheLatest) {
    serveManifest(builtInUrl, manifestJson(1, appBuild, {"https://dl.test/a"}));
    system->numbers["AutoUpdateOff"] = 1;
    startUpdater();
    checkAndSettle();
    ASSERT_EQ(updater->requestStatus(0, false, false).phase, UpdatePhase::ready);
    EXPECT_EQ(updater->requestInstall(appBuild, 3, false).phase, UpdatePhase::ready);
    EXPECT_TRUE(server.requests().size() == 1u) << "nothing downloaded";
}

TEST_F(UpdaterTest, DownloadsFromTheReleaseAddressesUntilOneDeliversTheSignedFile) {
    // As long as the real installer, so the size fits and only the digest gives it away.
    const std::string wrongDigest(installerBytes.size(), 'x');
    struct Case {
        const char* name;
        std::map<std::string, FakeServer::Route> routes;
        UpdatePhase phase;
        const char* error;
    };
    // A bad or unreachable address leads on to the next one, and a bad file seen on the way is
    // reported as bad_file even if the last address could not be reached. A failed write is
    // different: it ends the install with "disk" although the second address is good, because
    // another server does not help a disk that cannot be written.
    const std::vector<Case> cases = {
        {"a wrong digest, then a good mirror",
         {{"https://dl.test/a", {200, wrongDigest}}, {"https://dl.test/b", {200, installerBytes}}},
         UpdatePhase::installing,
         ""},
        {"a file larger than signed, then a good mirror",
         {{"https://dl.test/a", {200, installerBytes + "more"}},
          {"https://dl.test/b", {200, installerBytes}}},
         UpdatePhase::installing,
         ""},
        {"an error status, then a good mirror",
         {{"https://dl.test/a", {404, "gone"}}, {"https://dl.test/b", {200, installerBytes}}},
         UpdatePhase::installing,
         ""},
        {"a wrong digest, then nothing",
         {{"https://dl.test/a", {200, wrongDigest}}},
         UpdatePhase::failed,
         "bad_file"},
        {"a short file, then nothing",
         {{"https://dl.test/a", {200, "MZ"}}},
         UpdatePhase::failed,
         "bad_file"},
        {"nothing reachable", {}, UpdatePhase::failed, "network"},
        {"a failed write",
         {{"https://dl.test/a", {200, "", net::Error::write_failed}},
          {"https://dl.test/b", {200, installerBytes}}},
         UpdatePhase::failed,
         "disk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The updater goes before the routes are cleared, so no thread of the previous case sends
        // requests into this one.
        updater.reset();
        server.reset();
        // An installer left by an earlier case would be found, verified and used, and the download
        // under test would not happen.
        std::filesystem::remove_all(folder / "updates");
        serveManifest(builtInUrl, manifestJson(1, 11, {"https://dl.test/a", "https://dl.test/b"}));
        for (const auto& [url, route] : c.routes) {
            server.route(url, route);
        }
        const UpdateStatus status = installAndWait();
        EXPECT_EQ(status.phase, c.phase);
        EXPECT_EQ(status.error, c.error);
        // A failed download must leave nothing under the installer's name.
        EXPECT_EQ(std::filesystem::exists(installerPath()), c.phase == UpdatePhase::installing);
        if (c.phase == UpdatePhase::installing) {
            EXPECT_EQ(status.received, installerBytes.size());
        }
    }
}

TEST_F(UpdaterTest, UsesAVerifiedInstallerAlreadyDownloadedAndDeletesEverythingElseThere) {
    // The right name and the right bytes, so digest and size match the manifest. There is no route
    // for the download address: had the updater tried it, the install would have failed.
    write(installerPath(), installerBytes);
    write(folder / "updates" / "partial.tmp", "x");
    // Deleted although its build is higher: while an install is prepared, only the file of the
    // requested build may stay.
    write(folder / "updates" / "OrvantaVPN-12-setup.exe", "x");
    serveManifest(builtInUrl, manifestJson(1, 11, {"https://dl.test/a"}));
    EXPECT_EQ(installAndWait().phase, UpdatePhase::installing);
    EXPECT_EQ(server.requests(), std::vector<std::string>{builtInUrl});
    EXPECT_FALSE(std::filesystem::exists(folder / "updates" / "partial.tmp"));
    EXPECT_FALSE(std::filesystem::exists(folder / "updates" / "OrvantaVPN-12-setup.exe"));
}

TEST_F(UpdaterTest,
       ReportsDiskWhenTheDownloadFolderIsUnusableAndInstallFailedWhenTheInstallerDoesNotStart) {
    serveManifest(builtInUrl, manifestJson(1, 11, {"https://dl.test/a"}));
    server.route("https://dl.test/a", {200, installerBytes});
    system->folderUsable = false;
    EXPECT_EQ(installAndWait().error, "disk");

    // The first updater has ended in failed; a new one starts afresh with the folder usable and
    // the installer refusing to start.
    updater.reset();
    system->folderUsable = true;
    system->installerStarts = false;
    EXPECT_EQ(installAndWait().error, "install_failed");
}

TEST_F(UpdaterTest, SetsTheQuitEventAndDropsTheConnectionBeforeTheInstallerRuns) {
    serveManifest(builtInUrl, manifestJson(1, 11, {"https://dl.test/a"}));
    server.route("https://dl.test/a", {200, installerBytes});
    connected = true;
    // A wall clock value of its own, so that the stored RelaunchTime can be traced to unixTime().
    clock->unixSeconds = 1'800'000'123;
    EXPECT_EQ(installAndWait(3, true).phase, UpdatePhase::installing);
    // The phase turns installing before the quit event, the disconnect and the resume.
    EXPECT_TRUE(eventually([&] { return system->recorded().size() == 5; }));
    const std::string quoted = "\"" + installerPath().string() + "\"";
    // The installer is created first and resumed last. A creation that fails thus comes before any
    // client is told to quit, and the files are not touched until the clients and the connection
    // have been dealt with.
    EXPECT_EQ(
        system->recorded(),
        (std::vector<std::string>{"installer created: " + quoted + " /S /UPDATE", "connectedBy 3",
                                  "quit set", "disconnect", "installer resumed"}));
    // Compared as a whole, so a value too many fails as well. RelaunchConnect is 1 because
    // connectedBy answered true for session 3, and RelaunchAuto is 1 because the request was
    // automatic.
    const std::map<std::string, uint64_t> record = {
        {"Sequence", 1},        {"RelaunchAuto", 1},   {"RelaunchSession", 3},
        {"RelaunchConnect", 1}, {"RelaunchBuild", 11}, {"RelaunchTime", 1'800'000'123}};
    EXPECT_EQ(system->numberValues(), record);
}

TEST_F(UpdaterTest,
       ResetsTheQuitEventAndRelaunchesTheClientWhenTheInstallerEndsWhileTheServiceRuns) {
    serveManifest(builtInUrl, manifestJson(1, 11, {"https://dl.test/a"}));
    server.route("https://dl.test/a", {200, installerBytes});
    // The installer is over as soon as it is resumed, while the service still runs: it did not
    // replace the service, which counts as a failed install.
    system->installerEnds = true;
    // The returned status is not used: the phase may already have gone from installing to failed
    // when it is read.
    installAndWait(4, false);
    EXPECT_TRUE(eventually([&] { return system->recorded().size() == 7; }));
    const UpdateStatus status = updater->requestStatus(0, false, true);
    EXPECT_EQ(status.phase, UpdatePhase::failed);
    EXPECT_EQ(status.error, "install_failed");
    const auto events = system->recorded();
    ASSERT_EQ(events.size(), 7u);
    // Leaves out the creation, whose command line the test before this one checks. The quit event
    // is reset before the relaunch; a client started while it is set would be told to quit again.
    EXPECT_EQ(std::vector<std::string>(events.begin() + 1, events.end()),
              (std::vector<std::string>{
                  "connectedBy 4", "quit set", "disconnect", "installer resumed", "quit reset",
                  "relaunch 4: \"" + (folder / "orvanta.exe").string() + "\" --updated"}));
    EXPECT_EQ(system->numberValues(), (std::map<std::string, uint64_t>{{"Sequence", 1}}))
        << "the relaunch record is used up";
}

TEST_F(UpdaterTest, CancelDuringTheDownloadDeletesThePartialFileAndReturnsToReady) {
    serveManifest(builtInUrl, manifestJson(1, 11, {"https://dl.test/a"}));
    FakeServer::Route stalling{200, installerBytes};
    stalling.stallUntilCancelled = true;
    server.route("https://dl.test/a", stalling);
    startUpdater();
    checkAndSettle();
    updater->requestInstall(11, 3, false);
    // Cancelling earlier could meet a request that is still queued, which is another path. Once
    // stalled is set, half of the file is on disk.
    ASSERT_TRUE(eventually([&] { return server.stalled.load(); }));
    EXPECT_TRUE(std::filesystem::exists(installerPath()));
    EXPECT_EQ(updater->cancel().phase, UpdatePhase::downloading)
        << "the download stops on the updater thread";
    // The thread notices the cancel, removes the partial file and only then is the phase ready, so
    // the file can be checked right after this.
    ASSERT_TRUE(eventually(
        [&] { return updater->requestStatus(0, false, true).phase == UpdatePhase::ready; }));
    EXPECT_EQ(updater->requestStatus(0, false, true).error, "");
    EXPECT_FALSE(std::filesystem::exists(installerPath()));
}

TEST_F(UpdaterTest, CancelOfAQueuedRequestReturnsToReadyAtOnce) {
    serveManifest(builtInUrl, manifestJson(1, 11, {"https://dl.test/a"}));
    std::mutex gate;
    // Taken before the updater starts, so its thread is sure to block at the hook below.
    std::unique_lock held(gate);
    std::atomic<bool> threadHeld{false};
    Updater::Hooks hooks = recordingHooks();
    // The automatic-install step asks for the connection; holding it there keeps the
    // updater thread from taking the request.
    hooks.connectionActive = [&] {
        // Set before blocking, so the test knows that the manifest has been accepted and that the
        // thread is now stuck.
        threadHeld = true;
        std::lock_guard wait(gate);
        // Reports a connection in use, so the updater does not begin an automatic install once it
        // is let go.
        return true;
    };
    startUpdater(hooks);
    updater->requestStatus(0, true, false);
    ASSERT_TRUE(eventually([&] { return threadHeld.load(); }));
    // Answered on the test's thread while the updater's thread is held. The request is only
    // queued, which is why the cancel can take it back at once.
    EXPECT_EQ(updater->requestInstall(11, 3, false).phase, UpdatePhase::downloading);
    EXPECT_EQ(updater->cancel().phase, UpdatePhase::ready);
    // Read while the thread is still held, so the next wait counted is the one after the release.
    const int before = clock->waitCount();
    held.unlock();
    ASSERT_TRUE(clock->settle(before));
    EXPECT_EQ(server.requests(), std::vector<std::string>{builtInUrl});
}

TEST_F(UpdaterTest, InstallsByItselfOnlyWhatMayBeInstalledWithoutTheUserWhileNobodyUsesTheMachine) {
    struct Case {
        const char* name;
        int64_t minimumBuild;
        bool autoUpdateOff;
        bool connectionActive;
        bool clientRunning;
        bool installs;
    };
    // A required build ignores the user's switch, an optional one obeys it. Neither is installed
    // while a connection is active or a client runs.
    const std::vector<Case> cases = {
        {"required with automatic updates off", 11, true, false, false, true},
        {"optional with automatic updates on", 0, false, false, false, true},
        {"optional with automatic updates off", 0, true, false, false, false},
        {"required while connected", 11, false, true, false, false},
        {"required while the client runs", 11, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        updater.reset();
        system = std::make_shared<FakeSystem>();
        if (c.autoUpdateOff) {
            system->numbers["AutoUpdateOff"] = 1;
        }
        system->clientIsRunning = c.clientRunning;
        connected = c.connectionActive;
        Json manifest = manifestJson(1, 11, {"https://dl.test/a"});
        manifest["minimum_build"] = c.minimumBuild;
        serveManifest(builtInUrl, manifest);
        server.route("https://dl.test/a", {200, installerBytes});
        startUpdater();
        const int before = clock->wakeForWorkCount();
        updater->requestStatus(0, true, false);
        if (c.installs) {
            // These polls ask for no check and no install, so reaching installing is the updater's
            // own doing.
            EXPECT_TRUE(eventually([&] {
                return updater->requestStatus(0, false, true).phase == UpdatePhase::installing;
            }));
            EXPECT_EQ(system->readNumber("RelaunchAuto"), 1u);
            // Session 0 means that no client asked, so there is none to start again afterwards.
            EXPECT_EQ(system->readNumber("RelaunchSession"), 0u);
        } else {
            ASSERT_TRUE(clock->settleAfterWork(before));
            EXPECT_EQ(updater->requestStatus(0, false, true).phase, UpdatePhase::ready);
        }
    }
}

TEST_F(UpdaterTest, ResumesAfterAnInstallByTheRelaunchRecord) {
    struct Case {
        const char* name;
        // Seconds between the stored RelaunchTime and now; a negative age puts the record in the
        // future.
        int64_t age;
        uint64_t build;
        uint64_t session;
        bool connect;
        bool automatic;
        bool checksAtOnce;
        bool reportsFailure;
        std::string relaunch;
    };
    // The running build is 10: a record for build 10 means that the install worked, one for 11
    // that it did not. An age of 900 seconds is still accepted, 901 is not. UINT64_MAX would turn
    // into -1 as a signed number and look like an old build already reached, so it has to count as
    // a failure.
    const std::vector<Case> cases = {
        {"the new build runs, the session was connected", 900, 10, 2, true, false, true, false,
         " --updated --connect"},
        {"an automatic install the client started", 10, 10, 2, false, true, true, false,
         " --updated --auto"},
        {"an install the service started by itself", 10, 10, 0, false, true, true, false, ""},
        {"the old build still runs", 10, 11, 2, false, false, false, true, " --updated"},
        {"a build number beyond the signed range", 10, UINT64_MAX, 2, false, false, false, true,
         " --updated"},
        {"an expired record", 901, 10, 2, true, false, false, false, ""},
        {"a record from the future", -5, 10, 2, true, false, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        updater.reset();
        system = std::make_shared<FakeSystem>();
        system->numbers = {
            {"RelaunchTime", static_cast<uint64_t>(clock->unixSeconds.load() - c.age)},
            {"RelaunchSession", c.session},
            {"RelaunchConnect", c.connect ? 1u : 0u},
            {"RelaunchBuild", c.build},
            {"RelaunchAuto", c.automatic ? 1u : 0u}};
        makeUpdater();
        // The server is not reset between cases, so only the difference counts.
        const size_t requestsBefore = server.requests().size();
        // Comes before the thread starts: the record decides whether the first check is made at
        // once or after the usual minute.
        updater->resumeAfterInstall();
        const int before = clock->waitCount();
        startUpdater();
        const auto deadline = clock->settle(before);
        ASSERT_TRUE(deadline);
        EXPECT_EQ(server.requests().size() - requestsBefore, c.checksAtOnce ? 1u : 0u);
        const UpdateStatus status = updater->requestStatus(0, false, true);
        EXPECT_EQ(status.phase == UpdatePhase::failed && status.error == "install_failed",
                  c.reportsFailure);
        // The record is used up in each case, the expired and the future one included, so it
        // cannot act a second time. No manifest is served, so no sequence is stored either.
        EXPECT_TRUE(system->numberValues().empty());
        std::vector<std::string> expected;
        if (!c.relaunch.empty()) {
            expected.push_back("relaunch 2: \"" + (folder / "orvanta.exe").string() + "\"" +
                               c.relaunch);
        }
        EXPECT_EQ(system->recorded(), expected);
    }
}

TEST_F(UpdaterTest, SwitchesAutomaticUpdatesOffAndOnAgain) {
    makeUpdater();
    // Works on an updater that was not started: the setting is changed on the caller's thread.
    EXPECT_FALSE(updater->setAutoUpdate(false).auto_update);
    EXPECT_EQ(system->readNumber("AutoUpdateOff"), 1u);
    EXPECT_TRUE(updater->setAutoUpdate(true).auto_update);
    // The stored value says "off", so switching on again deletes it instead of writing 0; a
    // machine without the value updates automatically.
    EXPECT_TRUE(system->numberValues().empty());
}

}  // namespace
}  // namespace orvanta::service
