#include "profiles/proxy_link.h"

#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "common/json.h"
#include "common/text.h"
#include "profiles/hysteria2_link.h"
#include "profiles/link_parsing.h"
#include "profiles/stream_settings.h"
#include "profiles/vmess_link.h"
#include "profiles/xray_config.h"

namespace orvanta {

namespace {

constexpr const char* encryptionAlias[] = {"encryption"};
constexpr const char* flowAlias[] = {"flow"};
constexpr const char* pluginAlias[] = {"plugin"};
constexpr int userLevel = 8;
// Base64 is written in groups of four characters, the last padded with "=".
constexpr std::size_t base64Group = 4;

std::string param(const ParsedLink& parsed, std::span<const char* const> alias) {
    return linkParam(parsed.params, alias, true);
}

[[noreturn]] void fail(const char* message) {
    throwParseError(message, "invalid_config");
}

Json muxSettings() {
    Json mux = jsonObject(2);
    mux["enabled"] = false;
    mux["concurrency"] = 8;
    return mux;
}

// {"tag":"proxy","protocol":...,"settings":{<listKey>:[server]}}, with room for the
// stream settings and mux that follow.
Json proxyOutbound(const char* protocol, const char* listKey, Json server) {
    Json list = Json::array();
    list.push_back(std::move(server));
    Json settings = jsonObject(1);
    settings[listKey] = std::move(list);
    Json outbound = jsonObject(5);
    outbound["tag"] = "proxy";
    outbound["protocol"] = protocol;
    outbound["settings"] = std::move(settings);
    return outbound;
}

// Room for the members the protocols add after the address and port.
Json serverObject(const std::string& address, int port) {
    Json server = jsonObject(6);
    server["address"] = address;
    server["port"] = port;
    return server;
}

// A credential pair "a:b", written plainly or as base64 of the same text.
std::optional<std::string> credentialPair(const std::string& text) {
    if (text.find(':') != std::string::npos) {
        return text;
    }
    std::optional<std::string> decoded = base64DecodeText(text);
    if (!decoded || decoded->find(':') == std::string::npos) {
        return std::nullopt;
    }
    return decoded;
}

// Legacy links carry "method:password@host:port" as base64 before the query and the
// name: the decoded text, or no value for a link in the SIP002 form.
std::optional<std::string> legacyShadowsocksText(const std::string& link) {
    const std::size_t schemeEnd = link.find("://");
    std::string_view main = schemeEnd == std::string::npos
                                ? std::string_view()
                                : std::string_view(link).substr(schemeEnd + 3);
    main = main.substr(0, main.find('#'));
    main = main.substr(0, main.find('?'));
    if (contains(main, "@")) {
        return std::nullopt;
    }
    std::optional<std::string> decoded = base64DecodeText(percentDecode(main));
    if (!decoded || !contains(*decoded, "@")) {
        fail("Invalid Shadowsocks configuration.");
    }
    return decoded;
}

Profile profileFromShadowsocksLink(const std::string& link, const std::string& defaultName) {
    std::optional<std::string> legacyText = legacyShadowsocksText(link);
    // The received link's own query and name count in either form.
    ParsedLink parsed = parseLink(link);
    if (legacyText) {
        // The server follows the last "@"; the credentials before it are kept as decoded.
        const std::size_t lastAt = legacyText->rfind('@');
        const AuthorityParts server =
            splitAuthority(std::string_view(*legacyText).substr(lastAt + 1));
        parsed.host = server.host;
        parsed.port = server.port;
        legacyText->resize(lastAt);
    }
    if (!param(parsed, pluginAlias).empty()) {
        fail(
            "Shadowsocks plugins are not supported. Use a compatible configuration from your "
            "provider.");
    }
    // The decoded legacy text is no URL: its password stands as written, "%", "#" and "?"
    // included.
    std::optional<std::string> credentials;
    if (!legacyText) {
        credentials = credentialPair(percentDecode(parsed.userInfo));
    } else if (contains(*legacyText, ":")) {
        credentials = std::move(legacyText);
    }
    if (!credentials) {
        fail("Invalid Shadowsocks authentication.");
    }
    const std::string cipher = substringBefore(*credentials, ":");
    const std::string password = substringAfter(*credentials, ":", "");
    requireSingleLine(cipher, "The Shadowsocks configuration is missing its cipher.");
    requireSingleLine(password, "The Shadowsocks configuration is missing its password.");
    const std::string address = normalizeServerAddress(parsed.host);
    const int port = parsePort(parsed.port.empty() ? "443" : parsed.port);

    Json server = serverObject(address, port);
    server["method"] = cipher;
    server["password"] = password;
    server["level"] = userLevel;
    Json outbound = proxyOutbound("shadowsocks", "servers", std::move(server));
    outbound["streamSettings"] = buildStreamSettings(parsed.params, address, "none");
    return linkProfile(linkProfileName(parsed, defaultName, address), link, outbound, address,
                       port);
}

}  // namespace

Profile profileFromLink(const std::string& link, const std::string& defaultName) {
    const std::string scheme = asciiLower(substringBefore(link, "://"));
    if (scheme == "vmess") {
        return profileFromVmessLink(link, defaultName);
    }
    if (isWireGuardName(scheme)) {
        rejectWireGuard();
    }
    if (scheme == "ss") {
        return profileFromShadowsocksLink(link, defaultName);
    }

    // Every other scheme is judged on its structure first, so a malformed link is
    // reported as such before an unsupported protocol.
    const ParsedLink parsed = parseLink(link);
    const std::string address = normalizeServerAddress(parsed.host);
    const bool hysteria2 = scheme == "hysteria2" || scheme == "hy2";
    const int port = hysteria2 ? 0 : parsePort(parsed.port.empty() ? "443" : parsed.port);
    const std::string name = linkProfileName(parsed, defaultName, address);
    if (hysteria2) {
        return profileFromHysteria2Link(link, parsed, name, address);
    }

    std::string user = percentDecode(parsed.userInfo);
    Json outbound;
    if (scheme == "vless") {
        requireSingleLine(user, "The VLESS configuration is missing its identifier.");
        const std::string encryption = param(parsed, encryptionAlias);
        Json entry = jsonObject(4);
        entry["id"] = std::move(user);
        entry["encryption"] = encryption.empty() ? "none" : encryption;
        entry["level"] = userLevel;
        if (const std::string flow = param(parsed, flowAlias); !flow.empty()) {
            entry["flow"] = flow;
        }
        Json users = Json::array();
        users.push_back(std::move(entry));
        Json server = serverObject(address, port);
        server["users"] = std::move(users);
        outbound = proxyOutbound("vless", "vnext", std::move(server));
    } else if (scheme == "trojan") {
        requireSingleLine(user, "The Trojan configuration is missing its password.");
        Json server = serverObject(address, port);
        server["password"] = std::move(user);
        server["level"] = userLevel;
        if (const std::string flow = param(parsed, flowAlias); !flow.empty()) {
            server["flow"] = flow;
        }
        outbound = proxyOutbound("trojan", "servers", std::move(server));
    } else if (scheme == "socks" || scheme == "socks5") {
        Json server = serverObject(address, port);
        if (!user.empty()) {
            // Short user parts come without their base64 padding ("Og" is ":"), and the
            // shared decoder gives no value for a text that short.
            if (user.size() < base64Group && user.find(':') == std::string::npos) {
                user.append(base64Group - user.size(), '=');
            }
            const std::optional<std::string> credentials = credentialPair(user);
            if (!credentials) {
                fail("Invalid SOCKS authentication.");
            }
            // No name and no password is a server without authentication: a user entry,
            // even an empty one, would have the core offer it only the password method.
            if (*credentials != ":") {
                Json entry = jsonObject(3);
                entry["user"] = substringBefore(*credentials, ":");
                entry["pass"] = substringAfter(*credentials, ":", "");
                entry["level"] = userLevel;
                Json users = Json::array();
                users.push_back(std::move(entry));
                server["users"] = std::move(users);
            }
        }
        outbound = proxyOutbound("socks", "servers", std::move(server));
    } else {
        fail("This connection protocol is not supported.");
    }
    outbound["streamSettings"] =
        buildStreamSettings(parsed.params, address, scheme == "trojan" ? "tls" : "none");
    outbound["mux"] = muxSettings();
    return linkProfile(name, link, outbound, address, port);
}

}  // namespace orvanta
