/*
 * Turns a snapshot of the client's state into a menu description, and a chosen command back into
 * an action or a profile id. Nothing here draws or keeps state: the caller holds on to the
 * snapshot while the menu is open, since trayToggleAction and trayServerId need what the menu was
 * built from. Server commands encode a list position, so the same list must serve both ways.
 */
#include "client/app/tray_menu.h"

#include <algorithm>

namespace orvanta::app {
namespace {

// Connecting counts as active, so the menu offers Disconnect during an attempt under way.
bool isActive(ConnectionState connection) {
    return connection == ConnectionState::Connecting || connection == ConnectionState::Connected;
}

TrayMenuItem commandItem(int command, std::string text) {
    TrayMenuItem item;
    item.command = command;
    item.text = std::move(text);
    return item;
}

TrayMenuItem serverSubmenu(const TrayMenuState& state) {
    const Language lang = state.language;
    TrayMenuItem popup;
    // Searched over the whole list, so the title can name a checked server beyond the
    // maxTrayServers entries shown; with none checked the title is the bare prefix.
    const auto checked =
        std::find_if(state.servers.begin(), state.servers.end(),
                     [](const ui::TrayServerItem& server) { return server.checked; });
    const std::size_t shown = std::min(state.servers.size(), maxTrayServers);
    for (std::size_t i = 0; i < shown; ++i) {
        const ui::TrayServerItem& server = state.servers[i];
        // The position becomes the command, 1000 to 1499, which trayServerId reverses.
        TrayMenuItem item = commandItem(trayServerCommand + static_cast<int>(i), server.label);
        item.checked = server.checked;
        popup.submenu.push_back(std::move(item));
    }
    popup.text = tr(lang, "Сервер: ", "Server: ") +
                 (checked != state.servers.end() ? checked->label : std::string());
    return popup;
}

}  // namespace

std::vector<TrayMenuItem> trayMenuItems(const TrayMenuState& state) {
    const Language lang = state.language;
    std::vector<TrayMenuItem> items;

    TrayMenuItem toggle = commandItem(trayToggleCommand, isActive(state.connection)
                                                             ? tr(lang, "Отключить", "Disconnect")
                                                             : tr(lang, "Подключить", "Connect"));
    toggle.grayed = !state.hasSubscriptions;
    toggle.isDefault = true;
    items.push_back(std::move(toggle));

    if (!state.hasSubscriptions) {
        items.push_back(
            commandItem(trayPaymentCommand, tr(lang, "Купить подписку", "Buy subscription")));
    } else {
        items.push_back(serverSubmenu(state));
        items.push_back(
            commandItem(trayPaymentCommand, tr(lang, "Продлить подписку", "Renew subscription")));
    }

    if (!state.offeredVersion.empty()) {
        items.push_back(commandItem(
            trayUpdateCommand, fillPlaceholder(tr(lang, "Обновить до {v}", "Update to {v}"), "{v}",
                                               state.offeredVersion)));
    }

    TrayMenuItem separator;
    separator.separator = true;
    items.push_back(std::move(separator));
    items.push_back(
        commandItem(trayOpenCommand, tr(lang, "Открыть Orvanta VPN", "Open Orvanta VPN")));
    items.push_back(commandItem(trayQuitCommand, quitText(lang)));
    return items;
}

// Compares active or not rather than exact states: a Disconnect offered while Connecting still
// holds once Connected, but gives none after a fall to Disconnected.
TrayToggle trayToggleAction(ConnectionState shown, ConnectionState now) {
    if (isActive(shown) != isActive(now)) {
        return TrayToggle::none;
    }
    return isActive(shown) ? TrayToggle::disconnect : TrayToggle::connect;
}

std::string trayServerId(const std::vector<ui::TrayServerItem>& servers, int command) {
    if (command < trayServerCommand) {
        return {};
    }
    // The test above keeps this difference from going negative before the unsigned cast. Command
    // 1002 gives index 2; 1500 gives 500, which is past the last entry shown even if the list is
    // longer.
    const auto index = static_cast<std::size_t>(command - trayServerCommand);
    if (index >= servers.size() || index >= maxTrayServers) {
        return {};
    }
    return servers[index].profileId;
}

std::string trayTip(Language language, ConnectionState connection) {
    std::string tip = "Orvanta VPN";
    if (connection == ConnectionState::Connecting) {
        tip += " \u2013 " + tr(language, "подключение…", "connecting…");
    } else if (connection == ConnectionState::Connected) {
        tip += " \u2013 " + tr(language, "подключено", "connected");
    }
    return tip;
}

}  // namespace orvanta::app
