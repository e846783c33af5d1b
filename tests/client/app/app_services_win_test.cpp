// The App over the program's own workers and the real service installed in the prefix,
// with the stand-in core recording what it is given: a start that connects reaches the
// core with the selected server, and the quit ends the connection.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "client/app/service_request.h"
#include "common/json.h"
#include "common/protocol.h"
#include "tests/client/app/real_workers_win.h"
#include "tests/support/installed_service.h"

namespace orvanta::ui {
namespace {

using namespace std::chrono_literals;

// The server port of the vless outbound in the configuration the core last received; 0
// when it received none.
int receivedServerPort(const std::wstring& coreFolder) {
    const Json config = test::receivedConfig(coreFolder);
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

    test::FakeHost host(std::make_shared<test::HostLog>());
    test::StoredData stored;
    Subscription sub = test::makeSubscription("a", 2);
    sub.profiles = {test::loopbackProfile("a-1", 1), test::loopbackProfile("a-2", 2)};
    stored.subscriptions = {sub};
    stored.settings.subscriptionId = "a";
    stored.settings.profileId = "a-2";
    test::RealWorkersApp workers(host, stored);
    App& app = *workers.app;

    app.start(true, false);
    EXPECT_EQ(app.connection, ConnectionState::Connecting);
    ASSERT_TRUE(
        workers.pumpUntil([&] { return app.connection == ConnectionState::Connected; }, 40s))
        << "dialog " << static_cast<int>(app.dialog) << ": " << app.errorText;
    EXPECT_EQ(receivedServerPort(coreFolder), 2) << "the core runs the selected server";
    EXPECT_EQ(serviceState(), "running");
    EXPECT_GT(app.connectedSince, 0);

    app.shutdown();
    EXPECT_EQ(serviceState(), "stopped") << "the quit ends the connection";
}

}  // namespace
}  // namespace orvanta::ui
