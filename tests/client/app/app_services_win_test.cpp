// The App over the program's own services: built, started and ended promptly with no
// service installed in the test prefix.

#include "client/app/app_services_win.h"

#include <gtest/gtest.h>

#include <chrono>

#include "client/app/app.h"
#include "tests/client/app/app_fakes.h"

namespace orvanta::ui {
namespace {

TEST(AppServicesWinTest, BuildsStartsAndEndsOverTheRealWorkers) {
    const auto began = std::chrono::steady_clock::now();
    {
        auto log = std::make_shared<test::WorkerLog>();
        auto hostLog = std::make_shared<test::HostLog>();
        test::FakeHost host(hostLog);
        App app(host, windowsAppServices(nullptr, std::make_unique<test::FakeUpdates>(log)));
        app.start(false, false);
        app.pingServers();
        app.shutdown();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
}

}  // namespace
}  // namespace orvanta::ui
