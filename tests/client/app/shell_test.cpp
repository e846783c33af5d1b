/*
 * Pins two plain results: the number picked for the tray icon and the exact text of the autostart
 * command.
 */
#include "client/app/shell.h"

#include <gtest/gtest.h>

namespace orvanta::app {
namespace {

TEST(Shell, TrayIconGroupByStateAndTaskbar) {
    EXPECT_EQ(trayIconGroup(0, true), 101);
    EXPECT_EQ(trayIconGroup(1, true), 102);
    EXPECT_EQ(trayIconGroup(2, true), 103);
    EXPECT_EQ(trayIconGroup(0, false), 104);
    EXPECT_EQ(trayIconGroup(1, false), 105);
    EXPECT_EQ(trayIconGroup(2, false), 106);
    // State 7 lies outside the 0 to 2 above and gets the same number as state 0.
    EXPECT_EQ(trayIconGroup(7, false), 104);
}

TEST(Shell, AutostartCommandQuotesThePath) {
    EXPECT_EQ(autostartCommand(u"C:\\Program Files\\Orvanta VPN\\orvanta.exe"),
              u"\"C:\\Program Files\\Orvanta VPN\\orvanta.exe\" --autostart");
}

}  // namespace
}  // namespace orvanta::app
