/*
 * Tests the list of sites that bypass the VPN, from typing an address to the stored settings and
 * the reconnect that follows, and then the dialog that deletes a subscription. Most tests prepare
 * the stored settings, build the app, set the connection state, draw, and then click a region or
 * call the edit field's handlers. Each change is checked in three places: the app's settings, the
 * number of saves, and the commands sent to the connection. The stored settings must be ready
 * before the app is built, while the connection state is set afterwards on the new app.
 */
#include <gtest/gtest.h>

#include <functional>

#include "client/app/dialogs.h"
#include "tests/client/app/dialog_fixture.h"

namespace orvanta::ui {
namespace {

using Dialog = App::Dialog;

class DirectSitesTest : public test::DialogFixture {
protected:
    // Leaves the stored site list and its switch as they are, so a test can fill those in first
    // and call SetUp again to get an app that starts with them.
    void SetUp() override {
        stored.subscriptions = {test::makeSubscription("a", 2), test::makeSubscription("b", 1)};
        stored.settings.subscriptionId = "a";
        stored.settings.profileId = "a-1";
        build();
    }

    void drawScreen() {
        app->screen = App::Screen::DirectSites;
        // The value returned by drawDirectSites is kept, because the layout tests compare it with
        // the expected end of the content.
        drawInColumn([&] { screenBottom = drawDirectSites(*app, ui(), operations); });
    }

    // Opens the dialog without going through the Add button, so it also works when that button is
    // disabled. The text is put into the host's edit field directly, which does not by itself call
    // onSiteEditChanged.
    void openAddSite(const std::string& typed) {
        app->dialog = Dialog::AddSite;
        host->siteText = typed;
        drawModal();
    }

    // The id is made from the site's name and not its row, so a button drawn earlier still means
    // the same site after the list has shifted.
    uint64_t deleteId(const std::string& site) const {
        return makeId("site-delete", std::hash<std::string>{}(site));
    }

    float screenBottom = 0;
};

TEST_F(DirectSitesTest, AConfirmedSiteIsStoredNormalisedAtTheFrontAndReachesTheConnection) {
    const struct {
        const char* typed;
        bool switchOn;
        bool connected;
        std::vector<std::string> sites;
        int saves;
        std::vector<std::string> commands;
    } cases[] = {
        {"Example.COM/path", true, true, {"example.com", "bank.example"}, 1, {"connectAfter"}},
        {"https://user@www.Shop.example.org:8443/a?b#c",
         true,
         true,
         {"shop.example.org", "bank.example"},
         1,
         {"connectAfter"}},
        // The switch off: stored, nothing sent.
        {"example.com", false, true, {"example.com", "bank.example"}, 1, {}},
        // Disconnected: nothing to re-apply.
        {"example.com", true, false, {"example.com", "bank.example"}, 1, {}},
        // Already there: no change, no save, no reconnect.
        {"BANK.example", true, true, {"bank.example"}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        stored.settings.directSites = {"bank.example"};
        stored.settings.directSitesOn = c.switchOn;
        SetUp();
        // Has to follow SetUp, since that builds a new app and would discard a state set earlier.
        if (c.connected)
            app->connection = ConnectionState::Connected;
        openAddSite(c.typed);
        onSiteEditEnter(*app);
        EXPECT_EQ(app->settings.directSites, c.sites);
        EXPECT_EQ(log->settingsSaves, c.saves);
        EXPECT_EQ(app->dialog, Dialog::None);
        EXPECT_EQ(host->siteText, "") << "the edit is emptied";
        // An assertion and not an expectation, because the lines below index the first command and
        // must not run if there is none.
        ASSERT_EQ(log->commandKinds(), c.commands);
        if (!c.commands.empty()) {
            EXPECT_EQ(log->commands[0].sites, c.sites);
            // The reconnect is sent with a delay of 1500 milliseconds and carries the updated list
            // together with the configuration of the selected server "a-1".
            EXPECT_EQ(log->commands[0].delayMs, 1500);
            EXPECT_EQ(log->commands[0].config, test::configOf("a-1"));
        }
    }
}

TEST_F(DirectSitesTest, AnInvalidSiteKeepsTheDialogWithItsErrorUntilTheTextChanges) {
    // A name without a dot is refused, but while it is being typed the dialog shows only the hint
    // and a disabled Add button. The error appears once Enter is pressed, which reaches the
    // handler even though Add has no region to click.
    openAddSite("localhost");
    EXPECT_TRUE(drew(L"Enter a domain, for example example.com")) << "only the hint at first";
    EXPECT_EQ(region(makeId("site-confirm", 0)), nullptr) << "Add is disabled";

    onSiteEditEnter(*app);
    EXPECT_TRUE(app->siteInvalid);
    EXPECT_EQ(app->dialog, Dialog::AddSite);
    EXPECT_TRUE(app->settings.directSites.empty());
    EXPECT_EQ(log->settingsSaves, 0);
    drawModal();
    EXPECT_TRUE(drew(L"The website address is invalid"));
    const std::vector<DrawCall> frames = recording().of(DrawOp::strokeRoundRect);
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&](const DrawCall& call) {
        return call.color == ui().theme->danger;
    })) << "the field's frame turns red";

    // The new text is no better than the old one, which shows that the change itself clears the
    // error and that it is not judged again until the next Enter. The handler is called by hand
    // because setting the field does not trigger it.
    host->siteText = "localhost.";
    onSiteEditChanged(*app);
    drawModal();
    EXPECT_FALSE(app->siteInvalid);
    EXPECT_FALSE(drew(L"The website address is invalid"));

    // Blanks are treated differently by position: one between words shows the error without
    // waiting for Enter, while blanks at the end are ignored and leave Add enabled.
    openAddSite("two words");
    EXPECT_TRUE(drew(L"The website address is invalid")) << "a space shows the error at once";
    openAddSite("example.com  \t");
    EXPECT_FALSE(drew(L"The website address is invalid")) << "trailing blanks do not count";
    EXPECT_NE(region(makeId("site-confirm", 0)), nullptr);
}

TEST_F(DirectSitesTest, TheHintIsTranslatedWithItsExampleDomain) {
    // The language is read when the app is built, so it is stored first and build is called again.
    stored.settings.language = "vi";
    build();
    openAddSite("");
    EXPECT_TRUE(drew(L"Nh\u1eadp t\u00ean mi\u1ec1n, v\u00ed d\u1ee5 example.com"));
}

TEST_F(DirectSitesTest, TheDialogPlacesTheSiteEditAndItsButtonsRun) {
    build(1000, 680);
    openAddSite("example.net");
    EXPECT_TRUE(hostLog->siteEditVisible);
    // The edit is a separate control placed by the host, so it needs window coordinates. Centring
    // the 400 wide column in 1000 gives 300, and the field is expected at x = 300 + 70 = 370 and y
    // = 40 + 190 + 122 = 352.
    EXPECT_EQ(hostLog->siteEditRect, (Rect{300 + 70, 40 + 190 + 122, 260, 20}));

    ASSERT_TRUE(clickRegion(makeId("site-confirm", 0)));
    EXPECT_EQ(app->settings.directSites, std::vector<std::string>{"example.net"});

    openAddSite("example.org");
    ASSERT_TRUE(clickRegion(makeId("site-cancel", 0)));
    EXPECT_EQ(app->dialog, Dialog::None);
    EXPECT_EQ(app->settings.directSites, std::vector<std::string>{"example.net"});

    // With no dialog open, a late Enter from the edit must change nothing, so the list still holds
    // the one site confirmed above.
    app->dialog = Dialog::None;
    onSiteEditEnter(*app);
    EXPECT_EQ(app->settings.directSites.size(), 1u) << "Enter counts only in the dialog";
}

TEST_F(DirectSitesTest, AFullListTakesNoFurtherSite) {
    // The limit is 200. Starting at 199 tests both sides of it: one more site is accepted, and
    // after that the Add row is still drawn, in the tertiary colour, but has no region to click.
    for (int i = 0; i < 199; ++i)
        stored.settings.directSites.push_back("site" + std::to_string(i) + ".example");
    SetUp();
    drawScreen();
    ASSERT_NE(region(makeId("site-add", 0)), nullptr) << "the 200th can still be added";
    ASSERT_TRUE(clickRegion(makeId("site-add", 0)));
    EXPECT_EQ(app->dialog, Dialog::AddSite);
    host->siteText = "last.example";
    confirmAddSite(*app);
    EXPECT_EQ(app->settings.directSites.size(), 200u);

    drawScreen();
    EXPECT_EQ(region(makeId("site-add", 0)), nullptr);
    const std::vector<DrawCall> add = recording().texts(L"Add site");
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(add[0].color, ui().theme->textTertiary);

    // Opened directly, since the Add row can no longer do it. This shows that the limit is
    // enforced on confirming as well as on the screen: the site is dropped and the dialog still
    // closes.
    openAddSite("one-more.example");
    onSiteEditEnter(*app);
    EXPECT_EQ(app->settings.directSites.size(), 200u);
    EXPECT_EQ(app->dialog, Dialog::None) << "closes without a message";
}

TEST_F(DirectSitesTest, DeleteRemovesThatSiteAndReconnectsOnlyWhileTheSwitchIsOn) {
    for (bool switchOn : {true, false}) {
        SCOPED_TRACE(switchOn);
        stored.settings.directSites = {"one.example", "two.example", "three.example"};
        stored.settings.directSitesOn = switchOn;
        SetUp();
        app->connection = ConnectionState::Connected;
        drawScreen();
        // The list changes between the frame and the click: the button still removes its
        // own site, not whatever now sits in its place.
        app->settings.directSites.erase(app->settings.directSites.begin());
        // After the erase the list is "two.example", "three.example". A button that remembered row
        // 1 from the frame would now remove "three.example"; the one tied to the name removes
        // "two.example". The direct erase is not saved, so the single save below comes from the
        // click.
        ASSERT_TRUE(clickRegion(deleteId("two.example")));
        EXPECT_EQ(app->settings.directSites, std::vector<std::string>{"three.example"});
        EXPECT_EQ(log->settingsSaves, 1);
        EXPECT_EQ(log->commandKinds(),
                  switchOn ? std::vector<std::string>{"connectAfter"} : std::vector<std::string>{});
    }
}

TEST_F(DirectSitesTest, TheSwitchSavesAndReconnectsWhenTheListCanChangeTheRoute) {
    // With an empty list the switch cannot alter any route, so turning it off is saved but sends
    // no reconnect. With one site it does both, and the command must carry an empty list although
    // the site stays in the settings.
    for (bool withSites : {true, false}) {
        SCOPED_TRACE(withSites);
        stored.settings.directSites =
            withSites ? std::vector<std::string>{"bank.example"} : std::vector<std::string>{};
        stored.settings.directSitesOn = true;
        SetUp();
        app->connection = ConnectionState::Connected;
        drawScreen();
        ASSERT_TRUE(clickRegion(makeId("direct-on", 0)));
        EXPECT_FALSE(app->settings.directSitesOn);
        EXPECT_EQ(log->settingsSaves, 1);
        ASSERT_EQ(log->commands.size(), withSites ? 1u : 0u);
        if (withSites) {
            EXPECT_TRUE(log->commands[0].sites.empty()) << "switched off: no sites bypass";
        }
    }
}

TEST_F(DirectSitesTest, TheScreenShowsTheListOrItsEmptyCard) {
    recording().measure = [](const std::wstring&, const TextStyle&) { return 10.0f; };
    drawScreen();
    EXPECT_TRUE(drew(L"Open without VPN"));
    // The empty state adds up to 216 + 16 + 169 + 38 = 439. With two sites the card is replaced by
    // two rows of 45 and a further 44, which gives 216 + 16 + 90 + 44 + 38 = 404.
    EXPECT_TRUE(drew(L"No sites yet"));
    // 216 + one caption line, the empty card, the footer.
    EXPECT_EQ(screenBottom, 216 + 16 + 169 + 38);

    // The names are deliberately out of alphabetical order, so the check that "b.example" is drawn
    // higher proves that the screen keeps the list's order and does not sort it.
    app->settings.directSites = {"b.example", "a.example"};
    drawScreen();
    EXPECT_TRUE(drew(L"Open without VPN \u00b7 2"));
    EXPECT_FALSE(drew(L"No sites yet"));
    const std::vector<DrawCall> sites = recording().texts(L"b.example");
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_LT(sites[0].rect.y, recording().texts(L"a.example")[0].rect.y) << "in list order";
    EXPECT_EQ(screenBottom, 216 + 16 + 45 * 2 + 44 + 38);
    EXPECT_NE(region(deleteId("a.example")), nullptr);
}

TEST_F(DirectSitesTest, TheEmptyCardsHintWrapsAndTheCardGrowsWithIt) {
    // Every character as wide as the type: the hint needs several lines.
    recording().measure = [](const std::wstring& text, const TextStyle& style) {
        // The hint has 47 characters, so at a size of 10, for example, it would measure 470, more
        // than a 400 wide column can hold on one line.
        return static_cast<float>(text.size()) * style.size;
    };
    drawScreen();
    const std::vector<DrawCall> hint =
        recording().texts(L"Add the sites that should open without the VPN.");
    ASSERT_EQ(hint.size(), 1u);
    EXPECT_TRUE(hint[0].format.multiline) << "wrapped, never cut";
    // A one-line hint takes 16 plus 2, so what remains is the height added by wrapping. The card
    // has to grow by at least that much, or the Add row would overlap the text.
    const float extraLines = hint[0].rect.h - 2 - 16;
    EXPECT_GT(extraLines, 0);
    const HitRegion* add = region(makeId("site-add", 0));
    ASSERT_NE(add, nullptr);
    EXPECT_GE(add->rect.y, hint[0].rect.y + hint[0].rect.h) << "the Add row stays below the hint";
    // A lower bound and not an exact sum, because the caption above the card is measured by the
    // same wide rule and its height is left out here.
    EXPECT_GE(screenBottom, 216 + 169 + extraLines + 38);
}

TEST_F(DirectSitesTest, DeleteDialogNamesTheSubscriptionWarnsWhenConnectedThroughItAndCopes) {
    // The warning depends on two things: the subscription must be the selected one, and the
    // connection must be up or being set up. An empty name and an id that is no longer in the list
    // both show "Orvanta" instead, but only the missing one results in no deletion.
    const struct {
        const char* label;
        std::string id;
        std::string name;
        ConnectionState connection;
        std::wstring shownName;
        bool warns;
        std::vector<std::string> deletions;
    } cases[] = {
        {"selected, connected",
         "a",
         "Provider a",
         ConnectionState::Connected,
         L"Provider a",
         true,
         {"a"}},
        {"selected, connecting",
         "a",
         "Provider a",
         ConnectionState::Connecting,
         L"Provider a",
         true,
         {"a"}},
        {"another one", "b", "Provider b", ConnectionState::Connected, L"Provider b", false, {"b"}},
        {"without a name", "b", "", ConnectionState::Disconnected, L"Orvanta", false, {"b"}},
        // Removed meanwhile by a refresh or another path.
        {"vanished", "gone", "", ConnectionState::Connected, L"Orvanta", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        // Renames the subscription in the running app, after SetUp has built it. The vanished row
        // matches nothing, so the list stays as it was.
        for (Subscription& sub : app->subscriptions) {
            if (sub.id == c.id)
                sub.name = c.name;
        }
        app->connection = c.connection;
        app->pendingDeleteId = c.id;
        app->dialog = Dialog::DeleteSubscription;
        drawModal();
        EXPECT_TRUE(drew(L"Delete the subscription?"));
        EXPECT_TRUE(drew(L"The subscription \u201c" + c.shownName +
                         L"\u201d and its servers will disappear from the app. This does not "
                         L"cancel the subscription; you can add it again with the link."));
        // Compared with the flag in both directions, so a warning shown for a subscription that is
        // not in use fails just like a missing one.
        EXPECT_EQ(drew(L"You are connected through this subscription \u2013 the VPN will turn "
                       L"off."),
                  c.warns);
        // No button has focus when the dialog opens, unlike the error dialog, where the primary
        // button is focused and Enter runs it.
        EXPECT_EQ(ui().focused, 0u) << "Enter alone never deletes";
        ASSERT_TRUE(clickRegion(makeId("delete-confirm", 0)));
        EXPECT_EQ(app->dialog, Dialog::None);
        EXPECT_EQ(ops.deletions, c.deletions);
    }
}

TEST_F(DirectSitesTest, DeleteConfirmedAfterARefreshRemovedTheSubscriptionOnlyCloses) {
    app->pendingDeleteId = "b";
    app->dialog = Dialog::DeleteSubscription;
    drawModal();
    // "b" is last in the list, so this removes it between the drawing and the click. The button
    // must look the subscription up again when clicked; existing at drawing time is not enough.
    app->subscriptions.pop_back();
    ASSERT_TRUE(clickRegion(makeId("delete-confirm", 0)));
    EXPECT_EQ(app->dialog, Dialog::None);
    EXPECT_TRUE(ops.deletions.empty());
}

TEST_F(DirectSitesTest, DeleteDialogKeepsItsButtonsInTheWindowWithAVeryLongName) {
    // The name is part of the dialog's sentence, so 600 letters would make that text many lines
    // high. The confirm button must nevertheless end inside the window.
    app->subscriptions[0].name = std::string(600, 'n');
    app->pendingDeleteId = "a";
    app->dialog = Dialog::DeleteSubscription;
    drawModal();
    const HitRegion* confirm = region(makeId("delete-confirm", 0));
    ASSERT_NE(confirm, nullptr);
    EXPECT_LE(confirm->rect.y + confirm->rect.h, ui().height);
}

TEST_F(DirectSitesTest, WithTheAppsOwnOperationsDeleteRemovesTheSubscription) {
    // Replaces the fixture's recording operations with the ones the app itself uses, so the click
    // changes the list of subscriptions and not just a log.
    operations = appOperations(*app);
    // The same id is used twice on one app, without SetUp in between. The first round removes "b"
    // and leaves "a"; the second finds nothing to remove and must only close the dialog, leaving
    // "a" in place.
    for (const char* id : {"b", "b"}) {
        SCOPED_TRACE(id);
        app->pendingDeleteId = id;
        app->dialog = Dialog::DeleteSubscription;
        drawModal();
        ASSERT_TRUE(clickRegion(makeId("delete-confirm", 0)));
        ASSERT_EQ(app->subscriptions.size(), 1u) << "the second time it is gone already";
        EXPECT_EQ(app->subscriptions[0].id, "a");
        EXPECT_EQ(app->dialog, Dialog::None);
    }
}

}  // namespace
}  // namespace orvanta::ui
