// The App's update flow: what each answer of the update worker opens, closes, installs
// and announces, first over the real worker and a scripted service (answers delivered on
// the test thread, as the window delivers them), then over single answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/app/app.h"
#include "client/app/update_client.h"
#include "subscriptions/client_settings.h"
#include "tests/client/app/app_fakes.h"
#include "tests/client/app/update_fakes.h"
#include "tests/support/eventually.h"
#include "tests/support/scripted_updater.h"
#include "tests/support/ui_harness.h"

namespace orvanta::ui {
namespace {

using namespace std::chrono_literals;

// Matches whole words and gives 0 for an empty list. The result is signed, so tests can compare it
// with plain int literals and add to it.
long countOf(const std::vector<std::string>& words, const std::string& word) {
    return std::count(words.begin(), words.end(), word);
}

// The defaulted comparison lets a test check title and text together in one expectation.
struct Balloon {
    std::string title;
    std::string text;
    bool operator==(const Balloon&) const = default;
};

// The fake window, with a visibility the test sets and the balloons it shows.
class UpdateHost : public test::FakeHost {
public:
    using FakeHost::FakeHost;
    // Read at the time of the call, so a test can hide or show the window between two answers.
    bool isShown() override { return shown; }
    void notify(const std::string& title, const std::string& text) override {
        balloons.push_back({title, text});
    }
    // build() overwrites this with the fixture's own `shown`. After build(), only a change made
    // here, on the host, reaches the App.
    bool shown = true;
    std::vector<Balloon> balloons;
};

using test::RecordingUpdates;
using test::UpdateCalls;

// Builds an App over fakes and keeps the means to watch it. The App takes its services by move, so
// tests look at them through the shared logs. Scripted answers go through `service` and
// deliverUntil(), single ones straight to onUpdateStatus().
class UpdateFlowFixture : public ::testing::Test {
protected:
    // A fresh App over `stored`, with the real worker over `service` when `realWorker`,
    // else over RecordingUpdates.
    void build(bool realWorker) {
        // The old App was built over *host, which is replaced below, so it has to go first.
        app.reset();
        worker = nullptr;
        // Answers left over from an earlier run would otherwise be handed to the new App and
        // counted by deliver(). This comes after the reset, so the old App is gone when the queue
        // is emptied.
        posted.clear();
        // New logs for each build let a test that builds in a loop expect exact counts. `service`
        // is not renewed: its requests and commands add up over all builds of a test.
        log = std::make_shared<test::WorkerLog>();
        calls = std::make_shared<UpdateCalls>();
        hostLog = std::make_shared<test::HostLog>();
        host = std::make_unique<UpdateHost>(hostLog);
        host->shown = shown;
        AppServices services;
        services.service = std::make_unique<test::FakeConnection>(log);
        services.pinger = std::make_unique<test::FakePinger>(log);
        if (realWorker) {
            // All four intervals are 10 ms, so whichever one the worker picks, a test that waits
            // for ten answers stays short.
            auto client = std::make_unique<UpdateClient>(
                service.transport(posted.poster(), UpdatePollIntervals{10ms, 10ms, 10ms, 10ms}));
            // The pointer has to be taken before the move below, which leaves `client` empty.
            worker = client.get();
            services.updates = std::move(client);
        } else {
            services.updates = std::make_unique<RecordingUpdates>(calls);
        }
        services.store = std::make_unique<test::FakeStore>(stored, log);
        services.installer = std::make_unique<test::FakeInstaller>(log);
        // Both clocks capture the fixture and read its field at each call, so changing `now` or
        // `idle` moves time for an App that is already running.
        services.unixNow = [this] { return now; };
        services.idleSeconds = [this] { return idle; };
        app = std::make_unique<App>(*host, std::move(services));
    }
    // Members are destroyed in reverse order of declaration, so `posted` would go before `app`.
    // Dropping the App here ends it while the queue its worker posts to still exists.
    void TearDown() override { app.reset(); }

    // Hands the worker's answers to the App, as the window does, until `done` holds
    // after one of them (false when it never did within five seconds).
    template <typename Done>
    bool deliverUntil(Done done) {
        return posted.deliverUntil(*app, done);
    }
    // Hands over `count` answers.
    void deliver(int count) {
        // The predicate is asked once after each answer, so its own counter turns it true on the
        // answer numbered `count`. The ASSERT leaves only this helper: on a timeout the failure is
        // recorded, but the calling test goes on.
        int delivered = 0;
        ASSERT_TRUE(deliverUntil([&] { return ++delivered >= count; }));
    }

    // Clicks the middle of a button of the window as drawn now, as the user does.
    void press(const char* name) {
        // The clickable regions come from the last frame drawn. Without a new frame they could
        // still be those of the dialog shown before the latest answer.
        test::paintWindow(*app, harness);
        const auto button =
            std::find_if(harness.ui.regions.begin(), harness.ui.regions.end(),
                         [&](const HitRegion& region) { return region.id == makeId(name); });
        ASSERT_NE(button, harness.ui.regions.end()) << name << " is not drawn";
        // A copy, so the click does not depend on an iterator into a list that drawing fills
        // again.
        const Rect rect = button->rect;
        ASSERT_TRUE(harness.click(rect.x + rect.w / 2, rect.y + rect.h / 2)) << name;
    }

    // One answer as the worker posts it.
    static UpdateEvent answer(UpdatePhase phase, UpdateOffer offer, int64_t build = 12) {
        // The ids and auto_update keep their defaults. By default a ready optional build may
        // install itself, so a test that wants the offer dialog sets auto_update to false. A bare
        // UpdateEvent{}, without `ok`, stands for a failed exchange.
        UpdateEvent event;
        event.ok = true;
        event.status.phase = phase;
        event.status.offer = offer;
        event.status.build = build;
        event.status.version = "1.2.0";
        event.status.size = 10 * 1024 * 1024;
        return event;
    }

    orvanta::test::ScriptedUpdater service;
    test::StoredData stored;
    // Copied into the host by build(), so it must be set before that call, whereas `now` and
    // `idle` take effect at once.
    bool shown = true;
    int64_t now = test::fixedNow;
    int64_t idle = 0;
    std::shared_ptr<test::WorkerLog> log;
    // Filled only after build(false). With the real worker, tests look at the commands `service`
    // received instead.
    std::shared_ptr<UpdateCalls> calls;
    std::shared_ptr<test::HostLog> hostLog;
    std::unique_ptr<UpdateHost> host;
    std::unique_ptr<App> app;
    UpdateClient* worker = nullptr;
    test::PostedUpdates posted;
    orvanta::test::UiHarness harness;
};

class UpdateFlowTest : public UpdateFlowFixture {};

// Follows one offer through both ways of announcing it: the dialog for a shown window and the
// balloon for a hidden one. The dialog is limited to once per run, the balloon to once per build.
TEST_F(UpdateFlowTest, OptionalOfferOpensOnceAndHiddenWindowGetsOneBalloonPerBuild) {
    service.offer(UpdateOffer::optional, 12, "1.2.0");
    // With automatic updates on, this optional build would open no offer at all.
    service.change([](UpdateStatus& status) { status.auto_update = false; });
    build(true);
    ASSERT_TRUE(deliverUntil([&] { return app->dialog == App::Dialog::UpdateOffer; }));
    EXPECT_TRUE(app->offerShown);
    EXPECT_EQ(app->offeredVersion(), "1.2.0");
    app->dialog = App::Dialog::None;  // Later
    deliver(10);
    EXPECT_EQ(app->dialog, App::Dialog::None) << "opens by itself once per run";
    EXPECT_TRUE(host->balloons.empty()) << "no balloon while the window is shown";

    // Set on the host, since build() has already copied the fixture's flag. The answers delivered
    // while the window was shown must not have used up the balloon for build 12.
    host->shown = false;
    deliver(10);
    ASSERT_EQ(host->balloons.size(), 1u) << "one balloon, not one per poll";
    EXPECT_EQ(host->balloons[0], (Balloon{"Version 1.2.0 available", "Click to update"}));
    service.offer(UpdateOffer::optional, 13, "1.3.0");
    deliver(10);
    ASSERT_EQ(host->balloons.size(), 2u) << "a new build is announced again";
    EXPECT_EQ(host->balloons[1].title, "Version 1.3.0 available");

    // A click on the balloon opens the offer.
    app->onBalloonClick();
    // The offer has already opened by itself in this run, so this shows that a click is not held
    // back by the once-per-run limit.
    EXPECT_EQ(app->dialog, App::Dialog::UpdateOffer);
}

TEST_F(UpdateFlowTest, AutomaticUpdatesOnShowNoOfferAndNoBalloon) {
    service.offer(UpdateOffer::optional, 12, "1.2.0");
    // Has to come before build(), so that the window is already hidden at the first answer.
    shown = false;
    build(true);
    // Hidden and disconnected: installed at once, without a dialog.
    ASSERT_TRUE(deliverUntil([&] { return app->autoInstallBuild == 12; }));
    // Ten more polls give a second install, a late dialog or a balloon the chance to appear before
    // the checks below.
    deliver(10);
    EXPECT_EQ(app->dialog, App::Dialog::None);
    EXPECT_TRUE(host->balloons.empty());
    const std::vector<std::string> commands = service.commands();
    ASSERT_EQ(countOf(commands, "update_start"), 1);
    // Commands and requests are recorded side by side, so the position of the command finds its
    // full request. That request must name build 12 and be marked automatic.
    const auto start = std::find(commands.begin(), commands.end(), "update_start");
    EXPECT_EQ(service.requests()[size_t(start - commands.begin())],
              makeUpdateStartRequest(12, true));
}

TEST_F(UpdateFlowTest, SkippedBuildIsNotOfferedAgainAfterARestart) {
    service.offer(UpdateOffer::optional, 12, "1.2.0");
    service.change([](UpdateStatus& status) { status.auto_update = false; });
    build(true);
    ASSERT_TRUE(deliverUntil([&] { return app->dialog == App::Dialog::UpdateOffer; }));
    // Compared as a difference, because start-up may already have saved settings.
    const int savesBefore = log->settingsSaves;
    press("update-skip");
    EXPECT_EQ(app->dialog, App::Dialog::None);
    EXPECT_EQ(app->settings.skippedBuild, 12);
    EXPECT_GT(log->settingsSaves, savesBefore);
    deliver(5);
    EXPECT_EQ(app->offeredVersion(), "");

    stored.settings = app->settings;  // what was saved
    // The old App must be gone before requests are counted. Its worker polls every 10 ms, and one
    // more query from it would take the index meant for the first query of the new run.
    app.reset();
    const size_t firstOfNewRun = service.requestCount();
    build(true);
    deliver(5);
    EXPECT_EQ(service.requests()[firstOfNewRun], makeUpdateStatusRequest(12, false, false))
        << "the first query of the new run carries the skipped build";
    EXPECT_EQ(app->dialog, App::Dialog::None);
    EXPECT_EQ(app->offeredVersion(), "");
}

// Skipping saves and closes the offer in one click: the notice of a refused save opens
// after it. Behind a required update's offer the notice waits, however many saves it sees.
TEST_F(UpdateFlowTest, TheNoticeOfARefusedSaveOutlivesTheUpdateDialogs) {
    const std::string notSaved = orvanta::errorText(Language::en, "changes_not_saved");
    // Set before build(), which creates the store from `stored`. It stays set for the second build
    // as well, so the save there is refused too.
    stored.refuseSettingsSaves = true;
    build(false);
    app->start(false, false);
    UpdateEvent optional = answer(UpdatePhase::ready, UpdateOffer::optional);
    optional.status.auto_update = false;
    app->onUpdateStatus(optional);
    ASSERT_EQ(app->dialog, App::Dialog::UpdateOffer);
    press("update-skip");
    // press() draws only before its click, so another frame is needed for the waiting notice to
    // take the place of the closed offer.
    test::paintWindow(*app, harness);
    EXPECT_EQ(app->dialog, App::Dialog::Error);
    EXPECT_EQ(app->errorText, notSaved);

    build(false);
    app->start(false, false);
    app->onUpdateStatus(answer(UpdatePhase::ready, UpdateOffer::required));
    ASSERT_EQ(app->dialog, App::Dialog::UpdateOffer);
    // This save is refused like the earlier one, but the required offer must still be on top after
    // the next frame.
    app->save();
    test::paintWindow(*app, harness);
    EXPECT_EQ(app->dialog, App::Dialog::UpdateOffer);
}

TEST_F(UpdateFlowTest, RequiredOfferIsForcedOverOtherDialogsButNotOverAFailure) {
    service.offer(UpdateOffer::required, 12, "1.2.0");
    // Keeps the service answering "ready", so the offer stays in place for the whole test.
    service.refuseInstalls();
    build(true);
    // Answers reach the App only through deliverUntil(), so this dialog is surely open before the
    // first one arrives.
    app->dialog = App::Dialog::Support;
    ASSERT_TRUE(deliverUntil([&] { return app->dialog == App::Dialog::UpdateOffer; }));
    EXPECT_TRUE(app->isUpdateBlocking());
    // 0x1B is Escape. The key counts as handled although the dialog does not close.
    EXPECT_TRUE(app->onKey(0x1B));
    EXPECT_EQ(app->dialog, App::Dialog::UpdateOffer) << "Escape leaves it open";

    app->dialog = App::Dialog::UpdateFailed;
    deliver(5);
    EXPECT_EQ(app->dialog, App::Dialog::UpdateFailed) << "the failure stays visible";
    EXPECT_TRUE(app->isUpdateBlocking());
}

// Feeds one ready answer per row to a fresh App. The rows sit on both sides of each limit: 599 s
// idle waits and 600 s installs; disconnected and hidden installs at 0 s, but either condition
// alone does not. With automatic updates off, an optional build waits even at 10,000 s, while a
// required one still goes at 600 s.
TEST_F(UpdateFlowTest, AutomaticInstallStartsOnlyWhenTheRuleHolds) {
    const struct {
        const char* name;
        UpdateOffer offer;
        bool autoUpdate;
        ConnectionState connection;
        bool shown;
        int64_t idle;
        bool installs;
    } cases[] = {
        {"connected and shown, idle 599 s", UpdateOffer::required, true, ConnectionState::Connected,
         true, 599, false},
        {"connected and shown, idle 600 s", UpdateOffer::required, true, ConnectionState::Connected,
         true, 600, true},
        {"disconnected but shown", UpdateOffer::optional, true, ConnectionState::Disconnected, true,
         0, false},
        {"connected but hidden", UpdateOffer::optional, true, ConnectionState::Connected, false, 0,
         false},
        {"disconnected and hidden", UpdateOffer::optional, true, ConnectionState::Disconnected,
         false, 0, true},
        {"automatic updates off", UpdateOffer::optional, false, ConnectionState::Disconnected,
         false, 10'000, false},
        {"required with automatic updates off", UpdateOffer::required, false,
         ConnectionState::Connecting, true, 600, true},
    };
    for (const auto& c : cases) {
        shown = c.shown;
        idle = c.idle;
        build(false);
        // Set straight on the App, after build() has made it and before the answer that is judged
        // by it.
        app->connection = c.connection;
        UpdateEvent event = answer(UpdatePhase::ready, c.offer);
        event.status.auto_update = c.autoUpdate;
        app->onUpdateStatus(event);
        EXPECT_EQ(calls->installs.size(), c.installs ? 1u : 0u) << c.name;
        if (c.installs) {
            EXPECT_EQ(calls->installs[0], std::make_pair(int64_t(12), true)) << c.name;
        }
        // Exactly one flag per answer, and it depends on the switch and the offer alone.
        // "disconnected but shown" therefore expects the same flag as "disconnected and hidden",
        // though only the second installs.
        EXPECT_EQ(calls->autoInstallPending,
                  std::vector<bool>{isAutoInstallable(c.autoUpdate, c.offer)})
            << c.name << ": polled every minute while an installable update waits";
        // An automatic request does not set `installing`, unlike startUpdate(), which opens the
        // progress dialog.
        EXPECT_FALSE(app->installing) << c.name;
    }
}

TEST_F(UpdateFlowTest, AnAutomaticInstallOfOneBuildIsAskedForOncePerHour) {
    service.offer(UpdateOffer::optional, 12, "1.2.0");
    service.refuseInstalls();  // the answers stay ready
    shown = false;
    build(true);
    // The clock stands still here, so twenty ready answers in a row must lead to a single request.
    deliver(20);
    EXPECT_EQ(countOf(service.commands(), "update_start"), 1);
    // Exactly one hour is still too early: the next request is due only when more than 3600 s have
    // passed, so the extra second below releases it.
    now += 3600;
    deliver(10);
    EXPECT_EQ(countOf(service.commands(), "update_start"), 1);
    now += 1;
    EXPECT_TRUE(deliverUntil([&] { return countOf(service.commands(), "update_start") == 2; }));
}

// The hourly limit belongs to a build, not to installs as a whole: build 13 follows build 12 after
// only 60 s.
TEST_F(UpdateFlowTest, AnotherBuildIsInstalledAutomaticallyWithinTheHourOfTheLast) {
    shown = false;
    build(false);
    app->onUpdateStatus(answer(UpdatePhase::ready, UpdateOffer::optional, 12));
    now += 60;
    app->onUpdateStatus(answer(UpdatePhase::ready, UpdateOffer::optional, 13));
    EXPECT_EQ(calls->installs, (std::vector<std::pair<int64_t, bool>>{{12, true}, {13, true}}));
}

TEST_F(UpdateFlowTest, ProgressFollowsTheDownloadAndSurvivesFailedAndEarlierAnswers) {
    service.offer(UpdateOffer::optional, 12, "1.2.0");
    build(true);
    deliver(2);
    // The user starts the install while a status query is under way in the service.
    service.hold();
    // Two answers have been handed over, so a third request is a query sent before the user's
    // install. Its answer will still say "ready" and must not undo the progress.
    ASSERT_TRUE(orvanta::test::eventually([&] { return service.requestCount() >= 3; }, 5s));
    // The service is held, so what the next lines see was set by the App itself without waiting
    // for a reply. The total is taken from the size named in the offer until the service reports
    // progress.
    app->startUpdate();
    EXPECT_EQ(app->dialog, App::Dialog::UpdateProgress);
    EXPECT_EQ(app->update.phase, UpdatePhase::downloading);
    EXPECT_EQ(app->update.total, app->update.size);
    service.release();
    // Once the install is answered, the pipe is busy with a connect for a while.
    ASSERT_TRUE(orvanta::test::eventually(
        [&] {
            // One snapshot serves both iterators. A command after update_start means the install
            // was already answered, so the failures scripted next hit later polls and not the
            // install request.
            const std::vector<std::string> sent = service.commands();
            const auto start = std::find(sent.begin(), sent.end(), "update_start");
            return start != sent.end() && start + 1 != sent.end();
        },
        5s));
    // Three failures stay below the six in a row that make the App give an install up.
    service.failNext(3);
    // Neither the query's answer (still ready) nor the failures end the install.
    deliver(8);
    EXPECT_TRUE(app->installing);
    EXPECT_EQ(app->dialog, App::Dialog::UpdateProgress);

    service.change([](UpdateStatus& status) { status.received = 20 * 1024 * 1024; });
    ASSERT_TRUE(deliverUntil([&] { return app->update.received == 20u * 1024 * 1024; }));
    EXPECT_EQ(app->dialog, App::Dialog::UpdateProgress);
    EXPECT_TRUE(app->isUpdateBlocking());

    service.change([](UpdateStatus& status) { status.phase = UpdatePhase::installing; });
    ASSERT_TRUE(deliverUntil([&] { return app->update.phase == UpdatePhase::installing; }));
    EXPECT_EQ(app->dialog, App::Dialog::UpdateProgress);
    EXPECT_EQ(app->offeredVersion(), "") << "nothing to offer while it installs";
}

TEST_F(UpdateFlowTest, AFailedOrRefusedInstallEndsIt) {
    service.offer(UpdateOffer::optional, 12, "1.2.0");
    build(true);
    deliver(1);
    app->startUpdate();
    ASSERT_TRUE(deliverUntil([&] { return app->update.phase == UpdatePhase::downloading; }));
    // The failure comes in a status answer while `installing` is set, so it both ends the install
    // and opens the failure dialog.
    service.change([](UpdateStatus& status) {
        status.phase = UpdatePhase::failed;
        status.error = "hash_mismatch";
    });
    ASSERT_TRUE(deliverUntil([&] { return !app->installing; }));
    EXPECT_EQ(app->dialog, App::Dialog::UpdateFailed);

    // Retry, which the service refuses: the answer to the install itself ends it.
    service.offer(UpdateOffer::optional, 12, "1.2.0");
    service.refuseInstalls();
    app->startUpdate();
    ASSERT_TRUE(deliverUntil([&] { return !app->installing; }));
    // A refusal reports no failed phase, so the progress dialog closes and no failure dialog takes
    // its place.
    EXPECT_EQ(app->dialog, App::Dialog::None);
}

TEST_F(UpdateFlowTest, CancelDuringTheDownloadReturnsToTheOfferWhenRequired) {
    for (const UpdateOffer offer : {UpdateOffer::optional, UpdateOffer::required}) {
        // `service` keeps its commands over both rounds, so the second round must count from here
        // and not from zero.
        const long cancelsBefore = countOf(service.commands(), "update_cancel");
        service.offer(offer, 12, "1.2.0");
        build(true);
        deliver(1);
        app->startUpdate();
        ASSERT_TRUE(deliverUntil([&] { return app->update.phase == UpdatePhase::downloading; }));
        ASSERT_EQ(app->dialog, App::Dialog::UpdateProgress);
        press("update-cancel");
        ASSERT_TRUE(deliverUntil([&] { return app->update.phase == UpdatePhase::ready; }));
        // A few more ready answers show that the state after the cancel is stable. A required
        // build brings its offer back, an optional one leaves no dialog.
        deliver(3);
        EXPECT_FALSE(app->installing);
        EXPECT_EQ(app->dialog,
                  offer == UpdateOffer::required ? App::Dialog::UpdateOffer : App::Dialog::None);
        EXPECT_EQ(countOf(service.commands(), "update_cancel"), cancelsBefore + 1);
    }
}

// An answer ends the check only if it carries the id of that check and its phase is no longer
// "checking". Here id 1 is ignored while 2 is awaited, then id 2 still checking is passed over,
// and id 2 with "idle" ends it.
TEST_F(UpdateFlowTest, ManualCheckEndsWithTheFirstAnswerOfItsOwnThatIsNotChecking) {
    build(false);
    app->checkPending = true;
    app->checkRequestId = 2;
    UpdateEvent event = answer(UpdatePhase::idle, UpdateOffer::none);
    event.requestId = 1;
    app->onUpdateStatus(event);
    EXPECT_TRUE(app->checkPending) << "an answer to an earlier check";
    event.requestId = 2;
    event.status.phase = UpdatePhase::checking;
    app->onUpdateStatus(event);
    EXPECT_TRUE(app->checkPending) << "still checking";
    EXPECT_EQ(calls->busy.back(), true) << "fast polls while it runs";
    event.status.phase = UpdatePhase::idle;
    event.status.up_to_date = true;
    app->onUpdateStatus(event);
    EXPECT_FALSE(app->checkPending);
    EXPECT_TRUE(app->checkDone);
    EXPECT_EQ(calls->busy.back(), false);

    // A failed exchange ends the check too, so it cannot stay pending. It also takes back the
    // `checkDone` left by the successful check above.
    app->checkPending = true;
    app->onUpdateStatus(UpdateEvent{});  // a failed exchange
    EXPECT_FALSE(app->checkPending);
    EXPECT_FALSE(app->checkDone);
    EXPECT_FALSE(app->updateReplyOk);
    EXPECT_EQ(app->update.offer, UpdateOffer::none) << "a failed answer clears the offer";
}

TEST_F(UpdateFlowTest, AnAnswerDrawsAFrameOnlyWhenItChangesWhatIsShownAndNeverTouchesTheTray) {
    build(false);
    // Building the App may have refreshed the tray already; only refreshes caused by answers count
    // here.
    hostLog->trayRefreshes = 0;
    const UpdateEvent quiet = answer(UpdatePhase::idle, UpdateOffer::none);
    UpdateEvent offered = answer(UpdatePhase::ready, UpdateOffer::optional);
    // Otherwise the offer would not open its dialog, and the row that expects this would test
    // something else.
    offered.status.auto_update = false;
    // The order matters, since one App receives all rows and each is judged against the state left
    // by the row before. The quiet answer costs a frame again only because a failed exchange came
    // in between.
    const struct {
        const char* name;
        UpdateEvent event;
        int redraws;
    } answers[] = {
        {"the first answer", quiet, 1},
        {"the same answer", quiet, 0},
        {"and again", quiet, 0},
        {"a failed exchange", UpdateEvent{}, 1},
        {"another failed exchange", UpdateEvent{}, 0},
        {"an answer again", quiet, 1},
        {"an offer that opens its dialog", offered, 1},
        {"the same offer", offered, 0},
    };
    for (const auto& a : answers) {
        hostLog->redraws = 0;
        app->onUpdateStatus(a.event);
        EXPECT_EQ(hostLog->redraws, a.redraws) << a.name;
    }
    EXPECT_EQ(app->dialog, App::Dialog::UpdateOffer);
    EXPECT_EQ(hostLog->trayRefreshes, 0) << "the tray shows the connection alone";
}

// No install was started in this App, so the failure is one that the service reports by itself.
// Only "install_failed" opens the dialog, and closing it must not bring it back with the next
// poll.
TEST_F(UpdateFlowTest, AFailedAutomaticInstallIsToldOnceWhenNothingElseIsShown) {
    build(false);
    UpdateEvent failed = answer(UpdatePhase::failed, UpdateOffer::optional);
    failed.status.error = "install_failed";
    failed.status.auto_update = true;
    app->onUpdateStatus(failed);
    EXPECT_EQ(app->dialog, App::Dialog::UpdateFailed);
    app->dialog = App::Dialog::None;
    app->onUpdateStatus(failed);
    EXPECT_EQ(app->dialog, App::Dialog::None) << "only on the first answer that reports it";

    // A new App has not reported any failure yet, so only the different error can explain why no
    // dialog opens.
    build(false);
    failed.status.error = "hash_mismatch";
    app->onUpdateStatus(failed);
    EXPECT_EQ(app->dialog, App::Dialog::None) << "other errors only show in the texts";
}

TEST_F(UpdateFlowTest, UpdatedNoticeNamesTheFirstLineOfTheNotesOrSaysClickToOpen) {
    // Longer than the balloon allows: of 45 characters, 39 are kept and an ellipsis becomes the
    // 40th.
    const std::string longLine(45, 'x');
    const struct {
        const char* name;
        int answersBeforeBuild;  // -1: the service never reports this build
        std::string notes;
        std::string text;
        int balloonAfter;
    } cases[] = {
        {"notes on the second answer", 1, "  Faster connect \nand more", "Faster connect", 2},
        {"a long first line", 0, longLine, std::string(39, 'x') + "…", 1},
        {"never reported", -1, "", "Click to open the app", 5},
    };
    for (const auto& c : cases) {
        build(false);
        // The second argument is what announces an update in this test; the others pass false.
        app->start(false, true);
        // Runs past the latest balloon, due on answer 5, so a repeated one would show up on
        // answers 6 and 7.
        for (int i = 1; i <= 7; ++i) {
            // With 1, the first answer names build 9 and the second the client's own, so the
            // balloon comes on answer 2. With 0 the first answer already matches. With -1 none
            // does, and on answer 5 the App stops waiting and uses the general text.
            const bool current = c.answersBeforeBuild >= 0 && i > c.answersBeforeBuild;
            UpdateEvent event =
                answer(UpdatePhase::idle, UpdateOffer::none, current ? clientBuild : 9);
            event.status.notes = {{"en", c.notes}};
            app->onUpdateStatus(event);
            // The window is shown all along, so this notice does not wait for a hidden window as
            // the balloon of an offer does.
            EXPECT_EQ(host->balloons.size(), i >= c.balloonAfter ? 1u : 0u)
                << c.name << ", answer " << i;
        }
        ASSERT_EQ(host->balloons.size(), 1u) << c.name;
        // The version is that of the running client, not the 1.2.0 carried by the answers.
        EXPECT_EQ(host->balloons[0].title, "Orvanta VPN updated to 1.0.0") << c.name;
        EXPECT_EQ(host->balloons[0].text, c.text) << c.name;
    }
}

TEST_F(UpdateFlowTest, NotesVersionAndBalloonHelpers) {
    stored.settings.language = "fa";
    build(false);
    // The order is the user's language, then English, then Russian, then the first other text by
    // key. An empty text counts as missing. In the third row Russian wins although "de" sorts
    // before "ru".
    const struct {
        std::map<std::string, std::string> notes;
        std::string expected;
    } cases[] = {
        {{{"fa", "Persian"}, {"en", "English"}}, "Persian"},
        {{{"fa", ""}, {"en", "English"}, {"ru", "Russian"}}, "English"},
        {{{"ru", "Russian"}, {"de", "German"}}, "Russian"},
        {{{"zz", ""}, {"de", "German"}}, "German"},  // the first in key order
        {{{"de", ""}}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        app->update.notes = c.notes;
        EXPECT_EQ(app->updateNotes(), c.expected);
    }
    app->update.version = "2.0";
    // Only the first placeholder is replaced; a second one stays as it is.
    EXPECT_EQ(app->withVersion("{v} and {v}"), "2.0 and {v}");
    EXPECT_EQ(app->withVersion("none"), "none");

    // This offer cannot be installed, so it names no version and a click on a balloon has nothing
    // to open.
    app->update.offer = UpdateOffer::system_too_old;
    EXPECT_EQ(app->offeredVersion(), "");
    app->onBalloonClick();
    EXPECT_EQ(app->dialog, App::Dialog::None) << "nothing offered: the click does nothing";
    app->update.offer = UpdateOffer::optional;
    // The same click leads to the progress dialog while an install runs, even though an optional
    // offer is present.
    app->installing = true;
    app->onBalloonClick();
    EXPECT_EQ(app->dialog, App::Dialog::UpdateProgress);

    app->update.build = 0;
    app->installing = false;
    app->dialog = App::Dialog::None;
    app->startUpdate();
    EXPECT_FALSE(app->installing) << "no build, nothing to start";
    EXPECT_TRUE(calls->installs.empty());
}

// Ten failures are more than the six that end a running install, so the count must have no effect
// when none is running.
TEST_F(UpdateFlowTest, FailedAnswersWithNoInstallRunningOpenNoFailedDialog) {
    build(false);
    app->onUpdateStatus(answer(UpdatePhase::ready, UpdateOffer::optional));
    for (int i = 0; i < 10; ++i)
        app->onUpdateStatus(UpdateEvent{});
    EXPECT_EQ(app->dialog, App::Dialog::None) << "nothing was installing";
}

TEST_F(UpdateFlowTest, AServiceThatStopsAnsweringDuringAnInstallEndsInTheFailedDialog) {
    build(false);
    app->onUpdateStatus(answer(UpdatePhase::ready, UpdateOffer::optional));
    app->startUpdate();
    UpdateEvent installingAnswer = answer(UpdatePhase::installing, UpdateOffer::optional);
    // startUpdate() has just stored this id, so it must be read after that call. It marks the
    // answer as belonging to this install.
    installingAnswer.installId = app->installRequestId;
    app->onUpdateStatus(installingAnswer);
    ASSERT_EQ(app->dialog, App::Dialog::UpdateProgress);

    // Five failures, an answer, five more: a busy pipe, not yet a lost install.
    for (int i = 0; i < 5; ++i)
        app->onUpdateStatus(UpdateEvent{});
    // A good answer starts the count again: there are ten failures in all, but never more than
    // five in a row.
    app->onUpdateStatus(installingAnswer);
    for (int i = 0; i < 5; ++i)
        app->onUpdateStatus(UpdateEvent{});
    EXPECT_TRUE(app->installing);
    EXPECT_EQ(app->dialog, App::Dialog::UpdateProgress);
    EXPECT_TRUE(app->isUpdateBlocking());

    // The sixth in a row gives the install up, in a dialog that closes.
    app->onUpdateStatus(UpdateEvent{});
    EXPECT_FALSE(app->installing);
    EXPECT_EQ(app->dialog, App::Dialog::UpdateFailed);
    // Once blocking ends, Escape can close the dialog, as the last two checks show.
    EXPECT_FALSE(app->isUpdateBlocking());
    EXPECT_EQ(calls->busy.back(), false) << "slow polls again";
    // The offer outlives these failures, although a failed exchange with no install running clears
    // it.
    EXPECT_EQ(app->offeredVersion(), "1.2.0") << "Retry asks for the same build";
    EXPECT_TRUE(app->onKey(0x1B));
    EXPECT_EQ(app->dialog, App::Dialog::None);
}

}  // namespace
}  // namespace orvanta::ui
