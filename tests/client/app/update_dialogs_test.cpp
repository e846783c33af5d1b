// The update dialogs and the About card on recorded drawing: their boxes, texts and
// buttons in each state, and what their buttons do.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/app/app.h"
#include "client/ui/theme.h"
#include "tests/client/app/app_fakes.h"
#include "tests/client/app/update_fakes.h"
#include "tests/support/ui_harness.h"

namespace orvanta::ui {
namespace {

using test::RecordingUpdates;
using test::UpdateCalls;

// Keeps the addresses in the order they were asked for instead of opening them, so a test can
// compare the whole list.
class UrlHost : public test::FakeHost {
public:
    using FakeHost::FakeHost;
    void openUrl(const std::string& url) override { urls.push_back(url); }
    std::vector<std::string> urls;
};

class UpdateDialogTest : public ::testing::Test {
protected:
    // Builds a fresh App on fakes, so counts in the logs start from zero. A test calls it again to
    // change the language, which also drops all update state: offer() has to follow. The harness
    // is not rebuilt, so its regions still belong to the old App until the next frame is drawn.
    void build(const std::string& languageCode = "en") {
        // The App was built on *host, and the assignment to host below destroys the old host, so
        // the old App has to go first.
        app.reset();
        log = std::make_shared<test::WorkerLog>();
        hostLog = std::make_shared<test::HostLog>();
        // Shared with the RecordingUpdates that moves into the App, so the test can still read
        // what the worker was asked.
        calls = std::make_shared<UpdateCalls>();
        host = std::make_unique<UrlHost>(hostLog);
        test::StoredData stored;
        stored.settings.language = languageCode;
        AppServices services;
        services.service = std::make_unique<test::FakeConnection>(log);
        services.pinger = std::make_unique<test::FakePinger>(log);
        services.updates = std::make_unique<RecordingUpdates>(calls);
        services.store = std::make_unique<test::FakeStore>(stored, log);
        services.installer = std::make_unique<test::FakeInstaller>(log);
        services.unixNow = [] { return test::fixedNow; };
        app = std::make_unique<App>(*host, std::move(services));
    }
    void SetUp() override { build(); }

    // Writes the state straight into the App as if the service had answered; no worker takes part.
    // Only the fields set here change: received, total, auto_update, dialog, installing and the
    // skipped build keep what an earlier step of the same test left in them.
    void offer(UpdateOffer offer, std::map<std::string, std::string> notes = {}) {
        app->updateReplyOk = true;
        app->update.phase = UpdatePhase::ready;
        app->update.offer = offer;
        app->update.build = 12;
        app->update.version = "1.2.0";
        app->update.size = 30 * 1048576;
        app->update.installed_version = "1.0.0";
        app->update.notes = std::move(notes);
    }

    // Opens the dialog by assignment rather than through the flow and draws one frame. box(),
    // region(), click(), shows() and lowestControl() all read that last frame, so a change of
    // state shows up only after another draw.
    void drawDialog(App::Dialog dialog) {
        app->dialog = dialog;
        harness.frame([&] { app->drawUpdateDialog(harness.ui); });
    }
    // The 100 is the top of the card, which the heights expected from drawAboutCard count from.
    void drawCard(float columnExtra = 0) {
        app->columnExtra = columnExtra;
        harness.frame([&] { app->drawAboutCard(harness.ui, 100); });
    }

    // The dialog's box: the fill in surfaceRaised.
    Rect box() {
        // The first match wins, so the box has to be the first fill of this colour in the frame.
        // Without one the test is marked failed but goes on with an empty Rect.
        for (const DrawCall& call : harness.recording().of(DrawOp::fillRoundRect))
            if (call.color == lightTheme.surfaceRaised)
                return call.rect;
        ADD_FAILURE() << "no dialog box";
        return {};
    }
    // The pointer leads into the harness's region list, so use it before the next frame is drawn.
    // Null means that the control was not drawn, which several tests expect.
    const HitRegion* region(const char* name) {
        for (const HitRegion& region : harness.ui.regions)
            if (region.id == makeId(name))
                return &region;
        return nullptr;
    }
    // Clicks the middle of the region through the harness instead of calling onClick, so the hit
    // test is covered too. A missing region is reported by name and gives false, which ends a test
    // that wraps the call in ASSERT_TRUE.
    bool click(const char* name) {
        const HitRegion* found = region(name);
        if (found == nullptr) {
            ADD_FAILURE() << "no region " << name;
            return false;
        }
        return harness.click(found->rect.x + found->rect.w / 2, found->rect.y + found->rect.h / 2);
    }
    bool shows(const std::wstring& text) { return !harness.recording().texts(text).empty(); }
    // The lowest bottom among the dialog's regions but the scrim and the box.
    float lowestControl() {
        // The scrim and the box are left out because they reach below the controls and would hide
        // the value. Tests add the 24 of padding to the result to get the bottom of the box.
        float bottom = 0;
        for (const HitRegion& region : harness.ui.regions)
            if (region.id != makeId("scrim") && region.id != makeId("dialog-box"))
                bottom = std::max(bottom, region.rect.y + region.rect.h);
        return bottom;
    }

    // Members are destroyed in reverse order: the App goes before the host it was built on, and
    // the harness goes last.
    orvanta::test::UiHarness harness;
    std::shared_ptr<test::WorkerLog> log;
    std::shared_ptr<test::HostLog> hostLog;
    std::shared_ptr<UpdateCalls> calls;
    std::unique_ptr<UrlHost> host;
    std::unique_ptr<App> app;
};

TEST_F(UpdateDialogTest, OptionalOfferWithoutNotesLaterSkipAndUpdate) {
    offer(UpdateOffer::optional);
    drawDialog(App::Dialog::UpdateOffer);
    const Rect frame = box();
    EXPECT_EQ(frame.h, 274) << "132 + 88 + 30 + 24";
    // Centred in the area below the top 40 of a window 680 high: (680 - 40 - 274) / 2 is 183, so
    // the box starts at 223 and ends at 497, with the lowest control ending at 473.
    EXPECT_EQ(frame.y, 40 + (680 - 40 - 274) / 2);
    EXPECT_EQ(lowestControl() + 24, frame.y + frame.h);
    EXPECT_TRUE(shows(L"Update available"));
    EXPECT_TRUE(shows(L"Version 1.2.0"));
    EXPECT_TRUE(shows(L" · you have 1.0.0"));
    EXPECT_TRUE(shows(L"Later"));
    EXPECT_TRUE(shows(L"Skip this version"));
    EXPECT_FALSE(shows(L"What’s new")) << "no notes panel";

    // The scrim around the box dismisses an optional offer.
    ASSERT_TRUE(harness.click(10, 60));
    EXPECT_EQ(app->dialog, App::Dialog::None);

    // The click on the scrim closed the dialog but kept the offer, so it can be drawn again
    // without a new offer().
    drawDialog(App::Dialog::UpdateOffer);
    ASSERT_TRUE(click("update-skip"));
    // 12 is the build that offer() set. The skip has to reach three places: the settings, the
    // store and the worker.
    EXPECT_EQ(app->settings.skippedBuild, 12);
    EXPECT_EQ(log->settingsSaves, 1) << "saved at once";
    EXPECT_EQ(calls->skipped.back(), 12) << "handed to the worker";
    EXPECT_EQ(app->update.offer, UpdateOffer::none);
    EXPECT_EQ(app->dialog, App::Dialog::None);

    // Skipping cleared the offer, so it is made anew for the update button.
    offer(UpdateOffer::optional);
    drawDialog(App::Dialog::UpdateOffer);
    ASSERT_TRUE(click("update-go"));
    // Exactly one install, of the offered build; false marks it as started by the user and not
    // automatically.
    EXPECT_EQ(calls->installs, (std::vector<std::pair<int64_t, bool>>{{12, false}}));
    EXPECT_EQ(app->dialog, App::Dialog::UpdateProgress);
    EXPECT_TRUE(app->installing);
}

TEST_F(UpdateDialogTest, RequiredOfferCannotBeDismissedAndItsNotesScrollWithinBounds) {
    // 40 sentences of 36 characters with no line break, 1440 in all, so the text has to wrap and
    // is far taller than its panel.
    std::string notes;
    for (int i = 0; i < 40; ++i)
        notes += "A line of release notes that wraps. ";
    offer(UpdateOffer::required, {{"en", notes}});
    drawDialog(App::Dialog::UpdateOffer);
    const Rect frame = box();
    EXPECT_EQ(lowestControl() + 24, frame.y + frame.h) << "no skip link below the buttons";
    EXPECT_TRUE(shows(L"Update required"));
    EXPECT_TRUE(shows(L"Quit"));
    EXPECT_FALSE(shows(L"Skip this version"));
    EXPECT_TRUE(shows(L"What’s new"));

    // The region has to exist although it does nothing: without it there would be nothing above
    // the window's own controls to take the click.
    const HitRegion* scrim = region("scrim");
    ASSERT_NE(scrim, nullptr);
    EXPECT_FALSE(static_cast<bool>(scrim->onClick)) << "the click is absorbed";
    EXPECT_TRUE(app->isUpdateBlocking());
    // Escape counts as handled, yet the dialog stays open.
    EXPECT_TRUE(app->onKey(0x1B));
    EXPECT_EQ(app->dialog, App::Dialog::UpdateOffer);

    // The panel is 96 high: 76 visible, the rest scrolls 32 a notch and stops at its end.
    EXPECT_EQ(app->notesViewHeight, 76);
    // The furthest scroll position: the height of the content less the part in view. Both values
    // come from the last drawn frame.
    const float limit = app->notesContentHeight - app->notesViewHeight;
    ASSERT_GT(limit, 0);
    app->onWheel(-1);
    EXPECT_EQ(app->notesScroll, 32);
    // 1000 notches would be 32000, so the position stops at the limit; the same distance back
    // stops at 0.
    app->onWheel(-1000);
    EXPECT_EQ(app->notesScroll, limit);
    app->onWheel(1000);
    EXPECT_EQ(app->notesScroll, 0);
    app->notesScroll = 5000;  // a window that grew: clamped on the next frame
    drawDialog(App::Dialog::UpdateOffer);
    EXPECT_EQ(app->notesScroll, limit);
    // The scroll thumb sits at the end of the notes' clip.
    const std::vector<DrawCall> clips = harness.recording().of(DrawOp::pushClip);
    // The index into clips below needs this one entry, so the test ends here without it.
    ASSERT_EQ(clips.size(), 1u);
    // Stays false when no thumb is drawn. The thumb is told from other fills by its colour and its
    // x of 336.
    bool thumbAtEnd = false;
    for (const DrawCall& call : harness.recording().of(DrawOp::fillRoundRect))
        if (call.color == lightTheme.textTertiary && call.rect.x == 336)
            thumbAtEnd = call.rect.y + call.rect.h == clips[0].rect.y + clips[0].rect.h;
    EXPECT_TRUE(thumbAtEnd);

    // A required offer keeps the id of the Later button for its Quit button, and the click asks
    // the host to quit instead of closing the dialog.
    ASSERT_TRUE(click("update-later"));
    EXPECT_EQ(hostLog->windowCommands, std::vector<std::string>{"quit"});
}

TEST_F(UpdateDialogTest, ProgressShowsAmountsAndCancelReturnsToARequiredOffer) {
    // The bar is 288 wide when full: 5 of 20 MB gives 288 / 4 = 72. With no total the size stands
    // in for it, and 1 of 1000 bytes would be 0.288 wide, so the bar is raised to its minimum of
    // 6. With neither known there is no bar and no division by zero. Installing shows a full bar
    // whatever was received.
    const struct {
        const char* name;
        UpdatePhase phase;
        uint64_t received, total, size;
        std::wstring status, percent;
        float bar;  // 0: none
        bool cancel;
    } cases[] = {
        {"nothing known", UpdatePhase::downloading, 0, 0, 0, L"Downloaded 0.0 of 0.0 MB", L"0%", 0,
         true},
        {"a quarter", UpdatePhase::downloading, 5 * 1048576, 20 * 1048576, 20 * 1048576,
         L"Downloaded 5.0 of 20.0 MB", L"25%", 72, true},
        {"total from the size", UpdatePhase::downloading, 1, 0, 1000, L"Downloaded 0.0 of 0.0 MB",
         L"0%", 6, true},
        {"installing", UpdatePhase::installing, 3, 20 * 1048576, 20 * 1048576, L"Installing…",
         L"100%", 288, false},
    };
    for (const auto& c : cases) {
        // Each case then overwrites the phase and all amounts, so none depends on the one before
        // it.
        offer(UpdateOffer::optional);
        app->update.phase = c.phase;
        app->update.received = c.received;
        app->update.total = c.total;
        app->update.size = c.size;
        drawDialog(App::Dialog::UpdateProgress);
        EXPECT_EQ(box().h, 286) << c.name;
        EXPECT_TRUE(shows(L"Downloading the update")) << c.name;
        EXPECT_TRUE(shows(c.status)) << c.name;
        EXPECT_TRUE(shows(c.percent)) << c.name;
        // The bar is the accent fill of height 6; when none was drawn the value stays 0, which the
        // first case expects.
        float bar = 0;
        for (const DrawCall& call : harness.recording().of(DrawOp::fillRoundRect))
            if (call.color == lightTheme.accent && call.rect.h == 6)
                bar = call.rect.w;
        EXPECT_EQ(bar, c.bar) << c.name;
        // Only a download can be cancelled; once the installer runs the button is gone.
        EXPECT_EQ(region("update-cancel") != nullptr, c.cancel) << c.name;
        EXPECT_FALSE(static_cast<bool>(region("scrim")->onClick)) << c.name << ": inert scrim";
    }

    // Cancelling an optional update closes the dialog. A required one goes back to its offer,
    // since the user may not go on without it.
    for (const UpdateOffer kind : {UpdateOffer::optional, UpdateOffer::required}) {
        offer(kind);
        app->startUpdate();
        drawDialog(App::Dialog::UpdateProgress);
        ASSERT_TRUE(click("update-cancel"));
        EXPECT_FALSE(app->installing);
        // The last word to the worker has to be that the App is no longer busy.
        EXPECT_EQ(calls->busy.back(), false);
        EXPECT_EQ(app->dialog,
                  kind == UpdateOffer::required ? App::Dialog::UpdateOffer : App::Dialog::None);
    }
    EXPECT_EQ(calls->cancels, 2);
}

TEST_F(UpdateDialogTest, FailureOffersRetryTheWebsiteAndLaterUnlessRequired) {
    // Both kinds share the text, the website and the retry; only an optional update can be put
    // off, by the link or by the scrim.
    for (const UpdateOffer kind : {UpdateOffer::optional, UpdateOffer::required}) {
        offer(kind);
        app->update.phase = UpdatePhase::failed;
        drawDialog(App::Dialog::UpdateFailed);
        const bool required = kind == UpdateOffer::required;
        EXPECT_TRUE(shows(L"Couldn’t download the update"));
        EXPECT_TRUE(
            shows(L"Check your internet connection and try again, or download the "
                  L"installer from example.com."));
        EXPECT_EQ(region("update-later-link") != nullptr, !required);
        EXPECT_EQ(static_cast<bool>(region("scrim")->onClick), !required);
        // Holds for both kinds, so the box has to shrink when the link is absent rather than leave
        // a gap.
        EXPECT_EQ(lowestControl() + 24, box().y + box().h);
        // Both clicks use the regions of the one frame drawn above.
        ASSERT_TRUE(click("update-site"));
        ASSERT_TRUE(click("update-retry"));
        EXPECT_EQ(app->dialog, App::Dialog::UpdateProgress);
        // The fake worker never answers, so nothing ends the retried install; it is cleared by
        // hand for the next round.
        app->installing = false;
    }
    // One address from each round: the website is offered for a required update too.
    EXPECT_EQ(host->urls, (std::vector<std::string>{"https://example.com/windows/",
                                                    "https://example.com/windows/"}));
}

TEST_F(UpdateDialogTest, VersionLineNamesThisBuildWhenTheServiceNamesNone) {
    offer(UpdateOffer::optional);
    // With the field empty the line falls back to the App's own version, which here is also 1.0.0.
    app->update.installed_version.clear();
    drawDialog(App::Dialog::UpdateOffer);
    EXPECT_TRUE(shows(L" · you have 1.0.0"));
    build("ru");
    offer(UpdateOffer::optional);
    // Differs from the App's own 1.0.0, so the text proves that the service's value goes first
    // when there is one.
    app->update.installed_version = "0.9";
    drawDialog(App::Dialog::UpdateOffer);
    EXPECT_TRUE(shows(L"Версия 1.2.0"));
    EXPECT_TRUE(shows(L" · у вас 0.9"));
}

TEST_F(UpdateDialogTest, AboutCardWithoutAReplyHasNoAutomaticRow) {
    app->updateReplyOk = false;
    float bottom = 0;
    harness.frame([&] { bottom = app->drawAboutCard(harness.ui, 100); });
    // The card is 44 high with nothing to offer and 52 with an offer, which gives the 152 below.
    EXPECT_EQ(bottom, 144);
    EXPECT_TRUE(shows(L"Version 1.0.0"));
    EXPECT_TRUE(shows(L"Check for updates"));
    EXPECT_EQ(region("auto-update"), nullptr);

    offer(UpdateOffer::optional);
    // offer() has just set this to true, so it is taken back to get an offer without a reply.
    app->updateReplyOk = false;
    harness.frame([&] { bottom = app->drawAboutCard(harness.ui, 100); });
    EXPECT_EQ(bottom, 152);
    EXPECT_TRUE(shows(L"Version 1.2.0 available"));
    EXPECT_TRUE(shows(L"Update"));

    app->updateReplyOk = true;
    harness.frame([&] { bottom = app->drawAboutCard(harness.ui, 100); });
    // The 45 and 22 are what the automatic row and its explanation add once there is a reply. The
    // texts above change too, because automatic updates are on by default.
    EXPECT_EQ(bottom, 100 + 52 + 45 + 22);
    EXPECT_TRUE(shows(L"1.2.0 will install automatically"));
    EXPECT_TRUE(shows(L"Update now"));
    EXPECT_TRUE(shows(L"New versions install on their own when the VPN isn’t in use"));
}

TEST_F(UpdateDialogTest, NotesKeepTheirLineEndsInARightToLeftWindow) {
    const std::map<std::string, std::string> notes = {
        {"en", "Faster connection.\nFewer reconnects."}};
    offer(UpdateOffer::required, notes);
    drawDialog(App::Dialog::UpdateOffer);
    EXPECT_TRUE(shows(L"Faster connection.\nFewer reconnects.")) << "left to right: as sent";

    // The new App has no update state, so the same notes are offered again.
    build("fa");
    offer(UpdateOffer::required, notes);
    drawDialog(App::Dialog::UpdateOffer);
    // English notes in a Persian window: each period stays after its line's last word.
    EXPECT_TRUE(shows(L"Faster connection.\u200E\nFewer reconnects.\u200E"));
}

TEST_F(UpdateDialogTest, AboutCardCaptionEndsBeforeTheButtonInEveryLanguage) {
    // Nine languages at two column widths, each on a new App, so that long translations are tried
    // both in the narrow column and in one 160 wider.
    for (const char* code : {"en", "ru", "tg", "zh", "uz", "ky", "fa", "ar", "vi"}) {
        for (const float extra : {0.0f, 160.0f}) {
            build(code);
            offer(UpdateOffer::optional);
            drawCard(extra);
            const HitRegion* button = region("about-update");
            ASSERT_NE(button, nullptr) << code;
            for (const DrawCall& call : harness.recording().of(DrawOp::text)) {
                // Picks the texts that lie within 108 to 144, inside the card's first 52, and
                // start left of the button. The button's own label starts further right and is not
                // measured.
                const bool beforeButton = call.rect.y >= 108 && call.rect.y + call.rect.h <= 144 &&
                                          call.rect.x < button->rect.x;
                if (beforeButton) {
                    // At least 8 must stay free between the end of the text and the button.
                    EXPECT_LE(call.rect.x + call.rect.w, button->rect.x - 8)
                        << code << " " << extra << ", text of " << call.text.size() << " units";
                }
            }
        }
    }
}

TEST_F(UpdateDialogTest, AboutCardCheckAndBusyStates) {
    app->updateReplyOk = true;
    drawCard();
    ASSERT_TRUE(click("about-check"));
    EXPECT_TRUE(app->checkPending);
    // The id is what the fake's checkNow() returned: its count of checks, 1 after the first.
    EXPECT_EQ(app->checkRequestId, 1);
    EXPECT_EQ(calls->busy.back(), true);
    drawCard();
    EXPECT_TRUE(shows(L"Checking…"));
    EXPECT_EQ(harness.recording().of(DrawOp::strokeArc).size(), 1u) << "its spinner";
    // 16 while a spinner turns, 0 when nothing on the screen moves.
    EXPECT_EQ(app->animationInterval(), 16);

    // Plays the answer by hand, since the fake worker sends none.
    app->checkPending = false;
    app->checkDone = true;
    app->update.up_to_date = true;
    drawCard();
    EXPECT_TRUE(shows(L"You’re up to date"));
    // Set directly so that the setScreen() below is a real change of screen.
    app->screen = App::Screen::Settings;
    app->setScreen(App::Screen::Home);
    EXPECT_FALSE(app->checkDone) << "a screen change clears the result";

    // An automatic download while disconnected: its spinner turns.
    offer(UpdateOffer::optional);
    // installing is still false here: the spinner has to follow the phase alone, as no user
    // started this download.
    app->update.phase = UpdatePhase::downloading;
    drawCard();
    EXPECT_TRUE(shows(L"Downloading 1.2.0…"));
    EXPECT_EQ(app->animationInterval(), 16);
    app->update.phase = UpdatePhase::installing;
    drawCard();
    EXPECT_TRUE(shows(L"Installing…"));
    EXPECT_EQ(app->animationInterval(), 16);
    app->update.phase = UpdatePhase::ready;
    // No frame is drawn after the phase changes, so the interval comes from the state and not from
    // what was last drawn.
    EXPECT_EQ(app->animationInterval(), 0);

    // The automatic-updates row flips the switch and tells the service.
    drawCard();
    // Needs the frame just drawn, in which the phase is ready again. The switch starts on, so one
    // click turns it off.
    ASSERT_TRUE(click("auto-update"));
    EXPECT_FALSE(app->update.auto_update);
    EXPECT_EQ(calls->autoUpdate, std::vector<bool>{false});
    drawCard();
    EXPECT_TRUE(shows(L"Version 1.2.0 available")) << "automatic updates now off";
}

}  // namespace
}  // namespace orvanta::ui
