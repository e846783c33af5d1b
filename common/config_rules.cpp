/*
 * Works on a proxy configuration held as Json: it adds a routing rule that sends chosen sites out
 * directly, and it finds settings that reach for files or local sockets. normalizeSite turns typed
 * text into a plain domain, the form applyDirectSites expects, as that function writes its sites
 * unchecked into the rule. Named members are looked up by folded key, so the spelling of a key
 * does not matter. Failures are reported in three ways: normalizeSite returns nullopt,
 * applyDirectSites throws, and the safety check returns a reason, which is empty when nothing was
 * refused.
 */
#include "common/config_rules.h"

#include "common/parse_error.h"
#include "common/text.h"

#include <array>
#include <set>
#include <utility>

namespace orvanta {

// Lowers ASCII letters and keeps other bytes, apart from the two letters below. A key written with
// the Kelvin sign for its k thus matches the ordinary spelling; the sign is three bytes long, so
// the index skips all three.
std::string foldConfigKey(std::string_view key) {
    // The two non-ASCII letters whose case folds reach an ASCII letter in Go's decoder.
    constexpr std::string_view longS = "\xC5\xBF";
    constexpr std::string_view kelvinSign = "\xE2\x84\xAA";
    std::string folded;
    folded.reserve(key.size());
    for (size_t i = 0; i < key.size();) {
        const std::string_view rest = key.substr(i);
        if (rest.starts_with(longS)) {
            folded += 's';
            i += longS.size();
        } else if (rest.starts_with(kelvinSign)) {
            folded += 'k';
            i += kelvinSign.size();
        } else {
            const char c = key[i++];
            folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return folded;
}

// Only the member's key is folded, so `name` must be passed in folded form. When several keys fold
// alike, such as "Tag" and "tag", the last in iteration order wins. A member holding null still
// gives a pointer, not nullptr.
const Json* findConfigMember(const Json& object, std::string_view name) {
    if (!object.is_object()) {
        return nullptr;
    }
    const Json* found = nullptr;
    for (const auto& member : object.items()) {
        if (foldConfigKey(member.key()) == name) {
            found = &member.value();
        }
    }
    return found;
}

Json* findConfigMember(Json& object, std::string_view name) {
    // as_const selects the const overload; without it this function would call itself. The cast
    // only takes off the const added here, as the object came in mutable.
    return const_cast<Json*>(findConfigMember(std::as_const(object), name));
}

namespace {

bool isLabelChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool isAcceptedDomain(const std::string& domain) {
    // 253 and, below, 63 are the DNS limits for a name and a label. Four characters is the
    // shortest accepted name, such as a.io.
    if (domain.size() < 4 || domain.size() > 253) {
        return false;
    }
    const std::vector<std::string> labels = split(domain, '.');
    if (labels.size() < 2) {
        return false;
    }
    for (const std::string& label : labels) {
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
            return false;
        }
        for (char c : label) {
            if (!isLabelChar(c)) {
                return false;
            }
        }
    }
    const std::string& last = labels.back();
    bool lettersOnly = true;
    for (char c : last) {
        lettersOnly = lettersOnly && c >= 'a' && c <= 'z';
    }
    return (lettersOnly && last.size() >= 2) || (last.starts_with("xn--") && last.size() >= 6);
}

}  // namespace

std::optional<std::string> normalizeSite(std::string_view text) {
    std::string site = unicodeLower(trim(text));
    if (const size_t scheme = site.find("://"); scheme != std::string::npos) {
        site.erase(0, scheme + 3);
    }
    if (const size_t pathStart = site.find_first_of("/?#"); pathStart != std::string::npos) {
        site.erase(pathStart);
    }
    // The last '@' counts, so a password containing one goes as a whole. This must precede the
    // port cut, which would otherwise stop at the colon between user and password.
    if (const size_t at = site.rfind('@'); at != std::string::npos) {
        site.erase(0, at + 1);
    }
    if (const size_t colon = site.find(':'); colon != std::string::npos) {
        site.erase(colon);
    }
    if (site.starts_with("*.")) {
        site.erase(0, 2);
    }
    if (site.starts_with("www.")) {
        site.erase(0, 4);
    }
    while (!site.empty() && site.back() == '.') {
        site.pop_back();
    }
    const std::optional<std::string> ascii = hostToAscii(site);
    if (!ascii) {
        return std::nullopt;
    }
    std::string domain = asciiLower(*ascii);
    // Checked in the ASCII form, so the length limits apply to the encoded name and not to the
    // letters typed.
    if (!isAcceptedDomain(domain)) {
        return std::nullopt;
    }
    return domain;
}

void throwDirectSitesUnsupported() {
    throw ProfileParseError("The configuration cannot take direct sites.",
                            "direct_sites_unsupported");
}

namespace {

// "orvanta-direct", then "a_orvanta-direct" .. "z_", then "0_" .. "9_".
std::vector<std::string> directTagCandidates() {
    // The variation is at the front because selectors match beginnings: "orvanta" takes
    // "orvanta-direct" and whatever extends it, but not "a_orvanta-direct".
    std::vector<std::string> candidates{"orvanta-direct"};
    for (char c = 'a'; c <= 'z'; ++c) {
        candidates.push_back(std::string(1, c) + "_orvanta-direct");
    }
    for (char c = '0'; c <= '9'; ++c) {
        candidates.push_back(std::string(1, c) + "_orvanta-direct");
    }
    return candidates;
}

std::set<std::string> outboundTags(const Json& outbounds) {
    std::set<std::string> tags;
    for (const Json& outbound : outbounds) {
        // An outbound that is not an object gives null here, and one without a string tag adds
        // nothing, since it cannot clash.
        const Json* tag = findConfigMember(outbound, "tag");
        if (tag != nullptr && tag->is_string()) {
            tags.insert(tag->get<std::string>());
        }
    }
    return tags;
}

std::vector<std::string> balancerSelectors(const Json& routing) {
    std::vector<std::string> selectors;
    const Json* balancers = findConfigMember(routing, "balancers");
    if (balancers == nullptr || !balancers->is_array()) {
        return selectors;
    }
    for (const Json& balancer : *balancers) {
        const Json* selector = findConfigMember(balancer, "selector");
        // Missing balancers are fine, but a balancer whose selectors cannot be read is refused,
        // because it could not be ruled out that it would take the direct outbound.
        if (selector == nullptr || !selector->is_array()) {
            throwDirectSitesUnsupported();
        }
        for (const Json& prefix : *selector) {
            // An empty prefix matches every tag, so no candidate could be free of it.
            if (!prefix.is_string() || prefix.get_ref<const std::string&>().empty()) {
                throwDirectSitesUnsupported();
            }
            selectors.push_back(prefix.get<std::string>());
        }
    }
    return selectors;
}

// A balancer takes every outbound whose tag begins with one of its selectors, so a
// candidate must be free of both.
std::string chooseDirectTag(const std::set<std::string>& tags,
                            const std::vector<std::string>& selectors) {
    for (const std::string& candidate : directTagCandidates()) {
        bool taken = tags.contains(candidate);
        for (const std::string& selector : selectors) {
            taken = taken || candidate.starts_with(selector);
        }
        if (!taken) {
            return candidate;
        }
    }
    // Reached when all 37 candidates are taken. The call throws, so no return follows.
    throwDirectSitesUnsupported();
}

}  // namespace

void applyDirectSites(Json& config, const std::vector<std::string>& sites) {
    if (sites.empty()) {
        return;
    }
    const Json* outboundsFound = findConfigMember(config, "outbounds");
    // The first outbound takes the traffic that no rule matches. In an empty list the direct
    // outbound would become that default, so such a config is refused.
    if (outboundsFound == nullptr || !outboundsFound->is_array() || outboundsFound->empty()) {
        throwDirectSitesUnsupported();
    }
    Json* routing = findConfigMember(config, "routing");
    if (routing == nullptr) {
        config["routing"] = Json::object();
    } else if (!routing->is_object()) {
        *routing = Json::object();
    }
    // Adding "routing" may move the members, so both are looked up again.
    routing = findConfigMember(config, "routing");
    Json& outbounds = *findConfigMember(config, "outbounds");

    // The tag is chosen before the new outbound joins the list, and the same value goes into the
    // rule, which finds its outbound by this name.
    const std::string tag = chooseDirectTag(outboundTags(outbounds), balancerSelectors(*routing));
    Json outbound = Json::object();
    outbound["tag"] = tag;
    outbound["protocol"] = "freedom";
    outbound["settings"] = Json::object();
    outbounds.push_back(std::move(outbound));

    Json rule = Json::object();
    rule["type"] = "field";
    rule["domain"] = Json::array();
    for (const std::string& site : sites) {
        rule["domain"].push_back("domain:" + site);
    }
    rule["outboundTag"] = tag;

    Json rules = Json::array();
    // Rules are tried in order and the first match wins, so the new one goes ahead of the old
    // ones; behind a catch-all rule it would have no effect.
    rules.push_back(std::move(rule));
    Json* oldRules = findConfigMember(*routing, "rules");
    if (oldRules != nullptr && oldRules->is_array()) {
        for (const Json& oldRule : *oldRules) {
            if (!oldRule.is_object()) {
                throwDirectSitesUnsupported();
            }
            rules.push_back(oldRule);
        }
    }
    // Writing through the found pointer keeps the key's own spelling, so "Rules" is not joined by
    // a second member "rules". A value that is not an array is replaced.
    if (oldRules != nullptr) {
        *oldRules = std::move(rules);
    } else {
        (*routing)["rules"] = std::move(rules);
    }
}

bool isAbsolutePath(const std::string& text) {
    const auto isAsciiLetter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    if (text.size() >= 3 && isAsciiLetter(text[0]) && text[1] == ':' &&
        (text[2] == '/' || text[2] == '\\')) {
        return true;
    }
    // Any leading backslash counts, which includes network shares and device paths. A single
    // leading '/' does not, since web paths such as "/ws" begin that way; isSocketPath adds it for
    // socket keys.
    return text.starts_with('\\') || text.starts_with("//./") || text.starts_with("//?/");
}

bool readsGeodataOutsideCore(const std::string& text) {
    constexpr std::array<std::string_view, 3> prefixes{"ext:", "ext-ip:", "ext-domain:"};
    for (const std::string_view prefix : prefixes) {
        if (!istartsWith(text, prefix)) {
            continue;
        }
        const std::string_view rest = std::string_view(text).substr(prefix.size());
        // "ext:geo.dat:cn" names a plain file and passes. "ext:sub/geo.dat:cn" and "ext:..:cn"
        // could leave the folder, and "ext::cn" has no file name. At most one prefix can match, so
        // the first match decides.
        return rest.empty() || rest.starts_with(':') ||
               rest.find_first_of("/\\") != std::string_view::npos ||
               rest.find("..") != std::string_view::npos;
    }
    return false;
}

namespace {

bool isFileKey(const std::string& folded) {
    // Catches keys such as certificateFile, folded, and also plain "file"; "profile" merely ends
    // the same way and is let through.
    return (folded.size() >= 4 && folded.ends_with("file") && folded != "profile") ||
           folded == "masterkeylog";
}

bool isSocketKey(const std::string& folded) {
    return folded == "address" || folded == "listen";
}

bool isSocketPath(const Json& value) {
    if (!value.is_string()) {
        return false;
    }
    const std::string& text = value.get_ref<const std::string&>();
    // Besides paths, a leading '@' counts, the usual notation for a Linux abstract socket. Host
    // names and IP addresses pass.
    return !text.empty() &&
           (text.starts_with('/') || text.starts_with('@') || isAbsolutePath(text));
}

bool pointsToFile(const Json& value) {
    // Only null and the empty string mean unset. Other types count as pointing to a file, so an
    // array under a file key is refused too.
    return value.is_string() ? !value.get_ref<const std::string&>().empty() : !value.is_null();
}

}  // namespace

std::string checkConfigSafety(const Json& config) {
    if (!config.is_object()) {
        return "not an object";
    }
    // The test is for presence, so even an api member holding null is refused.
    if (findConfigMember(config, "api") != nullptr) {
        return "api is not allowed";
    }
    return findUnsafeSetting(config, "");
}

namespace {

// One step from the walk's start to the value being looked at: a member's key or an
// element's index.
struct PathStep {
    // Points at the key stored in the Json, which must stay unchanged during the walk.
    const std::string* key;  // null for an element
    std::size_t index;
};

// The walk keeps the steps, not the path text: building the text for every member
// would cost the length of the path (a key may be megabytes) times the members.
class UnsafeSettingWalk {
public:
    explicit UnsafeSettingWalk(const std::string& start) : start_(start) {}

    std::string walk(const Json& value) {
        if (value.is_object()) {
            for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
                steps_.push_back({&key, 0});
                // The key and its value are judged together before the descent, because the
                // recursive call sees the value without its key.
                std::string refusal = checkMember(key, member);
                if (refusal.empty()) {
                    refusal = walk(member);
                }
                // Returning early leaves the steps unpopped. The text is already built by then,
                // but the object can serve for just one walk.
                if (!refusal.empty()) {
                    return refusal;
                }
                steps_.pop_back();
            }
        } else if (value.is_array()) {
            for (std::size_t index = 0; index < value.size(); ++index) {
                steps_.push_back({nullptr, index});
                std::string refusal = walk(value[index]);
                if (!refusal.empty()) {
                    return refusal;
                }
                steps_.pop_back();
            }
        } else if (value.is_string()) {
            // Strings are tested wherever they stand, including array elements, which have no key
            // for checkMember. Numbers, booleans and null are never refused here.
            const std::string& text = value.get_ref<const std::string&>();
            if (isAbsolutePath(text)) {
                return refusal(" is a file path");
            }
            if (readsGeodataOutsideCore(text)) {
                return refusal(" reads geodata outside the core folder");
            }
        }
        return {};
    }

private:
    std::string checkMember(const std::string& key, const Json& member) const {
        // Keys are tested like values, since a key can hold a path or an "ext:" reference as well.
        // These tests take the key as written; the name tests below need it folded.
        if (isAbsolutePath(key)) {
            return refusal(" is a file path");
        }
        if (readsGeodataOutsideCore(key)) {
            return refusal(" reads geodata outside the core folder");
        }
        const std::string folded = foldConfigKey(key);
        if (isFileKey(folded) && pointsToFile(member)) {
            return refusal(" points to a file");
        }
        if (isSocketKey(folded) && isSocketPath(member)) {
            return refusal(" is a socket path");
        }
        return {};
    }

    // The path of the value being looked at, followed by `reason`.
    std::string refusal(std::string_view reason) const {
        // The steps outbounds, 0 and listen append ".outbounds[0].listen" to the start text, and
        // then comes the reason.
        std::string text = start_;
        for (const PathStep& step : steps_) {
            if (step.key != nullptr) {
                text += '.';
                text += *step.key;
            } else {
                text += '[';
                text += std::to_string(step.index);
                text += ']';
            }
        }
        text += reason;
        return text;
    }

    // Held by reference, so the string must outlive the walk; in findUnsafeSetting both last for
    // the whole call.
    const std::string& start_;
    std::vector<PathStep> steps_;
};

}  // namespace

std::string findUnsafeSetting(const Json& value, const std::string& path) {
    return UnsafeSettingWalk(path).walk(value);
}

}  // namespace orvanta
