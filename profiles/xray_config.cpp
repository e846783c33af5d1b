#include "profiles/xray_config.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>

#include "common/crypto.h"
#include "common/json.h"
#include "common/text.h"
#include "profiles/xray_migration.h"

namespace orvanta {

namespace {

constexpr int minPort = 1;
constexpr int maxPort = 65535;

const std::unordered_set<std::string>& nonServerProtocols() {
    static const std::unordered_set<std::string> protocols{"freedom", "blackhole", "dns",
                                                           "loopback"};
    return protocols;
}

const std::unordered_set<std::string>& serverProtocols() {
    static const std::unordered_set<std::string> protocols{
        "vless", "vmess", "trojan", "shadowsocks", "socks", "http", "hysteria", "hysteria2", "hy2"};
    return protocols;
}

bool isPort(int value) {
    return value >= minPort && value <= maxPort;
}

// Plain decimal numbers only ("443", "-1.5", "4.43e2"): no hex, infinity or NaN forms,
// which nobody writes for a port on purpose.
bool isDecimalNumber(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        ++at;
    }
    std::size_t digits = 0;
    while (at < text.size() && isAsciiDigit(text[at])) {
        ++at;
        ++digits;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && isAsciiDigit(text[at])) {
            ++at;
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            ++at;
        }
        const std::size_t exponentStart = at;
        while (at < text.size() && isAsciiDigit(text[at])) {
            ++at;
        }
        if (at == exponentStart) {
            return false;
        }
    }
    return at == text.size();
}

// Truncates toward zero; a value that does not fit an int is unreadable, so it can
// never wrap into a plausible port.
int truncateToInt(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    const double whole = std::trunc(value);
    if (whole < static_cast<double>(std::numeric_limits<int>::min()) ||
        whole > static_cast<double>(std::numeric_limits<int>::max())) {
        return 0;
    }
    return static_cast<int>(whole);
}

int numericTextToInt(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size() && isAsciiWhiteSpace(text[start])) {
        ++start;
    }
    std::string_view number(text.data() + start, text.size() - start);
    if (!isDecimalNumber(number)) {
        return 0;
    }
    // from_chars takes no leading '+'.
    if (number.front() == '+') {
        number.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) {
        return 0;
    }
    return truncateToInt(value);
}

// The server object of an outbound: the first of "vnext", else of "servers", else the
// flat "settings" object itself.
const Json& serverObject(const Json& settings) {
    for (const char* listKey : {"vnext", "servers"}) {
        const Json* list = findJsonMember(settings, listKey);
        if (list != nullptr && list->is_array() && !list->empty() && list->front().is_object()) {
            return list->front();
        }
    }
    return settings;
}

std::string fingerprintProtocol(const Json& outbound) {
    std::string protocol = asciiLower(jsonText(outbound, "protocol"));
    if (protocol == "hy2" || protocol == "hysteria2") {
        return "hysteria";
    }
    return protocol;
}

std::string credentialOf(const std::string& protocol, const Json& outbound, const Json& settings,
                         const Json& server) {
    const Json* firstUser = nullptr;
    if (const Json* users = findJsonMember(server, "users");
        users != nullptr && users->is_array() && !users->empty() && users->front().is_object()) {
        firstUser = &users->front();
    }
    if (protocol == "vless" || protocol == "vmess") {
        return firstUser != nullptr ? jsonText(*firstUser, "id") : std::string();
    }
    if (protocol == "trojan") {
        return jsonText(server, "password");
    }
    if (protocol == "hysteria") {
        std::string auth;
        if (const Json* stream = findJsonObject(outbound, "streamSettings"); stream != nullptr) {
            if (const Json* hysteria = findJsonMember(*stream, "hysteriaSettings");
                hysteria != nullptr) {
                auth = jsonText(*hysteria, "auth");
            }
        }
        if (auth.empty()) {
            auth = jsonText(settings, "auth");
        }
        if (auth.empty()) {
            auth = jsonText(settings, "password");
        }
        return auth;
    }
    if (protocol == "shadowsocks") {
        return jsonText(server, "method") + ":" + jsonText(server, "password");
    }
    if (protocol == "socks" || protocol == "http") {
        return firstUser != nullptr
                   ? jsonText(*firstUser, "user") + ":" + jsonText(*firstUser, "pass")
                   : std::string();
    }
    return {};
}

}  // namespace

Profile profileFromXrayConfig(nlohmann::ordered_json config, const std::string& name) {
    const Json* outbounds = findJsonMember(config, "outbounds");
    if (outbounds == nullptr || !outbounds->is_array() || outbounds->empty()) {
        throwParseError("The configuration has no outbound connection.", "invalid_config");
    }
    for (const Json& outbound : *outbounds) {
        if (!outbound.is_object()) {
            throwParseError("Invalid outbound configuration.", "invalid_config");
        }
    }
    // Separate passes: the message names the most telling problem anywhere in the file.
    for (const Json& outbound : *outbounds) {
        if (isWireGuardName(jsonText(outbound, "protocol")) ||
            isWireGuardName(jsonText(outbound, "type"))) {
            rejectWireGuard();
        }
    }
    for (const Json& outbound : *outbounds) {
        if (!jsonText(outbound, "type").empty()) {
            throwParseError("Sing-box configurations are not supported in this version.",
                            "invalid_config");
        }
    }
    for (const Json& outbound : *outbounds) {
        if (jsonText(outbound, "protocol").empty()) {
            throwParseError("The configuration contains an invalid outbound format.",
                            "invalid_config");
        }
    }

    std::vector<const Json*> serverOutbounds;
    for (const Json& outbound : *outbounds) {
        if (!nonServerProtocols().contains(asciiLower(jsonText(outbound, "protocol")))) {
            serverOutbounds.push_back(&outbound);
        }
    }
    if (serverOutbounds.empty()) {
        throwParseError("The configuration does not contain a VPN server.", "invalid_config");
    }
    for (const Json* outbound : serverOutbounds) {
        if (!serverProtocols().contains(asciiLower(jsonText(*outbound, "protocol")))) {
            throwParseError(
                "This configuration contains a protocol that this app does not support.",
                "invalid_config");
        }
    }

    const Json* mainOutbound = serverOutbounds.front();
    for (const Json* outbound : serverOutbounds) {
        if (jsonText(*outbound, "tag") == "proxy") {
            mainOutbound = outbound;
            break;
        }
    }
    const ServerEndpoint endpoint = outboundEndpoint(*mainOutbound);
    std::string source = dumpJson(config);
    // Most configurations need no migration, and then the text is the one imported.
    std::string migratedText = normalizeXrayConfig(config) ? dumpJson(config) : source;
    requireConnectableNesting(migratedText);
    return makeProfile(name, std::move(source), std::move(migratedText), endpoint.host,
                       endpoint.port);
}

ServerEndpoint outboundEndpoint(const nlohmann::ordered_json& outbound) {
    const Json* settings = findJsonObject(outbound, "settings");
    if (settings == nullptr) {
        return {};
    }
    const Json& server = serverObject(*settings);
    ServerEndpoint endpoint;
    endpoint.host = jsonText(server, "address");
    if (endpoint.host.empty()) {
        return {};
    }
    const int port = jsonInt(server, "port");
    endpoint.port = isPort(port) ? port : 0;
    return endpoint;
}

std::vector<std::string> profileFingerprints(const Profile& profile) {
    const Json config = parseJson(profile.config);
    const Json* outbounds = findJsonMember(config, "outbounds");
    if (outbounds == nullptr || !outbounds->is_array()) {
        return {profile.id};
    }
    const std::string lowerName = unicodeLower(trim(profile.name));
    std::vector<std::string> fingerprints;
    std::unordered_set<std::string> seen;
    for (const Json& outbound : *outbounds) {
        const Json* settings = findJsonObject(outbound, "settings");
        if (settings == nullptr) {
            continue;
        }
        const std::string protocol = fingerprintProtocol(outbound);
        const Json& server = serverObject(*settings);
        const int port = jsonInt(server, "port");
        const std::string credential = credentialOf(protocol, outbound, *settings, server);
        if (!isPort(port) || credential.empty()) {
            continue;
        }
        std::string fingerprint =
            sha256Hex(lowerName + "|" + protocol + "|" + std::to_string(port) + "|" + credential);
        if (seen.insert(fingerprint).second) {
            fingerprints.push_back(std::move(fingerprint));
        }
    }
    return fingerprints;
}

int jsonInt(const nlohmann::ordered_json& value, std::string_view key) {
    const Json* member = findJsonMember(value, key);
    if (member == nullptr) {
        return 0;
    }
    if (member->is_number_unsigned()) {
        const auto number = member->get<std::uint64_t>();
        return number <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                   ? static_cast<int>(number)
                   : 0;
    }
    if (member->is_number_integer()) {
        const auto number = member->get<std::int64_t>();
        return number >= std::numeric_limits<int>::min() &&
                       number <= std::numeric_limits<int>::max()
                   ? static_cast<int>(number)
                   : 0;
    }
    if (member->is_number_float()) {
        return truncateToInt(member->get<double>());
    }
    if (member->is_string()) {
        return numericTextToInt(member->get_ref<const std::string&>());
    }
    return 0;
}

bool isWireGuardName(std::string_view text) {
    const std::string name = asciiLower(text);
    return name == "wg" || name == "awg" || name == "wireguard" || name == "amneziawg";
}

void rejectWireGuard() {
    throwParseError("WireGuard and AmneziaWG are not supported in this version.", "invalid_config");
}

std::string jsonText(const nlohmann::ordered_json& value, std::string_view key) {
    const Json* member = findJsonMember(value, key);
    if (member == nullptr || member->is_null()) {
        return {};
    }
    if (member->is_string()) {
        return member->get<std::string>();
    }
    return dumpJson(*member);
}

std::optional<nlohmann::ordered_json> parseConfigJson(std::string_view text) {
    Json value = parseJson(text);
    if (value.is_discarded()) {
        // parseJson refuses text nested too deeply as well; only then is it scanned again
        // to tell which.
        if (jsonNestingDepth(text) > maxJsonDepth) {
            throwParseError("The configuration is nested too deeply.", "invalid_config");
        }
        return std::nullopt;
    }
    return value;
}

}  // namespace orvanta
