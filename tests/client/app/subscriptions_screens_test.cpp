/*
 * Draws the subscription list and the Add screen into a recording harness, then checks the
 * recorded layout, the clickable regions and where presses lead. A test sets fields on app or
 * editor, draws a frame, and looks up that frame's regions and text calls, so a change of state
 * shows only after the next draw. An import takes two steps: pressing "add" starts it and
 * deliver() brings its result, which ends on Home or in the error dialog. The last test goes
 * through app->draw, which also places the host's editor; the others draw one screen directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "client/app/app.h"
#include "tests/client/app/road_fakes.h"

namespace orvanta::ui {
namespace {

using test::makeSubscription;

class SubscriptionsScreensTest : public test::ScreenFixture {
protected:
    float subscriptionsScreen() {
        return frame([&] { return app->drawSubscriptions(harness.ui); });
    }
    float addScreen() {
        return frame([&] { return app->drawAdd(harness.ui); });
    }
};

TEST_F(SubscriptionsScreensTest, SubscriptionsListsEveryCardThenTheAddButton) {
    // With no cards the button starts at 132, and its height of 40 plus a bottom margin of 16
    // gives 188.
    EXPECT_EQ(subscriptionsScreen(), 188);
    EXPECT_EQ(region("add-sub")->rect, (Rect{16, 132, 368, 40}));
    EXPECT_EQ(textCall(L"Subscriptions").rect, (Rect{16, 92, 368, 28}));
    EXPECT_EQ(textCall(L"Settings").format.style, styleBody) << "the Back row's title";

    Subscription withTraffic = makeSubscription("b", 1);
    withTraffic.downloadBytes = 1;
    app->subscriptions = {makeSubscription("a", 1), withTraffic};
    // The card without traffic is 70 high and the one with traffic 108, each followed by a gap of
    // 12, so the button moves from 132 down to 334 and the total comes to 390.
    EXPECT_EQ(subscriptionsScreen(), 132 + 70 + 12 + 108 + 12 + 40 + 16);
    EXPECT_EQ(region("add-sub")->rect.y, 132 + 70 + 12 + 108 + 12);
    // Regions that repeat per card are told apart by the hash of the subscription's id, so the
    // lookup has to hash the same string.
    EXPECT_EQ(region("renew-small", std::hash<std::string>{}("a")), nullptr);

    app->setScreen(App::Screen::Subscriptions);
    subscriptionsScreen();
    press("add-sub");
    EXPECT_EQ(app->screen, App::Screen::Add);
    // Add keeps the screen that opened it, and the Back press below returns there.
    EXPECT_EQ(app->addReturnScreen, App::Screen::Subscriptions);
    addScreen();
    press("back");
    EXPECT_EQ(app->screen, App::Screen::Subscriptions);
    subscriptionsScreen();
    press("back");
    EXPECT_EQ(app->screen, App::Screen::Settings);
}

TEST_F(SubscriptionsScreensTest, AddScreenFramesTheEditorAndImportsItsText) {
    app->setScreen(App::Screen::Add);
    EXPECT_EQ(addScreen(), 624);
    bool framed = false;
    // One matching stroke is enough, since the frame may hold other outlines.
    for (const DrawCall& call : harness.recording().of(DrawOp::strokeRoundRect))
        framed |= call.color == lightTheme.accent && call.strokeWidth == 2;
    EXPECT_TRUE(framed);
    EXPECT_EQ(region("qr"), nullptr) << "the QR button is always disabled";
    EXPECT_EQ(region("add"), nullptr) << "nothing to add yet";
    EXPECT_EQ(textCall(L"Add").color, lightTheme.textTertiary);

    editor->linkText = " \r\n\t ";
    addScreen();
    EXPECT_EQ(region("add"), nullptr) << "blank text";

    editor->clipboard =
        "vless://11111111-2222-3333-4444-555555555555@a.example.com:443"
        "?encryption=none&security=tls&type=tcp#Alpha";
    press("paste");
    EXPECT_EQ(editor->linkText, editor->clipboard);
    // The press only fills the text; the "add" region appears with this redraw, once the text is
    // no longer blank.
    addScreen();
    ASSERT_NE(region("add"), nullptr);
    // 568 + 40 + 16 is the 624 that the empty screen returned, so the button closes the page.
    EXPECT_EQ(region("add")->rect, (Rect{16, 568, 368, 40}));
    press("add");
    EXPECT_TRUE(app->importing);

    addScreen();
    EXPECT_EQ(region("add"), nullptr) << "no second import from the busy bar";
    EXPECT_EQ(harness.recording().of(DrawOp::strokeArc).size(), 1u);
    EXPECT_NE(region("paste"), nullptr) << "paste still works";

    deliver();
    EXPECT_EQ(app->screen, App::Screen::Home);
    ASSERT_EQ(app->subscriptions.size(), 1u);
    EXPECT_EQ(app->subscriptions[0].profiles.at(0).name, "Alpha");
}

TEST_F(SubscriptionsScreensTest, AddScreenCaptionsWrapAndPushTheButtonsDown) {
    app->setScreen(App::Screen::Add);
    // In one line each, as in English: the layout of the design.
    addScreen();
    const DrawCall provider = textCall(L"Your VPN provider gives you the link or key.");
    EXPECT_EQ(provider.rect.y, 276);
    EXPECT_TRUE(provider.format.multiline) << "a longer translation wraps, never cut";

    // Every character as wide as the type: each caption takes several lines.
    harness.recording().measure = [](const std::wstring& text, const TextStyle& style) {
        // At size 12, for example, the 44 characters of the provider caption measure 528, far
        // wider than the 368 of the buttons.
        return static_cast<float>(text.size()) * style.size;
    };
    addScreen();
    const DrawCall wrapped = textCall(L"Your VPN provider gives you the link or key.");
    const DrawCall drag = textCall(L"You can drag a QR code picture into the window.");
    ASSERT_NE(region("paste"), nullptr);
    // At least two lines of the one-line height are needed, with 2 units of slack; the checks
    // below allow the same slack.
    EXPECT_GE(wrapped.rect.h, 2 * provider.rect.h - 2);
    EXPECT_GE(region("paste")->rect.y, wrapped.rect.y + wrapped.rect.h - 2 + 12)
        << "the caption's last line stays clear of the Paste button";
    // The offset from Paste is fixed, so whatever pushes that button down moves this caption too.
    EXPECT_EQ(drag.rect.y, region("paste")->rect.y + 96);
    EXPECT_TRUE(drag.format.multiline);
    bool boxHoldsTheCaption = false;
    // The box is recognised by its top edge at 132, and its bottom edge must reach the end of the
    // caption.
    for (const DrawCall& call : harness.recording().of(DrawOp::fillRoundRect))
        boxHoldsTheCaption |=
            call.rect.y == 132 && call.rect.y + call.rect.h >= drag.rect.y + drag.rect.h - 2;
    EXPECT_TRUE(boxHoldsTheCaption) << "the box grows around the wrapped captions";
}

TEST_F(SubscriptionsScreensTest, FailedImportKeepsTheAddScreenAndOffersRetry) {
    app->setScreen(App::Screen::Add);
    editor->linkText = "not a link";
    addScreen();
    press("add");
    deliver();
    EXPECT_EQ(app->screen, App::Screen::Add);
    EXPECT_EQ(app->dialog, App::Dialog::Error);
    EXPECT_EQ(app->errorSource, App::errorSourceImport);
    EXPECT_EQ(editor->linkText, "not a link") << "the text stays for Retry";
}

TEST_F(SubscriptionsScreensTest, WholeFramePlacesTheEditorInTheAddBox) {
    app->setScreen(App::Screen::Add);
    // Worked out, the expected rectangle is {44, 182, 312, 76}, inside a box at {32, 172, 336,
    // 96}.
    harness.frame([&] { app->draw(harness.ui, 1.0); });
    EXPECT_TRUE(hostLog->linkEditVisible);
    // The box's inside, 12 in from its sides and 10 from its top and bottom.
    EXPECT_EQ(hostLog->linkEditRect, (Rect{32 + 12, 172 + 10, 336 - 24, 96 - 20}));
    app->setScreen(App::Screen::Home);
    harness.frame([&] { app->draw(harness.ui, 1.0); });
    EXPECT_FALSE(hostLog->linkEditVisible);
}

}  // namespace
}  // namespace orvanta::ui
