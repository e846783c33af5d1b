#pragma once

// For the tests of the App's update flow: a fake update worker that records what the App
// asks of it, and the answers of a real update worker collected from its thread and
// handed to the App on the test's, as the main window hands them over.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "client/app/app.h"
#include "client/app/update_client.h"

namespace orvanta::ui::test {

struct UpdateCalls {
    std::vector<int64_t> skipped;
    std::vector<bool> busy;
    std::vector<bool> autoInstallPending;
    std::vector<std::pair<int64_t, bool>> installs;  // build, automatic
    std::vector<bool> autoUpdate;
    int checks = 0;
    int cancels = 0;
};

class RecordingUpdates : public UpdateWorker {
public:
    explicit RecordingUpdates(std::shared_ptr<UpdateCalls> calls) : calls_(std::move(calls)) {}
    void setSkippedBuild(int64_t build) override { calls_->skipped.push_back(build); }
    void setBusy(bool busy) override { calls_->busy.push_back(busy); }
    int64_t checkNow() override { return ++calls_->checks; }
    void setAutoInstallPending(bool pending) override {
        calls_->autoInstallPending.push_back(pending);
    }
    int64_t install(int64_t build, bool automatic) override {
        calls_->installs.push_back({build, automatic});
        return static_cast<int64_t>(calls_->installs.size());
    }
    void setAutoUpdate(bool enabled) override { calls_->autoUpdate.push_back(enabled); }
    void cancel() override { ++calls_->cancels; }

private:
    std::shared_ptr<UpdateCalls> calls_;
};

class PostedUpdates {
public:
    // The worker's post callable.
    std::function<void(const UpdateEvent&)> poster() {
        return [this](const UpdateEvent& event) {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        };
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

    // Hands the answers to `app` until `done` holds after one of them, calling `each`
    // after every answer; false when it did not within `bound`.
    template <typename Done, typename Each>
    bool deliverUntil(App& app, Done done, Each each,
                      std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            std::deque<UpdateEvent> batch;
            {
                std::lock_guard lock(mutex_);
                batch.swap(events_);
            }
            for (const UpdateEvent& event : batch) {
                app.onUpdateStatus(event);
                each();
                if (done())
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    template <typename Done>
    bool deliverUntil(App& app, Done done,
                      std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        return deliverUntil(
            app, done, [] {}, bound);
    }

private:
    std::mutex mutex_;
    std::deque<UpdateEvent> events_;
};

}  // namespace orvanta::ui::test
