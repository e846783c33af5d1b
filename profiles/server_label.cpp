#include "profiles/server_label.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "common/json.h"
#include "common/text.h"
#include "profiles/xray_config.h"

namespace orvanta {

namespace {

constexpr char32_t regionalIndicatorA = 0x1F1E6;
constexpr std::size_t maxPingTargets = 16;

bool isBlank(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || (c >= 0x2000 && c <= 0x200A);
}

bool isRegionalIndicator(char32_t c) {
    return c >= regionalIndicatorA && c <= 0x1F1FF;
}

// Emoji, pictographs, arrows, joiners and variation selectors: never part of a title.
bool isSymbol(char32_t c) {
    return c == 0x200D || c == 0x20E3 || (c >= 0x2190 && c <= 0x21FF) ||
           (c >= 0x2300 && c <= 0x23FF) || (c >= 0x2600 && c <= 0x27BF) ||
           (c >= 0x2B00 && c <= 0x2BFF) || c == 0x3030 || c == 0x303D || c == 0xFE0E ||
           c == 0xFE0F || (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0xE0020 && c <= 0xE007F);
}

bool isEdgeMark(char32_t c) {
    return isBlank(c) || c == U'-' || c == U'|';
}

// Appends one space unless the title is empty or already ends in a blank.
void appendSpace(std::u32string& title) {
    if (!title.empty() && !isBlank(title.back())) {
        title.push_back(U' ');
    }
}

// The profile's own server, when it has one.
std::vector<ServerEndpoint> ownEndpoint(const Profile& profile) {
    if (profile.host.empty() || profile.port <= 0) {
        return {};
    }
    return {ServerEndpoint{profile.host, profile.port}};
}

// Whether a tag begins with one of the selectors, at a cost that grows with the
// logarithm of their number: pingTargets runs on every latency pass, and a hostile
// configuration may hold very many selectors and outbounds. A selector that begins with
// a shorter one adds nothing; in the sorted rest, where none begins with another, only
// the greatest selector not above the tag can begin it (any selector between that one
// and the tag would begin with it too).
class SelectorSet {
public:
    explicit SelectorSet(std::vector<std::string_view> selectors) {
        std::sort(selectors.begin(), selectors.end());
        for (const std::string_view selector : selectors) {
            if (shortest_.empty() || !selector.starts_with(shortest_.back())) {
                shortest_.push_back(selector);
            }
        }
    }

    bool selects(std::string_view tag) const {
        const auto above = std::upper_bound(shortest_.begin(), shortest_.end(), tag);
        return above != shortest_.begin() && tag.starts_with(*std::prev(above));
    }

private:
    std::vector<std::string_view> shortest_;
};

}  // namespace

ServerLabel serverLabel(const Profile& profile) {
    ServerLabel label;
    label.autoSelect = contains(profile.config, "\"balancers\"");

    const std::u32string name = utf8ToCodePoints(profile.name);
    std::u32string title;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char32_t c = name[i];
        if (isRegionalIndicator(c) && i + 1 < name.size() && isRegionalIndicator(name[i + 1])) {
            if (label.countryCode.empty()) {
                label.countryCode.push_back(static_cast<char>('A' + (c - regionalIndicatorA)));
                label.countryCode.push_back(
                    static_cast<char>('A' + (name[i + 1] - regionalIndicatorA)));
            }
            ++i;
            // A flag between two words still separates them.
            if (i + 1 < name.size() && !isBlank(name[i + 1]) && !isSymbol(name[i + 1])) {
                appendSpace(title);
            }
        } else if (isSymbol(c)) {
            continue;
        } else if (isBlank(c)) {
            appendSpace(title);
        } else {
            title.push_back(c);
        }
    }

    std::size_t end = title.size();
    while (end > 0 && isEdgeMark(title[end - 1])) {
        --end;
    }
    std::size_t begin = 0;
    while (begin < end && isEdgeMark(title[begin])) {
        ++begin;
    }
    label.title = codePointsToUtf8(std::u32string_view(title).substr(begin, end - begin));

    if ((label.countryCode.empty() || label.countryCode == "EU" || label.countryCode == "UN") &&
        profile.countryCode.size() == 2) {
        label.countryCode = profile.countryCode;
    }
    if (label.title.empty() && !label.autoSelect) {
        label.title = "Server";
    }
    return label;
}

int signalBars(int latencyMs) {
    if (latencyMs <= 0) {
        return 0;
    }
    if (latencyMs < 60) {
        return 4;
    }
    if (latencyMs < 100) {
        return 3;
    }
    if (latencyMs < 150) {
        return 2;
    }
    return 1;
}

std::vector<ServerEndpoint> pingTargets(const Profile& profile) {
    const Json config = parseJson(profile.config);
    if (!config.is_object()) {
        return ownEndpoint(profile);
    }
    const auto routing = config.find("routing");
    if (routing == config.end() || !routing->is_object()) {
        return ownEndpoint(profile);
    }
    const auto balancers = routing->find("balancers");
    if (balancers == routing->end() || !balancers->is_array()) {
        return ownEndpoint(profile);
    }

    std::vector<std::string_view> selectors;
    for (const Json& balancer : *balancers) {
        if (!balancer.is_object()) {
            continue;
        }
        const auto selector = balancer.find("selector");
        if (selector == balancer.end() || !selector->is_array()) {
            continue;
        }
        for (const Json& prefix : *selector) {
            if (prefix.is_string() && !prefix.get_ref<const std::string&>().empty()) {
                selectors.push_back(prefix.get_ref<const std::string&>());
            }
        }
    }

    const auto outbounds = config.find("outbounds");
    if (outbounds == config.end() || !outbounds->is_array()) {
        return ownEndpoint(profile);
    }
    const SelectorSet selectorSet(std::move(selectors));
    std::vector<ServerEndpoint> targets;
    for (const Json& outbound : *outbounds) {
        if (targets.size() >= maxPingTargets) {
            break;
        }
        if (!outbound.is_object()) {
            continue;
        }
        if (!selectorSet.selects(jsonText(outbound, "tag"))) {
            continue;
        }
        ServerEndpoint endpoint = outboundEndpoint(outbound);
        if (endpoint.host.empty() || endpoint.port == 0) {
            continue;
        }
        bool seen = false;
        for (const ServerEndpoint& known : targets) {
            if (known == endpoint) {
                seen = true;
                break;
            }
        }
        if (!seen) {
            targets.push_back(std::move(endpoint));
        }
    }
    if (targets.empty()) {
        return ownEndpoint(profile);
    }
    return targets;
}

}  // namespace orvanta
