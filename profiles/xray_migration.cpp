#include "profiles/xray_migration.h"

#include <string>

#include "common/json.h"
#include "common/text.h"
#include "profiles/profile.h"

namespace orvanta {

namespace {

// The member's text when it is a JSON string, else "".
std::string jsonStringMember(const Json& object, const std::string& key) {
    const Json* member = findJsonMember(object, key);
    return member != nullptr && member->is_string() ? member->get<std::string>() : std::string();
}

std::string scalarText(const Json& value) {
    if (value.is_null()) {
        return {};
    }
    return value.is_string() ? value.get<std::string>() : dumpJson(value);
}

// A name list written as an array or as one value, as one comma-joined text.
std::string joinJsonStrings(const Json& value) {
    if (!value.is_array()) {
        return trim(scalarText(value));
    }
    std::string joined;
    for (const Json& element : value) {
        const std::string text = trim(scalarText(element));
        if (text.empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined += ',';
        }
        joined += text;
    }
    return joined;
}

// The first host of an HTTP/2 host list, which may be an array or a comma list.
std::string firstHost(const Json& value) {
    if (value.is_null()) {
        return {};
    }
    if (value.is_array()) {
        return !value.empty() && value.front().is_string() ? trim(value.front().get<std::string>())
                                                           : std::string();
    }
    const std::string text = value.is_string() ? value.get<std::string>() : dumpJson(value);
    return trim(text.substr(0, text.find(',')));
}

Json& ensureObjectMember(Json& object, const std::string& key) {
    Json& member = object[key];
    if (!member.is_object()) {
        member = Json::object();
    }
    return member;
}

bool hasObserver(const Json& config) {
    return findJsonObject(config, "observatory") != nullptr ||
           findJsonObject(config, "burstObservatory") != nullptr;
}

// A random or round-robin balancer with a fallback needs an observer to tell when to
// fall back; without one the core refuses to start.
void checkBalancers(const Json& config) {
    if (!config.is_object()) {
        return;
    }
    const Json* routing = findJsonObject(config, "routing");
    if (routing == nullptr) {
        return;
    }
    const auto balancers = routing->find("balancers");
    if (balancers == routing->end() || !balancers->is_array()) {
        return;
    }
    const bool observed = hasObserver(config);
    for (const Json& balancer : *balancers) {
        if (!balancer.is_object()) {
            continue;
        }
        const std::string fallback = trim(jsonStringMember(balancer, "fallbackTag"));
        const Json* strategy = findJsonObject(balancer, "strategy");
        const std::string type =
            strategy != nullptr ? asciiLower(jsonStringMember(*strategy, "type")) : std::string();
        if (!fallback.empty() && (type.empty() || type == "random" || type == "roundrobin") &&
            !observed) {
            throwParseError("The auto-select configuration is missing its required observer.",
                            "missing_balancer_observer");
        }
    }
}

// The input's keys are distinct and the one renamed key cannot meet its new name (it is
// dropped when both are present), so members are appended without a lookup: the ordered
// object finds a key by a linear search, which per member would be quadratic.
void copyMembers(const Json& input, Json& result) {
    const bool hasByName = input.contains("verifyPeerCertByName");
    Json::object_t::Container& members = result.get_ref<Json::object_t&>();
    members.reserve(input.size());
    for (const auto& [key, value] : input.items()) {
        if (key == "allowInsecure") {
            continue;
        }
        if (key == "verifyPeerCertInNames") {
            if (hasByName) {
                continue;
            }
            std::string names = joinJsonStrings(value);
            if (!names.empty()) {
                members.emplace_back("verifyPeerCertByName", std::move(names));
            }
        } else if (key == "verifyPeerCertByName") {
            members.emplace_back(key, joinJsonStrings(value));
        } else {
            members.emplace_back(key, migrateXrayJson(value));
        }
    }
}

void migrateTransport(Json& result) {
    const std::string network = asciiLower(jsonStringMember(result, "network"));
    if (network == "xhttp" || network == "splithttp") {
        Json settings = Json::object();
        if (const Json* xhttp = findJsonObject(result, "xhttpSettings"); xhttp != nullptr) {
            settings = *xhttp;
        } else if (const Json* split = findJsonObject(result, "splithttpSettings");
                   split != nullptr) {
            settings = *split;
        }
        result["network"] = "xhttp";
        result["xhttpSettings"] = std::move(settings);
        result.erase("splithttpSettings");
    } else if (network == "h2" || network == "h3" || network == "http") {
        Json old = Json::object();
        for (const char* key : {"h2Settings", "h2Setting", "httpSettings"}) {
            if (const Json* settings = findJsonObject(result, key); settings != nullptr) {
                old = *settings;
                break;
            }
        }
        std::string path = firstHost(old.contains("path") ? old["path"] : Json());
        Json xhttp = Json::object();
        xhttp["host"] = firstHost(old.contains("host") ? old["host"] : Json());
        xhttp["path"] = path.empty() ? "/" : path;
        xhttp["mode"] = "stream-up";
        result["network"] = "xhttp";
        result["xhttpSettings"] = std::move(xhttp);
        for (const char* key : {"h2Settings", "h2Setting", "httpSettings"}) {
            result.erase(key);
        }
    } else if (network == "hysteria") {
        result["method"] = "hysteria";
    }
}

void migrateHysteria2Outbound(Json& result) {
    const std::string protocol = asciiLower(jsonStringMember(result, "protocol"));
    if (protocol != "hysteria2" && protocol != "hy2") {
        return;
    }
    result["protocol"] = "hysteria";
    Json& settings = ensureObjectMember(result, "settings");
    settings["version"] = 2;
    std::string password = jsonStringMember(settings, "auth");
    if (password.empty()) {
        password = jsonStringMember(settings, "password");
    }
    // Adding members to the outbound may move `settings`; it is not used past here.
    Json& stream = ensureObjectMember(result, "streamSettings");
    stream["network"] = "hysteria";
    stream["method"] = "hysteria";
    if (!stream.contains("security")) {
        stream["security"] = "tls";
    }
    Json& hysteria = ensureObjectMember(stream, "hysteriaSettings");
    hysteria["version"] = 2;
    if (!hysteria.contains("auth") && !password.empty()) {
        hysteria["auth"] = std::move(password);
    }
}

Json migrateObject(const Json& input) {
    Json result = Json::object();
    copyMembers(input, result);
    migrateTransport(result);
    if (jsonStringMember(result, "method") == "hysteria" && !result.contains("network")) {
        result["network"] = "hysteria";
    }
    migrateHysteria2Outbound(result);
    return result;
}

}  // namespace

nlohmann::ordered_json normalizeXrayConfig(const nlohmann::ordered_json& config) {
    checkBalancers(config);
    return migrateXrayJson(config);
}

nlohmann::ordered_json migrateXrayJson(const nlohmann::ordered_json& value) {
    if (value.is_object()) {
        return migrateObject(value);
    }
    if (value.is_array()) {
        Json migrated = Json::array();
        for (const Json& element : value) {
            migrated.push_back(migrateXrayJson(element));
        }
        return migrated;
    }
    return value;
}

}  // namespace orvanta
