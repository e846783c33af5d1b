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

// The allowed-domains list: the hosts from which new subscriptions may be imported. Its
// default address, on the list host, also stands first among the list's own mirrors.
inline constexpr std::string_view domainsListHost = "lists.example.com";

inline std::string domainsListUrl() {
    return "https://" + std::string(domainsListHost) + "/app/domains.json";
}

// The PEM public key (ECDSA P-256 SubjectPublicKeyInfo) whose private half signs the
// allowed-domains lists; the private half is kept off the client.
inline constexpr std::string_view domainsListPublicKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE+v83dJFkrpWMhjQQFmusYPm91nLU\n"
    "dHLSA7ARxYVzQRkJ+FGA766nuntMSJtFCTo8JZzxOPtfXD9w7jhBToVGxA==\n"
    "-----END PUBLIC KEY-----\n";

// The list this build ships with, signed with that key: version 1, the domains
// "example.com" and "example.net", and the default address as its one mirror.
inline constexpr std::string_view builtinDomainsList =
    "{\n"
    "  \"payload\": "
    "\"eyJ2ZXJzaW9uIjoxLCJkb21haW5zIjpbImV4YW1wbGUuY29tIiwiZXhhbXBsZS5uZXQiXSwibWlycm9ycyI6WyJo"
    "dHRwczovL2xpc3RzLmV4YW1wbGUuY29tL2FwcC9kb21haW5zLmpzb24iXX0=\",\n"
    "  \"signature\": "
    "\"MEUCIA81jmX1tgFdf4UKeaWYJU9iVEZA2/6S5Wg1WKklZOMrAiEA+IUUA8elDwUA/"
    "qJWB/CLfK/bL32aSqqq/cOs8iC7DzQ=\"\n"
    "}\n";

}  // namespace orvanta::client_settings
