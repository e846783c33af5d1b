#include "service/reconnect_filters.h"

#include <gtest/gtest.h>

namespace orvanta::service {
namespace {

// Wine's filtering platform cannot open an engine; nothing after the open may be called
// there (some of its stubs end the process), so this is the one path that runs.
TEST(ReconnectFilters, reportsAFailedEngineOpenAndKeepsNoEngine) {
    FilterEngineHandle engine = nullptr;
    std::string error =
        installReconnectFilters(engine, L"C:\\Orvanta\\core\\xray.exe", 0x35000001000000);
    EXPECT_EQ(error.rfind("wfp_open:", 0), 0u) << error;
    EXPECT_NE(error, "wfp_open:0");
    EXPECT_EQ(engine, nullptr);
    closeFilterEngine(engine);
    EXPECT_EQ(engine, nullptr);
}

}  // namespace
}  // namespace orvanta::service
