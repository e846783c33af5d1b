// The Settings and Language screens and the update dialogs drawn by Direct2D, saved as PNG
// files beside the test (settings_*.png, language_*.png, update_*.png) for a person to
// look at, in a left-to-right and a right-to-left language; and the settings file in a
// data folder of the test's own, written by each row at once and read by the next run.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "client/app/app.h"
#include "client/ui/theme.h"
#include "client/ui/ui.h"
#include "common/json.h"
#include "subscriptions/local_files.h"
#include "tests/client/app/app_fakes.h"
#include "tests/support/ui_harness.h"

namespace orvanta::ui {
namespace {

// The frame is drawn at 96 DPI, where one layout unit is one pixel, so these sizes are also the
// image's size and the pixel coordinates used in the checks below.
constexpr float frameWidth = 400;
constexpr float frameHeight = 680;

// 0xAARRGGBB of an opaque palette colour, as the offscreen bitmap holds it.
std::uint32_t pixelOf(Color color) {
    // Scales a channel from 0..1 to 0..255. Adding 0.5 before the cast, which cuts off the
    // fraction, rounds to the nearest value: 0.5 gives 127.5 + 0.5 = 128.
    const auto byte = [](float channel) {
        return static_cast<std::uint32_t>(channel * 255 + 0.5f);
    };
    // Alpha is set to full whatever the colour holds, so this suits opaque colours only. Red 1,
    // green 0.5 and blue 0 give 0xFFFF8000.
    return 0xFF000000u | (byte(color.r) << 16) | (byte(color.g) << 8) | byte(color.b);
}

// The settings file and subscription list of a data folder.
class FolderStore : public LocalStore {
public:
    explicit FolderStore(std::wstring folder) : folder_(std::move(folder)) {}
    Settings loadSettings(std::string& error) override {
        // The namespace must be spelled out here and in the three methods below: inside the class
        // the bare name finds the method itself, which hides the free function.
        return orvanta::loadSettings(folder_, &error);
    }
    bool saveSettings(const Settings& settings) override {
        return orvanta::saveSettings(folder_, settings);
    }
    std::vector<Subscription> loadSubscriptions(std::string& error) override {
        return orvanta::loadSubscriptions(folder_, &error);
    }
    bool saveSubscriptions(const std::vector<Subscription>& subscriptions) override {
        return orvanta::saveSubscriptions(folder_, subscriptions);
    }

private:
    std::wstring folder_;
};

// Each test works in one data folder, emptied before it and removed after it. build() may be
// called many times in a test; the folder is what one App leaves to the next, while the fakes and
// their logs are made anew.
class SettingsDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("orvanta-settings-" + std::to_string(GetCurrentProcessId()));
        // The system can give a process id out again, so a run that ended before TearDown may have
        // left a folder of this name. Removing a folder that does not exist is not an error.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // The App goes first, and with it the store that works on this folder.
        app.reset();
        std::filesystem::remove_all(folder);
    }

    // A new App over the test's data folder.
    void build() {
        // The old App was built on *host, so it has to be gone before the host is replaced a few
        // lines down.
        app.reset();
        log = std::make_shared<test::WorkerLog>();
        hostLog = std::make_shared<test::HostLog>();
        host = std::make_unique<test::FakeHost>(hostLog);
        AppServices services;
        services.service = std::make_unique<test::FakeConnection>(log);
        services.pinger = std::make_unique<test::FakePinger>(log);
        services.updates = std::make_unique<test::FakeUpdates>(log);
        services.store = std::make_unique<FolderStore>(folder.wstring());
        services.installer = std::make_unique<test::FakeInstaller>(log);
        // A fixed clock keeps anything drawn from the time the same in every run.
        services.unixNow = [] { return test::fixedNow; };
        app = std::make_unique<App>(*host, std::move(services));
    }

    // Parses the file from disk without asking the App, so a check on it proves that the change
    // was written and not just held in memory.
    Json settingsFile() const {
        std::string bytes;
        readWholeFile((folder / "settings.json").wstring(), bytes);
        return parseJson(bytes);
    }

    // One whole frame, with the open update dialog over it, saved as `name`; `scroll`
    // scrolls the column (clamped to its end).
    OffscreenImage draw(const std::wstring& name, float scroll = 0) {
        // Each call makes its own renderer and Ui, so no picture depends on an earlier one.
        // Failures here are EXPECTs because an ASSERT cannot be used in a function that returns a
        // value.
        Renderer renderer(makeDirect2DBackend());
        EXPECT_TRUE(renderer.init());
        renderer.resize(static_cast<std::uint32_t>(frameWidth),
                        static_cast<std::uint32_t>(frameHeight));
        Ui ui(renderer);
        ui.width = frameWidth;
        ui.height = frameHeight;
        EXPECT_TRUE(renderer.beginFrame(nullptr, 96));
        // Two frames: the first learns the content's height.
        app->draw(ui, 2.0);
        renderer.endFrame();
        // Set between the two frames, when the column's height is known: an offset such as 1000
        // can then be clamped to the real end. Offsets are kept per screen, so only the current
        // screen scrolls.
        app->scrollOffsets[app->screen] = scroll;
        EXPECT_TRUE(renderer.beginFrame(nullptr, 96));
        app->draw(ui, 2.0);
        // The dialog is drawn after the screen so that it covers it, under a clip of the whole
        // frame with the App's own horizontal origin for dialogs. The clip must be popped before
        // the frame ends.
        ui.pushClip({0, 0, frameWidth, frameHeight}, app->dialogOriginX, 0);
        app->drawUpdateDialog(ui);
        ui.popClip();
        renderer.endFrame();
        EXPECT_TRUE(saveOffscreenPng(renderer.backend(), name));
        std::optional<OffscreenImage> image = offscreenImage(renderer.backend());
        EXPECT_TRUE(image.has_value());
        // With no image the caller gets a default one, which is why the tests assert the width
        // before they read a pixel.
        return image.value_or(OffscreenImage{});
    }

    // Puts the App in the state of having received an update reply, without a worker. It writes
    // into the current App, so it must follow build(); a test that needs another phase sets it
    // afterwards.
    void offer(UpdateOffer offer) {
        app->updateReplyOk = true;
        app->update.phase = UpdatePhase::ready;
        app->update.offer = offer;
        app->update.build = 12;
        app->update.version = "1.2.0";
        app->update.size = 42 * 1048576;
        app->update.installed_version = "1.0.0";
        app->update.notes = {{"en",
                              "Faster connection to the fastest server.\nA clearer "
                              "Settings screen.\nFixes for the tray icon on Windows 7."},
                             {"ru",
                              "Быстрее подключение к самому быстрому серверу.\nПонятнее "
                              "экран настроек.\nИсправлен значок в трее на Windows 7."}};
    }

    std::filesystem::path folder;
    std::shared_ptr<test::WorkerLog> log;
    std::shared_ptr<test::HostLog> hostLog;
    std::unique_ptr<test::FakeHost> host;
    // Declared after the host so that it is destroyed before it, even when TearDown did not reset
    // it.
    std::unique_ptr<App> app;
};

TEST_F(SettingsDrawTest, EachRowWritesTheSettingsFileAtOnceAndTheNextRunReadsIt) {
    build();
    app->screen = App::Screen::Settings;
    orvanta::test::UiHarness harness;
    // Draws first, because the clickable regions come from the latest frame, then clicks 4 units
    // inside the region's top left corner. A row that was not drawn gives false, and the caller's
    // assertion names it.
    const auto clickRow = [&](const char* name, uint64_t seed) {
        harness.frame([&] { app->drawSettings(harness.ui); });
        for (const HitRegion& region : harness.ui.regions)
            if (region.id == makeId(name, seed))
                return harness.click(region.rect.x + 4, region.rect.y + 4);
        return false;
    };
    // The seed tells apart regions that share a name: theme 2 is the dark segment. The tray row
    // expects the opposite of its default, so the check holds whichever default is set.
    const struct {
        const char* row;
        uint64_t seed;
        const char* key;
        Json value;
    } rows[] = {
        {"autoconnect", 0, "connectOnLaunch", true},
        {"autostart", 0, "startWithWindows", true},
        {"tray", 0, "trayOnClose", !Settings{}.trayOnClose},
        {"theme", 2, "theme", "dark"},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(clickRow(row.row, row.seed)) << row.row;
        // A key missing from the file reads as null, which equals none of the expected values, so
        // an unwritten setting fails here under its row's name.
        EXPECT_EQ(settingsFile().value(row.key, Json()), row.value) << row.row;
    }
    app->screen = App::Screen::Language;
    harness.frame([&] { app->drawLanguage(harness.ui); });
    for (const HitRegion& region : harness.ui.regions) {
        if (region.id == makeId("lang", 3)) {
            ASSERT_TRUE(harness.click(region.rect.x + 4, region.rect.y + 4));
        }
    }
    EXPECT_EQ(settingsFile().value("language", ""), "zh");

    // The second App shares nothing with the first but the folder, so the values below can only
    // have come from the file.
    build();
    EXPECT_TRUE(app->settings.connectOnLaunch);
    EXPECT_TRUE(app->settings.startWithWindows);
    EXPECT_EQ(app->settings.trayOnClose, !Settings{}.trayOnClose);
    EXPECT_TRUE(app->isDark());
    EXPECT_EQ(app->language, Language::zh);
}

TEST_F(SettingsDrawTest, SettingsAndLanguageScreensInEveryLanguage) {
    for (const char* code : {"en", "ru", "zh", "fa", "tg", "uz", "ky", "ar", "vi"}) {
        Settings settings;
        settings.language = code;
        // Must come before build(): the App takes its language from the stored settings when it is
        // made.
        saveSettings(folder.wstring(), settings);
        build();
        // Takes exactly two characters, so each code in the list must have two letters.
        const std::wstring suffix = std::wstring(code, code + 2);
        app->screen = App::Screen::Settings;
        const OffscreenImage top = draw(L"settings_" + suffix + L".png");
        ASSERT_EQ(top.width, 400u);
        const bool rtl = app->isRightToLeft();
        // The App card's background at its left (right, mirrored) edge, beside a row.
        EXPECT_EQ(top.at(rtl ? 380 : 20, 300), pixelOf(lightTheme.surface)) << code;
        // The middle of the frame, 20 above its bottom edge. Mirroring leaves x = 200 in place, so
        // one point serves both directions.
        EXPECT_EQ(top.at(200, 660), pixelOf(lightTheme.surface)) << code << ": the tab bar";

        // The offset is far beyond the column, so this picture shows its end. It is for the eye
        // only; no pixel is checked.
        draw(L"settings_" + suffix + L"_end.png", 1000);
        app->screen = App::Screen::Language;
        draw(L"language_" + suffix + L".png");
    }
}

TEST_F(SettingsDrawTest, UpdateDialogsAndAboutCard) {
    // The phase is listed apart from the dialog because the About card changes with it too: the
    // last two cases open no dialog and differ in phase.
    const struct {
        const char* code;
        UpdateOffer offer;
        App::Dialog dialog;
        UpdatePhase phase;
        const wchar_t* name;
    } cases[] = {
        {"en", UpdateOffer::optional, App::Dialog::UpdateOffer, UpdatePhase::ready,
         L"update_offer_en.png"},
        {"ru", UpdateOffer::required, App::Dialog::UpdateOffer, UpdatePhase::ready,
         L"update_required_ru.png"},
        {"en", UpdateOffer::optional, App::Dialog::UpdateProgress, UpdatePhase::downloading,
         L"update_progress_en.png"},
        {"fa", UpdateOffer::optional, App::Dialog::UpdateProgress, UpdatePhase::downloading,
         L"update_progress_fa.png"},
        {"en", UpdateOffer::optional, App::Dialog::UpdateFailed, UpdatePhase::failed,
         L"update_failed_en.png"},
        {"ru", UpdateOffer::optional, App::Dialog::None, UpdatePhase::ready,
         L"update_about_ru.png"},
        {"en", UpdateOffer::optional, App::Dialog::None, UpdatePhase::downloading,
         L"update_about_busy_en.png"},
    };
    for (const auto& c : cases) {
        Settings settings;
        settings.language = c.code;
        saveSettings(folder.wstring(), settings);
        build();
        offer(c.offer);
        // Replaces the ready phase that offer() has just set, so the order of the two matters.
        app->update.phase = c.phase;
        // 17 of 42 MiB, so the progress cases show a bar about 40 % full.
        app->update.received = 17 * 1048576;
        app->update.total = 42 * 1048576;
        app->dialog = c.dialog;
        app->screen = App::Screen::Settings;
        // Without a dialog the subject is the About card at the column's end, so the screen is
        // scrolled down; with one, the screen behind it stays at its top.
        const OffscreenImage image = draw(c.name, c.dialog == App::Dialog::None ? 1000 : 0);
        ASSERT_EQ(image.width, 400u);
        if (c.dialog != App::Dialog::None) {
            // Inside the box, left of its content (mirrored in Persian, where it is right).
            EXPECT_EQ(image.at(40, 360), pixelOf(lightTheme.surfaceRaised)) << c.code;
        }
    }
}

}  // namespace
}  // namespace orvanta::ui
