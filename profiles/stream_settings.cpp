#include "profiles/stream_settings.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "common/json.h"
#include "common/text.h"
#include "profiles/profile.h"
#include "profiles/xray_config.h"

namespace orvanta {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* typeAliases[] = {"type"};
constexpr const char* hostAliases[] = {"host"};
constexpr const char* pathAliases[] = {"path"};
constexpr const char* serviceNameAliases[] = {"serviceName"};
constexpr const char* modeAliases[] = {"mode"};
constexpr const char* headerTypeAliases[] = {"headerType"};
constexpr const char* extraAliases[] = {"extra"};
constexpr const char* seedAliases[] = {"seed"};
constexpr const char* quicSecurityAliases[] = {"quicSecurity"};
constexpr const char* keyAliases[] = {"key"};
constexpr const char* earlyDataAliases[] = {"ed", "maxEarlyData"};
constexpr const char* earlyDataHeaderAliases[] = {"eh", "earlyDataHeaderName"};
constexpr const char* securityAliases[] = {"security"};
constexpr const char* serverNameAliases[] = {"sni", "peer", "serverName"};
constexpr const char* fingerprintAliases[] = {"fp", "fingerprint"};
constexpr const char* alpnAliases[] = {"alpn"};
constexpr const char* pinAliases[] = {"pcs", "pinnedPeerCertSha256", "pinSHA256"};
constexpr const char* verifyNameAliases[] = {"vcn", "verifyPeerCertByName"};
constexpr const char* echAliases[] = {"ech", "echConfigList"};
constexpr const char* publicKeyAliases[] = {"pbk", "publicKey"};
constexpr const char* shortIdAliases[] = {"sid", "shortId"};
constexpr const char* spiderXAliases[] = {"spx", "spiderX"};

constexpr std::size_t certPinHexDigits = 64;

// Blank values are real values for transport parameters: they are passed on as given.
std::string param(const LinkParams& params, std::span<const char* const> aliases) {
    return linkParam(params, aliases, false);
}

std::string transportName(const LinkParams& params) {
    const std::string name = asciiLower(param(params, typeAliases));
    if (name.empty()) {
        return "tcp";
    }
    if (name == "mkcp") {
        return "kcp";
    }
    if (name == "websocket") {
        return "ws";
    }
    if (name == "splithttp") {
        return "xhttp";
    }
    return name;
}

// An optional sign and decimal digits, clamped to the 64-bit range rather than wrapped.
std::optional<std::int64_t> earlyDataLength(const std::string& text) {
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                       [](char byte) { return byte >= '0' && byte <= '9'; })) {
        return std::nullopt;
    }
    // from_chars reads the sign itself when it is '-', and takes no '+'.
    const std::string_view number = negative ? std::string_view(text) : digits;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc::result_out_of_range) {
        return negative ? std::numeric_limits<std::int64_t>::min()
                        : std::numeric_limits<std::int64_t>::max();
    }
    return value;
}

Json tcpHeader(const std::string& headerType, const std::string& host, const std::string& path) {
    Json header = jsonObject(2);
    header["type"] = headerType;
    if (headerType == "http") {
        Json headers = jsonObject(1);
        headers["Host"] = jsonStringList(host);
        Json request = jsonObject(2);
        request["path"] = jsonStringList(path);
        request["headers"] = std::move(headers);
        header["request"] = std::move(request);
    }
    return header;
}

Json typedHeader(const std::string& headerType) {
    Json header = Json::object();
    header["type"] = headerType;
    return header;
}

Json wsSettings(const LinkParams& params, const std::string& host, const std::string& path) {
    Json settings = jsonObject(4);
    Json headers = jsonObject(1);
    headers["Host"] = host;
    settings["path"] = path;
    settings["headers"] = std::move(headers);
    // A malformed early-data length is dropped: the link still works without it.
    if (const std::optional<std::int64_t> earlyData =
            earlyDataLength(param(params, earlyDataAliases))) {
        settings["maxEarlyData"] = *earlyData;
    }
    if (std::string headerName = param(params, earlyDataHeaderAliases); !headerName.empty()) {
        settings["earlyDataHeaderName"] = std::move(headerName);
    }
    return settings;
}

// "extra" goes to the core as the provider wrote it, so it must not bring in the switch
// that turns certificate checks off (its download settings may carry TLS of their own).
Json withoutInsecureSwitch(Json value) {
    if (value.is_object()) {
        value.erase("allowInsecure");
    }
    if (value.is_structured()) {
        for (Json& member : value) {
            member = withoutInsecureSwitch(std::move(member));
        }
    }
    return value;
}

Json xhttpSettings(const LinkParams& params, const std::string& transport, const std::string& host,
                   const std::string& path) {
    Json settings = jsonObject(4);
    settings["host"] = host;
    settings["path"] = path;
    // HTTP/2 and HTTP/3 links are run as xhttp, which needs streaming uploads to match.
    if (transport != "xhttp") {
        settings["mode"] = "stream-up";
    } else if (std::string mode = param(params, modeAliases); !mode.empty()) {
        settings["mode"] = std::move(mode);
    }
    if (const std::string extraText = param(params, extraAliases); !extraText.empty()) {
        std::optional<Json> extra = parseConfigJson(extraText);
        if (!extra || !extra->is_object()) {
            throwParseError("Invalid XHTTP transport options.", "invalid_config");
        }
        settings["extra"] = withoutInsecureSwitch(std::move(*extra));
    }
    return settings;
}

Json kcpSettings(const LinkParams& params, const std::string& headerType) {
    Json settings = jsonObject(9);
    settings["mtu"] = 1350;
    settings["tti"] = 50;
    settings["uplinkCapacity"] = 12;
    settings["downlinkCapacity"] = 100;
    settings["congestion"] = false;
    settings["readBufferSize"] = 1;
    settings["writeBufferSize"] = 1;
    settings["header"] = typedHeader(headerType);
    if (std::string seed = param(params, seedAliases); !seed.empty()) {
        settings["seed"] = std::move(seed);
    }
    return settings;
}

Json quicSettings(const LinkParams& params, const std::string& headerType) {
    Json settings = jsonObject(3);
    const std::string security = param(params, quicSecurityAliases);
    settings["security"] = security.empty() ? std::string("none") : security;
    settings["key"] = param(params, keyAliases);
    settings["header"] = typedHeader(headerType);
    return settings;
}

void addTransport(Json& stream, const LinkParams& params, const std::string& transport) {
    const std::string host = param(params, hostAliases);
    std::string path = param(params, pathAliases);
    if (path.empty()) {
        path = "/";
    }
    std::string headerType = param(params, headerTypeAliases);
    if (headerType.empty()) {
        headerType = "none";
    }

    if (transport == "tcp" || transport == "raw") {
        Json settings = Json::object();
        settings["header"] = tcpHeader(headerType, host, path);
        stream[transport + "Settings"] = std::move(settings);
    } else if (transport == "ws") {
        stream["wsSettings"] = wsSettings(params, host, path);
    } else if (transport == "grpc") {
        Json settings = jsonObject(2);
        settings["serviceName"] = param(params, serviceNameAliases);
        settings["multiMode"] = param(params, modeAliases) == "multi";
        stream["grpcSettings"] = std::move(settings);
    } else if (transport == "xhttp" || transport == "h2" || transport == "h3" ||
               transport == "http") {
        stream["network"] = "xhttp";
        stream["xhttpSettings"] = xhttpSettings(params, transport, host, path);
    } else if (transport == "httpupgrade") {
        Json settings = jsonObject(2);
        settings["host"] = host;
        settings["path"] = path;
        stream["httpupgradeSettings"] = std::move(settings);
    } else if (transport == "kcp") {
        stream["kcpSettings"] = kcpSettings(params, headerType);
    } else if (transport == "quic") {
        stream["quicSettings"] = quicSettings(params, headerType);
    } else {
        throwParseError(
            "This transport is not supported. Request a compatible configuration from your "
            "provider.",
            "invalid_config");
    }
}

Json securitySettings(const LinkParams& params, const std::string& mode,
                      const std::string& defaultServerName) {
    Json settings = jsonObject(9);
    std::string serverName = param(params, serverNameAliases);
    if (serverName.empty()) {
        serverName = substringBefore(param(params, hostAliases), ",");
    }
    if (serverName.empty()) {
        settings["serverName"] = defaultServerName;
    } else {
        settings["serverName"] = std::move(serverName);
    }
    if (std::string fingerprint = param(params, fingerprintAliases); !fingerprint.empty()) {
        settings["fingerprint"] = std::move(fingerprint);
    }
    if (const std::string alpn = param(params, alpnAliases); !alpn.empty()) {
        settings["alpn"] = jsonStringList(alpn);
    }
    if (const std::string pins = param(params, pinAliases); !pins.empty()) {
        settings["pinnedPeerCertSha256"] = parseCertPins(pins);
    }
    if (std::string names = param(params, verifyNameAliases); !names.empty()) {
        settings["verifyPeerCertByName"] = std::move(names);
    }
    if (std::string ech = param(params, echAliases); !ech.empty()) {
        settings["echConfigList"] = std::move(ech);
    }
    if (mode == "reality") {
        std::string publicKey = param(params, publicKeyAliases);
        requireSingleLine(publicKey, "The REALITY configuration is missing its public key.");
        settings["publicKey"] = std::move(publicKey);
        settings["shortId"] = param(params, shortIdAliases);
        settings["spiderX"] = param(params, spiderXAliases);
        if (!settings.contains("fingerprint")) {
            settings["fingerprint"] = "chrome";
        }
    }
    return settings;
}

}  // namespace

nlohmann::ordered_json buildStreamSettings(const LinkParams& params,
                                           const std::string& defaultServerName,
                                           const std::string& defaultSecurity) {
    const std::string transport = transportName(params);
    // Room for the transport, its settings, the security mode and its settings.
    Json stream = jsonObject(4);
    stream["network"] = transport;
    addTransport(stream, params, transport);

    std::string mode = asciiLower(param(params, securityAliases));
    if (mode.empty()) {
        mode = asciiLower(defaultSecurity);
    }
    if (mode != "none" && mode != "tls" && mode != "reality") {
        throwParseError("The transport security mode is not supported.", "invalid_config");
    }
    stream["security"] = mode;
    if (mode != "none") {
        stream[mode == "tls" ? "tlsSettings" : "realitySettings"] =
            securitySettings(params, mode, defaultServerName);
    }
    return stream;
}

nlohmann::ordered_json jsonStringList(std::string_view text) {
    Json list = Json::array();
    for (const std::string& piece : split(text, ',')) {
        if (std::string item = trim(piece); !item.empty()) {
            list.push_back(std::move(item));
        }
    }
    return list;
}

std::string parseCertPins(std::string_view text) {
    std::string pins;
    for (const std::string& piece : split(text, ',')) {
        std::string pin;
        for (const char byte : piece) {
            if (byte != '-' && byte != ':' && !isAsciiWhiteSpace(byte)) {
                pin += (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : byte;
            }
        }
        if (pin.size() != certPinHexDigits ||
            !std::all_of(pin.begin(), pin.end(), isAsciiHexDigit)) {
            throwParseError("Invalid certificate SHA-256 pin.", "invalid_config");
        }
        if (!pins.empty()) {
            pins += ',';
        }
        pins += pin;
    }
    return pins;
}

}  // namespace orvanta
