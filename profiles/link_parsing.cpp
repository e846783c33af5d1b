#include "profiles/link_parsing.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "common/json.h"
#include "common/text.h"
#include "profiles/profile.h"

namespace orvanta {

namespace {

constexpr std::size_t maxPortDigits = 5;
constexpr int maxPort = 65535;

// Bytes that would change what the address means to the core or to a URL built from it.
bool isForbiddenAddressByte(unsigned char byte) {
    return byte < 0x20 || byte == ' ' || byte == '#' || byte == '/' || byte == '?' || byte == '@' ||
           byte == '\\';
}

void splitHostAndPort(const std::string& authority, ParsedLink& link, std::string& hostText) {
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) {
            throwParseError("Invalid IPv6 endpoint.", "invalid_config");
        }
        hostText = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':') {
            throwParseError("Invalid endpoint port.", "invalid_config");
        }
        link.port = after.empty() ? std::string() : after.substr(1);
        return;
    }
    const std::size_t colon = authority.find(':');
    hostText = authority.substr(0, colon);
    link.port = colon == std::string::npos ? std::string() : authority.substr(colon + 1);
}

LinkParams parseQuery(const std::string& query) {
    LinkParams params;
    // Names seen so far: a scan of the list for every piece would be quadratic in a
    // hostile link of many parameters.
    std::unordered_set<std::string> seenNames;
    for (const std::string& piece : split(query, '&')) {
        if (trim(piece).empty()) {
            continue;
        }
        const std::size_t equals = piece.find('=');
        std::string name = percentDecode(piece.substr(0, equals));
        std::string value =
            equals == std::string::npos ? std::string() : percentDecode(piece.substr(equals + 1));
        if (seenNames.insert(name).second) {
            params.emplace_back(std::move(name), std::move(value));
        }
    }
    return params;
}

}  // namespace

std::string substringAfter(const std::string& text, std::string_view delimiter,
                           const std::string& fallback) {
    const std::size_t at = text.find(delimiter);
    return at == std::string::npos ? fallback : text.substr(at + delimiter.size());
}

std::string substringBefore(const std::string& text, std::string_view delimiter) {
    return text.substr(0, text.find(delimiter));
}

ParsedLink parseLink(const std::string& link) {
    std::string rest = substringAfter(link, "://", "");
    if (rest.empty()) {
        throwParseError("Invalid connection link.", "invalid_config");
    }
    ParsedLink parsed;
    parsed.fragment = substringAfter(rest, "#", "");
    rest = substringBefore(rest, "#");
    const std::string query = substringAfter(rest, "?", "");
    rest = substringBefore(rest, "?");
    while (!rest.empty() && rest.back() == '/') {
        rest.pop_back();
    }

    const std::size_t lastAt = rest.rfind('@');
    std::string authority = rest;
    if (lastAt != std::string::npos) {
        parsed.userInfo = rest.substr(0, lastAt);
        authority = rest.substr(lastAt + 1);
    }
    std::string hostText;
    splitHostAndPort(authority, parsed, hostText);
    parsed.params = parseQuery(query);
    parsed.host = percentDecode(hostText);
    return parsed;
}

std::string normalizeServerAddress(const std::string& address) {
    std::string text = trim(address);
    if (text.size() > 1 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
    }
    if (text.empty() || std::any_of(text.begin(), text.end(), [](char byte) {
            return isForbiddenAddressByte(static_cast<unsigned char>(byte));
        })) {
        throwParseError("The configuration has an invalid server address.", "invalid_config");
    }
    if (text.find(':') != std::string::npos) {
        if (!std::all_of(text.begin(), text.end(), [](char byte) {
                return isAsciiHexDigit(byte) || byte == '.' || byte == ':';
            })) {
            throwParseError("The configuration has an invalid IPv6 address.", "invalid_config");
        }
        return text;
    }
    std::optional<std::string> ascii = hostToAscii(text);
    if (!ascii) {
        throwParseError("The configuration has an invalid server address.", "invalid_config");
    }
    return *ascii;
}

int parsePort(const std::string& portText) {
    const bool digitsOnly = !portText.empty() && portText.size() <= maxPortDigits &&
                            std::all_of(portText.begin(), portText.end(),
                                        [](char byte) { return byte >= '0' && byte <= '9'; });
    // At most five digits, so the value cannot overflow an int.
    const int value = digitsOnly ? std::stoi(portText) : 0;
    if (value < 1 || value > maxPort) {
        throwParseError("The configuration has an invalid port.", "invalid_config");
    }
    return value;
}

std::string linkProfileName(const ParsedLink& link, const std::string& defaultName,
                            const std::string& serverAddress) {
    // Some panels append a description to the name in the fragment.
    const std::size_t description = asciiLower(link.fragment).find("?serverdescription=");
    std::string name = normalizeProfileName(link.fragment.substr(0, description));
    if (name.empty()) {
        static constexpr const char* nameAliases[] = {"remarks", "remark", "name", "ps"};
        name = normalizeProfileName(linkParam(link.params, nameAliases, true));
    }
    if (name.empty()) {
        name = defaultName.empty() ? serverAddress : defaultName;
    }
    return name;
}

std::string linkParam(const LinkParams& params, std::span<const char* const> aliases,
                      bool blankCountsAsMissing) {
    for (const char* alias : aliases) {
        const auto match = std::find_if(params.begin(), params.end(), [&](const auto& param) {
            return iequals(param.first, alias);
        });
        if (match == params.end()) {
            continue;
        }
        const std::string& value = match->second;
        if (blankCountsAsMissing ? !trim(value).empty() : !value.empty()) {
            return value;
        }
    }
    return {};
}

void requireSingleLine(const std::string& value, const char* message) {
    if (trim(value).empty() || value.find_first_of("\r\n") != std::string::npos) {
        throwParseError(message, "invalid_config");
    }
}

nlohmann::ordered_json buildClientConfig(nlohmann::ordered_json proxyOutbound) {
    using Json = nlohmann::ordered_json;
    Json config = jsonObject(5);
    config["log"] = {{"loglevel", "warning"}};
    config["inbounds"] = Json::array();
    config["outbounds"] = Json::array({
        std::move(proxyOutbound),
        Json{{"tag", "direct"}, {"protocol", "freedom"}},
        Json{{"tag", "block"}, {"protocol", "blackhole"}},
    });
    config["dns"] = {{"servers", {"1.1.1.1", "8.8.8.8"}}};
    config["routing"] = {{"domainStrategy", "AsIs"}, {"rules", Json::array()}};
    return config;
}

}  // namespace orvanta
