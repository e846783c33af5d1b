#pragma once

// An App over the fakes of app_fakes.h with what the import road and its screens need
// besides: a store that keeps what was saved, a host with a link editor and a
// clipboard, and the import thread's results caught in a queue that the test hands to
// the App the way the main window does.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/app/app.h"
#include "tests/client/app/app_fakes.h"
#include "tests/support/ui_harness.h"

namespace orvanta::ui::test {

struct SavedData {
    std::vector<Subscription> subscriptions;
    Settings settings;
    int subscriptionSaves = 0;
};

class KeepingStore : public LocalStore {
public:
    KeepingStore(StoredData data, std::shared_ptr<SavedData> saved)
        : data_(std::move(data)), saved_(std::move(saved)) {}
    Settings loadSettings(std::string&) override { return data_.settings; }
    bool saveSettings(const Settings& settings) override {
        saved_->settings = settings;
        return true;
    }
    std::vector<Subscription> loadSubscriptions(std::string& error) override {
        error = data_.loadError;
        return data_.subscriptions;
    }
    bool saveSubscriptions(const std::vector<Subscription>& subscriptions) override {
        saved_->subscriptions = subscriptions;
        ++saved_->subscriptionSaves;
        return true;
    }

private:
    StoredData data_;
    std::shared_ptr<SavedData> saved_;
};

struct EditorLog {
    std::string linkText;
    std::string clipboard;
    std::vector<std::string> opened;
};

class EditingHost : public FakeHost {
public:
    EditingHost(std::shared_ptr<HostLog> log, std::shared_ptr<EditorLog> editor)
        : FakeHost(log), editor_(std::move(editor)) {}
    std::string linkEditText() override { return trimmed(editor_->linkText); }
    void setLinkEditText(const std::string& text) override {
        FakeHost::setLinkEditText(text);
        editor_->linkText = text;
    }
    std::string clipboardText() override { return editor_->clipboard; }
    void openUrl(const std::string& url) override { editor_->opened.push_back(url); }

private:
    static std::string trimmed(const std::string& text) {
        const auto first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            return {};
        return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    }
    std::shared_ptr<EditorLog> editor_;
};

// The import thread's results, as the window's message queue holds them.
class ResultQueue {
public:
    void push(std::unique_ptr<ImportResult> result) {
        std::lock_guard lock(mutex_);
        results_.push_back(std::move(result));
        arrived_.notify_all();
    }
    // The next result, or null when none came within the bound.
    std::unique_ptr<ImportResult> next() {
        constexpr auto resultWait = std::chrono::seconds(30);
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, resultWait, [&] { return !results_.empty(); }))
            return nullptr;
        auto result = std::move(results_.front());
        results_.pop_front();
        return result;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::unique_ptr<ImportResult>> results_;
};

class RoadFixture : public ::testing::Test {
protected:
    void build() {
        app.reset();
        log = std::make_shared<WorkerLog>();
        hostLog = std::make_shared<HostLog>();
        saved = std::make_shared<SavedData>();
        editor = std::make_shared<EditorLog>();
        results = std::make_shared<ResultQueue>();
        host = std::make_unique<EditingHost>(hostLog, editor);
        AppServices services;
        services.service = std::make_unique<FakeConnection>(log);
        services.pinger = std::make_unique<FakePinger>(log);
        services.updates = std::make_unique<FakeUpdates>(log);
        services.store = std::make_unique<KeepingStore>(stored, saved);
        services.installer = std::make_unique<FakeInstaller>(log);
        services.unixNow = [this] { return clockNow; };
        app = std::make_unique<App>(*host, std::move(services));
        app->postImportResult = [queue = results](std::unique_ptr<ImportResult> result) {
            queue->push(std::move(result));
        };
    }

    // Waits for the running import's result and hands it to the App, as the window
    // procedure does.
    void deliver() {
        std::unique_ptr<ImportResult> result = results->next();
        ASSERT_NE(result, nullptr) << "the import thread posted nothing";
        app->onImportResult(std::move(result));
    }

    void connectNow() {
        app->connect();
        ServiceEvent running;
        running.state = ConnectionState::Connected;
        app->onServiceEvent(running);
        ASSERT_EQ(app->connection, ConnectionState::Connected);
    }

    int64_t clockNow = fixedNow;
    StoredData stored;
    std::shared_ptr<WorkerLog> log;
    std::shared_ptr<HostLog> hostLog;
    std::shared_ptr<SavedData> saved;
    std::shared_ptr<EditorLog> editor;
    std::shared_ptr<ResultQueue> results;
    std::unique_ptr<EditingHost> host;
    std::unique_ptr<App> app;
};

// The road's App drawn into a recording renderer, one screen function per frame.
class ScreenFixture : public RoadFixture {
protected:
    void SetUp() override { build(); }

    // One frame of `draw` (a screen function of the App); its result.
    template <typename Draw>
    float frame(Draw draw) {
        float bottom = 0;
        harness.frame([&] { bottom = draw(); });
        return bottom;
    }
    float home() {
        return frame([&] { return app->drawHome(harness.ui); });
    }

    const HitRegion* region(const char* name, std::uint64_t seed = 0) const {
        for (const HitRegion& region : harness.ui.regions) {
            if (region.id == makeId(name, seed))
                return &region;
        }
        return nullptr;
    }
    // Runs the callback of the region, as a click on it would.
    void press(const char* name, std::uint64_t seed = 0) {
        const HitRegion* found = region(name, seed);
        ASSERT_NE(found, nullptr) << name;
        ASSERT_TRUE(found->onClick) << name;
        Callback click = found->onClick;
        click();
    }
    std::vector<DrawCall> texts(const std::wstring& text) {
        return harness.recording().texts(text);
    }
    // The one text call of `text`; a failure when there is not exactly one.
    DrawCall textCall(const std::wstring& text) {
        const auto calls = texts(text);
        EXPECT_EQ(calls.size(), 1u) << std::string(text.begin(), text.end());
        return calls.empty() ? DrawCall{} : calls[0];
    }

    orvanta::test::UiHarness harness;
};

}  // namespace orvanta::ui::test
