#include "profiles/hysteria2_link.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/text.h"
#include "profiles/stream_settings.h"

namespace orvanta {

namespace {

constexpr const char* passwordAliases[] = {"auth", "password", "pass"};
constexpr const char* portHoppingAliases[] = {"mport", "mports", "server_ports", "ports",
                                              "port_range"};
constexpr const char* serverNameAliases[] = {"sni", "peer", "server_name", "servername"};
constexpr const char* alpnAliases[] = {"alpn"};
constexpr const char* fingerprintAliases[] = {"fp", "fingerprint", "utls"};
constexpr const char* pinAliases[] = {
    "pcs",       "pinnedPeerCertSha256", "pinned_peer_cert_sha256",
    "pinSHA256", "pin_sha256",           "pin-sha256"};
constexpr const char* verifyNameAliases[] = {
    "vcn", "verifyPeerCertByName", "verify_peer_cert_by_name", "verify-peer-cert-by-name"};
constexpr const char* echAliases[] = {"ech", "echConfigList", "ech_config_list"};
constexpr const char* obfsTypeAliases[] = {"obfs", "obfs_type"};
constexpr const char* obfsPasswordAliases[] = {"obfs-password", "obfs_password", "obfs-param",
                                               "obfs_param", "obfsParam"};
constexpr const char* uploadAliases[] = {"up", "up_mbps", "upmbps", "upload", "upload_mbps"};
constexpr const char* downloadAliases[] = {"down", "down_mbps", "downmbps", "download",
                                           "download_mbps"};
constexpr const char* hopIntervalAliases[] = {"hop_interval", "hop", "hop-interval"};

constexpr int defaultHopInterval = 30;
constexpr int minHopInterval = 5;
constexpr int maxHopInterval = 3600;

std::string param(const ParsedLink& parsed, std::span<const char* const> aliases) {
    return linkParam(parsed.params, aliases, true);
}

bool isDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

std::string_view withoutSign(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    return text;
}

[[noreturn]] void failPortRange() {
    throwParseError("Invalid Hysteria2 port range.", "invalid_config");
}

struct PortRange {
    std::string text;  // "low-high" or a single port, as written once ":" became "-"
    std::string low;
};

// Port hopping pieces: "443", "1000-2000" or "1000:2000", separated by commas.
std::vector<PortRange> parsePortRanges(const std::string& hopping) {
    std::vector<PortRange> ranges;
    for (const std::string& rawPiece : split(hopping, ',')) {
        std::string piece = trim(rawPiece);
        for (char& c : piece) {
            if (c == ':') {
                c = '-';
            }
        }
        const std::string low = substringBefore(piece, "-");
        const std::string high = substringAfter(piece, "-", low);
        if (!isDigits(low) || !isDigits(high)) {
            failPortRange();
        }
        const int lowPort = parsePort(low);
        const int highPort = parsePort(high);
        if (lowPort > highPort) {
            failPortRange();
        }
        ranges.push_back({std::move(piece), low});
    }
    return ranges;
}

// "100" gives "100 mbps", "12.5" gives "12.5 mbps"; anything that is not one whole,
// finite, positive number gives nothing.
std::optional<std::string> bandwidthText(const std::string& value) {
    if (value.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    if (end != value.c_str() + value.size() || !std::isfinite(number) || number <= 0) {
        return std::nullopt;
    }
    char buffer[64];
    // The range test keeps the cast defined; from 2^63 on no number fits a long long.
    constexpr double firstBeyondLongLong = 9223372036854775808.0;
    if (number < firstBeyondLongLong &&
        number == static_cast<double>(static_cast<long long>(number))) {
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(number));
    } else {
        std::snprintf(buffer, sizeof buffer, "%.15g", number);
    }
    return std::string(buffer) + " mbps";
}

// Seconds between hops: a whole number clamped to 5..3600, a "low-high" text kept as it
// is, else 30. One trailing "s" is allowed.
Json hopInterval(std::string text) {
    if (!text.empty() && text.back() == 's') {
        text.pop_back();
    }
    const std::string_view magnitude = withoutSign(text);
    if (isDigits(magnitude)) {
        const bool negative = text.front() == '-';
        long long value = 0;
        for (char c : magnitude) {
            value = std::min<long long>(value * 10 + (c - '0'), maxHopInterval + 1);
        }
        if (negative) {
            value = -value;
        }
        return static_cast<int>(std::clamp<long long>(value, minHopInterval, maxHopInterval));
    }
    const std::size_t dash = text.find('-');
    if (dash != std::string::npos && isDigits(std::string_view(text).substr(0, dash)) &&
        isDigits(std::string_view(text).substr(dash + 1))) {
        return text;
    }
    return defaultHopInterval;
}

// The base client configuration with DNS of its own: DNS-over-HTTPS servers, a DNS
// outbound after the others and routing that sends port 53 to it.
Json hysteria2ClientConfig(Json outbound) {
    Json config = buildClientConfig(std::move(outbound));
    config["dns"] = Json::object();
    config["dns"]["servers"] =
        Json::array({"https+local://1.1.1.1/dns-query", "https+local://8.8.8.8/dns-query"});
    config["dns"]["queryStrategy"] = "UseIPv4";
    Json dnsOutbound = Json::object();
    dnsOutbound["tag"] = "orvanta-dns";
    dnsOutbound["protocol"] = "dns";
    dnsOutbound["settings"] = Json::object();
    config["outbounds"].push_back(std::move(dnsOutbound));
    Json dnsRule = Json::object();
    dnsRule["type"] = "field";
    dnsRule["network"] = "tcp,udp";
    dnsRule["port"] = 53;
    dnsRule["outboundTag"] = "orvanta-dns";
    Json proxyRule = Json::object();
    proxyRule["type"] = "field";
    proxyRule["network"] = "tcp,udp";
    proxyRule["outboundTag"] = "proxy";
    config["routing"] = Json::object();
    config["routing"]["domainStrategy"] = "AsIs";
    config["routing"]["rules"] = Json::array();
    config["routing"]["rules"].push_back(std::move(dnsRule));
    config["routing"]["rules"].push_back(std::move(proxyRule));
    return config;
}

}  // namespace

Profile profileFromHysteria2Link(const std::string& link, const ParsedLink& parsed,
                                 const std::string& name, const std::string& serverAddress) {
    std::string password = param(parsed, passwordAliases);
    if (password.empty()) {
        // user:secret is one password for this protocol, colon included.
        password = percentDecode(parsed.userInfo);
    }
    requireSingleLine(password, "The Hysteria2 configuration is missing its password.");

    std::string hopping = param(parsed, portHoppingAliases);
    if (hopping.empty() && parsed.port.find_first_of(",-:") != std::string::npos) {
        hopping = parsed.port;
    }
    const std::vector<PortRange> ranges =
        hopping.empty() ? std::vector<PortRange>{} : parsePortRanges(hopping);

    int port = 0;
    if (isDigits(withoutSign(parsed.port))) {
        port = parsePort(parsed.port);
    } else if (ranges.empty()) {
        throwParseError("The Hysteria2 configuration is missing its port.", "invalid_config");
    } else {
        port = parsePort(ranges.front().low);
    }

    const std::string serverName = param(parsed, serverNameAliases);
    const std::string alpn = param(parsed, alpnAliases);
    Json tls = jsonObject(6);
    tls["serverName"] = serverName.empty() ? serverAddress : serverName;
    tls["alpn"] = jsonStringList(alpn.empty() ? "h3" : alpn);
    if (const std::string fingerprint = param(parsed, fingerprintAliases); !fingerprint.empty()) {
        tls["fingerprint"] = fingerprint;
    }
    if (const std::string pins = param(parsed, pinAliases); !pins.empty()) {
        tls["pinnedPeerCertSha256"] = parseCertPins(pins);
    }
    if (const std::string verifyName = param(parsed, verifyNameAliases); !verifyName.empty()) {
        tls["verifyPeerCertByName"] = verifyName;
    }
    if (const std::string ech = param(parsed, echAliases); !ech.empty()) {
        tls["echConfigList"] = ech;
    }

    Json stream = jsonObject(6);
    stream["network"] = "hysteria";
    stream["method"] = "hysteria";
    stream["security"] = "tls";
    stream["tlsSettings"] = std::move(tls);
    Json hysteriaSettings = jsonObject(2);
    hysteriaSettings["version"] = 2;
    hysteriaSettings["auth"] = password;
    stream["hysteriaSettings"] = std::move(hysteriaSettings);

    Json finalmask = jsonObject(2);
    if (const std::string obfs = param(parsed, obfsTypeAliases); !obfs.empty()) {
        if (obfs != "salamander") {
            throwParseError("This Hysteria2 obfuscation mode is not supported.", "invalid_config");
        }
        const std::string obfsPassword = param(parsed, obfsPasswordAliases);
        requireSingleLine(obfsPassword,
                          "The Hysteria2 configuration is missing its obfuscation password.");
        Json maskSettings = jsonObject(1);
        maskSettings["password"] = obfsPassword;
        Json mask = jsonObject(2);
        mask["type"] = "salamander";
        mask["settings"] = std::move(maskSettings);
        Json masks = Json::array();
        masks.push_back(std::move(mask));
        finalmask["udp"] = std::move(masks);
    }

    Json quicParams = jsonObject(3);
    if (const auto up = bandwidthText(param(parsed, uploadAliases))) {
        quicParams["brutalUp"] = *up;
    }
    if (const auto down = bandwidthText(param(parsed, downloadAliases))) {
        quicParams["brutalDown"] = *down;
    }
    if (!ranges.empty()) {
        std::string ports;
        for (const PortRange& range : ranges) {
            if (!ports.empty()) {
                ports += ',';
            }
            ports += range.text;
        }
        Json udpHop = jsonObject(2);
        udpHop["ports"] = ports;
        udpHop["interval"] = hopInterval(param(parsed, hopIntervalAliases));
        quicParams["udpHop"] = std::move(udpHop);
    }
    if (!quicParams.empty()) {
        finalmask["quicParams"] = std::move(quicParams);
    }
    if (!finalmask.empty()) {
        stream["finalmask"] = std::move(finalmask);
    }

    Json settings = jsonObject(3);
    settings["version"] = 2;
    settings["address"] = serverAddress;
    settings["port"] = port;
    Json outbound = jsonObject(4);
    outbound["tag"] = "proxy";
    outbound["protocol"] = "hysteria";
    outbound["settings"] = std::move(settings);
    outbound["streamSettings"] = std::move(stream);

    static const OutboundSplice clientConfig = outboundSplice(hysteria2ClientConfig(Json()));
    return makeProfile(name, link, spliceOutbound(clientConfig, outbound), serverAddress, port);
}

}  // namespace orvanta
