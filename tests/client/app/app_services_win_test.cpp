// The App over the program's own workers and the real service installed in the prefix,
// with the stand-in core recording what it is given: a start that connects reaches the
// core with the selected server, and the quit ends the connection.

#include "client/app/app_services_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "client/app/app.h"
#include "client/app/service_request.h"
#include "common/json.h"
#include "common/protocol.h"
#include "profiles/import.h"
#include "tests/client/app/app_fakes.h"
#include "tests/support/installed_service.h"
#include "tests/support/posted_records.h"

namespace orvanta::ui {
namespace {

using namespace std::chrono_literals;

Profile loopbackProfile(const std::string& id, int port) {
    Profile profile =
        parseProfiles("vless://00000000-0000-0000-0000-000000000000@127.0.0.1:" +
                          std::to_string(port) + "?encryption=none&security=none&type=tcp#Loopback",
                      "test")
            .at(0);
    profile.id = id;
    return profile;
}

// The server port of the vless outbound in the configuration the core last received; 0
// when it received none.
int receivedServerPort(const std::wstring& coreFolder) {
    std::ifstream file(std::filesystem::path(coreFolder + L"\\stand-in-received.json"),
                       std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const Json record = parseJson(text.str());
    if (!record.is_object() || !record.contains("config") || !record["config"].is_string())
        return 0;
    const Json config = parseJson(record["config"].get<std::string>());
    if (!config.is_object() || !config.contains("outbounds"))
        return 0;
    for (const Json& outbound : config["outbounds"]) {
        if (!outbound.is_object() || outbound.value("protocol", "") != "vless")
            continue;
        const Json* settings = findJsonMember(outbound, "settings");
        const Json* servers = settings != nullptr ? findJsonMember(*settings, "vnext") : nullptr;
        if (servers != nullptr && servers->is_array() && !servers->empty() &&
            (*servers)[0].is_object())
            return (*servers)[0].value("port", 0);
    }
    return 0;
}

std::string serviceState() {
    const ServiceReply reply = serviceRequest(makeRequest("status"), statusTimeoutMs);
    return reply.status == ServiceReplyStatus::Ok ? reply.reply.value("state", "?") : "<none>";
}

TEST(AppServicesWinTest, AStartThatConnectsReachesTheCoreWithTheSelectedServer) {
    orvanta::test::InstalledService installed{SERVICE_PROGRAM};
    ASSERT_EQ(installed.run(L"install"), 0);
    ASSERT_EQ(installed.run(L"stop"), 0);
    const std::wstring coreFolder = installed.folder() + L"\\core";

    orvanta::test::PostedRecords<ServiceEvent> window{serviceEventMessage};
    auto log = std::make_shared<test::WorkerLog>();
    auto hostLog = std::make_shared<test::HostLog>();
    test::FakeHost host(hostLog);
    test::StoredData stored;
    Subscription sub = test::makeSubscription("a", 2);
    sub.profiles = {loopbackProfile("a-1", 1), loopbackProfile("a-2", 2)};
    stored.subscriptions = {sub};
    stored.settings.subscriptionId = "a";
    stored.settings.profileId = "a-2";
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

    app.start(true, false);
    EXPECT_EQ(app.connection, ConnectionState::Connecting);
    ASSERT_TRUE(pumpUntil([&] { return app.connection == ConnectionState::Connected; }, 40s))
        << "dialog " << static_cast<int>(app.dialog) << ": " << app.errorText;
    EXPECT_EQ(receivedServerPort(coreFolder), 2) << "the core runs the selected server";
    EXPECT_EQ(serviceState(), "running");
    EXPECT_GT(app.connectedSince, 0);

    app.shutdown();
    EXPECT_EQ(serviceState(), "stopped") << "the quit ends the connection";
}

}  // namespace
}  // namespace orvanta::ui
