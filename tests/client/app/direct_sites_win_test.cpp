// A site added while connected reaches the core: the App over the real connection worker
// and the real service installed in the prefix, with the stand-in core recording the
// configuration it is given.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/app/dialogs.h"
#include "common/json.h"
#include "tests/client/app/real_workers_win.h"
#include "tests/support/installed_service.h"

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

// The domains of the direct rule (the first routing rule naming domains; the service puts
// its DNS rule before it) in the configuration the core last received.
std::vector<std::string> directRuleDomains(const std::wstring& coreFolder) {
    const Json config = test::receivedConfig(coreFolder);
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

    SiteHost host(std::make_shared<test::HostLog>());
    test::StoredData stored;
    Subscription sub = test::makeSubscription("a", 1);
    sub.profiles[0].config = test::loopbackProfile("a-1", 1).config;
    stored.subscriptions = {sub};
    stored.settings.subscriptionId = "a";
    stored.settings.directSites = {"bank.example"};
    stored.settings.directSitesOn = true;
    test::RealWorkersApp workers(host, stored);
    App& app = *workers.app;

    app.connect();
    ASSERT_TRUE(
        workers.pumpUntil([&] { return app.connection == ConnectionState::Connected; }, 40s))
        << "dialog " << static_cast<int>(app.dialog) << ": " << app.errorText;
    EXPECT_EQ(directRuleDomains(coreFolder), std::vector<std::string>{"domain:bank.example"});

    host.siteText = "Example.COM/path";
    app.dialog = App::Dialog::AddSite;
    confirmAddSite(app);
    const std::vector<std::string> expected = {"domain:example.com", "domain:bank.example"};
    EXPECT_TRUE(workers.pumpUntil([&] { return directRuleDomains(coreFolder) == expected; }, 40s))
        << "the core was given the new direct rule";
    EXPECT_TRUE(
        workers.pumpUntil([&] { return app.connection == ConnectionState::Connected; }, 40s));

    app.shutdown();
}

}  // namespace
}  // namespace orvanta::ui
