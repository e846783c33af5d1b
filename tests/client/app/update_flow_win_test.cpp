// The update flow from the About card to the failed dialog against the service's own
// updater and request dispatcher (in this process, in place of the pipe that the
// connection tests cover), fetching a manifest signed at test time and an installer from
// the loopback HTTPS server of the test fixture.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "client/app/app.h"
#include "client/app/update_client.h"
#include "common/crypto.h"
#include "common/json.h"
#include "common/win.h"
#include "service/connection.h"
#include "service/updater.h"
#include "tests/client/app/app_fakes.h"
#include "tests/client/app/update_fakes.h"
#include "tests/support/net_testing.h"
#include "tests/support/signed_documents.h"
#include "tests/support/ui_harness.h"

namespace orvanta::ui {
namespace {

using namespace std::chrono_literals;

// The installer: 400 KiB that the server sends in pieces of 4 KiB, 10 ms apart.
constexpr size_t installerBytes = 100 * 4096;

// A file that is missing or can't be opened gives an empty string, which SetUpTestSuite takes as a
// sign that the server is not running. Binary mode keeps the bytes as they are.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A request goes from the App through its UpdateClient into transport.request, which calls the
// controller and so the updater directly. The answers come back through posted, which holds them
// until deliverUntil() passes them to the App on the test's thread. A test calls startService()
// before startClient() and draws a frame before each click.
class UpdateFlowOnWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::istringstream ports(readFile(std::filesystem::path(UPDATE_FLOW_SERVER_DIR) / "ports"));
        // Only the first number in the file is used. A missing file or one that starts with no
        // number leaves the stream failed, which the assertion below catches.
        ports >> mainPort;
        const std::string ca = readFile(std::filesystem::path(UPDATE_FLOW_SERVER_DIR) / "ca.pem");
        ASSERT_TRUE(ports && !ca.empty()) << "the test server is not running";
        net::trustRootForTests(ca);
    }

    void SetUp() override {
        // The process id keeps runs at the same time apart: the folder, the registry key and the
        // manifest's name are all built from it.
        unique = "flow" + std::to_string(GetCurrentProcessId());
        folder = std::filesystem::temp_directory_path() / ("orvanta-" + unique);
        // Process ids come round again, so an earlier run that was cut short may have left a
        // folder of this name.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        registryKey = "SOFTWARE\\Orvanta VPN Test\\" + unique;
    }
    // The order matters: the App's worker calls the controller, and the controller uses the
    // updater, so each goes before what it depends on. Only then are the registry key and the
    // folder free to be removed. The error code keeps a failed removal from throwing.
    void TearDown() override {
        app.reset();
        controller.reset();
        updater.reset();
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, utf8ToWide(registryKey).c_str());
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string url(const std::string& pathAndQuery) const {
        return "https://127.0.0.1:" + std::to_string(mainPort) + pathAndQuery;
    }
    // A manifest of build 11 whose installer is served slowly, signed for this run.
    std::string serveManifest(const std::string& sha256) {
        // The size is 409600 bytes. Sent as 100 pieces 10 ms apart it takes about a second, long
        // enough for several progress answers to arrive.
        const Json manifest = {
            {"sequence", 1},
            {"rollout", 100},
            {"latest",
             {{"version", "1.2.0"},
              {"build", 11},
              {"sha256", sha256},
              {"size", installerBytes},
              {"urls", {url("/bytes?n=" + std::to_string(installerBytes) + "&delay_ms=10")}},
              {"notes", {{"en", "Faster connection."}}}}}};
        const std::string name = unique + "-update.json";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before anyone gets its URL.
        std::ofstream(std::filesystem::path(UPDATE_FLOW_SERVER_DIR) / "files" / name,
                      std::ios::binary)
            << signer.sign(dumpJson(manifest));
        return url("/file?name=" + name);
    }

    // Starts a real updater with the real network functions but with its own registry key and
    // folder, so an installed copy is not touched.
    void startService(const std::string& manifestUrl) {
        service::UpdaterEnvironment environment;
        environment.manifestUrl = manifestUrl;
        // Must come from the signer that serveManifest() used, or the manifest's signature would
        // not match.
        environment.manifestPublicKey = signer.publicKeyPem();
        environment.fetch = [](const net::HttpRequest& request) { return net::fetch(request); };
        environment.fetchToFile = [](const net::HttpRequest& request, std::FILE* file) {
            return net::fetchToFile(request, file);
        };
        environment.clock = service::systemUpdaterClock();
        environment.system = service::windowsUpdaterSystem(registryKey);
        environment.serviceFolder = folder;
        updater = std::make_unique<service::Updater>(std::move(environment));
        service::Updater::Hooks hooks;
        hooks.connectionActive = [] { return true; };  // no install of the service's accord
        updater->start(std::move(hooks), nullptr);
        // The controller keeps to this updater, so the updater is made and started first.
        controller =
            std::make_unique<service::ConnectionController>(*updater, (folder / "core").wstring());
    }

    // Needs startService() first, as the worker may send a request as soon as the App exists.
    void startClient() {
        log = std::make_shared<test::WorkerLog>();
        host = std::make_unique<test::FakeHost>(std::make_shared<test::HostLog>());
        UpdateTransport transport;
        // Stands in for the pipe and runs on the worker's thread; the time limit is ignored
        // because the call is direct.
        transport.request = [this](const Json& request, uint32_t) -> ServiceReply {
            try {
                return {ServiceReplyStatus::Ok, controller->handleRequest(request, 1)};
            } catch (const std::runtime_error&) {
                // A refusal by the service reaches the client as a failed reply. Left to escape,
                // the exception would end the worker's thread and with it the process.
                return {ServiceReplyStatus::Failed, nullptr};
            }
        };
        transport.post = posted.poster();
        transport.intervals = {50ms, 200ms, 1s, 1s};
        AppServices services;
        services.service = std::make_unique<test::FakeConnection>(log);
        services.pinger = std::make_unique<test::FakePinger>(log);
        services.updates = std::make_unique<UpdateClient>(std::move(transport));
        services.store = std::make_unique<test::FakeStore>(test::StoredData{}, log);
        services.installer = std::make_unique<test::FakeInstaller>(log);
        app = std::make_unique<App>(*host, std::move(services));
        app->screen = App::Screen::Settings;
    }

    // Hands the worker's answers to the App until `done` holds after one (20 s at most),
    // calling `each` after every answer.
    template <typename Done, typename Each = void (*)()>
    bool deliverUntil(
        Done done, Each each = [] {}) {
        // The condition is tested only after an answer, so one that already holds still waits for
        // the next. Answers taken from the queue together with the one that met it are dropped.
        return posted.deliverUntil(*app, done, each, 20s);
    }

    void drawCard() {
        harness.frame([&] { app->drawAboutCard(harness.ui, 100); });
    }
    void drawDialog() {
        // Draws whichever dialog the flow has opened; the test never sets it.
        harness.frame([&] { app->drawUpdateDialog(harness.ui); });
    }
    // Gives false without a message when the last frame has no such region, so callers assert the
    // result.
    bool click(const char* name) {
        for (const HitRegion& region : harness.ui.regions)
            if (region.id == makeId(name))
                return harness.click(region.rect.x + region.rect.w / 2,
                                     region.rect.y + region.rect.h / 2);
        return false;
    }
    bool shows(const std::wstring& text) { return !harness.recording().texts(text).empty(); }

    // Static because SetUpTestSuite fills it before any fixture object exists.
    static inline int mainPort = 0;
    orvanta::test::DocumentSigner signer;
    std::string unique;
    std::filesystem::path folder;
    std::string registryKey;
    std::unique_ptr<service::Updater> updater;
    std::unique_ptr<service::ConnectionController> controller;
    std::shared_ptr<test::WorkerLog> log;
    std::unique_ptr<test::FakeHost> host;
    std::unique_ptr<App> app;
    orvanta::test::UiHarness harness;
    // The worker posts into this queue, and as the last member it is destroyed first. TearDown has
    // to reset the App before that.
    test::PostedUpdates posted;
};

TEST_F(UpdateFlowOnWindows, CheckOfferDownloadWithProgressAndAWrongDigestEndsInTheFailedDialog) {
    // A digest of the right length that does not match the served bytes, so the download runs to
    // its end and fails only at the comparison.
    startService(serveManifest(std::string(64, '0')));
    startClient();
    // Waits for the service's first reply, without which the card has no automatic state to show.
    ASSERT_TRUE(deliverUntil([&] { return app->updateReplyOk; }));

    drawCard();
    ASSERT_TRUE(click("about-check"));
    ASSERT_TRUE(deliverUntil([&] { return !app->checkPending; }));
    EXPECT_TRUE(app->checkDone);
    ASSERT_EQ(app->offeredVersion(), "1.2.0");
    // The button for the update exists only in a frame drawn after the offer arrived.
    drawCard();
    EXPECT_TRUE(shows(L"1.2.0 will install automatically"));
    EXPECT_TRUE(shows(L"Update now"));

    ASSERT_TRUE(click("about-update"));
    // The dialog opens with the click itself, before any answer about the install.
    EXPECT_EQ(app->dialog, App::Dialog::UpdateProgress);
    // Sets, so repeated answers with the same amount count once.
    std::set<uint64_t> amounts;
    std::set<std::wstring> percentages;
    const bool failed =
        deliverUntil([&] { return app->dialog == App::Dialog::UpdateFailed; },
                     [&] {
                         // This runs after every answer, before the condition is tested, so it
                         // also sees the answer that switches to the failed dialog.
                         if (app->dialog != App::Dialog::UpdateProgress)
                             return;
                         EXPECT_EQ(app->update.total, installerBytes);
                         amounts.insert(app->update.received);
                         drawDialog();
                         // The percentage is found by its last character; the size check leaves
                         // out a lone sign.
                         for (const DrawCall& call : harness.recording().of(DrawOp::text))
                             if (call.text.size() > 1 && call.text.back() == L'%')
                                 percentages.insert(call.text);
                     });
    ASSERT_TRUE(failed) << "the wrong digest ends the install";
    EXPECT_FALSE(app->installing);
    EXPECT_EQ(app->update.phase, UpdatePhase::failed);
    // The dialog followed the download: amounts between none and all of it.
    size_t between = 0;
    // Leaves out 0 and the full 409600, which could be seen without any progress in between.
    for (const uint64_t amount : amounts)
        between += amount > 0 && amount < installerBytes ? 1 : 0;
    EXPECT_GE(between, 1u) << "answers during the download";
    EXPECT_GE(percentages.size(), 2u);

    // The last frame still shows progress, because the callback returned early on the failing
    // answer.
    drawDialog();
    EXPECT_TRUE(shows(L"Couldn’t download the update"));
    EXPECT_TRUE(shows(L"Retry"));
}

}  // namespace
}  // namespace orvanta::ui
