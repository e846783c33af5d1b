/*
 * Drives each modal dialog and the subscription context menu through a recording renderer and
 * checks what was drawn, where it was placed and what a click or key then did. A test puts the app
 * into a state, draws once, and only then clicks or sends keys, because hit regions and focus come
 * from that drawing. Results are read back from the recorded draw calls, from the app's own fields
 * and from the logs of opened pages, commands, installs and operations. Two fixtures share this
 * pattern, one for the dialogs and one for the menu. Tests with several cases mostly call SetUp
 * again so that one case's log entries do not reach the next.
 */
#include "client/app/dialogs.h"

#include <gtest/gtest.h>

#include "tests/client/app/dialog_fixture.h"

namespace orvanta::ui {
namespace {

using Dialog = App::Dialog;
constexpr int keyEscape = 0x1B;

// These are the complete addresses expected in the log of opened pages, query part included, while
// the rows on screen show only the host or the bot's handle.
const std::string website = "https://account.example.com/login?utm=utm_app_pc_site";
const std::string purchaseBot = "https://t.me/ExamplePurchaseBot?start=utm_app_pc_bot";
const std::string supportBot = "https://t.me/ExampleSupportBot";
const std::string windowsHelp = "https://support.microsoft.com/help/4474419";

// One subscription, "a", is selected with its server "a-1", so a retried connect has something to
// connect to.
class DialogsTest : public test::DialogFixture {
protected:
    void SetUp() override {
        Subscription sub = test::makeSubscription("a", 3);
        stored.subscriptions = {sub};
        stored.settings.subscriptionId = "a";
        stored.settings.profileId = "a-1";
        build();
    }

    // Sets the dialog's fields directly and draws it, skipping whatever would normally raise it.
    // All three fields are written on each call, so a test can open one dialog after another
    // without inheriting the earlier text or source.
    void open(Dialog dialog, int source = App::errorSourceGeneral,
              const std::string& text = "The server did not answer.") {
        app->dialog = dialog;
        app->errorSource = source;
        app->errorText = text;
        drawModal();
    }

    // The box: the raised fill drawn right after the shadow.
    Rect box() {
        // The first match wins, so this relies on the box being the first rounded fill in the
        // raised colour. With no match the test is marked failed and an empty Rect is returned,
        // which lets the caller run on to its own checks.
        for (const DrawCall& call : recording().of(DrawOp::fillRoundRect)) {
            if (call.color == ui().theme->surfaceRaised)
                return call.rect;
        }
        ADD_FAILURE() << "no dialog box";
        return {};
    }
};

// The last three columns are whole expected logs, not just entries that must be present. An empty
// list therefore asserts that Enter opened no page or sent no command, as in the general error,
// where it only closes the dialog.
TEST_F(DialogsTest, EachDialogShowsItsTitleTextAndButtonsAndEnterRunsItsPrimaryAction) {
    const struct {
        Dialog dialog;
        int source;
        const wchar_t* title;
        const wchar_t* text;
        std::vector<std::wstring> buttons;
        // After Enter: the page opened, whether a connect or an install started.
        std::vector<std::string> urls;
        std::vector<std::string> commands;
        int installs;
    } cases[] = {
        {Dialog::Error,
         App::errorSourceConnection,
         L"Could not connect",
         L"The server did not answer.",
         {L"Cancel", L"Retry"},
         {},
         {"connect"},
         0},
        {Dialog::Error,
         App::errorSourceImport,
         L"Could not add the subscription",
         L"The server did not answer.",
         {L"Cancel", L"Retry"},
         {},
         {},
         0},
        {Dialog::Error,
         App::errorSourceGeneral,
         L"Something went wrong",
         L"The server did not answer.",
         {L"Got it"},
         {},
         {},
         0},
        {Dialog::ForeignLink,
         0,
         L"Could not add the subscription",
         L"This link is from another service. Contact support and we will help.",
         {L"Cancel", L"Support"},
         {supportBot},
         {},
         0},
        {Dialog::ServiceMissing,
         0,
         L"Administrator rights needed",
         L"Orvanta VPN sends all programs on this computer through the VPN. Windows will ask "
         L"for administrator permission \u2013 only once.",
         {L"Cancel", L"Continue"},
         {},
         {},
         1},
        {Dialog::WindowsUpdate,
         0,
         L"Windows update required",
         L"This Windows 7 is missing update KB4474419, so the VPN can't connect. Install the "
         L"update and restart the computer.",
         {L"How to install the update", L"Close"},
         {windowsHelp},
         {},
         0},
    };
    for (const auto& c : cases) {
        // The dialog's number times ten plus the source keeps the three Error rows apart in a
        // failure message, where the dialog alone would give the same number for all of them.
        SCOPED_TRACE(static_cast<int>(c.dialog) * 10 + c.source);
        // A fresh app for each row, since the checks below compare complete logs: the "connect"
        // sent by the first row would otherwise count against the second.
        SetUp();
        // Set for all rows, though only the retried import is expected to use it. It has to follow
        // SetUp, which builds the host anew for the row.
        host->linkText = "https://example.com/sub/new";
        open(c.dialog, c.source);
        EXPECT_TRUE(drew(c.title));
        EXPECT_TRUE(drew(c.text));
        for (const std::wstring& label : c.buttons)
            EXPECT_TRUE(drew(label)) << std::string(label.begin(), label.end());

        EXPECT_TRUE(ui().onKey(keyEnter, false));
        EXPECT_EQ(app->dialog, Dialog::None);
        EXPECT_EQ(host->urls, c.urls);
        EXPECT_EQ(log->commandKinds(), c.commands);
        EXPECT_EQ(log->installs, c.installs);
        // Both conditions are needed, because rows for other dialogs carry a filler source of 0
        // that says nothing about an import. Only the count is checked here; the next test checks
        // which link is passed on.
        EXPECT_EQ(ops.imports.size(),
                  c.source == App::errorSourceImport && c.dialog == Dialog::Error ? 1u : 0u);
    }
}

// The link is typed after the dialog was drawn, so the button must read the box at the moment of
// the click. A handler that captured the text while drawing would import the older value and fail
// here.
TEST_F(DialogsTest, RetryOfAnImportTakesWhatTheLinkBoxHoldsNow) {
    open(Dialog::Error, App::errorSourceImport);
    host->linkText = "https://example.com/sub/typed-since";
    ASSERT_TRUE(clickRegion(makeId("dialog", 1)));
    EXPECT_EQ(ops.imports, std::vector<std::string>{"https://example.com/sub/typed-since"});
    EXPECT_EQ(app->dialog, Dialog::None);
}

TEST_F(DialogsTest, OptionRowsOpenExactlyTheirPages) {
    const struct {
        Dialog dialog;
        const wchar_t* title;
        std::vector<std::wstring> details;
        std::vector<std::string> urls;
    } cases[] = {
        {Dialog::Buy,
         L"Buy a subscription",
         {L"account.example.com", L"\u200E@ExamplePurchaseBot"},
         {website, purchaseBot}},
        {Dialog::Renew,
         L"Renew subscription",
         {L"account.example.com", L"\u200E@ExamplePurchaseBot"},
         {website, purchaseBot}},
        {Dialog::Support,
         L"Support",
         {L"\u200E@ExampleSupportBot", L"account.example.com"},
         {supportBot, website}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.dialog));
        for (int row = 0; row < 2; ++row) {
            // Rebuilt for each row because a click closes the dialog and logs a page, and the
            // check below expects exactly one page in the log.
            SetUp();
            open(c.dialog);
            EXPECT_TRUE(drew(c.title));
            for (const std::wstring& detail : c.details)
                EXPECT_TRUE(drew(detail));
            // Enter must be refused and leave the dialog open, otherwise the row clicked next
            // would no longer be there.
            EXPECT_FALSE(ui().onKey(keyEnter, false)) << "a choice has no default";
            ASSERT_TRUE(clickRegion(makeId("pay", row)));
            EXPECT_EQ(host->urls, std::vector<std::string>{c.urls[row]});
            EXPECT_EQ(app->dialog, Dialog::None);
        }
        SetUp();
        open(c.dialog);
        ASSERT_TRUE(clickRegion(makeId("dialog-cancel", 0)));
        EXPECT_EQ(app->dialog, Dialog::None);
        EXPECT_TRUE(host->urls.empty());
    }
}

// The list names each dialog with a box, so a new dialog has to be added here by hand to be
// covered. Every one is opened twice, once to be closed by Escape and once by a click on the
// scrim.
TEST_F(DialogsTest, EscapeAndTheScrimCloseEveryDialogAndTheBoxAbsorbsClicks) {
    for (Dialog dialog :
         {Dialog::Error, Dialog::ForeignLink, Dialog::ServiceMissing, Dialog::Buy, Dialog::Renew,
          Dialog::Support, Dialog::WindowsUpdate, Dialog::DeleteSubscription, Dialog::AddSite}) {
        SCOPED_TRACE(static_cast<int>(dialog));
        SetUp();
        app->pendingDeleteId = "a";
        open(dialog);
        const Rect frame = box();
        // Eight units in from the corner is inside the box but short of its contents, whose
        // buttons begin 24 in from the left edge. The click reports false and the dialog must
        // still be open afterwards.
        EXPECT_FALSE(harness->click(frame.x + 8, frame.y + 8)) << "the box absorbs the click";
        EXPECT_EQ(app->dialog, dialog);
        EXPECT_TRUE(app->onKey(keyEscape));
        EXPECT_EQ(app->dialog, Dialog::None);

        open(dialog);
        // The box begins 32 into a 400 wide window and the title bar ends at 40, so the point (4,
        // 60) lies on the scrim, left of the box and below the bar.
        ASSERT_TRUE(harness->click(4, 60));
        EXPECT_EQ(app->dialog, Dialog::None);
        // Closing must have no side effect: no page is opened and, for the delete dialog with "a"
        // pending, nothing is deleted.
        EXPECT_TRUE(host->urls.empty());
        EXPECT_TRUE(ops.deletions.empty());
    }
}

// Ids end in the button's position: 0 is Cancel and 1 is Retry. Focus starts on 1, and with two
// buttons Tab goes round to 0.
TEST_F(DialogsTest, TabWalksTheButtonsFromTheDefaultOne) {
    open(Dialog::Error, App::errorSourceConnection);
    EXPECT_EQ(ui().focused, makeId("dialog", 1)) << "Retry is the default";
    ASSERT_TRUE(ui().onKey(keyTab, false));
    EXPECT_EQ(ui().focused, makeId("dialog", 0));
    // Drawing again checks that the default focus is given once and not on every frame. If each
    // frame reset it, Retry would regain focus and the Enter below would send a connect.
    drawModal();
    EXPECT_EQ(ui().focused, makeId("dialog", 0)) << "focus stays where Tab moved it";
    ASSERT_TRUE(ui().onKey(keyEnter, false));
    EXPECT_EQ(app->dialog, Dialog::None);
    EXPECT_TRUE(log->commands.empty()) << "Enter on Cancel only closes";
}

TEST_F(DialogsTest, BoxHeightAndButtonsFollowTheContent) {
    // Each height is the last button's top plus its 40 and a bottom padding of 24: 152 + 40 + 24 =
    // 216 for an error, 267 + 40 + 24 = 331 for Buy. A single button takes the full 288, two share
    // it as 140 + 8 + 140, and the Windows update buttons are stacked 48 apart.
    const struct {
        Dialog dialog;
        int source;
        float boxHeight;
        std::vector<std::pair<uint64_t, Rect>> buttons;  // relative to the box top
    } cases[] = {
        {Dialog::Error,
         App::errorSourceGeneral,
         216,
         {{makeId("dialog-0", 0), {56, 152, 288, 40}}}},
        {Dialog::Error,
         App::errorSourceImport,
         216,
         {{makeId("dialog", 0), {56, 152, 140, 40}}, {makeId("dialog", 1), {204, 152, 140, 40}}}},
        {Dialog::Buy, 0, 331, {{makeId("dialog-cancel", 0), {224, 267, 120, 40}}}},
        {Dialog::ServiceMissing,
         0,
         112 + 20 + 12 + 16 + 60 + 24,
         {{makeId("dialog", 1), {204, 180, 140, 40}}}},
        {Dialog::WindowsUpdate,
         0,
         112 + 20 + 2 * 48 + 12 + 24,
         {{makeId("dialog", 0), {56, 152, 288, 40}}, {makeId("dialog", 1), {56, 200, 288, 40}}}},
    };
    // Every text takes one line.
    recording().measure = [](const std::wstring&, const TextStyle&) { return 10.0f; };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.dialog));
        open(c.dialog, c.source, "Try again.");
        const Rect frame = box();
        EXPECT_EQ(frame.h, c.boxHeight);
        // The box is centred in the space below the 40 high title bar. For a height of 216 that
        // gives 40 + (640 - 216) / 2 = 252, which puts the error's buttons at 252 + 152 = 404.
        EXPECT_EQ(frame.y, 40 + (680 - 40 - c.boxHeight) / 2);
        for (const auto& [id, rect] : c.buttons) {
            const HitRegion* hit = region(id);
            ASSERT_NE(hit, nullptr);
            EXPECT_EQ(hit->rect, (Rect{rect.x, frame.y + rect.y, rect.w, rect.h}));
        }
    }
}

TEST_F(DialogsTest, ATitleLongerThanALineWrapsAndPushesTheRestDown) {
    // The title alone takes two lines; every other text one.
    recording().measure = [](const std::wstring& text, const TextStyle&) {
        // Only this title is reported as wider than the box, so any change in height comes from
        // the headline and not from the body text or the buttons.
        return text == L"Could not add the subscription" ? 400.0f : 10.0f;
    };
    open(Dialog::Error, App::errorSourceImport, "Try again.");
    const Rect frame = box();
    EXPECT_EQ(frame.h, 216 + 24) << "one more line of the headline";
    const std::vector<DrawCall> title = recording().texts(L"Could not add the subscription");
    ASSERT_EQ(title.size(), 1u);
    EXPECT_TRUE(title[0].format.multiline) << "wrapped, never cut";
    EXPECT_EQ(title[0].rect.h, 48);
    // The row of buttons moves down by the same 24 as the box grows. The box is now 240 high and
    // starts at 40 + (640 - 240) / 2 = 240, so Retry is expected at 240 + 176 = 416.
    EXPECT_EQ(region(makeId("dialog", 1))->rect.y, frame.y + 152 + 24);
}

TEST_F(DialogsTest, TheBoxStaysCentredInWideWindowsAndUnderTheTitleBarInLowOnes) {
    build(1200, 200);
    open(Dialog::Error, App::errorSourceGeneral, "Try again.");
    const Rect frame = box();
    EXPECT_EQ(frame.x, (1200 - 400) / 2 + 32);
    // Plain centring would give 40 + (200 - 40 - 216) / 2 = 12, which lies under the title bar, so
    // the position is held at 40 even though the box then runs past the bottom of the window.
    EXPECT_EQ(frame.y, 40) << "never centred above the title bar";
}

TEST_F(DialogsTest, AnAnnouncementAsLongAsAProviderMaySendIsCutSoTheButtonsStayReachable) {
    // One unbroken run of letters, so there is no space at which a line could be broken or the
    // text cut.
    const std::string announcement(1024, 'w');
    for (float height : {680.0f, 480.0f}) {
        SCOPED_TRACE(height);
        build(400, height);
        open(Dialog::Error, App::errorSourceConnection, announcement);
        const Rect frame = box();
        EXPECT_LE(frame.y + frame.h, height) << "the box fits in the window";
        const HitRegion* retry = region(makeId("dialog", 1));
        ASSERT_NE(retry, nullptr);
        EXPECT_LE(retry->rect.y + retry->rect.h, height);

        const std::vector<DrawCall> calls = recording().of(DrawOp::text);
        // The drawn text is a shortened copy, so it cannot be looked up by its full wording. It is
        // found as the wrapped text that starts with the announcement's letter, which the dialog's
        // title does not.
        const auto text = std::find_if(calls.begin(), calls.end(), [](const DrawCall& call) {
            return call.format.multiline && call.text.front() == L'w';
        });
        ASSERT_NE(text, calls.end());
        EXPECT_EQ(text->text.back(), L'\u2026');
        EXPECT_LT(text->text.size(), announcement.size());
        EXPECT_LE(text->rect.y + text->rect.h, retry->rect.y) << "the text ends above the buttons";
    }
}

// Two subscriptions with "a" selected let a test open the menu of "b" and tell an action on the
// menu's own subscription from one on the selected subscription.
class MenuTest : public test::DialogFixture {
protected:
    void SetUp() override {
        stored.subscriptions = {test::makeSubscription("a", 2), test::makeSubscription("b", 2)};
        stored.settings.subscriptionId = "a";
        build();
    }

    // Stands in for a click on a card's menu button by setting the same two fields. The anchor is
    // in column coordinates, while the recorded panel is in window coordinates, which is why the
    // expectations add columnOriginX and columnTop.
    void openMenu(const std::string& id, Rect anchor) {
        app->menuFor = id;
        app->menuAnchor = anchor;
        drawInColumn([&] { drawMenu(*app, ui(), operations); });
    }

    Rect panel() {
        for (const DrawCall& call : recording().of(DrawOp::fillRoundRect)) {
            if (call.color == ui().theme->surfaceRaised)
                return call.rect;
        }
        ADD_FAILURE() << "no menu panel";
        return {};
    }

    // The card's menu button at the column's right edge, `y` down the screen.
    Rect buttonAt(float y) const { return {344 + app->columnExtra, y, 32, 32}; }
};

TEST_F(MenuTest, OpensUnderTheMenuButtonOrAboveItNearTheBottom) {
    openMenu("b", buttonAt(100));
    Rect placed = panel();
    // The button spans 344 to 376 in the column and the menu is 220 wide, so its left edge is 376
    // - 220 = 156 from the column's origin. Vertically it starts 8 below the button's bottom edge.
    EXPECT_EQ(placed.x, app->columnOriginX + 376 - 220) << "right edge on the button's";
    EXPECT_EQ(placed.y, app->columnTop + 100 + 32 + 8);
    EXPECT_EQ(placed.h, 161);
    for (const wchar_t* label : {L"Renew subscription", L"Refresh", L"Check latency", L"Delete"})
        EXPECT_TRUE(drew(label));

    openMenu("b", buttonAt(500));
    placed = panel();
    // Opened downwards, the menu would end 500 + 32 + 8 + 161 = 701 below the column's top, too
    // low for the window. It is flipped so that its bottom edge lies 8 above the button.
    EXPECT_EQ(placed.y, app->columnTop + 500 - 8 - 161) << "opens above the button";
}

TEST_F(MenuTest, TheCardsMenuButtonOpensItBesideTheButton) {
    for (const char* language : {"en", "ar"}) {
        SCOPED_TRACE(language);
        stored.settings.language = language;
        build(800, 680);
        // Here the real card is drawn and clicked, so the anchor comes from the app and not from
        // buttonAt. A card that stored its anchor in the wrong coordinates would pass the other
        // menu tests and fail this one.
        drawInColumn([&] { app->drawSubscriptionCard(ui(), app->subscriptions[1], 120, true); });
        const HitRegion* more = region(makeId("more", std::hash<std::string>{}("b")));
        ASSERT_NE(more, nullptr);
        // Copied before the click and the next draw, so that the comparisons below do not depend
        // on a pointer into the earlier frame's regions.
        const Rect button = more->rect;
        ASSERT_TRUE(clickRegion(more->id));
        EXPECT_EQ(app->menuFor, "b");
        openMenu(app->menuFor, app->menuAnchor);
        const Rect placed = panel();
        EXPECT_EQ(placed.y, button.y + button.h + 8) << "just under the button";
        // Hit regions stay left to right; the drawing is mirrored about the window.
        const float buttonRight = button.x + button.w;
        if (std::string(language) == "ar") {
            // With a button whose right edge is at 700 in an 800 wide window, the mirrored drawing
            // has that edge at 100, and the menu must start there and extend to the right.
            EXPECT_EQ(placed.x, 800 - buttonRight) << "its leading edge on the button's";
        } else {
            EXPECT_EQ(placed.x + placed.w, buttonRight) << "its trailing edge on the button's";
        }
    }
}

TEST_F(MenuTest, StaysInsideTheWindowAtEveryWidthAndInRightToLeft) {
    for (const char* language : {"en", "fa"}) {
        for (float width : {400.0f, 520.0f, 639.0f, 640.0f, 900.0f, 1008.0f, 1600.0f}) {
            for (float height : {300.0f, 680.0f}) {
                SCOPED_TRACE(std::string(language) + " " + std::to_string(width) + "x" +
                             std::to_string(height));
                stored.settings.language = language;
                build(width, height);
                // Turns the visible part of the window into column coordinates, which the anchor
                // uses. The three buttons tried are 4 below the top, in the middle, and 36 above
                // the bottom, where the 32 high button leaves 4 to spare.
                const float visibleTop = app->titleBarHeight - app->columnTop;
                const float visibleBottom = visibleTop + app->viewportHeight;
                for (float y :
                     {visibleTop + 4, (visibleTop + visibleBottom) / 2, visibleBottom - 36}) {
                    openMenu("a", buttonAt(y));
                    const Rect placed = panel();
                    EXPECT_GE(placed.x, 0);
                    EXPECT_LE(placed.x + placed.w, width);
                    EXPECT_GE(placed.y, app->titleBarHeight);
                    // 161 + 16 is the menu with a gap of 8 above and below. In a lower viewport
                    // the bottom edge is not checked; only the top edge must stay below the title
                    // bar.
                    if (app->viewportHeight >= 161 + 16) {
                        EXPECT_LE(placed.y + placed.h, app->titleBarHeight + app->viewportHeight);
                    }
                    // The button's right edge, mirrored in a right-to-left window.
                    const float buttonRight = app->columnOriginX + 376 + app->columnExtra;
                    if (std::string(language) == "fa")
                        EXPECT_EQ(placed.x, width - buttonRight);
                    else
                        EXPECT_EQ(placed.x + placed.w, buttonRight);
                }
            }
        }
    }
}

TEST_F(MenuTest, ItemsActOnTheMenusSubscriptionAfterTheMenuIsGone) {
    const struct {
        int item;
        Dialog dialog;
        std::vector<std::string> refreshes;
        std::size_t rounds;
    } cases[] = {
        {0, Dialog::Renew, {}, 0},
        {1, Dialog::None, {"b"}, 0},
        // The selected subscription's servers, though the menu is another's.
        {2, Dialog::None, {}, 1},
        {3, Dialog::DeleteSubscription, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        SetUp();
        // Building the app may already have logged latency rounds, so only the difference made by
        // the click is compared.
        const std::size_t roundsBefore = log->rounds.size();
        openMenu("b", buttonAt(100));
        const int redraws = hostLog->redraws;
        ASSERT_TRUE(clickRegion(makeId("menu", c.item)));
        // The menu's id is already cleared when the results are checked, so each action has to
        // take the id with it: Refresh passes "b" on, and Delete leaves it in pendingDeleteId for
        // the dialog to use.
        EXPECT_TRUE(app->menuFor.empty());
        EXPECT_EQ(app->dialog, c.dialog);
        EXPECT_EQ(ops.refreshes, c.refreshes);
        EXPECT_EQ(log->rounds.size() - roundsBefore, c.rounds);
        if (c.rounds == 1) {
            EXPECT_EQ(log->rounds.back().front().id, "a-1");
        }
        if (c.dialog == Dialog::DeleteSubscription) {
            EXPECT_EQ(app->pendingDeleteId, "b");
        }
        EXPECT_GT(hostLog->redraws, redraws);
    }
}

TEST_F(MenuTest, ClosesOnAClickOutsideOnItsMarginAndOnEscape) {
    // A point 2 in from the panel's corner is on the panel but on none of its items. Unlike a
    // dialog's box, the panel does not absorb such a click, so it closes the menu.
    const auto margin = [&] {
        const Rect placed = panel();
        return std::pair{placed.x + 2, placed.y + 2};
    };
    openMenu("b", buttonAt(100));
    ASSERT_TRUE(harness->click(10, 60));
    EXPECT_TRUE(app->menuFor.empty());

    openMenu("b", buttonAt(100));
    const auto [x, y] = margin();
    ASSERT_TRUE(harness->click(x, y)) << "the panel itself has no region";
    EXPECT_TRUE(app->menuFor.empty());

    openMenu("b", buttonAt(100));
    EXPECT_TRUE(app->onKey(keyEscape));
    EXPECT_TRUE(app->menuFor.empty());
    // Escape must close only the menu and run none of its items, so neither a dialog nor a refresh
    // may follow.
    EXPECT_EQ(app->dialog, Dialog::None);
    EXPECT_TRUE(ops.refreshes.empty());
}

}  // namespace
}  // namespace orvanta::ui
