/*
 * These tests start imports through the App's own entry points (a link pasted on the Add screen, a
 * link handed over from outside, a card's refresh, the refresh timer) and check what is left in
 * the subscription list, the selection, the dialogs and the saved copy. An import has two halves:
 * the start sets `importing` and hands the link to `app->fetch`, and `deliver()` brings the result
 * back, so state is checked both between and after them. ImportRoadTest fetches from a loopback
 * HTTPS server, while the other fixtures put a scripted function in place of `fetch`. Stored data
 * has to be filled in before `build()`, and `fetch` set after it.
 */
#include "client/app/app_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client/app/app.h"
#include "client/app/dialogs.h"
#include "common/parse_error.h"
#include "subscriptions/client_settings.h"
#include "subscriptions/import_entry.h"
#include "subscriptions/local_files.h"
#include "subscriptions/subscription_list.h"
#include "tests/client/app/road_fakes.h"
#include "tests/support/eventually.h"
#include "tests/support/local_https_server.h"

namespace orvanta::ui {
namespace {

using test::fixedNow;

// The name serves as both host label and fragment, so two links that differ only in port have
// different configurations but the same visible name. The refresh tests depend on that.
std::string vlessLink(int port, const std::string& name) {
    return "vless://11111111-2222-3333-4444-555555555555@" + name +
           ".example.com:" + std::to_string(port) + "?encryption=none&security=tls&type=tcp#" +
           name;
}

// Writes one link per line in the order of the names. The text serves both as a provider's answer
// and as text pasted by the user.
std::string servers(int port, const std::vector<std::string>& names) {
    std::string body;
    for (const std::string& name : names)
        body += vlessLink(port, name) + "\n";
    return body;
}

// Returns the first match, or null if there is none. The pointer leads into `sub.profiles`, so it
// must not outlive the subscription or a change to its list.
const Profile* profileNamed(const Subscription& sub, const std::string& name) {
    for (const Profile& profile : sub.profiles) {
        if (profile.name == name)
            return &profile;
    }
    return nullptr;
}

// The App's import road against the loopback provider.
class ImportRoadTest : public test::RoadFixture {
protected:
    // The server is opened once and shared by the suite. Files put by one test stay for the next,
    // which is why each test uses its own file names and empties the header files it has filled.
    static void SetUpTestSuite() {
        server_ = orvanta::test::LocalHttpsServer::open(IMPORT_TEST_SERVER_DIR);
    }

    // `build()` has to come first, because the second call assigns to a member of the App it
    // creates.
    void SetUp() override {
        build();
        useLoopbackFetch();
    }

    // fetchByLink's road without the machine's device description and allowed-domains
    // store: a new import may only go to the loopback host.
    void useLoopbackFetch() {
        app->fetch = [](const std::string& link, const std::string& existingId) {
            ImportOptions options;
            // An empty id means a new import, and only that gets the host filter. A refresh of a
            // stored subscription goes to its link unchecked.
            if (existingId.empty())
                options.hostFilter = [](const std::string& host) { return host == "127.0.0.1"; };
            // The import reads this fixed time, not `clockNow`, so moving the test's clock does
            // not alter the fetch time it sees.
            options.now = [] { return fixedNow; };
            return importSubscription(link, DeviceInfo{}, clientVersion, options);
        };
    }

    std::string provider(const std::string& name) const {
        return server_.url(server_.main, "/provider?name=" + name);
    }

    // Pastes `link` into the Add screen and presses Add, then delivers the result.
    void addThroughTheAddScreen(const std::string& link) {
        // The text goes into the editor first and is read back through the host, so the import
        // gets what the screen holds. The empty id asks for a new import.
        app->setScreen(App::Screen::Add);
        editor->linkText = link;
        app->startImport(host->linkEditText(), "", false);
        // These two checks must stand before the delivery, which ends the import.
        EXPECT_TRUE(app->importing);
        EXPECT_EQ(app->animationInterval(), 16) << "the busy bar turns";
        deliver();
    }

    static orvanta::test::LocalHttpsServer server_;
};

orvanta::test::LocalHttpsServer ImportRoadTest::server_;

TEST_F(ImportRoadTest, PastedSubscriptionLinkIsImportedSelectedStoredAndMeasured) {
    server_.putFile("road-new", servers(443, {"Alpha", "Beta"}));
    addThroughTheAddScreen(provider("road-new"));

    // With no server chosen by the user, the new subscription is selected with an empty profile
    // id, and the App goes from Add to Home.
    EXPECT_FALSE(app->importing);
    ASSERT_EQ(app->subscriptions.size(), 1u);
    const Subscription& sub = app->subscriptions[0];
    EXPECT_EQ(sub.profiles.size(), 2u);
    EXPECT_EQ(app->settings.subscriptionId, sub.id);
    EXPECT_EQ(app->settings.profileId, "");
    EXPECT_EQ(app->screen, App::Screen::Home);
    EXPECT_EQ(app->dialog, App::Dialog::None);
    ASSERT_EQ(log->rounds.size(), 1u) << "the new servers are measured";
    EXPECT_EQ(log->rounds[0].size(), 2u);
    EXPECT_TRUE(app->pinging);
    ASSERT_EQ(saved->subscriptions.size(), 1u) << "written before the handler returned";
    EXPECT_EQ(saved->subscriptions[0].url, provider("road-new"));
    EXPECT_EQ(saved->settings.subscriptionId, sub.id);

    // The same link again replaces its entry in place.
    server_.putFile("road-new", servers(443, {"Alpha", "Beta", "Gamma"}));
    addThroughTheAddScreen(provider("road-new"));
    // The list still has one entry, now with three servers: the second import was matched to the
    // stored link and not appended.
    ASSERT_EQ(app->subscriptions.size(), 1u);
    EXPECT_EQ(app->subscriptions[0].profiles.size(), 3u);
    EXPECT_EQ(app->settings.subscriptionId, app->subscriptions[0].id);
}

TEST_F(ImportRoadTest, SelectedServerSurvivesARefreshThatChangesEveryProfileId) {
    server_.putFile("road-remap", servers(443, {"Alpha", "Beta"}));
    addThroughTheAddScreen(provider("road-remap"));
    // This is a copy on purpose. The refresh replaces the list entry, and the old ids are still
    // needed for comparison afterwards.
    const Subscription before = app->subscriptions.at(0);
    app->selectServer(profileNamed(before, "Beta")->id);
    connectNow();
    // Drops the commands of the first connect, so that what is counted below comes from the
    // refresh alone.
    log->commands.clear();

    // Every configuration changes (the port), so every id does; the names stay.
    server_.putFile("road-remap", servers(8443, {"Alpha", "Beta"}));
    app->refreshSubscription(before.id);
    EXPECT_EQ(app->refreshingId, before.id) << "the card shows the refresh running";
    deliver();

    EXPECT_EQ(app->refreshingId, "");
    // The reference is taken only after the delivery, since the merge may replace the entry.
    const Subscription& after = app->subscriptions.at(0);
    const Profile* beta = profileNamed(after, "Beta");
    ASSERT_NE(beta, nullptr);
    // The old id of Beta no longer exists, so the selection can only have been carried over by the
    // name. Without that step `settings.profileId` would point at nothing.
    EXPECT_NE(beta->id, profileNamed(before, "Beta")->id);
    EXPECT_EQ(app->settings.profileId, beta->id);
    // One `connectAfter` is the whole exchange: no separate disconnect is sent, and the state
    // stays Connected.
    ASSERT_EQ(log->commandKinds(), std::vector<std::string>{"connectAfter"})
        << "the running connection takes the new configuration silently";
    EXPECT_EQ(log->commands[0].config, beta->config);
    EXPECT_EQ(app->connection, ConnectionState::Connected);

    // The same servers again: nothing to re-apply.
    log->commands.clear();
    clockNow += 60;
    app->refreshSubscription(before.id);
    deliver();
    // The ids and configurations are equal this time, so the refresh must leave the running
    // connection alone.
    EXPECT_TRUE(log->commands.empty());
}

TEST_F(ImportRoadTest, FailedTimerRefreshKeepsTheServersAndStoresTheProvidersState) {
    server_.putFile("road-expired", servers(443, {"Alpha"}));
    addThroughTheAddScreen(provider("road-expired"));
    const Subscription before = app->subscriptions.at(0);
    // The count tells a save made by the failed refresh from the one made by the import above.
    const int savesBefore = saved->subscriptionSaves;

    // The body holds no server, so the import fails, but the headers still carry the provider's
    // state. The test wants that state merged into the old entry while its servers stay.
    server_.putFile("road-expired", "no servers here");
    server_.putFile("road-expired.headers",
                    "subscription-status: EXPIRED\nsubscription-userinfo: expire=1700000000\n");
    // Two hours, 7200 seconds, make the subscription due; a tick right after the import would find
    // it fresh.
    clockNow += 2 * 3600;
    app->onRefreshTimer();
    ASSERT_TRUE(app->importing);
    EXPECT_EQ(app->refreshingId, "") << "a timer refresh shows no spinner";
    deliver();

    const Subscription& after = app->subscriptions.at(0);
    EXPECT_EQ(after.profiles.size(), before.profiles.size());
    // Equal ids, not just equal counts, show that the old servers themselves were kept.
    EXPECT_EQ(after.profiles[0].id, before.profiles[0].id);
    EXPECT_EQ(after.status, "EXPIRED");
    EXPECT_EQ(after.expiresAt, int64_t{1700000000});
    EXPECT_EQ(app->dialog, App::Dialog::None) << "a timer refresh fails silently";
    EXPECT_GT(saved->subscriptionSaves, savesBefore);
    EXPECT_EQ(saved->subscriptions.at(0).status, "EXPIRED");
    // The clock has not moved since the failure, so it is the recorded attempt that holds the next
    // one back. Without it each tick would ask the provider again.
    EXPECT_FALSE(refreshDue(app->refreshSchedule, after, clockNow)) << "backs off";

    // The user's own refresh shows its failure, without Retry.
    app->refreshSubscription(before.id);
    deliver();
    EXPECT_EQ(app->dialog, App::Dialog::Error);
    EXPECT_EQ(app->errorSource, App::errorSourceGeneral);
    // The server outlives this test, so the expired state is taken off it again.
    server_.putFile("road-expired.headers", "");
}

TEST_F(ImportRoadTest, DeletingDuringARefreshKeepsTheSubscriptionDeleted) {
    server_.putFile("road-delete", servers(443, {"Alpha"}));
    addThroughTheAddScreen(provider("road-delete"));
    const std::string id = app->subscriptions.at(0).id;

    // The deletion is tried against both outcomes of the running refresh: one that returns servers
    // and one that fails with a provider state. Either could bring the entry back, the first as a
    // new subscription and the second by storing its status.
    for (const bool refreshFails : {false, true}) {
        // The second pass starts with the empty list the first one left. The link is added again
        // before the REVOKED header is put in place, so this import succeeds, and `id` still fits
        // because the same link gets the same id.
        if (app->subscriptions.empty())
            addThroughTheAddScreen(provider("road-delete"));
        server_.putFile("road-delete.headers",
                        refreshFails ? "subscription-status: REVOKED\n" : "");
        clockNow += 60;
        app->refreshSubscription(id);
        // The deletion falls between the start and the delivery, so the result arrives for an id
        // the list no longer has.
        app->deleteSubscription(id);
        ASSERT_TRUE(app->subscriptions.empty());
        deliver();
        EXPECT_TRUE(app->subscriptions.empty()) << "refresh failed: " << refreshFails;
        EXPECT_TRUE(saved->subscriptions.empty()) << "refresh failed: " << refreshFails;
        EXPECT_EQ(app->dialog, App::Dialog::None) << "refresh failed: " << refreshFails;
        EXPECT_TRUE(app->refreshSchedule.count(id)) << "the schedule still learns the outcome";
    }
    server_.putFile("road-delete.headers", "");
}

TEST_F(ImportRoadTest, NewImportFailuresOpenTheImportErrorAndRefusedHostsAreKeptOut) {
    server_.putFile("road-page", "<!doctype html><html><body>Log in</body></html>");
    // Four ways to fail: no such file, a web page instead of servers, a host the filter refuses,
    // and text that is no HTTP link and does not parse. The third asks the same server for the
    // same page as the second and differs only in the host name, so `foreign_link` instead of
    // `web_page` shows that the filter decided.
    const struct {
        std::string link;
        std::string code;
    } cases[] = {
        {provider("road-missing"), "key_unavailable"},
        {provider("road-page"), "web_page"},
        {"https://localhost:" + std::to_string(server_.main) + "/provider?name=road-page",
         "foreign_link"},
        {"vless://not a link", "invalid_config"},
    };
    for (const auto& c : cases) {
        addThroughTheAddScreen(c.link);
        EXPECT_EQ(app->dialog,
                  c.code == "foreign_link" ? App::Dialog::ForeignLink : App::Dialog::Error)
            << c.link;
        EXPECT_EQ(app->errorSource, App::errorSourceImport) << c.link;
        // A refused host has a dialog of its own, so there is no error text to compare.
        if (c.code != "foreign_link") {
            EXPECT_EQ(app->errorText, orvanta::errorText(Language::en, c.code)) << c.link;
        }
        EXPECT_TRUE(app->subscriptions.empty()) << c.link;
        EXPECT_EQ(app->screen, App::Screen::Add) << c.link;
        // Closes the dialog by hand, so that the next case cannot pass on the one left by this
        // case.
        app->dialog = App::Dialog::None;
    }

    // With no fetch function set, the import still has to finish with a result, reported as a
    // network error, instead of leaving `importing` on.
    app->fetch = nullptr;
    addThroughTheAddScreen(provider("road-page"));
    EXPECT_EQ(app->errorText, orvanta::errorText(Language::en, "network"));
}

// Gives an App with an empty list. Tests that need stored subscriptions fill `stored` and call
// `build()` again for a new App.
class ImportTest : public test::RoadFixture {
protected:
    void SetUp() override { build(); }
};

// Runs the import's thread function with a hand-made task, so the result is seen as it is posted,
// before the App turns it into dialogs or list changes.
TEST_F(ImportTest, ThreadTurnsEveryFailureIntoACodeWord) {
    const struct {
        const char* name;
        std::function<Subscription()> fetch;
        std::string error, details;
        // Whether the result should carry a provider state. Of the three exceptions only
        // ImportFailure can bring one, and the same case is the only one with a retry delay.
        bool provider;
    } cases[] = {
        {"import failure",
         []() -> Subscription {
             throw ImportFailure("key_expired", "Pay up", 120, ProviderState{});
         },
         "key_expired", "Pay up", true},
        {"parse error", []() -> Subscription { throw ProfileParseError("bad", "web_page"); },
         "web_page", "", false},
        {"anything else", []() -> Subscription { throw std::out_of_range("x"); }, "invalid_config",
         "", false},
    };
    for (const auto& c : cases) {
        test::ResultQueue queue;
        ImportTask task;
        // The blanks around the link must be gone by the time the fetch sees it.
        task.link = " https://example.com/sub ";
        task.subscriptionId = "abc";
        task.silent = true;
        task.fetch = [&](const std::string& link, const std::string& id) {
            EXPECT_EQ(link, "https://example.com/sub") << "normalised first";
            EXPECT_EQ(id, "abc");
            return c.fetch();
        };
        task.post = [&](std::unique_ptr<ImportResult> result) { queue.push(std::move(result)); };
        importThread(task);
        const auto result = queue.next();
        ASSERT_NE(result, nullptr) << c.name;
        EXPECT_FALSE(result->ok) << c.name;
        EXPECT_EQ(result->error, c.error) << c.name;
        EXPECT_EQ(result->details, c.details) << c.name;
        EXPECT_EQ(result->provider.has_value(), c.provider) << c.name;
        // The 120 seconds come from the first case's exception; the other two must leave the delay
        // unset and not zero.
        EXPECT_EQ(result->retryAfter, c.provider ? std::optional<int64_t>(120) : std::nullopt);
        // The task has no refresh flag set here: a non-empty subscription id is what makes it a
        // refresh.
        EXPECT_TRUE(result->refresh && result->silent) << c.name;
    }
    // The scheme is compared without regard to case, but leading blanks are not skipped, so a link
    // has to be normalised before this check. `https:/` lacks the second slash and does not count.
    EXPECT_TRUE(isHttpLink("HTTPS://a") && isHttpLink("http://a"));
    EXPECT_FALSE(isHttpLink("vless://a") || isHttpLink(" https://a") || isHttpLink("https:/"));
}

TEST_F(ImportTest, PastedTextIsParsedWithoutAFetchAndParsedAgainOnRefresh) {
    bool fetched = false;
    // This fetch both records the call and fails, so a wrong call would show in the flag and in an
    // error dialog.
    app->fetch = [&](const std::string&, const std::string&) -> Subscription {
        fetched = true;
        throw ImportFailure("network", "");
    };
    const std::string text = servers(443, {"Alpha", "Beta"});
    app->startImport(text, "", false);
    deliver();
    ASSERT_EQ(app->subscriptions.size(), 1u);
    // The pasted text itself is kept as the link. That is what lets a refresh parse it again
    // without a network.
    EXPECT_EQ(app->subscriptions[0].url, normalizeLink(text));
    EXPECT_EQ(app->subscriptions[0].fetchedAt, fixedNow);

    app->refreshSubscription(app->subscriptions[0].id);
    deliver();
    EXPECT_FALSE(fetched);
    EXPECT_EQ(app->subscriptions.size(), 1u);
    EXPECT_EQ(app->dialog, App::Dialog::None);

    // A subscription without a link only measures again.
    app->subscriptions[0].url.clear();
    log->rounds.clear();
    app->refreshSubscription(app->subscriptions[0].id);
    EXPECT_FALSE(app->importing);
    EXPECT_EQ(log->rounds.size(), 1u);
}

TEST_F(ImportTest, LinksFromOutsideAreImportedQueuedOrRefused) {
    // Wrapped links are unwrapped before the check; a pasted proxy link is refused.
    app->importLink("orvanta://import/vless%3A%2F%2Fu%40a.example.com%3A443");
    EXPECT_EQ(app->dialog, App::Dialog::ForeignLink);
    EXPECT_FALSE(app->importing);
    // The same scheme with another word than `import` carries no link, which is an error and not a
    // foreign link.
    app->importLink("orvanta://elsewhere/x");
    EXPECT_EQ(app->dialog, App::Dialog::Error);
    EXPECT_EQ(app->errorText, orvanta::errorText(Language::en, "invalid_link"));

    std::vector<std::string> fetchedLinks;
    app->fetch = [&](const std::string& link, const std::string&) -> Subscription {
        fetchedLinks.push_back(link);
        // The last character of the link becomes the id, so `.../a` yields subscription `a` and
        // the list shows which links were imported.
        Subscription sub = test::makeSubscription(link.substr(link.size() - 1), 1);
        sub.url = link;
        return sub;
    };
    app->importLink("https://example.com/a");
    EXPECT_EQ(app->dialog, App::Dialog::None);
    EXPECT_EQ(app->screen, App::Screen::Add);
    EXPECT_EQ(editor->linkText, "https://example.com/a");
    ASSERT_TRUE(app->importing);
    // There is room for one waiting link only. `b` is overwritten by `c` before its turn and never
    // reaches the fetch.
    app->importLink("https://example.com/b");
    app->importLink("https://example.com/c");
    EXPECT_EQ(app->pendingLink, "https://example.com/c") << "the later link replaces the earlier";

    deliver();  // a: merged, but neither selected nor shown
    EXPECT_EQ(app->subscriptions.size(), 1u);
    // The selection is left to the last link: choosing `a` here would switch the user to it for a
    // moment, only to move on to `c`.
    EXPECT_EQ(app->settings.subscriptionId, "");
    EXPECT_EQ(app->screen, App::Screen::Add);
    EXPECT_TRUE(app->importing) << "c follows at once";
    deliver();  // c
    EXPECT_EQ(fetchedLinks,
              (std::vector<std::string>{"https://example.com/a", "https://example.com/c"}));
    EXPECT_EQ(app->subscriptions.size(), 2u);
    EXPECT_EQ(app->settings.subscriptionId, "c");
    EXPECT_EQ(app->screen, App::Screen::Home);

    // An update dialog that blocks drops links without a word.
    const struct {
        App::Dialog dialog;
        UpdateOffer offer;
        bool dropped;
    } blocks[] = {
        {App::Dialog::UpdateProgress, UpdateOffer::optional, true},
        {App::Dialog::UpdateOffer, UpdateOffer::required, true},
        {App::Dialog::UpdateFailed, UpdateOffer::required, true},
        {App::Dialog::UpdateOffer, UpdateOffer::optional, false},
    };
    // Each case tries both kinds of link: a proxy link, which would open the ForeignLink dialog,
    // and an HTTPS link, which would start an import. An optional offer that is merely open blocks
    // neither.
    for (const auto& b : blocks) {
        app->dialog = b.dialog;
        app->update.offer = b.offer;
        app->importLink("vless://u@a.example.com:443");
        EXPECT_EQ(app->dialog == App::Dialog::ForeignLink, !b.dropped);
        // The first link may have replaced the dialog, so it is put back before the second is
        // tried.
        app->dialog = b.dialog;
        app->importLink("https://example.com/d");
        EXPECT_EQ(app->importing, !b.dropped);
        // Finishes the import, so that the next case starts idle and its `importing` check is not
        // met by this one.
        if (app->importing)
            deliver();
    }
}

TEST_F(ImportTest, FirstResultsErrorIsNotShownWhenALinkWaits) {
    app->fetch = [](const std::string& link, const std::string&) -> Subscription {
        if (link.ends_with("bad"))
            throw ImportFailure("dns", "");
        Subscription sub = test::makeSubscription("good", 1);
        sub.url = link;
        return sub;
    };
    app->importLink("https://example.com/bad");
    app->importLink("https://example.com/good");
    // This delivers the failure of `bad` while `good` is waiting. An error shown now would cover
    // the import that follows at once.
    deliver();
    EXPECT_EQ(app->dialog, App::Dialog::None);
    deliver();
    EXPECT_EQ(app->subscriptions.size(), 1u);
}

// A notice open since the start (a damaged list) meets what the import road opens and
// closes: it is back on screen once the road leaves the screen free, and gone once read.
class StartNoticeTest : public test::ScreenFixture {
protected:
    // Runs again for each case of the test below, which gives every case a new App with an unread
    // notice.
    void SetUp() override {
        Subscription sub = test::makeSubscription("a", 1);
        stored.subscriptions = {sub};
        stored.loadError = "subscriptions_damaged";
        build();
        app->fetch = [](const std::string& link, const std::string& existingId) -> Subscription {
            // The id tells the two roads apart: a new link succeeds as `b`, and a refresh of the
            // stored `a` fails. One function thus serves all the cases.
            if (!existingId.empty())
                throw ImportFailure("dns", "");
            Subscription fetched = test::makeSubscription("b", 1);
            fetched.url = link;
            return fetched;
        };
        app->start(false, false);
    }
    void paint() { test::paintWindow(*app, harness); }
};

TEST_F(StartNoticeTest, ANoticeOutlivesTheDialogsOfTheImportRoad) {
    const std::string damaged = orvanta::errorText(Language::en, "subscriptions_damaged");
    const struct {
        const char* name;
        std::function<void()> act;
        // The error shown over the notice until the user closes it; empty for none.
        std::string over;
    } cases[] = {
        {"a link with the start",
         [this] {
             app->importLink("https://example.com/b");
             deliver();
         },
         ""},
        {"a link handed over later",
         [this] {
             paint();
             app->importLink("https://example.com/b");
             paint();
             deliver();
         },
         ""},
        {"a refresh that fails",
         [this] {
             paint();
             app->refreshSubscription("a");
             deliver();
         },
         orvanta::errorText(Language::en, "dns")},
    };
    for (const auto& c : cases) {
        // The notice is gone once read, so each case has to begin with a fresh start of the App.
        SetUp();
        c.act();
        paint();
        // Where the road leaves an error of its own, that one lies on top and is closed with
        // Escape (0x1B). Only after it may the notice return.
        if (!c.over.empty()) {
            EXPECT_EQ(app->errorText, c.over) << c.name;
            EXPECT_TRUE(app->onKey(0x1B)) << c.name;
            paint();
        }
        EXPECT_EQ(app->dialog, App::Dialog::Error) << c.name;
        EXPECT_EQ(app->errorText, damaged) << c.name;
        // The second Escape closes the notice itself, and the paint after it must not open it
        // again.
        EXPECT_TRUE(app->onKey(0x1B)) << c.name;
        paint();
        EXPECT_EQ(app->dialog, App::Dialog::None) << c.name << ": read once";
    }
}

TEST_F(ImportTest, RefreshTimerRefreshesOneDueHttpsSubscriptionWhenIdle) {
    Subscription pasted = test::makeSubscription("p", 1);
    pasted.url = servers(443, {"Alpha"});
    Subscription plain = test::makeSubscription("h", 1);
    plain.url = "http://example.com/h";
    Subscription first = test::makeSubscription("a", 1);
    Subscription second = test::makeSubscription("b", 1);
    // The two entries that must be skipped stand first, so a timer that simply took the head of
    // the list would fail here.
    stored.subscriptions = {pasted, plain, first, second};
    build();
    std::vector<std::string> fetched;
    app->fetch = [&](const std::string& link, const std::string& id) {
        fetched.push_back(id);
        Subscription sub = test::makeSubscription(id, 1);
        sub.url = link;
        // The new fetch time is what makes the entry fresh; without it `a` would stay due and `b`
        // would never get its turn.
        sub.fetchedAt = clockNow;
        return sub;
    };

    // Three reasons to hold back, one at a time: connected, connecting, and the Add screen with no
    // connection. The subscriptions are due throughout, so only these states can stop the timer.
    app->connection = ConnectionState::Connected;
    app->onRefreshTimer();
    app->connection = ConnectionState::Connecting;
    app->onRefreshTimer();
    app->connection = ConnectionState::Disconnected;
    app->setScreen(App::Screen::Add);
    app->onRefreshTimer();
    EXPECT_FALSE(app->importing) << "not while connected, connecting or on Add";

    app->setScreen(App::Screen::Home);
    app->onRefreshTimer();
    EXPECT_TRUE(app->importing);
    app->onRefreshTimer();  // busy: nothing more
    deliver();
    // Each tick takes one subscription. Ten seconds later `a` is still fresh, so the second tick
    // goes on to `b`.
    clockNow += 10;
    app->onRefreshTimer();
    deliver();
    clockNow += 10;
    app->onRefreshTimer();
    EXPECT_FALSE(app->importing) << "both are fresh now";
    EXPECT_EQ(fetched, (std::vector<std::string>{"a", "b"})) << "https only, in list order";

    // By now both have passed the default interval, and the one earlier in the list is taken.
    clockNow += defaultRefreshIntervalSeconds + 10;
    app->onRefreshTimer();
    deliver();
    EXPECT_EQ(fetched.back(), "a");
}

TEST_F(ImportTest, TheRefreshTimerIsSetForTheNextDueRefreshAndNotAtAllWithoutAnHttpsOne) {
    // A negative `fetchedAgo` stands for never fetched and is stored as fetch time 0; other values
    // count back from the test's clock.
    const auto subscription = [&](const char* id, const std::string& url, int64_t fetchedAgo,
                                  std::optional<int64_t> interval) {
        Subscription sub = test::makeSubscription(id, 1);
        sub.url = url;
        sub.fetchedAt = fetchedAgo < 0 ? 0 : clockNow - fetchedAgo;
        sub.updateIntervalSeconds = interval;
        return sub;
    };
    const std::string https = "https://example.com/sub";
    // The expected time is what is left of the shortest interval, held between a minute and an
    // hour. 600 s with 100 gone leaves 500'000 ms, and of 1800 s and 900 s the shorter gives
    // 900'000 ms. A week, 604'800 s, is cut to 3'600'000 ms. Zero means no timer, as neither
    // pasted text nor plain HTTP is refreshed by it.
    const struct {
        const char* name;
        std::vector<Subscription> list;
        int64_t timerMs;
    } cases[] = {
        {"no subscription", {}, 0},
        {"pasted text and plain http only",
         {subscription("p", "vless://a@198.51.100.1:443", -1, std::nullopt),
          subscription("h", "http://example.com/h", -1, std::nullopt)},
         0},
        {"never fetched: due now, ticked a minute on", {subscription("a", https, -1, 600)}, 60'000},
        {"fetched 100 s into a 600 s interval", {subscription("a", https, 100, 600)}, 500'000},
        {"the earliest of two",
         {subscription("a", https + "/a", 0, 1800), subscription("b", https + "/b", 0, 900)},
         900'000},
        {"a week's interval is looked at hourly",
         {subscription("a", https, 0, 7 * 86'400)},
         3'600'000},
    };
    for (const auto& c : cases) {
        stored.subscriptions = c.list;
        build();
        app->start(false, false);
        ASSERT_FALSE(hostLog->refreshTimers.empty()) << c.name;
        // The timer may be set more than once during the start; the last value is the one in
        // force.
        EXPECT_EQ(hostLog->refreshTimers.back(), c.timerMs) << c.name;
    }

    // A tick that refreshes sets the timer for the refreshed subscription's next turn.
    stored.subscriptions = {subscription("a", https, -1, 600)};
    build();
    app->fetch = [&](const std::string& link, const std::string& id) {
        return subscription(id.c_str(), link, 0, 600);
    };
    app->start(false, false);
    app->onRefreshTimer();
    ASSERT_TRUE(app->importing);
    deliver();
    // The fetched entry has an age of 0 and an interval of 600 s, so the whole interval is left.
    EXPECT_EQ(hostLog->refreshTimers.back(), 600'000);
}

TEST_F(ImportTest, AMergeTooLargeToStoreKeepsTheOldListAndSelection) {
    stored.subscriptions = {test::makeSubscription("a", 2), test::makeSubscription("b", 1)};
    stored.settings.subscriptionId = "a";
    stored.settings.profileId = "a-2";
    build();
    app->fetch = [](const std::string& link, const std::string&) {
        Subscription huge = test::makeSubscription("huge", 1);
        huge.url = link;
        // This one configuration has as many bytes as the whole stored list may take, so the list
        // around it is over the limit whatever else it holds.
        huge.profiles[0].config.assign(maxStoredListBytes, 'c');
        return huge;
    };
    app->importLink("https://example.com/huge");
    deliver();

    EXPECT_EQ(app->dialog, App::Dialog::Error);
    EXPECT_EQ(app->errorText, orvanta::errorText(Language::en, "response_too_large"));
    // The new entry had to be merged to find out that it does not fit. List and selection must
    // then go back together, or the selection would name a subscription that is not stored.
    ASSERT_EQ(app->subscriptions.size(), 2u);
    EXPECT_EQ(app->subscriptions[0].id, "a");
    EXPECT_EQ(app->subscriptions[1].id, "b");
    EXPECT_EQ(app->settings.subscriptionId, "a");
    EXPECT_EQ(app->settings.profileId, "a-2");

    // The next save stores the old list with the old selection.
    app->deleteSubscription("b");
    ASSERT_EQ(saved->subscriptions.size(), 1u);
    EXPECT_EQ(saved->subscriptions[0].id, "a");
    EXPECT_EQ(saved->settings.subscriptionId, "a");
    EXPECT_EQ(saved->settings.profileId, "a-2");
}

TEST_F(ImportTest, TimerRefreshesWaitOutAFailuresRetryDelayAndASuccessClearsTheBackOff) {
    Subscription sub = test::makeSubscription("a", 1);
    sub.updateIntervalSeconds = minRefreshIntervalSeconds;
    stored.subscriptions = {sub};
    build();
    int fetches = 0;
    app->fetch = [&](const std::string& link, const std::string&) -> Subscription {
        ++fetches;
        // The script by call: the first fails with a delay of 600 s from the provider, the second
        // succeeds, the third fails without a delay, and the fourth succeeds.
        if (fetches == 1)
            throw ImportFailure("key_unavailable", "", 600);
        if (fetches == 3)
            throw ImportFailure("network", "");
        Subscription fresh = test::makeSubscription("a", 1);
        fresh.url = link;
        fresh.updateIntervalSeconds = minRefreshIntervalSeconds;
        fresh.fetchedAt = clockNow;
        return fresh;
    };
    // One timer tick `seconds` after the last: whether it started a refresh, which is
    // then finished.
    const auto tickAfter = [&](int64_t seconds) {
        clockNow += seconds;
        app->onRefreshTimer();
        // Read before the delivery, which would set it back to false.
        const bool started = app->importing;
        if (started)
            deliver();
        return started;
    };

    ASSERT_TRUE(tickAfter(0));
    const int64_t failedAt = clockNow;
    EXPECT_FALSE(tickAfter(6)) << "a failure backs off past the 5-second gate";
    EXPECT_FALSE(tickAfter(100)) << "and past its own 30 s for the provider's 600";
    // The two ticks before moved the clock by 106 s, so this one adds 495 s and lands 601 s after
    // the failure, just past the provider's delay.
    EXPECT_TRUE(tickAfter(failedAt + 601 - clockNow));
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(app->subscriptions.at(0).fetchedAt, clockNow) << "the success was merged";

    EXPECT_TRUE(tickAfter(minRefreshIntervalSeconds + 1)) << "due again after its interval";
    EXPECT_EQ(fetches, 3);
    // The success cleared the failure before it: this one backs off 30 s, not 60.
    EXPECT_TRUE(tickAfter(31));
    EXPECT_EQ(fetches, 4);
}

// A running import's fetch that waits until the test lets it finish (or its bound ends).
class HeldImportTest : public test::ScreenFixture {
protected:
    void SetUp() override {
        stored.subscriptions = {test::makeSubscription("a", 1)};
        stored.settings.subscriptionId = "a";
        build();
        app->fetch = [this](const std::string& link, const std::string&) {
            ++fetches;
            // The bound turns a hang into a failure: if the UI thread did wait for this fetch, the
            // press would last about three seconds and break the one-second limit below.
            constexpr auto heldAtMost = std::chrono::seconds(3);
            std::unique_lock lock(mutex);
            // The condition is checked before waiting as well, so a `release()` that comes before
            // the fetch gets here is not lost.
            released.wait_for(lock, heldAtMost, [&] { return open; });
            Subscription sub = test::makeSubscription("a", 1);
            sub.url = link;
            return sub;
        };
    }
    // The gate's members belong to this class and are destroyed before the base's. An import
    // thread still running then would use a dead mutex, so the gate is opened first and the App
    // destroyed next, while both still exist. Without the release the join would last until the
    // bound runs out.
    ~HeldImportTest() override {
        release();
        app.reset();  // joins the import thread while the fetch's gate still exists
    }

    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        released.notify_all();
    }

    // How long pressing the region took on this (the UI) thread.
    std::chrono::steady_clock::duration timedPress(const char* name, std::uint64_t seed) {
        const auto start = std::chrono::steady_clock::now();
        press(name, seed);
        return std::chrono::steady_clock::now() - start;
    }

    // Counted on the import thread and read by the test while that thread runs, hence atomic.
    std::atomic<int> fetches{0};
    std::mutex mutex;
    std::condition_variable released;
    // Guarded by `mutex`. It stays true once set, so later fetches pass the gate without waiting.
    bool open = false;
};

TEST_F(HeldImportTest, ASecondImportAskedWhileOneRunsNeitherWaitsNorStartsAnother) {
    using namespace std::chrono_literals;
    // A silent timer refresh runs, so the card still offers its Refresh button.
    app->onRefreshTimer();
    ASSERT_TRUE(app->importing);
    // `importing` is set before the thread gets to the fetch. Waiting for the count makes sure the
    // import is held at the gate when the buttons are pressed.
    ASSERT_TRUE(orvanta::test::eventually([&] { return fetches.load() == 1; }, 5s));
    home();
    // The region is told from other cards' buttons by the hash of the subscription's id, so the
    // test has to compute the same seed.
    const auto refresh = timedPress("refresh", std::hash<std::string>{}("a"));

    // The Error dialog of an earlier import offers Retry over the same running refresh.
    app->dialog = App::Dialog::Error;
    app->errorSource = App::errorSourceImport;
    editor->linkText = "https://example.com/b";
    // The dialog has to be drawn once before the press, so that its buttons have regions to hit.
    frame([&] {
        drawDialog(*app, harness.ui, appOperations(*app));
        return 0.0f;
    });
    const auto retry = timedPress("dialog", 1);

    EXPECT_LT(refresh, 1s) << "the card's Refresh waited for the running import";
    EXPECT_LT(retry, 1s) << "Retry waited for the running import";
    EXPECT_EQ(fetches.load(), 1);
    release();
    deliver();
    EXPECT_FALSE(app->importing);
    // A second import would count its fetch on another thread, a little after the delivery. The
    // pause gives it time to show up.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(fetches.load(), 1) << "no second import followed";
}

TEST_F(ImportTest, ALinkImportedAgainWhileConnectedMovesTheConnectionWithTheSelection) {
    // The stored link's servers come back unchanged; a new import selects its first one,
    // and the connection follows unless that is the server it already runs.
    const struct {
        const char* name;
        std::string subscriptionId, profileId;
        bool reconnects;
    } cases[] = {
        {"its own link, with its second server in use", "a", "a-2", true},
        {"another stored link, with a third server in use", "b", "b-3", true},
        {"its own link, with its first server in use", "a", "a-1", false},
    };
    for (const auto& c : cases) {
        stored.subscriptions = {test::makeSubscription("a", 2), test::makeSubscription("b", 3)};
        stored.settings.subscriptionId = c.subscriptionId;
        stored.settings.profileId = c.profileId;
        build();
        app->fetch = [](const std::string&, const std::string&) {
            Subscription again = test::makeSubscription("a", 2);
            // The different id shows that the stored entry is found by its link. Taking over the
            // fetched id would leave the selection and the stored data pointing at an old one.
            again.id = "fetched";  // the stored entry keeps its own id
            return again;
        };
        connectNow();
        log->commands.clear();
        app->importLink("https://example.com/sub/a");
        deliver();

        EXPECT_EQ(app->settings.subscriptionId, "a") << c.name;
        // In the last case this server was already in use, which is why no command is expected
        // there. In the other two the connection has to move to it from `a-2` or `b-3`.
        EXPECT_EQ(app->selectedConfig(), test::configOf("a-1")) << c.name;
        EXPECT_EQ(app->connection, ConnectionState::Connected) << c.name;
        if (c.reconnects) {
            // A single `connectAfter` with the new configuration, and no disconnect before it, so
            // the connection is handed over in one step.
            ASSERT_EQ(log->commandKinds(), std::vector<std::string>{"connectAfter"}) << c.name;
            EXPECT_EQ(log->commands[0].config, test::configOf("a-1")) << c.name;
        } else {
            EXPECT_TRUE(log->commands.empty()) << c.name;
        }
    }
}

TEST_F(ImportTest, LatenciesOfServersNoLongerStoredAreDropped) {
    stored.subscriptions = {test::makeSubscription("a", 2), test::makeSubscription("b", 1)};
    stored.settings.subscriptionId = "a";
    build();
    // Four kinds of entry: a server that stays, one that the refresh removes, one of another
    // subscription, and one that belongs to no stored server. The refresh of `a` must drop the
    // second and the fourth but not touch `b-1`.
    app->latencies = {{"a-1", 80}, {"a-2", 90}, {"b-1", 40}, {"gone-1", 10}};
    app->fetch = [](const std::string&, const std::string&) {
        return test::makeSubscription("a", 1);
    };
    app->refreshSubscription("a");
    deliver();
    EXPECT_EQ(app->latencies, (std::map<std::string, int32_t>{{"a-1", 80}, {"b-1", 40}}));

    // A deletion clears the latencies in the same way as a refresh, or the map would grow with
    // servers that are gone.
    app->deleteSubscription("b");
    EXPECT_EQ(app->latencies, (std::map<std::string, int32_t>{{"a-1", 80}}));
}

TEST_F(ImportTest, DeletingTheSelectedSubscriptionWhileConnectedDisconnectsFirst) {
    stored.subscriptions = {test::makeSubscription("a", 2), test::makeSubscription("b", 2)};
    stored.settings.subscriptionId = "b";
    stored.settings.profileId = "b-2";
    build();
    connectNow();

    // Deleting `a` while a server of `b` is in use must neither send a disconnect nor move the
    // selection.
    app->deleteSubscription("a");
    EXPECT_EQ(app->connection, ConnectionState::Connected) << "another one keeps the connection";
    EXPECT_EQ(app->settings.subscriptionId, "b");

    log->commands.clear();
    log->rounds.clear();
    app->deleteSubscription("b");
    // The running configuration belongs to the deleted entry, so the connection must end with it.
    // No other subscription is left to take over, and both ids are therefore emptied, in memory
    // and in the saved copy.
    EXPECT_EQ(log->commandKinds(), std::vector<std::string>{"disconnect"});
    EXPECT_EQ(app->connection, ConnectionState::Disconnected);
    EXPECT_EQ(app->settings.subscriptionId, "");
    EXPECT_EQ(app->settings.profileId, "");
    EXPECT_TRUE(saved->subscriptions.empty());
    EXPECT_EQ(saved->settings.subscriptionId, "");
    EXPECT_TRUE(log->rounds.empty()) << "nothing left to measure";
}

}  // namespace
}  // namespace orvanta::ui
