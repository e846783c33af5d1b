// The Settings and Language screens and the Back row on recorded drawing: where their
// rows stand, what each row does, that every change is saved at once and read again by
// the next run, and the language switch.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/app/app.h"
#include "client/ui/theme.h"
#include "tests/client/app/app_fakes.h"
#include "tests/support/ui_harness.h"

namespace orvanta::ui {
namespace {

// A store that keeps what was saved, so that a new App reads it as the next run would.
struct SavedData {
    Settings settings;
    // Counts calls, not changes, so a test can see a save that stored the same values again.
    int settingsSaves = 0;
    int subscriptionSaves = 0;
};

// The App owns its store and destroys it, so what was saved lives in shared data that the fixture
// holds too. That is how it outlasts one App and reaches the next.
class MemoryStore : public LocalStore {
public:
    explicit MemoryStore(std::shared_ptr<SavedData> data) : data_(std::move(data)) {}
    Settings loadSettings(std::string&) override { return data_->settings; }
    bool saveSettings(const Settings& settings) override {
        data_->settings = settings;
        ++data_->settingsSaves;
        return true;
    }
    // There are no subscriptions in any test here, so the Settings screen shows a count of 0 for
    // them.
    std::vector<Subscription> loadSubscriptions(std::string&) override { return {}; }
    bool saveSubscriptions(const std::vector<Subscription>&) override {
        ++data_->subscriptionSaves;
        return true;
    }

private:
    std::shared_ptr<SavedData> data_;
};

// Records what the App asks of the system in the order of the calls, instead of opening a browser
// or changing autostart.
class SettingsHost : public test::FakeHost {
public:
    using FakeHost::FakeHost;
    void openUrl(const std::string& url) override { urls.push_back(url); }
    void setAutostart(bool enabled) override { autostart.push_back(enabled); }
    std::vector<std::string> urls;
    std::vector<bool> autostart;
};

// A test draws a frame with one of the helpers, then clicks or inspects what that frame left in
// the harness. Clicks go by region and checks by recorded drawing calls, so both depend on the
// latest frame.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Made once per test and not in restart(), since it stands for what stays on disk between
        // runs.
        saved = std::make_shared<SavedData>();
        restart();
    }
    // A new App over what was saved, on the Settings screen.
    void restart() {
        // The App was built on *host and must be gone before the host is replaced below.
        app.reset();
        log = std::make_shared<test::WorkerLog>();
        hostLog = std::make_shared<test::HostLog>();
        host = std::make_unique<SettingsHost>(hostLog);
        AppServices services;
        services.service = std::make_unique<test::FakeConnection>(log);
        services.pinger = std::make_unique<test::FakePinger>(log);
        services.updates = std::make_unique<test::FakeUpdates>(log);
        services.store = std::make_unique<MemoryStore>(saved);
        services.installer = std::make_unique<test::FakeInstaller>(log);
        services.unixNow = [] { return test::fixedNow; };
        app = std::make_unique<App>(*host, std::move(services));
        // Set directly, so every restart leaves the test on Settings, whatever screen was open
        // before.
        app->screen = App::Screen::Settings;
    }

    float drawSettings(float columnExtra = 0) {
        // Written on every call, so a plain drawSettings() also undoes the extra width of an
        // earlier one.
        app->columnExtra = columnExtra;
        float bottom = 0;
        harness.frame([&] { bottom = app->drawSettings(harness.ui); });
        return bottom;
    }
    float drawLanguage() {
        float bottom = 0;
        harness.frame([&] { bottom = app->drawLanguage(harness.ui); });
        return bottom;
    }
    // Looks in the latest frame only. The pointer leads into the Ui's own list, so use it before
    // the next frame is drawn, or copy the rectangle.
    const HitRegion* region(const char* name, uint64_t seed = 0) {
        for (const HitRegion& region : harness.ui.regions)
            if (region.id == makeId(name, seed))
                return &region;
        return nullptr;
    }
    // Clicks the middle of the region, so the screen must have been drawn. A failed ASSERT leaves
    // only this helper: the test goes on, and its next check runs without the click.
    void click(const char* name, uint64_t seed = 0) {
        const HitRegion* found = region(name, seed);
        ASSERT_NE(found, nullptr) << name;
        ASSERT_TRUE(
            harness.click(found->rect.x + found->rect.w / 2, found->rect.y + found->rect.h / 2))
            << name;
    }
    // The text call of `text`; fails when there is not exactly one.
    DrawCall text(const std::wstring& text) {
        const std::vector<DrawCall> found = harness.recording().texts(text);
        EXPECT_EQ(found.size(), 1u) << std::string(text.begin(), text.end());
        // An empty call keeps the test running after the failed count; its rectangle then fails
        // the caller's comparison too.
        return found.empty() ? DrawCall{} : found[0];
    }
    // Tells cards from other rounded rectangles by the light theme's surface colour, the left edge
    // at 16 and the radius of 8. The tops come in drawing order, and in the dark theme the list
    // would not find them.
    std::vector<float> cardTops() {
        std::vector<float> tops;
        for (const DrawCall& call : harness.recording().of(DrawOp::fillRoundRect))
            if (call.color == lightTheme.surface && call.rect.x == 16 && call.radius == 8)
                tops.push_back(call.rect.y);
        return tops;
    }

    orvanta::test::UiHarness harness;
    std::shared_ptr<SavedData> saved;
    std::shared_ptr<test::WorkerLog> log;
    std::shared_ptr<test::HostLog> hostLog;
    std::unique_ptr<SettingsHost> host;
    // Comes after the host so that it is destroyed first.
    std::unique_ptr<App> app;
};

TEST_F(SettingsTest, GroupsStandAtTheirPlacesWithTheirValues) {
    saved->settings.language = "en";
    // SetUp has already made an App, so a language put into the saved data counts only once a new
    // one has read it.
    restart();
    const float bottom = drawSettings();
    EXPECT_EQ(text(L"Settings").rect, (Rect{16, 48, 368, 28}));
    // Four of the five cards start 22 below a label checked next: 88 + 22 = 110, 211 + 22 = 233,
    // and so on. The card at 450 has no label in that list.
    EXPECT_EQ(cardTops(), (std::vector<float>{110, 233, 450, 528, 741}));
    for (const auto& [label, y] : std::vector<std::pair<std::wstring, float>>{
             {L"Connection", 88}, {L"App", 211}, {L"Help", 506}, {L"About", 719}})
        EXPECT_EQ(text(label).rect.y, y) << std::string(label.begin(), label.end());
    EXPECT_EQ(text(L"Theme").rect, (Rect{32, 382, 104, 20}));
    // The About card without an update reply is 44 high.
    EXPECT_EQ(bottom, 741 + 44 + 16);

    // Values: empty lists count 0, the language by its own name, the account site and bot.
    EXPECT_EQ(harness.recording().texts(L"0").size(), 2u);
    // The value ends at 180 + 160 = 340, which leaves 12 before the chevron at 352. It is aligned
    // to the end, so a shorter name still stands next to the chevron.
    EXPECT_EQ(text(L"English").rect, (Rect{180, 335, 160, 20}));
    EXPECT_EQ(text(L"English").format.align, TextAlign::end);
    // The call is the check: text() fails unless the string was drawn exactly once. The result is
    // not needed.
    text(L"account.example.com");
    // The string starts with U+200E, the left-to-right mark, which keeps the @ before the name in
    // right-to-left text. It is part of what is drawn, so it must be matched.
    text(L"\u200E@ExamplePurchaseBot");
    // Chevrons after each value and on Support and Privacy policy.
    size_t chevrons = 0;
    for (const DrawCall& call : harness.recording().of(DrawOp::icon))
        if (call.icon == Icon::ChevronRight) {
            EXPECT_EQ(call.rect.x, 352);
            ++chevrons;
        }
    // Direct sites, language, subscriptions, support, website, bot and privacy.
    EXPECT_EQ(chevrons, 7u);
    // Three switches at the narrow column's x 328.
    size_t switches = 0;
    for (const DrawCall& call : harness.recording().of(DrawOp::fillCircle)) {
        // A switch's knob is its only circle: its centre is 10 from the track's left edge at one
        // end and 30 at the other, so 338 or 358.
        EXPECT_TRUE(call.cx == 328 + 10 || call.cx == 328 + 30);
        ++switches;
    }
    EXPECT_EQ(switches, 3u);

    // A wide column moves the trailing elements with its extra width.
    drawSettings(100);
    // The value keeps its width and moves by the whole extra: 180 + 100 = 280. Rows grow instead,
    // 368 + 100 = 468.
    EXPECT_EQ(text(L"English").rect.x, 280);
    EXPECT_EQ(region("autostart")->rect.w, 468);
}

TEST_F(SettingsTest, EverySwitchIsSavedAtOnceAndReadByTheNextRun) {
    // A pointer to member lets one loop read the same field in the running App, in the saved data
    // and in the App after a restart.
    const struct {
        const char* row;
        bool Settings::*field;
    } rows[] = {
        {"autoconnect", &Settings::connectOnLaunch},
        {"autostart", &Settings::startWithWindows},
        {"tray", &Settings::trayOnClose},
    };
    for (const auto& row : rows) {
        // The test flips whatever value it finds, so it does not depend on the defaults.
        const bool before = app->settings.*row.field;
        const int saves = saved->settingsSaves;
        drawSettings();
        click(row.row);
        EXPECT_EQ(app->settings.*row.field, !before) << row.row;
        EXPECT_EQ(saved->settingsSaves, saves + 1) << row.row << ": saved at once";
        EXPECT_EQ(saved->settings.*row.field, !before) << row.row;
        if (row.field == &Settings::startWithWindows) {
            // Each pass has a host of its own from the last restart, so the list holds this
            // click's call and no other.
            EXPECT_EQ(host->autostart, std::vector<bool>{!before}) << "the system is told";
        }
        restart();
        EXPECT_EQ(app->settings.*row.field, !before) << row.row << " after a restart";
    }
}

TEST_F(SettingsTest, ThemeSegmentsFillTheTrackAndEachChoiceIsSaved) {
    // Seed 0 is system, 1 light and 2 dark. Light is chosen twice in a row to show that a choice
    // without a change is saved as well.
    for (const auto& [seed, value] :
         std::vector<std::pair<uint64_t, ThemeSetting>>{{2, ThemeSetting::dark},
                                                        {1, ThemeSetting::light},
                                                        {1, ThemeSetting::light},
                                                        {0, ThemeSetting::system}}) {
        const int saves = saved->settingsSaves;
        drawSettings();
        click("theme", seed);
        EXPECT_EQ(app->settings.theme, value);
        EXPECT_EQ(saved->settingsSaves, saves + 1) << "saved again, even when unchanged";
    }
    // System was chosen last, so the dark choice made at the start must no longer hold.
    EXPECT_FALSE(app->isDark());

    // Text of very different widths must not move the outer edges of the segments. With 40 per
    // character even a short label is wider than the track.
    for (const float charWidth : {6.0f, 40.0f}) {
        harness.recording().measure = [charWidth](const std::wstring& text, const TextStyle&) {
            return charWidth * static_cast<float>(text.size());
        };
        drawSettings();
        // Rectangles are copied, not kept as pointers, so they do not depend on the region list.
        const Rect first = region("theme", 0)->rect;
        const Rect last = region("theme", 2)->rect;
        EXPECT_EQ(first.x, 150);
        EXPECT_FLOAT_EQ(last.x + last.w, 374) << "the 220-DIP inside, and two 2-DIP gaps";
        EXPECT_FLOAT_EQ(region("theme", 1)->rect.x, first.x + first.w + 2);
    }
}

TEST_F(SettingsTest, RowsOpenTheirScreensDialogsAndPages) {
    drawSettings();
    click("support");
    EXPECT_EQ(app->dialog, App::Dialog::Support);
    // The support row left its dialog open; it is closed so that the next clicks are made on the
    // plain screen.
    app->dialog = App::Dialog::None;
    click("website");
    click("bot");
    click("privacy");
    EXPECT_EQ(host->urls, (std::vector<std::string>{
                              "https://account.example.com/login?utm=utm_app_pc_site",
                              "https://t.me/ExamplePurchaseBot", "https://example.com/privacy/"}));
    for (const auto& [row, screen] :
         std::vector<std::pair<const char*, App::Screen>>{{"direct", App::Screen::DirectSites},
                                                          {"subs", App::Screen::Subscriptions},
                                                          {"language", App::Screen::Language}}) {
        // Each click leaves Settings, so the next row needs the screen set back and drawn again
        // before it has a region to click.
        app->screen = App::Screen::Settings;
        drawSettings();
        click(row);
        EXPECT_EQ(app->screen, screen) << row;
    }
    EXPECT_EQ(saved->settingsSaves, 0) << "looking around saves nothing";
}

TEST_F(SettingsTest, TabWalksRowsAndSegmentsInDrawingOrderAndEnterActs) {
    drawSettings();
    std::vector<uint64_t> order;
    // One press for each stop in the expected list; every theme segment is a stop of its own.
    for (int i = 0; i < 13; ++i) {
        harness.ui.onKey(keyTab, false);
        order.push_back(harness.ui.focused);
    }
    const std::vector<uint64_t> expected = {
        makeId("direct"),   makeId("autoconnect"), makeId("autostart"), makeId("tray"),
        makeId("language"), makeId("theme", 0),    makeId("theme", 1),  makeId("theme", 2),
        makeId("subs"),     makeId("support"),     makeId("website"),   makeId("bot"),
        makeId("privacy")};
    EXPECT_EQ(order, expected);
    // From privacy, the last stop, back over bot and website to support.
    for (int i = 0; i < 3; ++i)
        harness.ui.onKey(keyTab, true);  // back to "support"
    ASSERT_EQ(harness.ui.focused, makeId("support"));
    // Focus is held as an id and not as a position, so it outlasts a new frame, and Enter acts on
    // the row focused before it.
    drawSettings();
    harness.ui.onKey(keyEnter, false);
    EXPECT_EQ(app->dialog, App::Dialog::Support);
}

TEST_F(SettingsTest, LanguageScreenSwitchesTheInterfaceAtOnce) {
    app->screen = App::Screen::Language;
    // Nine rows stand 49 apart from 150. The last begins at 150 + 8 * 49 = 542, and the returned
    // bottom lies 64 below that.
    EXPECT_EQ(drawLanguage(), 606);
    EXPECT_EQ(text(L"Language").rect, (Rect{16, 92, 368, 28}));
    // The native name, then the name in the interface language.
    ASSERT_EQ(harness.recording().texts(L"English").size(), 2u);
    // A row draws the native name first, so index 0 is the one that takes the accent colour.
    EXPECT_EQ(harness.recording().texts(L"English")[0].color, lightTheme.accent)
        << "the current language";
    EXPECT_EQ(text(L"Русский").rect, (Rect{32, 156, 306, 20}));
    // The last row's second line: row 8 starts at 542, and the name in the interface language is
    // 26 below.
    EXPECT_EQ(text(L"Vietnamese").rect.y, 150 + 8 * 49 + 26);
    const std::vector<DrawCall> icons = harness.recording().of(DrawOp::icon);
    ASSERT_EQ(icons.size(), 2u) << "the Back chevron and one check";
    // The Back chevron is drawn first, so index 1 is the check. It stands in the second row,
    // English, which starts at 150 + 49 = 199.
    EXPECT_EQ(icons[1].rect, (Rect{350, 150 + 49 + 15, 18, 18}));

    const int trayRefreshes = hostLog->trayRefreshes;
    click("lang", 6);  // Persian
    EXPECT_EQ(app->settings.language, "fa");
    EXPECT_EQ(saved->settings.language, "fa") << "saved at once";
    EXPECT_EQ(app->language, Language::fa);
    EXPECT_TRUE(app->isRightToLeft());
    // The tray has texts of its own, so a language change must refresh it, and only once.
    EXPECT_EQ(hostLog->trayRefreshes, trayRefreshes + 1);
    EXPECT_EQ(app->screen, App::Screen::Language) << "the screen stays open";

    // Every text of the next frame is in the new language.
    drawLanguage();
    EXPECT_TRUE(harness.recording().texts(L"Language").empty());
    EXPECT_TRUE(harness.recording().texts(L"Settings").empty());
    EXPECT_EQ(harness.recording().texts(L"فارسی").front().color, lightTheme.accent);
    // English was drawn twice while it was the interface language; its second name is now in
    // Persian.
    EXPECT_EQ(harness.recording().texts(L"English").size(), 1u) << "only its native name";
    for (const DrawCall& call : harness.recording().of(DrawOp::text))
        EXPECT_TRUE(call.text != L"Persian" && call.text != L"Only the app's language changes");

    restart();
    EXPECT_EQ(app->language, Language::fa) << "the next run starts in Persian";
}

TEST_F(SettingsTest, BackReturnsToSettingsOrWhereAddWasEntered) {
    for (const App::Screen screen :
         {App::Screen::Language, App::Screen::Subscriptions, App::Screen::DirectSites}) {
        // These screens go back to Settings however they were opened, so assigning the field is
        // enough.
        app->screen = screen;
        harness.frame([&] { app->drawBack(harness.ui, "Settings"); });
        // The width follows the label: eight letters at the harness's 7 each, plus 32, make 88.
        EXPECT_EQ(region("back")->rect, (Rect{16, 48, 8 * 7 + 32, 32}));
        click("back");
        EXPECT_EQ(app->screen, App::Screen::Settings);
    }
    for (const App::Screen from : {App::Screen::Home, App::Screen::Subscriptions}) {
        app->screen = from;
        // Add has to be entered through setScreen(), since Back must return to the screen that was
        // left. Two different starting screens show that the target is not fixed.
        app->setScreen(App::Screen::Add);
        harness.frame([&] { app->drawBack(harness.ui, "Back"); });
        click("back");
        EXPECT_EQ(app->screen, from);
    }
}

}  // namespace
}  // namespace orvanta::ui
