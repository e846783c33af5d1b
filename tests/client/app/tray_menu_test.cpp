/*
 * Turns tray menus into lines of text and compares them with the expected ones for several
 * connection states, then checks the server limit, the way back from a command to a server id, and
 * the icon's tip. The menu and the lookup share one numbering: a server's command is
 * trayServerCommand plus its index in the list. The same list must therefore serve both calls, or
 * a click would pick another server.
 */
#include "client/app/tray_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta::app {
namespace {

// One line per item: "text [id] flags", submenu items indented.
std::vector<std::string> describe(const std::vector<TrayMenuItem>& items,
                                  const std::string& indent = "") {
    std::vector<std::string> lines;
    for (const TrayMenuItem& item : items) {
        // Handled first, since a separator is compared as "---" alone, whatever its other fields
        // hold.
        if (item.separator) {
            lines.push_back(indent + "---");
            continue;
        }
        std::string line = indent + item.text + " [" + std::to_string(item.command) + "]";
        // The flags are written in a fixed order, grayed, checked, default, and the expected lines
        // must use it too.
        if (item.grayed)
            line += " grayed";
        if (item.checked)
            line += " checked";
        if (item.isDefault)
            line += " default";
        lines.push_back(line);
        // An item without a submenu gives an empty list here, which ends the recursion; each level
        // adds two spaces.
        for (const std::string& sub : describe(item.submenu, indent + "  "))
            lines.push_back(sub);
    }
    return lines;
}

// Makes ids "p0", "p1" and so on with matching names. An index outside the list, such as -1,
// leaves every server unchecked.
std::vector<ui::TrayServerItem> servers(int count, int checked) {
    std::vector<ui::TrayServerItem> list;
    for (int i = 0; i < count; ++i)
        list.push_back({"p" + std::to_string(i), "Server " + std::to_string(i), i == checked});
    return list;
}

TEST(TrayMenu, ItemsByConnectionSubscriptionsAndUpdate) {
    struct Case {
        const char* name;
        TrayMenuState state;
        std::vector<std::string> expected;
    };
    // In a state, the flag after the connection chooses between Renew and Buy, and an empty last
    // string means no Update item. The bare title "Server:  [0]" has two spaces: one from the
    // title, one put in by describe().
    const Case cases[] = {
        {"no subscription: grayed Connect, Buy, no servers, no Renew",
         {Language::en, ConnectionState::Disconnected, false, {}, ""},
         {"Connect [1] grayed default", "Buy subscription [2]", "---", "Open Orvanta VPN [3]",
          "Quit [4]"}},
        {"connected with servers: Disconnect, Server submenu titled by the checked one, Renew",
         {Language::en, ConnectionState::Connected, true, servers(2, 1), ""},
         {"Disconnect [1] default", "Server: Server 1 [0]", "  Server 0 [1000]",
          "  Server 1 [1001] checked", "Renew subscription [2]", "---", "Open Orvanta VPN [3]",
          "Quit [4]"}},
        {"connecting reads Disconnect; nothing checked leaves the title bare; an update offered",
         {Language::en, ConnectionState::Connecting, true, servers(1, -1), "1.2.0"},
         {"Disconnect [1] default", "Server:  [0]", "  Server 0 [1000]", "Renew subscription [2]",
          "Update to 1.2.0 [5]", "---", "Open Orvanta VPN [3]", "Quit [4]"}},
        {"Russian texts",
         {Language::ru, ConnectionState::Disconnected, false, {}, ""},
         {"Подключить [1] grayed default", "Купить подписку [2]", "---", "Открыть Orvanta VPN [3]",
          "Выход [4]"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(trayMenuItems(c.state)), c.expected) << c.name;
}

TEST(TrayMenu, ServerSubmenuStopsAtFiveHundred) {
    TrayMenuState state{Language::en, ConnectionState::Disconnected, true, servers(520, 510), ""};
    const std::vector<TrayMenuItem> items = trayMenuItems(state);
    // ASSERT, because back() below needs a filled submenu; item 1 is the Server entry, right after
    // Connect.
    ASSERT_EQ(items[1].submenu.size(), maxTrayServers);
    // With the first server at 1000, as in the menus above, the last one shown has command 1499.
    EXPECT_EQ(items[1].submenu.back().command, trayServerCommand + 499);
    // The checked server lies past the cut: the title still names it.
    EXPECT_EQ(items[1].text, "Server: Server 510");
}

TEST(TrayMenu, ServerCommandsMapToTheIdsTheMenuShowed) {
    const std::vector<ui::TrayServerItem> shown = servers(3, 0);
    EXPECT_EQ(trayServerId(shown, trayServerCommand + 2), "p2");
    EXPECT_EQ(trayServerId(shown, trayServerCommand), "p0");
    // One past the end of a list of three gives an empty id, as does a command below the server
    // range.
    EXPECT_EQ(trayServerId(shown, trayServerCommand + 3), "");
    EXPECT_EQ(trayServerId(shown, trayQuitCommand), "");
    // Index 550 exists among the 600 servers, but the menu stops at 500, so the command can't have
    // come from it and maps to nothing.
    EXPECT_EQ(trayServerId(servers(600, 0), trayServerCommand + 550), "");
}

TEST(TrayMenu, TipFollowsTheConnection) {
    EXPECT_EQ(trayTip(Language::en, ConnectionState::Disconnected), "Orvanta VPN");
    EXPECT_EQ(trayTip(Language::en, ConnectionState::Connecting),
              "Orvanta VPN \u2013 connecting\u2026");
    EXPECT_EQ(trayTip(Language::en, ConnectionState::Connected), "Orvanta VPN \u2013 connected");
    EXPECT_EQ(trayTip(Language::ru, ConnectionState::Connected), "Orvanta VPN \u2013 подключено");
}

}  // namespace
}  // namespace orvanta::app
