#pragma once

// An App over the fakes of app_fakes.h whose window also records the pages it opens and
// holds the texts of its two edits, drawn through the recording harness: the dialogs in
// the dialog space, the menu and the Direct sites screen in the column, the way the
// frame places them.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/app/dialogs.h"
#include "tests/client/app/app_fakes.h"
#include "tests/support/ui_harness.h"

namespace orvanta::ui::test {

class DialogHost : public FakeHost {
public:
    using FakeHost::FakeHost;
    void openUrl(const std::string& url) override { urls.push_back(url); }
    std::string linkEditText() override { return linkText; }
    std::string siteEditText() override { return siteText; }
    void setSiteEditText(const std::string& text) override { siteText = text; }

    std::vector<std::string> urls;
    std::string linkText;
    std::string siteText;
};

// What the operations owned elsewhere were asked to do.
struct OperationLog {
    std::vector<std::string> imports;
    std::vector<std::string> refreshes;
    std::vector<std::string> deletions;
};

class DialogFixture : public ::testing::Test {
protected:
    // A fresh App from `stored`, in a window `width` x `height`; the stored language
    // decides the reading direction.
    void build(float width = 400, float height = 680) {
        app.reset();
        log = std::make_shared<WorkerLog>();
        hostLog = std::make_shared<HostLog>();
        host = std::make_unique<DialogHost>(hostLog);
        AppServices services;
        services.service = std::make_unique<FakeConnection>(log);
        services.pinger = std::make_unique<FakePinger>(log);
        services.updates = std::make_unique<FakeUpdates>(log);
        services.store = std::make_unique<FakeStore>(stored, log);
        services.installer = std::make_unique<FakeInstaller>(log);
        services.unixNow = [] { return fixedNow; };
        app = std::make_unique<App>(*host, std::move(services));
        harness = std::make_unique<orvanta::test::UiHarness>(width, height);
        operations = {};
        operations.importLink = [this](const std::string& link) { ops.imports.push_back(link); };
        operations.refreshSubscription = [this](const std::string& id) {
            ops.refreshes.push_back(id);
        };
        operations.deleteSubscription = [this](const std::string& id) {
            ops.deletions.push_back(id);
        };
        ops = {};
        // One frame lays the window out (columns, offsets) the way the frame does.
        harness->frame([&] { app->draw(harness->ui, 0); });
    }

    Ui& ui() { return harness->ui; }
    RecordingBackend& recording() { return harness->recording(); }

    void drawModal() {
        harness->frame([&] {
            ui().pushClip({0, 0, ui().width, ui().height}, app->dialogOriginX, 0);
            drawDialog(*app, ui(), operations);
            ui().popClip();
        });
    }

    // The column the frame gives the screens, with drawing from `draw` inside it.
    template <typename Draw>
    void drawInColumn(Draw draw) {
        harness->frame([&] {
            const float offset =
                app->scrollOffsets.count(app->screen) ? app->scrollOffsets[app->screen] : 0;
            ui().pushClip(
                {app->navWidth, app->titleBarHeight, app->contentWidth, app->viewportHeight},
                app->columnOriginX, app->columnTop - offset);
            draw();
            ui().popClip();
        });
    }

    const HitRegion* region(uint64_t id) const {
        const auto& regions = harness->ui.regions;
        const auto found = std::find_if(regions.begin(), regions.end(),
                                        [&](const HitRegion& r) { return r.id == id; });
        return found == regions.end() ? nullptr : &*found;
    }

    // Clicks the middle of a region of the last frame (window coordinates, mirrored back
    // in a right-to-left window); false when the frame has no such region.
    bool clickRegion(uint64_t id) {
        const HitRegion* hit = region(id);
        if (hit == nullptr)
            return false;
        float x = hit->rect.x + hit->rect.w / 2;
        if (harness->renderer.rtl)
            x = ui().width - x;
        return harness->click(x, hit->rect.y + hit->rect.h / 2);
    }

    // The texts the last frame drew, in order.
    std::vector<std::wstring> texts() {
        std::vector<std::wstring> found;
        for (const DrawCall& call : recording().of(DrawOp::text))
            found.push_back(call.text);
        return found;
    }

    bool drew(const std::wstring& text) { return !recording().texts(text).empty(); }

    StoredData stored;
    std::shared_ptr<WorkerLog> log;
    std::shared_ptr<HostLog> hostLog;
    std::unique_ptr<DialogHost> host;
    std::unique_ptr<App> app;
    std::unique_ptr<orvanta::test::UiHarness> harness;
    AppOperations operations;
    OperationLog ops;
};

}  // namespace orvanta::ui::test
