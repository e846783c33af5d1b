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

// The text after the first `delimiter`, `rest` keeping the text before it; without one,
// `rest` stays whole and the result is empty.
std::string_view cutAfter(std::string_view& rest, char delimiter) {
    const std::size_t at = rest.find(delimiter);
    if (at == std::string_view::npos) {
        return {};
    }
    const std::string_view after = rest.substr(at + 1);
    rest = rest.substr(0, at);
    return after;
}

bool isBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), isAsciiWhiteSpace);
}

// Links carry a handful of parameters, and a name is looked for among those kept; past
// that many a hash set of the names takes over, or a hostile link of many parameters
// would cost quadratic time.
constexpr std::size_t searchedParams = 16;

bool isKnownName(const LinkParams& params, std::unordered_set<std::string_view>& nameIndex,
                 std::string_view name) {
    if (params.size() < searchedParams) {
        return std::any_of(params.begin(), params.end(),
                           [&](const auto& param) { return param.first == name; });
    }
    if (nameIndex.empty()) {
        for (const auto& param : params) {
            nameIndex.insert(param.first);
        }
    }
    return nameIndex.contains(name);
}

// Room made up front for the pieces of a query, so that an ordinary link's parameters
// never move; a query of more pieces, empty ones perhaps, lets the list grow instead.
constexpr std::size_t reservedParams = 64;

LinkParams parseQuery(std::string_view query) {
    LinkParams params;
    params.reserve(std::min(
        static_cast<std::size_t>(std::count(query.begin(), query.end(), '&')) + 1, reservedParams));
    std::unordered_set<std::string_view> nameIndex;
    std::string_view rest = query;
    for (bool more = true; more;) {
        const std::size_t ampersand = rest.find('&');
        more = ampersand != std::string_view::npos;
        const std::string_view piece = rest.substr(0, ampersand);
        rest = more ? rest.substr(ampersand + 1) : std::string_view();
        if (isBlank(piece)) {
            continue;
        }
        const std::size_t equals = piece.find('=');
        std::string name = percentDecode(piece.substr(0, equals));
        if (isKnownName(params, nameIndex, name)) {
            continue;
        }
        // The index views the names in place, and short names move with the list.
        if (params.size() == params.capacity()) {
            nameIndex.clear();
        }
        params.emplace_back(std::move(name), equals == std::string_view::npos
                                                 ? std::string()
                                                 : percentDecode(piece.substr(equals + 1)));
        if (!nameIndex.empty()) {
            nameIndex.insert(params.back().first);
        }
    }
    return params;
}

// Where "?serverDescription=" begins in the fragment, in any letter case; npos without it.
std::size_t serverDescriptionStart(std::string_view fragment) {
    constexpr std::string_view marker = "?serverDescription=";
    for (std::size_t at = fragment.find('?'); at != std::string_view::npos;
         at = fragment.find('?', at + 1)) {
        if (istartsWith(fragment.substr(at), marker)) {
            return at;
        }
    }
    return std::string_view::npos;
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

AuthorityParts splitAuthority(std::string_view authority) {
    while (!authority.empty() && authority.back() == '/') {
        authority.remove_suffix(1);
    }
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            throwParseError("Invalid IPv6 endpoint.", "invalid_config");
        }
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':') {
            throwParseError("Invalid endpoint port.", "invalid_config");
        }
        return {authority.substr(1, close - 1), after.empty() ? after : after.substr(1)};
    }
    const std::size_t colon = authority.find(':');
    return {authority.substr(0, colon),
            colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1)};
}

ParsedLink parseLink(const std::string& link) {
    const std::size_t schemeEnd = link.find("://");
    std::string_view rest = schemeEnd == std::string::npos
                                ? std::string_view()
                                : std::string_view(link).substr(schemeEnd + 3);
    if (rest.empty()) {
        throwParseError("Invalid connection link.", "invalid_config");
    }
    ParsedLink parsed;
    parsed.fragment = cutAfter(rest, '#');
    const std::string_view query = cutAfter(rest, '?');

    // Trailing "/" go with the authority: they are never part of the user info.
    const std::size_t lastAt = rest.rfind('@');
    std::string_view authority = rest;
    if (lastAt != std::string_view::npos) {
        parsed.userInfo = rest.substr(0, lastAt);
        authority = rest.substr(lastAt + 1);
    }
    const AuthorityParts parts = splitAuthority(authority);
    parsed.port = parts.port;
    parsed.params = parseQuery(query);
    parsed.host = percentDecode(parts.host);
    return parsed;
}

std::string normalizeServerAddress(const std::string& address) {
    std::string_view text = trimmedView(address);
    if (text.size() > 1 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
    }
    if (text.empty() || std::any_of(text.begin(), text.end(), [](char byte) {
            return isForbiddenAddressByte(static_cast<unsigned char>(byte));
        })) {
        throwParseError("The configuration has an invalid server address.", "invalid_config");
    }
    if (contains(text, ":")) {
        if (!std::all_of(text.begin(), text.end(), [](char byte) {
                return isAsciiHexDigit(byte) || byte == '.' || byte == ':';
            })) {
            throwParseError("The configuration has an invalid IPv6 address.", "invalid_config");
        }
        return std::string(text);
    }
    std::optional<std::string> ascii = hostToAscii(text);
    if (!ascii) {
        throwParseError("The configuration has an invalid server address.", "invalid_config");
    }
    return std::move(*ascii);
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
    const std::string_view fragment = link.fragment;
    std::string name = normalizeProfileName(fragment.substr(0, serverDescriptionStart(fragment)));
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
    for (const std::string_view alias : aliases) {
        // Most names differ from the alias in length, which rules them out at once.
        const auto match = std::find_if(params.begin(), params.end(), [&](const auto& param) {
            return param.first.size() == alias.size() && iequals(param.first, alias);
        });
        if (match == params.end()) {
            continue;
        }
        const std::string& value = match->second;
        if (blankCountsAsMissing ? !trimmedView(value).empty() : !value.empty()) {
            return value;
        }
    }
    return {};
}

void requireSingleLine(const std::string& value, const char* message) {
    // Two byte searches: find_first_of would search the pair of breaks once per byte.
    if (trimmedView(value).empty() || contains(value, "\n") || contains(value, "\r")) {
        throwParseError(message, "invalid_config");
    }
}

nlohmann::ordered_json buildClientConfig(nlohmann::ordered_json proxyOutbound) {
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

OutboundSplice outboundSplice(const nlohmann::ordered_json& configAroundNull) {
    const std::string text = dumpJson(configAroundNull);
    // The null is the first of its array: its place is right after a "[".
    constexpr std::string_view null = "null";
    const std::size_t place = text.find("[null") + 1;
    return {text.substr(0, place), text.substr(place + null.size())};
}

std::string spliceOutbound(const OutboundSplice& splice, const nlohmann::ordered_json& outbound) {
    const std::string outboundText = dumpJson(outbound);
    std::string text;
    text.reserve(splice.before.size() + outboundText.size() + splice.after.size());
    text += splice.before;
    text += outboundText;
    text += splice.after;
    return text;
}

Profile linkProfile(const std::string& name, const std::string& link,
                    const nlohmann::ordered_json& proxyOutbound, const std::string& address,
                    int port) {
    static const OutboundSplice clientConfig = outboundSplice(buildClientConfig(Json()));
    std::string config = spliceOutbound(clientConfig, proxyOutbound);
    const Json* stream = findJsonObject(proxyOutbound, "streamSettings");
    const Json* xhttp = stream != nullptr ? findJsonObject(*stream, "xhttpSettings") : nullptr;
    if (xhttp != nullptr && findJsonMember(*xhttp, "extra") != nullptr) {
        requireConnectableNesting(config);
    }
    return makeProfile(name, link, std::move(config), address, port);
}

}  // namespace orvanta
