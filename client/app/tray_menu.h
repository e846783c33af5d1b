#pragma once

// What the tray icon says and offers: its tip for the connection state and the items of
// its context menu. Portable; the window builds the Windows menu from these items and
// carries out the command that comes back.

#include <cstddef>
#include <string>
#include <vector>

#include "client/app/app.h"
#include "client/app/localisation.h"
#include "client/app/service_client.h"

namespace orvanta::app {

// Menu command ids; a server of the Server submenu is trayServerCommand + its index.
inline constexpr int trayToggleCommand = 1;
inline constexpr int trayPaymentCommand = 2;
inline constexpr int trayOpenCommand = 3;
inline constexpr int trayQuitCommand = 4;
inline constexpr int trayUpdateCommand = 5;
inline constexpr int trayServerCommand = 1000;
inline constexpr std::size_t maxTrayServers = 500;

struct TrayMenuItem {
    int command = 0;  // 0 for a separator and for the submenu's own item
    std::string text;
    bool grayed = false;
    bool checked = false;
    bool isDefault = false;
    bool separator = false;
    std::vector<TrayMenuItem> submenu;  // the Server popup when not empty
};

// What the menu is built from, read from the App when the menu opens.
struct TrayMenuState {
    Language language = Language::en;
    ConnectionState connection = ConnectionState::Disconnected;
    bool hasSubscriptions = false;
    std::vector<ui::TrayServerItem> servers;  // the selected subscription's servers
    std::string offeredVersion;               // an update on offer; empty for none
};

// The tray menu, top to bottom: Connect or Disconnect (default; grayed without
// subscriptions), then "Buy subscription" without subscriptions, or the Server submenu
// (at most maxTrayServers entries, titled with the checked one) and "Renew subscription";
// "Update to {v}" while an update is offered; a separator, "Open Orvanta VPN" and "Quit".
std::vector<TrayMenuItem> trayMenuItems(const TrayMenuState& state);

// What a click on the Connect/Disconnect item does: what the item offered when the menu
// opened, and only while that still applies. The menu's loop delivers the workers'
// reports, so the connection may change under the open menu: a "Disconnect" clicked
// after the connect failed starts nothing.
enum class TrayToggle { none, connect, disconnect };
TrayToggle trayToggleAction(ConnectionState shown, ConnectionState now);

// The profile id behind a server command of a menu built from `servers`, or empty when the
// command is no server command of that menu. The menu's own list is kept for this: workers
// may change the App's list while the menu is open.
std::string trayServerId(const std::vector<ui::TrayServerItem>& servers, int command);

// The icon's tip: "Orvanta VPN", followed while connecting or connected by " – " and the
// state's word.
std::string trayTip(Language language, ConnectionState connection);

}  // namespace orvanta::app
