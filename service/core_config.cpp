#include "service/core_config.h"

#include "common/config_rules.h"
#include "common/parse_error.h"
#include "common/text.h"

#include <algorithm>
#include <array>
#include <set>

namespace orvanta::service {

namespace {

constexpr const char* serviceInboundTag = "orvanta-tun";
constexpr const char* adapterName = "Orvanta VPN";
constexpr const char* dnsOutboundTag = "orvanta-dns-out";
constexpr const char* metricsTag = "orvanta-metrics";

// A client's local proxy inbounds; rules that applied to them now apply to the TUN inbound.
constexpr std::array<std::string_view, 4> localProxyProtocols = {"socks", "http", "mixed", "tun"};

bool sameSetting(const std::string& key, std::string_view name) {
    return foldConfigKey(key) == foldConfigKey(name);
}

// The core takes one setting from every member whose name matches `name` ignoring case,
// the last one winning. Merges such members into one spelled `name`, at the place of the
// first and holding the value of the last, so that what we write is what the core reads.
// Null when there is none (or `object` is no object).
Json* mergedMember(Json& object, std::string_view name) {
    if (!object.is_object())
        return nullptr;
    size_t matches = 0;
    bool spelledAsName = true;
    for (auto member = object.begin(); member != object.end(); ++member) {
        if (!sameSetting(member.key(), name))
            continue;
        ++matches;
        spelledAsName = spelledAsName && member.key() == name;
    }
    const std::string key(name);
    if (matches == 0)
        return nullptr;
    if (matches == 1 && spelledAsName)
        return &object[key];

    Json lastValue = std::move(*findConfigMember(object, foldConfigKey(name)));
    Json merged = Json::object();
    for (auto member = object.begin(); member != object.end(); ++member) {
        if (!sameSetting(member.key(), name))
            merged[member.key()] = std::move(member.value());
        else if (!merged.contains(key))
            merged[key] = std::move(lastValue);
    }
    object = std::move(merged);
    return &object[key];
}

// The merged member, or a new null member appended at the end.
Json& memberSlot(Json& object, std::string_view name) {
    if (Json* member = mergedMember(object, name))
        return *member;
    return object[std::string(name)];
}

void eraseMember(Json& object, std::string_view name) {
    for (auto member = object.begin(); member != object.end();)
        member = sameSetting(member.key(), name) ? object.erase(member) : std::next(member);
}

std::string memberString(const Json& object, std::string_view name) {
    const Json* member = findConfigMember(object, foldConfigKey(name));
    return member && member->is_string() ? member->get<std::string>() : std::string();
}

std::set<std::string> localProxyTags(const Json& config) {
    std::set<std::string> tags;
    const Json* inbounds = findConfigMember(config, "inbounds");
    if (!inbounds || !inbounds->is_array())
        return tags;
    for (const Json& inbound : *inbounds) {
        const Json* tag = findConfigMember(inbound, "tag");
        if (!tag || !tag->is_string())
            continue;
        std::string protocol = asciiLower(memberString(inbound, "protocol"));
        if (std::find(localProxyProtocols.begin(), localProxyProtocols.end(), protocol) !=
            localProxyProtocols.end())
            tags.insert(tag->get<std::string>());
    }
    return tags;
}

Json tunInbound() {
    Json settings = Json::object();
    settings["name"] = adapterName;
    settings["mtu"] = 1500;
    settings["gateway"] = Json::array({"172.19.0.1/30", "fdfe:dcba:9876::1/126"});
    settings["dns"] = Json::array({"172.19.0.2"});
    settings["autoSystemRoutingTable"] = Json::array({"0.0.0.0/0", "::/0"});
    settings["autoOutboundsInterface"] = "auto";
    settings["autoSystemWfpBlockLeak"] = Json::array({"dns", "misconfigtun"});
    settings["userLevel"] = 8;

    Json inbound = Json::object();
    inbound["tag"] = serviceInboundTag;
    inbound["protocol"] = "tun";
    inbound["settings"] = std::move(settings);
    inbound["sniffing"] = sniffingSettings();
    return inbound;
}

// A rule's "inboundTag" text lists tags separated by commas; as an array it can take ours.
void retargetRule(Json& rule, const std::set<std::string>& tags) {
    Json* inboundTag = mergedMember(rule, "inboundTag");
    if (!inboundTag)
        return;
    if (inboundTag->is_string()) {
        Json pieces = Json::array();
        for (const std::string& piece : split(inboundTag->get<std::string>(), ',')) {
            std::string trimmed = trim(piece);
            if (!trimmed.empty())
                pieces.push_back(std::move(trimmed));
        }
        *inboundTag = std::move(pieces);
    }
    if (!inboundTag->is_array())
        return;
    bool appliedToLocalProxy = std::any_of(
        inboundTag->begin(), inboundTag->end(),
        [&](const Json& tag) { return tag.is_string() && tags.count(tag.get<std::string>()) > 0; });
    if (appliedToLocalProxy)
        inboundTag->push_back(serviceInboundTag);
}

Json dnsRule() {
    Json rule = Json::object();
    rule["type"] = "field";
    rule["inboundTag"] = Json::array({serviceInboundTag});
    rule["port"] = 53;
    rule["outboundTag"] = dnsOutboundTag;
    return rule;
}

Json& ensureConfigObject(Json& object, std::string_view name) {
    Json& member = memberSlot(object, name);
    if (!member.is_object())
        member = Json::object();
    return member;
}

}  // namespace

Json sniffingSettings() {
    Json sniffing = Json::object();
    sniffing["enabled"] = true;
    sniffing["destOverride"] = Json::array({"http", "tls", "quic"});
    return sniffing;
}

std::string completeConfig(std::string_view configText, const CoreConfigOptions& options) {
    Json config = parseJson(configText);
    if (!config.is_object())
        throw ProfileParseError("The saved configuration is damaged.", "invalid_config");

    applyDirectSites(config, options.directSites);

    const std::set<std::string> tags = localProxyTags(config);
    memberSlot(config, "inbounds") = Json::array({tunInbound()});

    Json& routing = ensureConfigObject(config, "routing");
    Json& rules = memberSlot(routing, "rules");
    if (!rules.is_array())
        rules = Json::array();
    for (Json& rule : rules)
        if (rule.is_object())
            retargetRule(rule, tags);

    Json& dns = ensureConfigObject(config, "dns");
    Json& servers = memberSlot(dns, "servers");
    if (!servers.is_array() || servers.empty())
        servers = Json::array({"1.1.1.1", "8.8.8.8"});

    Json& outbounds = memberSlot(config, "outbounds");
    if (outbounds.is_null())
        outbounds = Json::array();
    Json dnsOutbound = Json::object();
    dnsOutbound["tag"] = dnsOutboundTag;
    dnsOutbound["protocol"] = "dns";
    dnsOutbound["settings"] = Json::object();
    outbounds.push_back(std::move(dnsOutbound));  // throws for any other type

    // Earlier merges may have rebuilt the top level, so the rules are looked up again.
    Json dnsFirst = Json::array({dnsRule()});
    Json& retargetedRules = config["routing"]["rules"];
    for (Json& rule : retargetedRules)
        dnsFirst.push_back(std::move(rule));
    retargetedRules = std::move(dnsFirst);

    eraseMember(config, "metrics");
    memberSlot(config, "stats") = Json::object();
    Json metrics = Json::object();
    metrics["tag"] = metricsTag;
    metrics["listen"] = "127.0.0.1:" + std::to_string(options.metricsPort);
    config["metrics"] = std::move(metrics);
    Json& system = ensureConfigObject(ensureConfigObject(config, "policy"), "system");
    memberSlot(system, "statsInboundUplink") = true;
    memberSlot(system, "statsInboundDownlink") = true;

    eraseMember(config, "api");

    Json log = Json::object();
    log["loglevel"] = "warning";
    log["access"] = "none";
    memberSlot(config, "log") = std::move(log);

    return dumpJson(config);
}

}  // namespace orvanta::service
