#pragma once

// The client's build settings: the web sites and messenger bots that the interface opens
// and names, and where the allowed-domains list comes from. A release for another
// provider changes them here and nowhere else; the names below are reserved examples
// standing where the maker's own would be.

#include <string>
#include <string_view>

namespace orvanta {

// The client's version, also sent in its user agent, and its build number.
inline constexpr std::string_view clientVersion = "1.0.0";
inline constexpr int clientBuild = 10;

}  // namespace orvanta

namespace orvanta::client_settings {

// The service's web site: its "/privacy/" and "/windows/" pages are opened from the client.
inline constexpr std::string_view websiteHost = "example.com";

// The account site, shown by its host name and opened at "/login?utm=utm_app_pc_site".
inline constexpr std::string_view loginHost = "account.example.com";

// The purchase and support bots in the Telegram messenger: handles are shown after an
// at sign, links open the bot.
inline constexpr std::string_view purchaseBotHandle = "ExamplePurchaseBot";
inline constexpr std::string_view supportBotHandle = "ExampleSupportBot";

inline std::string messengerLink(std::string_view handle) {
    return "https://t.me/" + std::string(handle);
}

// The domain that the direct-sites dialog suggests as an example of what to type: a name
// reserved for documentation, so that no real site is advertised.
inline constexpr std::string_view exampleSiteDomain = "example.com";

// Microsoft's support site, which hosts the help page of the Windows 7 update that the
// tunnel adapter needs.
inline constexpr std::string_view windowsSupportHost = "support.microsoft.com";

}  // namespace orvanta::client_settings
