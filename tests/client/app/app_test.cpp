/*
 * Drives the App over fakes of its stored data, its workers and its window, and checks what the
 * user would see and which commands go out. A test puts its data in `stored`, calls `build()` to
 * make an App from it, and only then sets App fields or calls methods. What the App asks of its
 * workers is read from `log`, what it asks of its window from `hostLog`; both start afresh with a
 * build, while `stored` carries over. Notices of refused saves are looked for after a `frame()`.
 * One plain test covers the service installer without an App.
 */
#include "client/app/app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/app/service_install.h"
#include "tests/client/app/app_fakes.h"

namespace orvanta::ui {
namespace {

using test::AppFixture;
using test::makeSubscription;

// Key codes as `onKey` takes them, with the values of the Windows virtual keys.
constexpr int escape = 0x1B;
constexpr int enter = 0x0D;
constexpr int tab = 0x09;

// The one text expected for a broken service, an impostor, a missing core and a failed
// installation. It is spelled out here instead of being looked up, so a changed message makes
// these tests fail.
const std::string reinstallText =
    "The Orvanta VPN service is not responding. Reinstall the app from example.com.";

class AppTest : public AppFixture {};

TEST_F(AppTest, LoadsItsDataAndResolvesTheLanguageWhenBuilt) {
    stored.settings.skippedBuild = 42;
    stored.settings.language = "ru";
    stored.subscriptions = {makeSubscription("a", 2)};
    build();
    // The stored build number must reach the log during the build itself, as nothing else is
    // called before this check.
    EXPECT_EQ(log->skippedBuild, 42);
    EXPECT_EQ(app->subscriptions.size(), 1u);
    EXPECT_EQ(app->language, Language::ru);

    // A language in the settings wins. Once it is cleared, the system locale decides, and with no
    // locale either, the App falls back to English.
    stored.settings.language.clear();
    build();
    EXPECT_EQ(app->language, Language::en) << "no settings language, empty locale";
    // `uk-UA` is expected to give Russian, so the locale is mapped to a language and not just
    // compared with the codes of the offered ones.
    app->setSystemLocale("uk-UA");
    EXPECT_EQ(app->language, Language::ru);
    EXPECT_EQ(app->dialog, App::Dialog::None);

    // A list that could not be used is reported at the start, in the language of the
    // system locale that the window sets after building the App.
    for (const char* word : {"subscriptions_unreadable", "subscriptions_damaged"}) {
        stored.loadError = word;
        build();
        // Nothing may open yet. A text made during the build would be in English, the fallback
        // without a locale, and `vi-VN` would come too late to change it.
        EXPECT_EQ(app->dialog, App::Dialog::None) << word;
        app->setSystemLocale("vi-VN");
        app->start(false, false);
        EXPECT_EQ(app->dialog, App::Dialog::Error) << word;
        EXPECT_EQ(app->errorSource, App::errorSourceGeneral) << word;
        EXPECT_EQ(app->errorText, orvanta::errorText(Language::vi, word)) << word;
    }
}

// After an unreadable start the store refuses every save: the user hears once a session
// that changes are not kept, not silently at every import and refresh.
TEST_F(AppTest, TellsOnceASessionThatChangesAreNotBeingSaved) {
    const std::string notSaved = orvanta::errorText(Language::en, "changes_not_saved");
    // Guards the comparisons below. If the code had no message of its own, both calls would give
    // the same text and a missing message would pass for the notice.
    ASSERT_NE(notSaved, orvanta::errorText(Language::en, "no_such_code"));

    stored.subscriptions = {makeSubscription("a", 2)};
    stored.loadError = "subscriptions_unreadable";
    stored.refuseSettingsSaves = stored.refuseListSaves = true;
    build();
    app->start(false, false);
    // Closes the report of the unreadable list that the start opened, so the next dialog can only
    // come from the refused save.
    app->onKey(escape);
    app->selectServer(app->subscriptions[0].profiles[1].id);
    // The App still tries to save after the failed read; it is the store that refuses. The count
    // shows that the notice comes from a real attempt and not from the error at the start.
    EXPECT_EQ(log->subscriptionSaves, 1);
    frame();
    EXPECT_EQ(app->dialog, App::Dialog::Error);
    EXPECT_EQ(app->errorText, notSaved);
    app->onKey(escape);
    app->selectServer(app->subscriptions[0].profiles[0].id);
    EXPECT_EQ(log->subscriptionSaves, 2);
    frame();
    EXPECT_EQ(app->dialog, App::Dialog::None) << "told once";

    // Settings that could not be read: told at the start, and not again at a save.
    stored.loadError.clear();
    // A new build counts as a new session, so the notice may be told again. The refusals set above
    // still hold, so the `save()` further down is refused as well and has to stay silent.
    stored.settingsError = "settings_unreadable";
    build();
    app->start(false, false);
    EXPECT_EQ(app->dialog, App::Dialog::Error);
    EXPECT_EQ(app->errorText, notSaved);
    app->onKey(escape);
    app->save();
    frame();
    EXPECT_EQ(app->dialog, App::Dialog::None);

    // Saves that go through say nothing.
    stored = {};
    stored.subscriptions = {makeSubscription("a", 2)};
    build();
    app->start(false, false);
    app->selectServer(app->subscriptions[0].profiles[1].id);
    frame();
    EXPECT_EQ(app->dialog, App::Dialog::None);
}

// Each file is refused alone as well as together with the other, so that a save that went through
// cannot hide the one that did not.
TEST_F(AppTest, ARefusedSaveOfEitherFileTellsThatChangesAreNotBeingSaved) {
    const struct {
        const char* name;
        bool settingsRefused, listRefused;
    } cases[] = {
        {"settings only", true, false},
        {"list only", false, true},
        {"both", true, true},
    };
    for (const auto& c : cases) {
        // The refusal flags outlive a build, so every case starts from empty data and sets both
        // flags itself.
        stored = {};
        stored.subscriptions = {makeSubscription("a", 2)};
        stored.refuseSettingsSaves = c.settingsRefused;
        stored.refuseListSaves = c.listRefused;
        build();
        app->start(false, false);
        app->selectServer(app->subscriptions[0].profiles[1].id);
        frame();
        EXPECT_EQ(app->dialog, App::Dialog::Error) << c.name;
        EXPECT_EQ(app->errorText, orvanta::errorText(Language::en, "changes_not_saved")) << c.name;
    }
}

// Settings and the list that both fail at one start: each notice is read in turn, and
// each only once the one before it was closed.
TEST_F(AppTest, BothStartNoticesAreShownOneAfterTheOther) {
    stored.settingsError = "settings_unreadable";
    stored.loadError = "subscriptions_damaged";
    build();
    app->start(false, false);
    // The settings notice comes first and the list's second, the order in which the words stand
    // here. The settings failure is told as `changes_not_saved`, not under its own word.
    for (const char* word : {"changes_not_saved", "subscriptions_damaged"}) {
        frame();
        EXPECT_EQ(app->dialog, App::Dialog::Error) << word;
        EXPECT_EQ(app->errorText, orvanta::errorText(Language::en, word)) << word;
        // Closes the dialog through its first button, as a user would. The click alone need not
        // bring up the next notice, so the loop draws a frame before it looks again.
        ASSERT_TRUE(click(makeId("dialog-0", 0))) << word << ": Got it";
    }
    frame();
    EXPECT_EQ(app->dialog, App::Dialog::None);
}

// A server pick whose reconnect is refused opens its own error over the notice of the
// refused save; the notice follows once that error is closed.
TEST_F(AppTest, ANoticeWaitsBehindTheReconnectErrorOfAServerPick) {
    Subscription sub = makeSubscription("a", 2);
    // One pick runs into two failures: the expired status makes the reconnect refuse, and the
    // refused list save raises the notice.
    sub.status = "EXPIRED";
    stored.subscriptions = {sub};
    stored.refuseListSaves = true;
    build();
    app->start(false, false);
    // A reconnect does nothing while disconnected, so the state is set by hand. Without this line
    // the pick would raise the save notice only, and there would be no error for it to wait
    // behind.
    app->connection = ConnectionState::Connected;
    app->selectServer(app->subscriptions[0].profiles[1].id);
    frame();
    EXPECT_EQ(app->dialog, App::Dialog::Error);
    EXPECT_EQ(app->errorText, orvanta::errorText(Language::en, "key_expired"));
    EXPECT_TRUE(app->onKey(escape));
    frame();
    EXPECT_EQ(app->dialog, App::Dialog::Error);
    EXPECT_EQ(app->errorText, orvanta::errorText(Language::en, "changes_not_saved"));
    EXPECT_TRUE(app->onKey(escape));
    frame();
    EXPECT_EQ(app->dialog, App::Dialog::None) << "read once";
}

// The Language screen saves before it switches: the notice of that save still speaks
// the language just chosen.
TEST_F(AppTest, ANoticeSpeaksTheLanguageInForceWhenItOpens) {
    stored.refuseSettingsSaves = true;
    build();
    app->start(false, false);
    app->setScreen(App::Screen::Language);
    frame();
    // The rows of the Language screen are numbered by their place in `languages()`, so the
    // button's id is built from that position and not from the value of `Language::ru`.
    const auto russian =
        std::find_if(languages().begin(), languages().end(),
                     [](const LanguageInfo& info) { return info.id == Language::ru; });
    ASSERT_TRUE(click(makeId("lang", static_cast<uint64_t>(russian - languages().begin()))));
    EXPECT_EQ(app->language, Language::ru);
    frame();
    EXPECT_EQ(app->dialog, App::Dialog::Error);
    EXPECT_EQ(app->errorText, orvanta::errorText(Language::ru, "changes_not_saved"));
}

TEST_F(AppTest, StartAsksForTheConnectionMeasuresAndConnectsWhenAsked) {
    // A latency round is expected as soon as a subscription is stored, and `connect` follows
    // `status` when either the argument or the setting asks for it. The first case asks in both
    // ways and still sends `status` alone, because there is nothing to connect to.
    const struct {
        const char* name;
        bool haveSubscription, connectArg, connectOnLaunch;
        std::vector<std::string> commands;
        size_t rounds;
    } cases[] = {
        {"nothing stored", false, true, true, {"status"}, 0},
        {"stored, not asked", true, false, false, {"status"}, 1},
        {"stored, asked on the command line", true, true, false, {"status", "connect"}, 1},
        {"stored, connect on launch", true, false, true, {"status", "connect"}, 1},
    };
    for (const auto& c : cases) {
        stored = {};
        if (c.haveSubscription)
            stored.subscriptions = {makeSubscription("a", 2)};
        stored.settings.connectOnLaunch = c.connectOnLaunch;
        build();
        app->start(c.connectArg, false);
        EXPECT_EQ(log->commandKinds(), c.commands) << c.name;
        EXPECT_EQ(log->rounds.size(), c.rounds) << c.name;
        EXPECT_EQ(app->pinging, c.rounds > 0) << c.name;
    }
    build();
    // The second argument alone sets off the notice, whose countdown begins at 5.
    app->start(false, true);
    EXPECT_EQ(app->updatedNoticeCountdown, 5);
}

TEST_F(AppTest, ConnectIsRefusedForEveryBlockReason) {
    // In the last two rows the status is empty, so the expiry time alone decides. A key that
    // expires exactly at `fixedNow` is already expired, just like one that ended at `fixedNow -
    // 1`.
    const struct {
        const char* status;
        std::optional<int64_t> expiresAt;
        const char* reason;
    } cases[] = {
        {"REVOKED", std::nullopt, "key_revoked"}, {"disabled", std::nullopt, "key_revoked"},
        {"EXPIRED", std::nullopt, "key_expired"}, {"LIMITED", std::nullopt, "traffic_limit"},
        {"", test::fixedNow, "key_expired"},      {"", test::fixedNow - 1, "key_expired"},
    };
    for (const auto& c : cases) {
        stored = {};
        Subscription sub = makeSubscription("a", 2);
        sub.status = c.status;
        sub.expiresAt = c.expiresAt;
        stored.subscriptions = {sub};
        build();
        app->connect();
        EXPECT_EQ(app->dialog, App::Dialog::Error) << c.reason;
        EXPECT_EQ(app->errorSource, App::errorSourceGeneral) << c.reason;
        EXPECT_EQ(app->errorText, orvanta::errorText(Language::en, c.reason)) << c.reason;
        // A refused connect leaves no trace: the state never moves to Connecting and no command is
        // sent. The list is quite empty, without even a `status`, because this test does not call
        // `start`.
        EXPECT_EQ(app->connection, ConnectionState::Disconnected) << c.reason;
        EXPECT_TRUE(log->commands.empty()) << c.reason;
    }
}

TEST_F(AppTest, ConnectWithoutSubscriptionOffersPurchaseAndARequiredUpdateComesFirst) {
    build();
    app->menuFor = "a";
    app->connect();
    EXPECT_EQ(app->dialog, App::Dialog::Buy);
    // The menu closes even though the attempt ends in a dialog. Left open, it would take the next
    // Escape before the dialog does.
    EXPECT_TRUE(app->menuFor.empty());

    app->dialog = App::Dialog::None;
    app->update.offer = UpdateOffer::required;
    app->connect();
    EXPECT_EQ(app->dialog, App::Dialog::UpdateOffer) << "even without subscriptions";
    EXPECT_TRUE(log->commands.empty());

    stored.subscriptions = {makeSubscription("a", 2)};
    build();
    app->update.offer = UpdateOffer::required;
    // The offer is still a required one; `installing` alone lets the connect through. Without it
    // the offer's dialog would open, as in the step above.
    app->installing = true;
    app->connect();
    EXPECT_EQ(app->connection, ConnectionState::Connecting) << "the update is being installed";
}

TEST_F(AppTest, ConnectSendsTheSelectedProfileWithTheActiveSites) {
    // The second subscription and its second profile are chosen, so a config taken from the first
    // entry of either list would not match `b-2`.
    stored.subscriptions = {makeSubscription("a", 2), makeSubscription("b", 3)};
    stored.settings.subscriptionId = "b";
    stored.settings.profileId = "b-2";
    stored.settings.directSites = {"example.org"};
    build();
    // Rates left over from an earlier connection. The connect has to clear them, or they would be
    // shown for a tunnel that is not up yet.
    app->downloadRate = app->uploadRate = 7;
    app->connect();
    EXPECT_EQ(app->connection, ConnectionState::Connecting);
    EXPECT_EQ(app->downloadRate, 0);
    EXPECT_EQ(app->uploadRate, 0);
    ASSERT_EQ(log->commands.size(), 1u);
    EXPECT_EQ(log->commands[0].kind, "connect");
    EXPECT_EQ(log->commands[0].config, test::configOf("b-2"));
    EXPECT_EQ(log->commands[0].sites, std::vector<std::string>{"example.org"});
    EXPECT_EQ(hostLog->trayRefreshes, 1);

    // The switch is looked at when connecting, so changing it on the running App is enough and no
    // rebuild is needed.
    app->settings.directSitesOn = false;
    app->connect();
    ASSERT_EQ(log->commands.size(), 2u);
    EXPECT_TRUE(log->commands[1].sites.empty()) << "sites switched off are not sent";

    // A subscription without profiles is not the same as no subscription: there is nothing to
    // send, but the purchase dialog does not open either.
    Subscription empty = makeSubscription("c", 0);
    stored.subscriptions = {empty};
    build();
    app->connect();
    EXPECT_TRUE(log->commands.empty()) << "no profile: nothing happens";
    EXPECT_EQ(app->dialog, App::Dialog::None);
}

TEST_F(AppTest, ToggleAndReconnectFollowTheConnectionState) {
    stored.subscriptions = {makeSubscription("a", 2)};
    build();

    app->reconnect(500);
    EXPECT_TRUE(log->commands.empty()) << "disconnected: nothing";

    // The toggle connects only from Disconnected. Further down it is used while Connecting, where
    // it sends `disconnect`, so a second press calls off an attempt that has not finished.
    app->toggleConnection();
    EXPECT_EQ(log->commandKinds(), (std::vector<std::string>{"connect"}));
    app->connect();
    EXPECT_EQ(log->commandKinds(), (std::vector<std::string>{"connect", "connect"}))
        << "a connect while connecting replaces the running one";
    app->reconnect(500);
    EXPECT_EQ(log->commands.back().kind, "connect") << "connecting: at once, no delay";

    app->toggleConnection();
    EXPECT_EQ(log->commands.back().kind, "disconnect");
    EXPECT_EQ(app->connection, ConnectionState::Disconnected);

    // Set by hand in place of the service's report that the tunnel is up.
    app->connection = ConnectionState::Connected;
    app->reconnect(500);
    // The delay travels with the command, so the App does not wait itself. Compare the reconnect
    // while connecting above, where the same 500 is dropped and a plain `connect` goes out.
    EXPECT_EQ(log->commands.back().kind, "connectAfter");
    EXPECT_EQ(log->commands.back().delayMs, 500);
    EXPECT_EQ(app->connection, ConnectionState::Connected) << "a silent reconnect";
}

TEST_F(AppTest, ReconnectThatMayNotGoOnDisconnectsAndShowsWhy) {
    // A refused reconnect differs from a refused connect. The latter starts from rest and sends
    // nothing; here a tunnel is up, and it must be taken down so that it does not run on with a
    // key or a version that may no longer be used.
    const struct {
        const char* name;
        const char* status;
        bool updateRequired;
        App::Dialog dialog;
    } cases[] = {
        {"blocked", "REVOKED", false, App::Dialog::Error},
        {"update required", "", true, App::Dialog::UpdateOffer},
    };
    for (const auto& c : cases) {
        stored = {};
        Subscription sub = makeSubscription("a", 2);
        sub.status = c.status;
        stored.subscriptions = {sub};
        build();
        app->connection = ConnectionState::Connected;
        if (c.updateRequired)
            app->update.offer = UpdateOffer::required;
        app->reconnect(0);
        EXPECT_EQ(log->commandKinds(), std::vector<std::string>{"disconnect"}) << c.name;
        EXPECT_EQ(app->connection, ConnectionState::Disconnected) << c.name;
        EXPECT_EQ(app->dialog, c.dialog) << c.name;
    }
}

TEST_F(AppTest, ChoosingAServerSavesAndReappliesOnlyWhenItChanged) {
    stored.subscriptions = {makeSubscription("a", 3)};
    // This id matches no stored subscription, so the App shows the one it has, while the settings
    // keep the stale id until a server is picked.
    stored.settings.subscriptionId = "gone";
    stored.settings.profileId = "a-1";
    build();
    app->connection = ConnectionState::Connected;

    // This server is already the chosen one. The pick only puts the right subscription id into the
    // settings in memory; it neither saves nor disturbs the live connection.
    app->selectServer("a-1");
    EXPECT_EQ(app->settings.subscriptionId, "a") << "the subscription shown is still chosen";
    EXPECT_EQ(log->settingsSaves, 0);
    EXPECT_TRUE(log->commands.empty());

    app->selectServer("a-3");
    EXPECT_EQ(app->settings.profileId, "a-3");
    EXPECT_EQ(log->settingsSaves, 1);
    EXPECT_EQ(log->subscriptionSaves, 1);
    // Being connected, the App takes the silent path, hence `connectAfter` with a delay of 0 and
    // not `connect`.
    ASSERT_EQ(log->commandKinds(), std::vector<std::string>{"connectAfter"});
    EXPECT_EQ(log->commands[0].config, test::configOf("a-3"));
    EXPECT_EQ(log->commands[0].delayMs, 0);
}

TEST_F(AppTest, TrayListsTheSelectedSubscriptionsServers) {
    Subscription sub = makeSubscription("a", 2);
    sub.profiles[0].name = "Auto";
    // An entry called `Auto` whose config has balancers is listed as `Auto-select`, not under its
    // own name.
    sub.profiles[0].config = R"({"routing":{"balancers":[]}})";
    // The escaped bytes in front of the name and the space after them are left out of the tray
    // label, which is just `Frankfurt`.
    sub.profiles[1].name = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA Frankfurt";
    stored.subscriptions = {sub};
    // Only the profile is stored, without a subscription id; the App has to settle on the single
    // subscription by itself for the check mark to land on `a-2`.
    stored.settings.profileId = "a-2";
    build();
    const std::vector<TrayServerItem> items = app->trayServers();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].profileId, "a-1");
    EXPECT_EQ(items[0].label, "Auto-select");
    EXPECT_FALSE(items[0].checked);
    EXPECT_EQ(items[1].label, "Frankfurt");
    EXPECT_TRUE(items[1].checked);

    stored = {};
    build();
    EXPECT_TRUE(app->trayServers().empty());
}

TEST_F(AppTest, ServiceEventsSetTheStateAndOpenTheirDialogs) {
    // Each case puts the App in `before`, hands it one event with `state` and `error`, and expects
    // `after`. `rounds` is 1 wherever the connection ends and 0 elsewhere, since the latencies are
    // measured again once the tunnel is down. An error word the App does not know still opens the
    // dialog. In the last case the user has disconnected but the service reports a live tunnel:
    // the App goes back to Connected and shows the error.
    const struct {
        const char* name;
        ConnectionState before;
        ConnectionState state;
        const char* error;
        ConnectionState after;
        App::Dialog dialog;
        std::string text;
        size_t rounds;
    } cases[] = {
        {"connected", ConnectionState::Connecting, ConnectionState::Connected, "",
         ConnectionState::Connected, App::Dialog::None, "", 0},
        {"connecting while connected", ConnectionState::Connected, ConnectionState::Connecting, "",
         ConnectionState::Connecting, App::Dialog::None, "", 0},
        {"disconnected", ConnectionState::Connected, ConnectionState::Disconnected, "",
         ConnectionState::Disconnected, App::Dialog::None, "", 1},
        {"windows update", ConnectionState::Connecting, ConnectionState::Disconnected,
         "windows_update", ConnectionState::Disconnected, App::Dialog::WindowsUpdate, "", 1},
        {"service missing", ConnectionState::Connecting, ConnectionState::Disconnected,
         "service_missing", ConnectionState::Disconnected, App::Dialog::ServiceMissing, "", 1},
        {"in use", ConnectionState::Connected, ConnectionState::Disconnected, "in_use",
         ConnectionState::Disconnected, App::Dialog::Error,
         "Another user of this computer has the VPN turned on.", 1},
        {"service broken", ConnectionState::Connected, ConnectionState::Disconnected,
         "service_broken", ConnectionState::Disconnected, App::Dialog::Error, reinstallText, 1},
        {"impostor", ConnectionState::Connecting, ConnectionState::Disconnected, "service_impostor",
         ConnectionState::Disconnected, App::Dialog::Error, reinstallText, 1},
        {"core missing", ConnectionState::Connecting, ConnectionState::Disconnected, "core_missing",
         ConnectionState::Disconnected, App::Dialog::Error, reinstallText, 1},
        {"core failed", ConnectionState::Connecting, ConnectionState::Disconnected, "core_failed",
         ConnectionState::Disconnected, App::Dialog::Error,
         orvanta::errorText(Language::en, "core_failed"), 1},
        {"unknown word", ConnectionState::Connecting, ConnectionState::Disconnected, "odd_word",
         ConnectionState::Disconnected, App::Dialog::Error,
         orvanta::errorText(Language::en, "odd_word"), 1},
        {"a disconnect that did not take", ConnectionState::Disconnected,
         ConnectionState::Connected, "service_broken", ConnectionState::Connected,
         App::Dialog::Error, reinstallText, 0},
    };
    for (const auto& c : cases) {
        stored.subscriptions = {makeSubscription("a", 2)};
        build();
        app->connection = c.before;
        // A leftover rate, so that the check for zero after a disconnect proves it was cleared and
        // not merely never set.
        app->downloadRate = 5;
        ServiceEvent event{};
        event.state = c.state;
        event.error = c.error;
        event.since = 1234;
        app->onServiceEvent(event);
        EXPECT_EQ(app->connection, c.after) << c.name;
        EXPECT_EQ(app->dialog, c.dialog) << c.name;
        EXPECT_EQ(app->errorText, c.text) << c.name;
        // `start` is not called here, so any round counted was asked for by the event itself.
        EXPECT_EQ(log->rounds.size(), c.rounds) << c.name;
        if (c.dialog == App::Dialog::Error) {
            // Retry connects again only after a connection that failed.
            EXPECT_EQ(app->errorSource, c.after == ConnectionState::Connected
                                            ? App::errorSourceGeneral
                                            : App::errorSourceConnection)
                << c.name;
        }
        if (c.after == ConnectionState::Connected) {
            EXPECT_EQ(app->connectedSince, 1234) << c.name;
        }
        if (c.after == ConnectionState::Disconnected) {
            EXPECT_EQ(app->downloadRate, 0) << c.name;
        }
        // One refresh for the event as a whole, also when it changes the state and opens a dialog.
        EXPECT_EQ(hostLog->trayRefreshes, 1) << c.name;
    }
}

TEST_F(AppTest, ServiceEventsThatComeTooLateAreIgnored) {
    build();
    // Such an event can still be on its way when the user disconnects. Taking it would show
    // Connecting although no attempt is running, so from Disconnected it is dropped without even a
    // tray refresh.
    ServiceEvent connecting{};
    connecting.state = ConnectionState::Connecting;
    app->onServiceEvent(connecting);
    EXPECT_EQ(app->connection, ConnectionState::Disconnected) << "the user disconnected first";
    EXPECT_EQ(hostLog->trayRefreshes, 0);

    // The same event is delivered three times and only the App's own state changes in between. Its
    // `state` says Connected each time, but the rates are taken only on the third delivery, when
    // the App itself is connected.
    ServiceEvent traffic{};
    traffic.kind = ServiceEvent::Kind::traffic;
    traffic.state = ConnectionState::Connected;
    traffic.downloadRate = 1000;
    traffic.uploadRate = 200;
    app->onServiceEvent(traffic);
    EXPECT_EQ(app->downloadRate, 0) << "no rates after a disconnect";
    app->connection = ConnectionState::Connecting;
    app->onServiceEvent(traffic);
    EXPECT_EQ(app->downloadRate, 0) << "no rates before the tunnel is up";

    app->connection = ConnectionState::Connected;
    app->onServiceEvent(traffic);
    EXPECT_EQ(app->downloadRate, 1000);
    EXPECT_EQ(app->uploadRate, 200);
}

TEST_F(AppTest, LatencyResultsAreMergedIntoTheKnownOnes) {
    build();
    app->latencies = {{"a-1", 80}, {"a-2", 90}};
    app->pinging = true;
    // `a-2` goes from 90 to 0, `b-1` is added with 40, and `a-1` keeps its 80 although this round
    // says nothing about it. A 0 is a result like the others and replaces the older value.
    app->onPingResults({{"a-2", 0}, {"b-1", 40}});
    EXPECT_FALSE(app->pinging);
    EXPECT_EQ(app->latencies, (std::map<std::string, int>{{"a-1", 80}, {"a-2", 0}, {"b-1", 40}}));
}

TEST_F(AppTest, ServiceInstallationConnectsOrReportsWhyItFailed) {
    stored.subscriptions = {makeSubscription("a", 2)};
    build();
    app->dialog = App::Dialog::ServiceMissing;
    app->installService();
    // The dialog closes as soon as the installation is asked for; whether it worked arrives later
    // through `onServiceInstalled`.
    EXPECT_EQ(app->dialog, App::Dialog::None);
    EXPECT_EQ(log->installs, 1);

    // The connection that lacked the service is tried again here, without another press by the
    // user.
    app->onServiceInstalled(ServiceInstallOutcome::installed);
    EXPECT_EQ(log->commandKinds(), std::vector<std::string>{"connect"});

    const struct {
        ServiceInstallOutcome outcome;
        std::string text;
    } failures[] = {
        {ServiceInstallOutcome::failed, reinstallText},
        {ServiceInstallOutcome::unsafeFolder,
         orvanta::errorText(Language::en, "service_folder_unsafe")},
    };
    for (const auto& f : failures) {
        app->dialog = App::Dialog::None;
        app->onServiceInstalled(f.outcome);
        EXPECT_EQ(app->dialog, App::Dialog::Error) << f.text;
        EXPECT_EQ(app->errorSource, App::errorSourceGeneral) << f.text;
        EXPECT_EQ(app->errorText, f.text);
    }
    // Still the single `connect` from the successful installation: neither failure may start a
    // connection.
    EXPECT_EQ(log->commandKinds(), std::vector<std::string>{"connect"});
}

TEST(ServiceInstallTest, StartsOnlyTheProgramBesideTheClient) {
    // Only a full folder gives a path: one with a drive letter or one on a network share. An
    // empty, relative or driveless folder gives nothing, because the current folder would then
    // decide which program is started. For `C:` a backslash is put in between, as
    // `C:orvanta-service.exe` would mean the drive's current folder.
    const struct {
        const wchar_t* folder;
        std::optional<std::wstring> program;
    } paths[] = {
        {L"C:\\Program Files\\Orvanta VPN", L"C:\\Program Files\\Orvanta VPN\\orvanta-service.exe"},
        {L"C:", L"C:\\orvanta-service.exe"},
        {L"\\\\server\\share\\app", L"\\\\server\\share\\app\\orvanta-service.exe"},
        {L"", std::nullopt},
        {L"app", std::nullopt},
        {L"\\app", std::nullopt},
        {L"\\\\", std::nullopt},
        {L"1:\\app", std::nullopt},
    };
    for (const auto& p : paths)
        EXPECT_EQ(serviceProgramPath(p.folder), p.program);

    using Outcome = ServiceInstallOutcome;
    // Exit code 0 means installed and 3 means that the service refused its folder; the others
    // listed count as failed, and so does no code at all. 259 is what Windows reports as the exit
    // code of a process that has not ended, so it must not be taken for a result of the installer.
    const struct {
        const char* name;
        const wchar_t* folder;
        std::optional<uint32_t> exitCode;
        bool started;
        Outcome outcome;
    } runs[] = {
        {"installed", L"C:\\Orvanta", 0u, true, Outcome::installed},
        {"installer failed", L"C:\\Orvanta", 1u, true, Outcome::failed},
        {"folder refused by the service", L"C:\\Orvanta", 3u, true, Outcome::unsafeFolder},
        {"still running after the wait", L"C:\\Orvanta", 259u, true, Outcome::failed},
        {"prompt declined", L"C:\\Orvanta", std::nullopt, true, Outcome::failed},
        {"no folder: refused before anything starts", L"", 0u, false, Outcome::failed},
    };
    for (const auto& r : runs) {
        std::vector<std::wstring> started;
        // The step that starts the program is passed in, so nothing is really run: this one notes
        // the path and answers with the case's exit code.
        const Outcome outcome = installServiceFrom(r.folder, [&](const std::wstring& program) {
            started.push_back(program);
            return r.exitCode;
        });
        EXPECT_EQ(outcome, r.outcome) << r.name;
        // An empty folder has to fail before the starter is called, so in that case the list stays
        // empty.
        EXPECT_EQ(started.size(), r.started ? 1u : 0u) << r.name;
    }
}

TEST_F(AppTest, EscapeClosesTheTopmostThingOrGoesBack) {
    // Escape acts on one layer at a time: the menu, then the dialog, then the screen. The first
    // case has both a menu and an error open, and only the menu goes. `handled` is also true for a
    // dialog that refuses to close, so the key does not fall through to whatever lies behind it.
    // Only Home and Settings, with nothing open, pass it on.
    const struct {
        const char* name;
        bool menuOpen;
        App::Dialog dialog;
        bool required;
        App::Screen screen;
        App::Screen returnScreen;
        bool handled;
        App::Dialog dialogAfter;
        App::Screen screenAfter;
    } cases[] = {
        {"menu first", true, App::Dialog::Error, false, App::Screen::Home, App::Screen::Home, true,
         App::Dialog::Error, App::Screen::Home},
        {"error dialog", false, App::Dialog::Error, false, App::Screen::Add, App::Screen::Home,
         true, App::Dialog::None, App::Screen::Add},
        {"progress stays", false, App::Dialog::UpdateProgress, false, App::Screen::Home,
         App::Screen::Home, true, App::Dialog::UpdateProgress, App::Screen::Home},
        {"optional offer", false, App::Dialog::UpdateOffer, false, App::Screen::Home,
         App::Screen::Home, true, App::Dialog::None, App::Screen::Home},
        {"required offer stays", false, App::Dialog::UpdateOffer, true, App::Screen::Home,
         App::Screen::Home, true, App::Dialog::UpdateOffer, App::Screen::Home},
        {"required failure stays", false, App::Dialog::UpdateFailed, true, App::Screen::Home,
         App::Screen::Home, true, App::Dialog::UpdateFailed, App::Screen::Home},
        {"failure of an optional update", false, App::Dialog::UpdateFailed, false,
         App::Screen::Home, App::Screen::Home, true, App::Dialog::None, App::Screen::Home},
        {"add back to subscriptions", false, App::Dialog::None, false, App::Screen::Add,
         App::Screen::Subscriptions, true, App::Dialog::None, App::Screen::Subscriptions},
        {"language back to settings", false, App::Dialog::None, false, App::Screen::Language,
         App::Screen::Home, true, App::Dialog::None, App::Screen::Settings},
        {"subscriptions back to settings", false, App::Dialog::None, false,
         App::Screen::Subscriptions, App::Screen::Home, true, App::Dialog::None,
         App::Screen::Settings},
        {"direct sites back to settings", false, App::Dialog::None, false, App::Screen::DirectSites,
         App::Screen::Home, true, App::Dialog::None, App::Screen::Settings},
        {"home passes it on", false, App::Dialog::None, false, App::Screen::Home, App::Screen::Home,
         false, App::Dialog::None, App::Screen::Home},
        {"settings passes it on", false, App::Dialog::None, false, App::Screen::Settings,
         App::Screen::Home, false, App::Dialog::None, App::Screen::Settings},
    };
    for (const auto& c : cases) {
        build();
        app->menuFor = c.menuOpen ? "a" : "";
        app->dialog = c.dialog;
        // Cases that are not `required` still have an optional offer, so it is the kind of offer
        // that keeps a dialog open and not its mere presence.
        app->update.offer = c.required ? UpdateOffer::required : UpdateOffer::optional;
        app->screen = c.screen;
        // Only Add goes back to this screen. The Language, Subscriptions and DirectSites cases set
        // Home here and still end on Settings.
        app->addReturnScreen = c.returnScreen;
        EXPECT_EQ(app->onKey(escape), c.handled) << c.name;
        EXPECT_TRUE(app->menuFor.empty() || !c.handled) << c.name;
        EXPECT_EQ(app->dialog, c.dialogAfter) << c.name;
        EXPECT_EQ(app->screen, c.screenAfter) << c.name;
        // A redraw is asked for exactly when the key was handled, even where the dialog stays as
        // it was.
        EXPECT_EQ(hostLog->redraws > 0, c.handled) << c.name;
    }
    for (int key : {enter, tab, 0x20, 0x26, 0x28}) {
        build();
        app->dialog = App::Dialog::Error;
        // The App has to return false for these keys even with a dialog open; claiming one would
        // keep it from the code that works the buttons.
        EXPECT_FALSE(app->onKey(key)) << key << " belongs to the widget core";
        EXPECT_EQ(app->dialog, App::Dialog::Error);
        EXPECT_EQ(hostLog->redraws, 0);
    }
}

TEST_F(AppTest, WheelScrollsTheScreenOrTheReleaseNotes) {
    build();
    app->now = 10;
    app->screen = App::Screen::Settings;
    // A negative turn scrolls down, 52 for each step: two steps give 104, and one step back leaves
    // 52. Every turn also keeps the scrollbar in view until `now` plus 1, here 11.
    app->onWheel(-2);
    EXPECT_EQ(app->scrollOffsets[App::Screen::Settings], 104);
    EXPECT_EQ(app->scrollbarUntil, 11);
    app->onWheel(1);
    EXPECT_EQ(app->scrollOffsets[App::Screen::Settings], 52);

    app->menuFor = "a";
    app->onWheel(-1);
    EXPECT_EQ(app->scrollOffsets[App::Screen::Settings], 52) << "an open menu scrolls nothing";
    app->menuFor.clear();

    app->dialog = App::Dialog::Error;
    app->onWheel(-1);
    EXPECT_EQ(app->scrollOffsets[App::Screen::Settings], 52) << "nor does a dialog";

    app->dialog = App::Dialog::UpdateOffer;
    // The notes can scroll by what does not fit, 300 - 200 = 100. A step is 32 here, so ten more
    // steps would reach 352 and are held at 100; ten steps back stop at 0.
    app->notesContentHeight = 300;
    app->notesViewHeight = 200;
    app->onWheel(-1);
    EXPECT_EQ(app->notesScroll, 32);
    app->onWheel(-10);
    EXPECT_EQ(app->notesScroll, 100) << "clamped to the notes' end";
    app->onWheel(10);
    EXPECT_EQ(app->notesScroll, 0);
    // The notes are now shorter than their view, so the difference is 100 - 200 = -100. The limit
    // must then count as 0, or the offset would turn negative.
    app->notesContentHeight = 100;
    app->onWheel(-1);
    EXPECT_EQ(app->notesScroll, 0) << "notes that fit do not scroll";
    // None of the turns over the release notes may have moved the screen behind the dialog.
    EXPECT_EQ(app->scrollOffsets[App::Screen::Settings], 52);
}

TEST_F(AppTest, ScreenChangesRememberWhereAddReturnsTo) {
    build();
    app->checkDone = true;
    app->menuFor = "a";
    // An old offset, to show that a screen opens at its top and not where it was last left.
    app->scrollOffsets[App::Screen::Subscriptions] = 70;
    app->setScreen(App::Screen::Subscriptions);
    EXPECT_FALSE(app->checkDone);
    EXPECT_TRUE(app->menuFor.empty());
    EXPECT_EQ(app->scrollOffsets[App::Screen::Subscriptions], 0);

    app->setScreen(App::Screen::Add);
    EXPECT_EQ(app->addReturnScreen, App::Screen::Subscriptions);
    // The link field is emptied on entering Add, so an earlier link does not show up again.
    EXPECT_EQ(hostLog->linkEditTexts, std::vector<std::string>{""});
    // Add must not be noted as its own return screen, or going back from it would lead to Add
    // again.
    app->setScreen(App::Screen::Add);
    EXPECT_EQ(app->addReturnScreen, App::Screen::Subscriptions) << "already on Add";

    app->setScreen(App::Screen::Settings);
    app->setScreen(App::Screen::Add);
    // Subscriptions is remembered as such; coming from Settings, the return screen is Home and not
    // the screen just left.
    EXPECT_EQ(app->addReturnScreen, App::Screen::Home);

    app->checkDone = true;
    app->setScreen(App::Screen::Add);
    EXPECT_TRUE(app->checkDone) << "only a change of screen clears the check's result";
}

TEST_F(AppTest, ErrorsCarryTheirDetailsAndForeignLinksHaveTheirOwnDialog) {
    build();
    // The detail follows the message after a blank line. The last call in this test passes an
    // empty one and expects the bare message, without the blank line.
    app->showError("timeout", App::errorSourceImport, "Provider says hi");
    EXPECT_EQ(app->dialog, App::Dialog::Error);
    EXPECT_EQ(app->errorSource, App::errorSourceImport);
    EXPECT_EQ(app->errorText, orvanta::errorText(Language::en, "timeout") + "\n\nProvider says hi");

    // This word picks a dialog of its own, where the detail passed along is not used.
    app->showError("foreign_link", App::errorSourceImport, "ignored");
    EXPECT_EQ(app->dialog, App::Dialog::ForeignLink);

    app->settings.language = "ru";
    app->applyLanguage();
    app->showError("in_use", App::errorSourceConnection, "");
    EXPECT_EQ(app->errorText, "VPN уже включён другим пользователем этого компьютера.");
}

TEST_F(AppTest, AnimatesOnlyWhileSomethingMoves) {
    build();
    EXPECT_EQ(app->animationInterval(), 0);
    app->connection = ConnectionState::Connected;
    // 0 means that nothing needs redrawing by itself. A tunnel that is up asks for 500, anything
    // that moves for 16, and the shorter interval wins when both apply.
    EXPECT_EQ(app->animationInterval(), 500);
    app->now = 5;
    app->scrollbarUntil = 5.5;
    EXPECT_EQ(app->animationInterval(), 16);
    // The end time is exclusive: once `now` has reached `scrollbarUntil`, the scrollbar no longer
    // counts as moving.
    app->scrollbarUntil = 5;
    EXPECT_EQ(app->animationInterval(), 500);
    app->connection = ConnectionState::Connecting;
    EXPECT_EQ(app->animationInterval(), 16);
    app->connection = ConnectionState::Disconnected;
    // The flags are raised one at a time and lowered again before the next, so each has to bring
    // the short interval on its own.
    for (bool* flag : {&app->importing, &app->pinging, &app->checkPending}) {
        *flag = true;
        EXPECT_EQ(app->animationInterval(), 16);
        *flag = false;
    }
}

TEST_F(AppTest, ThemeFollowsTheSettingOrTheSystem) {
    build();
    // Where the theme is fixed, the system is set to the opposite, so a result taken from the
    // system would fail.
    const struct {
        ThemeSetting theme;
        bool systemDark, dark;
    } cases[] = {
        {ThemeSetting::system, false, false},
        {ThemeSetting::system, true, true},
        {ThemeSetting::light, true, false},
        {ThemeSetting::dark, false, true},
    };
    for (const auto& c : cases) {
        app->settings.theme = c.theme;
        app->systemDark = c.systemDark;
        EXPECT_EQ(app->isDark(), c.dark);
    }
}

TEST_F(AppTest, QuitDisconnectsAndTheWorkersStopInReverseOrder) {
    build();
    app->shutdown();
    // Quitting sends one command of its own kind, not a `disconnect` followed by something else.
    EXPECT_EQ(log->commandKinds(), std::vector<std::string>{"shutdown"});
    app.reset();
    // The log is read after the App is gone, so it has to outlive the workers that note their end
    // in it. The service worker goes last, which lets the other two finish while it still exists.
    EXPECT_EQ(log->destroyed, (std::vector<std::string>{"updates", "pinger", "service"}));
}

}  // namespace
}  // namespace orvanta::ui
