// A site added while connected reaches the core: the App over the real connection worker
// and the real service installed in the prefix, with the stand-in core recording the
// configuration it is given.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/app_services_win.h"
#include "client/app/dialogs.h"
#include "common/json.h"
#include "profiles/import.h"
#include "tests/client/app/app_fakes.h"
#include "tests/support/installed_service.h"
#include "tests/support/posted_records.h"

namespace orvanta::ui {
namespace {

using namespace std::chrono_literals;

class SiteHost : public test::FakeHost {
public:
    using FakeHost::FakeHost;
    std::string siteEditText() override { return siteText; }
    void setSiteEditText(const std::string& text) override { siteText = text; }
    std::string siteText;
};

std::string loopbackProfile() {
    return parseProfiles(
               "vless://00000000-0000-0000-0000-000000000000@127.0.0.1:1"
               "?encryption=none&security=none&type=tcp#Loopback",
               "test")
        .at(0)
        .config;
}

// The domains of the direct rule (the first routing rule naming domains; the service puts
// its DNS rule before it) in the configuration the core last received.
std::vector<std::string> directRuleDomains(const std::wstring& coreFolder) {
    std::ifstream file(std::filesystem::path(coreFolder + L"\\stand-in-received.json"),
                       std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const Json record = parseJson(text.str());
    if (!record.is_object() || !record.contains("config") || !record["config"].is_string())
        return {};
    const Json config = parseJson(record["config"].get<std::string>());
    std::vector<std::string> domains;
    if (!config.is_object() || !config.contains("routing"))
        return domains;
    for (const Json& rule : config["routing"]["rules"]) {
        if (!rule.is_object() || !rule.contains("domain"))
            continue;
        for (const Json& domain : rule["domain"])
            domains.push_back(domain.get<std::string>());
        break;
    }
    return domains;
}

TEST(DirectSitesWinTest, ASiteAddedWhileConnectedReachesTheRunningCore) {
    orvanta::test::InstalledService installed{SERVICE_PROGRAM};
    ASSERT_EQ(installed.run(L"install"), 0);
    ASSERT_EQ(installed.run(L"stop"), 0);
    const std::wstring coreFolder = installed.folder() + L"\\core";

    orvanta::test::PostedRecords<ServiceEvent> window{serviceEventMessage};
    auto log = std::make_shared<test::WorkerLog>();
    SiteHost host(std::make_shared<test::HostLog>());
    test::StoredData stored;
    Subscription sub = test::makeSubscription("a", 1);
    sub.profiles[0].config = loopbackProfile();
    stored.subscriptions = {sub};
    stored.settings.subscriptionId = "a";
    stored.settings.directSites = {"bank.example"};
    stored.settings.directSitesOn = true;
    AppServices services =
        windowsAppServices(window.handle(), std::make_unique<test::FakeUpdates>(log));
    services.pinger = std::make_unique<test::FakePinger>(log);
    services.store = std::make_unique<test::FakeStore>(stored, log);
    services.installer = std::make_unique<test::FakeInstaller>(log);
    App app(host, std::move(services));

    // Hands the App what the worker posts, as the main window does, until `done`.
    size_t delivered = 0;
    const auto pumpUntil = [&](auto done, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            window.pumpFor(50ms);
            for (; delivered < window.records.size(); ++delivered)
                app.onServiceEvent(window.records[delivered]);
        }
        return done();
    };

    app.connect();
    ASSERT_TRUE(pumpUntil([&] { return app.connection == ConnectionState::Connected; }, 40s))
        << "dialog " << static_cast<int>(app.dialog) << ": " << app.errorText;
    EXPECT_EQ(directRuleDomains(coreFolder), std::vector<std::string>{"domain:bank.example"});

    host.siteText = "Example.COM/path";
    app.dialog = App::Dialog::AddSite;
    confirmAddSite(app);
    const std::vector<std::string> expected = {"domain:example.com", "domain:bank.example"};
    EXPECT_TRUE(pumpUntil([&] { return directRuleDomains(coreFolder) == expected; }, 40s))
        << "the core was given the new direct rule";
    EXPECT_TRUE(pumpUntil([&] { return app.connection == ConnectionState::Connected; }, 40s));

    app.shutdown();
}

}  // namespace
}  // namespace orvanta::ui
