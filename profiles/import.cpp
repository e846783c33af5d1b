#include "profiles/import.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>
#include <utility>

#include "common/parse_error.h"
#include "common/text.h"
#include "profiles/proxy_link.h"
#include "profiles/xray_config.h"

namespace orvanta {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t schemeLookBack =
    9;  // the longest scheme, "hysteria2", "amneziawg", "wireguard"

std::string_view withoutByteOrderMark(std::string_view text) {
    if (text.starts_with(byteOrderMark)) {
        text.remove_prefix(byteOrderMark.size());
    }
    return text;
}

// The first `limit` link starts of the text, found as findLinkStarts finds them.
std::vector<std::size_t> linkStarts(std::string_view text, std::size_t limit) {
    static constexpr std::array<std::string_view, 12> linkSchemes = {
        "hysteria2", "hy2",    "amneziawg", "wireguard", "vless", "vmess",
        "trojan",    "socks5", "socks",     "awg",       "wg",    "ss"};
    std::vector<std::size_t> starts;
    std::size_t from = 0;
    for (std::size_t colon = text.find("://");
         colon != std::string_view::npos && starts.size() < limit; colon = text.find("://", from)) {
        const std::size_t first =
            std::max(from, colon >= schemeLookBack ? colon - schemeLookBack : 0);
        for (std::size_t i = first; i < colon; ++i) {
            const std::string_view candidate = text.substr(i, colon - i);
            if (std::any_of(linkSchemes.begin(), linkSchemes.end(), [&](std::string_view scheme) {
                    return candidate.size() == scheme.size() && iequals(candidate, scheme);
                })) {
                starts.push_back(i);
                break;
            }
        }
        from = colon + 3;
    }
    return starts;
}

[[noreturn]] void failTooLarge() {
    throwParseError("The configuration is too large.", "invalid_config");
}

[[noreturn]] void failTooManyProfiles() {
    throwParseError("The configuration contains too many profiles.", "invalid_config");
}

// The bounds every node of the walk is checked against before it is looked at.
void enterNode(const std::vector<Profile>& profiles, int depth) {
    if (depth > maxImportDepth) {
        throwParseError("The configuration is nested too deeply.", "invalid_config");
    }
    if (profiles.size() >= maxImportProfiles) {
        failTooManyProfiles();
    }
}

// A tag name followed by '>' or white space; a name at the very end does not count.
bool opensTag(std::string_view text, std::string_view name) {
    return text.size() > name.size() && istartsWith(text, name) &&
           (text[name.size()] == '>' || isAsciiWhiteSpace(text[name.size()]));
}

// The bytes that may end a link; a backslash only when an 'n' or 'r' follows it.
constexpr std::array<bool, 256> linkTerminatorTable() {
    std::array<bool, 256> table{};
    for (const char byte : {'\n', '\r', '"', '\'', '<', '>', '`', '\\'}) {
        table[static_cast<unsigned char>(byte)] = true;
    }
    return table;
}

// A link ends before a line break, a quote, an angle bracket, a backtick or an escaped
// line break ("\n" or "\r" as two characters, as in JSON or log text). Every byte of a
// list is tested, so one table look-up tells the bytes that may end it.
std::string_view cutAtLinkTerminator(std::string_view piece) {
    static constexpr std::array<bool, 256> mayEnd = linkTerminatorTable();
    for (std::size_t i = 0; i < piece.size(); ++i) {
        if (!mayEnd[static_cast<unsigned char>(piece[i])]) {
            continue;
        }
        const bool escapedLineBreak =
            i + 1 < piece.size() && (piece[i + 1] == 'n' || piece[i + 1] == 'r');
        if (piece[i] != '\\' || escapedLineBreak) {
            return piece.substr(0, i);
        }
    }
    return piece;
}

void collectFromText(std::string_view text, const std::string& inheritedName,
                     std::vector<Profile>& profiles, int depth);

void collectFromObject(Json& object, const std::string& inheritedName,
                       std::vector<Profile>& profiles, int depth) {
    if (isWireGuardName(jsonText(object, "protocol")) ||
        isWireGuardName(jsonText(object, "type"))) {
        rejectWireGuard();
    }
    const auto endpoints = object.find("endpoints");
    if (endpoints != object.end() && endpoints->is_array()) {
        for (const Json& endpoint : *endpoints) {
            if (endpoint.is_object() && isWireGuardName(jsonText(endpoint, "type"))) {
                rejectWireGuard();
            }
        }
        throwParseError("Sing-box configurations are not supported in this version.",
                        "invalid_config");
    }

    std::string name;
    for (const char* key : {"remarks", "remark", "name", "ps", "title"}) {
        name = normalizeProfileName(jsonText(object, key));
        if (!name.empty()) {
            break;
        }
    }
    if (name.empty()) {
        name = inheritedName;
    }

    const auto outbounds = object.find("outbounds");
    if (outbounds != object.end() && outbounds->is_array()) {
        profiles.push_back(profileFromXrayConfig(std::move(object), name));
        return;
    }
    const auto settings = object.find("settings");
    if (object.contains("protocol") && settings != object.end() && settings->is_object()) {
        // A bare outbound imports as a configuration holding just that outbound.
        Json wrapped = Json::object();
        wrapped["outbounds"] = Json::array();
        wrapped["outbounds"].push_back(std::move(object));
        profiles.push_back(profileFromXrayConfig(std::move(wrapped), name));
        return;
    }
    for (const auto& member : object.items()) {
        collectProfiles(member.value(), name, profiles, depth + 1);
    }
}

void collectLinks(std::string_view text, const std::string& inheritedName,
                  std::vector<Profile>& profiles) {
    const std::vector<std::size_t> starts = findLinkStarts(text);
    // Room for every link at once: growing by doubling would hold two copies of the
    // records at the peak of a large list. Many small string nodes each add a few, so
    // the room still grows at least geometrically, or each node would move them all.
    const std::size_t needed = profiles.size() + std::min(starts.size(), maxImportProfiles + 1);
    if (needed > profiles.capacity()) {
        profiles.reserve(std::max(needed, 2 * profiles.capacity()));
    }
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
        const std::string_view piece =
            trimmedView(cutAtLinkTerminator(text.substr(starts[k], end - starts[k])));
        if (!piece.empty()) {
            profiles.push_back(profileFromLink(std::string(piece), inheritedName));
        }
        if (profiles.size() > maxImportProfiles) {
            failTooManyProfiles();
        }
    }
}

// A string node of the walk: a JSON text, a base64 body or links.
void collectFromText(std::string_view rawText, const std::string& inheritedName,
                     std::vector<Profile>& profiles, int depth) {
    enterNode(profiles, depth);
    const std::string_view text = withoutByteOrderMark(trimmedView(rawText));
    if (text.empty()) {
        return;
    }
    if (text.size() > maxImportBytes) {
        failTooLarge();
    }
    if (looksLikeHtml(text)) {
        throwParseError("The server returned a web page instead of a connection configuration.",
                        "web_page");
    }
    if (hasWireGuardInterface(text)) {
        rejectWireGuard();
    }

    const char first = text.front();
    if (first == '"' || first == '[' || first == '{') {
        std::optional<Json> parsed = parseConfigJson(text);
        if (parsed && (!parsed->is_string() || parsed->get_ref<const std::string&>() != text)) {
            collectProfiles(*parsed, inheritedName, profiles, depth + 1);
            return;
        }
        if (first != '"') {
            throwParseError("The server returned an invalid JSON configuration.", "invalid_config");
        }
    }

    const std::optional<std::string> decoded =
        base64DecodeText(stripPrefixIgnoreCase(text, "base64:"));
    if (decoded && *decoded != text && looksLikeProfileText(*decoded)) {
        collectFromText(*decoded, inheritedName, profiles, depth + 1);
        return;
    }
    collectLinks(text, inheritedName, profiles);
}

bool isJsonProfile(const Profile& profile) {
    return trimmedView(profile.source).starts_with('{');
}

// Index of the JSON profiles under each key (id or fingerprint) they carry.
using KeyOwners = std::unordered_map<std::string, std::vector<std::size_t>>;

void addOwner(KeyOwners& owners, const std::string& key, std::size_t owner) {
    std::vector<std::size_t>& list = owners[key];
    if (list.empty() || list.back() != owner) {
        list.push_back(owner);
    }
}

void addOwnersOf(const KeyOwners& owners, const std::string& key, std::vector<std::size_t>& found) {
    const auto it = owners.find(key);
    if (it != owners.end()) {
        found.insert(found.end(), it->second.begin(), it->second.end());
    }
}

// JSON profiles first; a link profile that repeats exactly one of them is dropped. Keys
// are looked up in hash maps, so the check stays linear in the number of profiles.
std::vector<Profile> removeRepeats(std::vector<Profile> found) {
    // Of one kind only, there is nothing to compare across kinds.
    const auto jsonCount = std::count_if(found.begin(), found.end(), isJsonProfile);
    if (jsonCount == 0 || static_cast<std::size_t>(jsonCount) == found.size()) {
        return dedupeProfilesById(std::move(found));
    }
    std::vector<Profile> candidates;
    std::vector<Profile> links;
    candidates.reserve(found.size());
    for (Profile& profile : found) {
        (isJsonProfile(profile) ? candidates : links).push_back(std::move(profile));
    }
    found = {};

    KeyOwners idOwners;
    KeyOwners fingerprintOwners;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        addOwner(idOwners, candidates[i].id, i);
        for (const std::string& fingerprint : profileFingerprints(candidates[i])) {
            addOwner(fingerprintOwners, fingerprint, i);
        }
    }
    std::vector<std::size_t> matches;
    for (Profile& link : links) {
        matches.clear();
        addOwnersOf(idOwners, link.id, matches);
        for (const std::string& fingerprint : profileFingerprints(link)) {
            addOwnersOf(fingerprintOwners, fingerprint, matches);
        }
        std::sort(matches.begin(), matches.end());
        matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
        if (matches.size() != 1) {
            candidates.push_back(std::move(link));
        }
    }
    return dedupeProfilesById(std::move(candidates));
}

}  // namespace

std::vector<Profile> parseProfiles(std::string_view text, std::string_view sourceName) {
    try {
        if (text.size() > maxImportBytes) {
            failTooLarge();
        }
        std::string defaultName = normalizeProfileName(sourceName);
        if (defaultName.empty()) {
            defaultName = "Orvanta";
        }
        // Trimming comes first, so white space after the mark is left for the walk.
        const std::string_view body = withoutByteOrderMark(trimmedView(text));

        std::vector<Profile> found;
        collectFromText(body, defaultName, found, 0);
        if (found.empty()) {
            throwParseError(
                "No supported connection profiles were found. Use a configuration or subscription "
                "link.",
                "invalid_config");
        }
        return removeRepeats(std::move(found));
    } catch (const ProfileParseError&) {
        throw;
    } catch (...) {
        throw ProfileParseError(
            "The connection configuration is invalid. Check the original link or file.",
            "invalid_config");
    }
}

void collectProfiles(Json& node, const std::string& inheritedName,
                     std::vector<Profile>& profiles, int depth) {
    if (node.is_string()) {
        collectFromText(node.get_ref<const std::string&>(), inheritedName, profiles, depth);
        return;
    }
    enterNode(profiles, depth);
    if (node.is_object()) {
        collectFromObject(node, inheritedName, profiles, depth);
    } else if (node.is_array()) {
        for (Json& element : node) {
            collectProfiles(element, inheritedName, profiles, depth + 1);
        }
    }
}

std::optional<Json> parseJsonPayload(std::string_view text) {
    constexpr int unwrapPasses = 6;
    std::string current = trim(text);
    for (int pass = 0; pass < unwrapPasses; ++pass) {
        if (current.size() > maxImportBytes) {
            return std::nullopt;
        }
        std::optional<Json> parsed;
        try {
            parsed = parseConfigJson(current);
        } catch (const ProfileParseError&) {
            return std::nullopt;
        }
        if (parsed) {
            if (parsed->is_object() || parsed->is_array()) {
                return parsed;
            }
            if (!parsed->is_string()) {
                return std::nullopt;
            }
            current = trim(parsed->get_ref<const std::string&>());
            continue;
        }
        std::optional<std::string> decoded =
            base64DecodeText(stripPrefixIgnoreCase(current, "base64:"));
        if (!decoded) {
            return std::nullopt;
        }
        current = trim(*decoded);
    }
    return std::nullopt;
}

std::string_view stripPrefixIgnoreCase(std::string_view text, std::string_view prefix) {
    return istartsWith(text, prefix) ? text.substr(prefix.size()) : text;
}

bool looksLikeHtml(std::string_view text) {
    for (std::size_t open = text.find('<'); open != std::string_view::npos;
         open = text.find('<', open + 1)) {
        const std::string_view rest = text.substr(open + 1);
        constexpr std::string_view doctype = "!doctype";
        if (istartsWith(rest, doctype) && rest.size() > doctype.size() &&
            (rest[doctype.size()] == ' ' || rest[doctype.size()] == '\t' ||
             rest[doctype.size()] == '\n')) {
            std::size_t name = doctype.size() + 1;
            while (name < rest.size() && isAsciiWhiteSpace(rest[name])) {
                ++name;
            }
            if (opensTag(rest.substr(name), "html")) {
                return true;
            }
        } else if (opensTag(rest, "html") || opensTag(rest, "head") || opensTag(rest, "body")) {
            return true;
        }
    }
    return false;
}

bool hasWireGuardInterface(std::string_view text) {
    std::size_t lineStart = 0;
    while (lineStart <= text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) {
            lineEnd = text.size();
        }
        if (iequals(trimmedView(text.substr(lineStart, lineEnd - lineStart)), "[interface]")) {
            return true;
        }
        lineStart = lineEnd + 1;
    }
    return false;
}

bool looksLikeProfileText(std::string_view text) {
    // The walk reads a decoded body as if its byte-order mark were absent, so the test
    // whether it is worth walking must too.
    const std::string_view trimmed = withoutByteOrderMark(trimmedView(text));
    if (trimmed.starts_with('"') || trimmed.starts_with('[') || trimmed.starts_with('{') ||
        istartsWith(trimmed, "base64:")) {
        return true;
    }
    return !linkStarts(trimmed, 1).empty() || hasWireGuardInterface(trimmed) ||
           looksLikeHtml(trimmed);
}

std::vector<std::size_t> findLinkStarts(std::string_view text) {
    return linkStarts(text, std::numeric_limits<std::size_t>::max());
}

}  // namespace orvanta
