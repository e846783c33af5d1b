/*
 * Stands in for what the App reaches outside itself, so that a test can drive it and read what it
 * asked for. AppFixture::build hands the App the fakes, which write into two logs shared with the
 * fixture, one for the window and one for the workers and the store. Work is recorded and not
 * carried out, and no fake calls back: a test delivers results by calling the App's handlers
 * itself. Set `stored` before build, which copies it, and paint a frame before a click, which
 * looks up the regions that frame left.
 */
#pragma once

// A fake window and fake workers for the App's tests: every call the App makes is
// written into a log that outlives the App, so the tests can also see what happened while
// it was destroyed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/app/app.h"
#include "tests/support/ui_harness.h"

namespace orvanta::ui::test {

// The App's clock for Unix time: build makes unixNow return it on each call, so a test can place
// an event exactly, such as a connection made at fixedNow - 65 being 65 seconds old.
inline constexpr int64_t fixedNow = 1'800'000'000;

// The tag is the profile's id, so a logged connect shows which profile was chosen: "a-2" gives
// {"outbounds":[{"tag":"a-2"}]}. The id goes in unescaped and must not hold a quote or a
// backslash.
inline std::string configOf(const std::string& profileId) {
    return R"({"outbounds":[{"tag":")" + profileId + R"("}]})";
}

// A subscription "id" with profiles "id-1" ... "id-n", each with its own configuration.
inline Subscription makeSubscription(const std::string& id, int profileCount) {
    Subscription sub;
    sub.id = id;
    sub.name = "Provider " + id;
    sub.url = "https://example.com/sub/" + id;
    for (int i = 1; i <= profileCount; ++i) {
        Profile profile;
        profile.id = id + "-" + std::to_string(i);
        profile.name = "Server " + std::to_string(i);
        profile.config = configOf(profile.id);
        // The prefix belongs to a range reserved for documentation, so no real server is named.
        // The number becomes the last octet, which keeps the address valid up to 255 profiles.
        profile.host = "198.51.100." + std::to_string(i);
        profile.port = 443;
        sub.profiles.push_back(profile);
    }
    return sub;
}

// One paint of the whole window, as the window makes after every redraw.
inline void paintWindow(App& app, orvanta::test::UiHarness& harness) {
    // The time passed is 0 on every paint, so nothing that depends on the draw clock moves between
    // two of them.
    harness.frame([&] { app.draw(harness.ui, 0); });
}

struct HostLog {
    int redraws = 0;
    int trayRefreshes = 0;
    // Every setting of the refresh timer, in milliseconds (0: stopped).
    std::vector<int64_t> refreshTimers;
    std::vector<std::string> linkEditTexts;
    bool linkEditVisible = false;
    Rect linkEditRect{};
    int linkEditPlacements = 0;
    bool siteEditVisible = false;
    Rect siteEditRect{};
    int siteEditPlacements = 0;
    std::vector<std::string> windowCommands;
    // The one field that goes the other way: a test sets it and isMaximized reports it.
    // toggleMaximize only logs and leaves it as it is.
    bool maximized = false;
};

class FakeHost : public Host {
public:
    explicit FakeHost(std::shared_ptr<HostLog> log) : log_(std::move(log)) {}
    // Counts the request without painting, so a test must paint itself and can measure repaints as
    // the difference of two readings.
    void redraw() override { ++log_->redraws; }
    void openUrl(const std::string&) override {}
    void placeLinkEdit(bool visible, const Rect& rect) override {
        log_->linkEditVisible = visible;
        log_->linkEditRect = rect;
        ++log_->linkEditPlacements;
    }
    std::string linkEditText() override { return {}; }
    void setLinkEditText(const std::string& text) override { log_->linkEditTexts.push_back(text); }
    void placeSiteEdit(bool visible, const Rect& rect) override {
        log_->siteEditVisible = visible;
        log_->siteEditRect = rect;
        ++log_->siteEditPlacements;
    }
    std::string siteEditText() override { return {}; }
    void setSiteEditText(const std::string&) override {}
    std::string clipboardText() override { return {}; }
    void minimize() override { log_->windowCommands.push_back("minimize"); }
    void toggleMaximize() override { log_->windowCommands.push_back("toggleMaximize"); }
    bool isMaximized() override { return log_->maximized; }
    void close() override { log_->windowCommands.push_back("close"); }
    void quit() override { log_->windowCommands.push_back("quit"); }
    void refreshTray() override { ++log_->trayRefreshes; }
    void setAutostart(bool) override {}
    bool isShown() override { return true; }
    void notify(const std::string&, const std::string&) override {}
    void setRefreshTimer(int64_t delayMs) override { log_->refreshTimers.push_back(delayMs); }

private:
    std::shared_ptr<HostLog> log_;
};

// One call on FakeConnection. Arguments a method lacks stay empty or 0, so a connect and a
// connectAfter without delay differ in `kind` alone.
struct Command {
    std::string kind;
    std::string config;
    std::vector<std::string> sites;
    int delayMs = 0;
};

struct WorkerLog {
    std::vector<Command> commands;
    std::vector<std::vector<Profile>> rounds;
    int64_t skippedBuild = -1;
    int settingsSaves = 0;
    int subscriptionSaves = 0;
    int installs = 0;
    // Filled by destructors in the order they run. Only the connection, the pinger and the updates
    // report here; the store and the installer do not.
    std::vector<std::string> destroyed;

    std::vector<std::string> commandKinds() const {
        std::vector<std::string> kinds;
        for (const Command& command : commands)
            kinds.push_back(command.kind);
        return kinds;
    }
};

class FakeConnection : public ConnectionWorker {
public:
    explicit FakeConnection(std::shared_ptr<WorkerLog> log) : log_(std::move(log)) {}
    ~FakeConnection() override { log_->destroyed.push_back("service"); }
    void queryStatus() override { log_->commands.push_back({"status", {}, {}, 0}); }
    void connect(std::string config, std::vector<std::string> sites) override {
        log_->commands.push_back({"connect", std::move(config), std::move(sites), 0});
    }
    void connectAfter(std::string config, std::vector<std::string> sites, int delayMs) override {
        log_->commands.push_back({"connectAfter", std::move(config), std::move(sites), delayMs});
    }
    void disconnect() override { log_->commands.push_back({"disconnect", {}, {}, 0}); }
    void shutdown() override { log_->commands.push_back({"shutdown", {}, {}, 0}); }

private:
    std::shared_ptr<WorkerLog> log_;
};

class FakePinger : public LatencyWorker {
public:
    explicit FakePinger(std::shared_ptr<WorkerLog> log) : log_(std::move(log)) {}
    ~FakePinger() override { log_->destroyed.push_back("pinger"); }
    void start(const std::vector<Profile>& profiles) override { log_->rounds.push_back(profiles); }

private:
    std::shared_ptr<WorkerLog> log_;
};

class FakeUpdates : public UpdateWorker {
public:
    explicit FakeUpdates(std::shared_ptr<WorkerLog> log) : log_(std::move(log)) {}
    ~FakeUpdates() override { log_->destroyed.push_back("updates"); }
    void setSkippedBuild(int64_t build) override { log_->skippedBuild = build; }
    void setBusy(bool) override {}
    int64_t checkNow() override { return 1; }
    void setAutoInstallPending(bool) override {}
    int64_t install(int64_t, bool) override { return 1; }
    void setAutoUpdate(bool) override {}
    void cancel() override {}

private:
    std::shared_ptr<WorkerLog> log_;
};

struct StoredData {
    Settings settings;
    std::vector<Subscription> subscriptions;
    std::string loadError;
    std::string settingsError;
    // Saves of each file are refused, as after an unreadable start.
    bool refuseSettingsSaves = false;
    bool refuseListSaves = false;
};

class FakeStore : public LocalStore {
public:
    // Keeps its own copy: changing the fixture's `stored` later has no effect before the next
    // build, and a load after a save still returns the first data.
    FakeStore(StoredData data, std::shared_ptr<WorkerLog> log)
        : data_(std::move(data)), log_(std::move(log)) {}
    Settings loadSettings(std::string& error) override {
        error = data_.settingsError;
        return data_.settings;
    }
    bool saveSettings(const Settings&) override {
        // Counted before the refusal, so the number is of attempts, refused ones included.
        ++log_->settingsSaves;
        return !data_.refuseSettingsSaves;
    }
    std::vector<Subscription> loadSubscriptions(std::string& error) override {
        error = data_.loadError;
        return data_.subscriptions;
    }
    bool saveSubscriptions(const std::vector<Subscription>&) override {
        ++log_->subscriptionSaves;
        return !data_.refuseListSaves;
    }

private:
    StoredData data_;
    std::shared_ptr<WorkerLog> log_;
};

class FakeInstaller : public ServiceInstaller {
public:
    explicit FakeInstaller(std::shared_ptr<WorkerLog> log) : log_(std::move(log)) {}
    void start() override { ++log_->installs; }

private:
    std::shared_ptr<WorkerLog> log_;
};

// Builds an App over fakes from `stored`; build() again gives a fresh App and fresh logs.
class AppFixture : public ::testing::Test {
protected:
    void build() {
        // The old App must go first: it was given *host, which is replaced below. Its destructor
        // still writes into the old logs, so a test that wants those entries has to keep its own
        // pointer to the log before calling build again.
        app.reset();
        log = std::make_shared<WorkerLog>();
        hostLog = std::make_shared<HostLog>();
        host = std::make_unique<FakeHost>(hostLog);
        AppServices services;
        services.service = std::make_unique<FakeConnection>(log);
        services.pinger = std::make_unique<FakePinger>(log);
        services.updates = std::make_unique<FakeUpdates>(log);
        services.store = std::make_unique<FakeStore>(stored, log);
        services.installer = std::make_unique<FakeInstaller>(log);
        services.unixNow = [] { return fixedNow; };
        app = std::make_unique<App>(*host, std::move(services));
    }

    void frame() { paintWindow(*app, harness); }
    // Clicks the middle of a region the last frame drew; false when it drew none.
    bool click(uint64_t id) {
        for (const HitRegion& region : harness.ui.regions) {
            if (region.id == id)
                return harness.click(region.rect.x + region.rect.w / 2,
                                     region.rect.y + region.rect.h / 2);
        }
        return false;
    }

    StoredData stored;
    std::shared_ptr<WorkerLog> log;
    std::shared_ptr<HostLog> hostLog;
    // Declared before `app`, so it is destroyed after it: members go in reverse order, and the App
    // may still call its host while it ends.
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<App> app;
    orvanta::test::UiHarness harness;
};

}  // namespace orvanta::ui::test
