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

void migrateValue(Json& value, bool& changed);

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

// Sets a member, telling `changed` only when the value differs (as the JSON library
// compares values), so an untouched configuration keeps its imported text.
void setMember(Json& object, const char* key, Json value, bool& changed) {
    if (const Json* member = findJsonMember(object, key); member != nullptr && *member == value) {
        return;
    }
    object[key] = std::move(value);
    changed = true;
}

void eraseMember(Json& object, const char* key, bool& changed) {
    if (object.erase(key) > 0) {
        changed = true;
    }
}

bool needsRenames(const Json::object_t& members) {
    for (const auto& member : members) {
        if (member.first == "allowInsecure" || member.first == "verifyPeerCertInNames") {
            return true;
        }
    }
    return false;
}

// Drops "allowInsecure" and renames "verifyPeerCertInNames" in its place. A key of the
// ordered object cannot be renamed where it stands, so the members are moved into new
// storage, only for the rare object that holds one of them. The input's keys are distinct
// and the renamed key cannot meet its new name (it is dropped when both are present), so
// members are appended without a lookup.
void renameMembers(Json& object) {
    Json::object_t::Container& members = object.get_ref<Json::object_t&>();
    const bool hasByName = findJsonMember(object, "verifyPeerCertByName") != nullptr;
    Json::object_t::Container kept;
    kept.reserve(members.size());
    for (auto& [key, value] : members) {
        if (key == "allowInsecure") {
            continue;
        }
        if (key == "verifyPeerCertInNames") {
            std::string names = hasByName ? std::string() : joinJsonStrings(value);
            if (!names.empty()) {
                kept.emplace_back("verifyPeerCertByName", std::move(names));
            }
        } else {
            kept.emplace_back(key, std::move(value));
        }
    }
    members = std::move(kept);
}

void migrateMembers(Json& object, bool& changed) {
    if (needsRenames(object.get_ref<const Json::object_t&>())) {
        renameMembers(object);
        changed = true;
    }
    for (auto& [key, value] : object.get_ref<Json::object_t&>()) {
        if (key == "verifyPeerCertByName") {
            Json names = joinJsonStrings(value);
            if (value != names) {
                value = std::move(names);
                changed = true;
            }
        } else {
            migrateValue(value, changed);
        }
    }
}

void migrateTransport(Json& result, bool& changed) {
    const std::string network = asciiLower(jsonStringMember(result, "network"));
    if (network == "xhttp" || network == "splithttp") {
        setMember(result, "network", "xhttp", changed);
        if (findJsonObject(result, "xhttpSettings") == nullptr) {
            const Json* split = findJsonObject(result, "splithttpSettings");
            setMember(result, "xhttpSettings", split != nullptr ? *split : Json::object(), changed);
        }
        eraseMember(result, "splithttpSettings", changed);
    } else if (network == "h2" || network == "h3" || network == "http") {
        const Json* old = nullptr;
        for (const char* key : {"h2Settings", "h2Setting", "httpSettings"}) {
            if ((old = findJsonObject(result, key)) != nullptr) {
                break;
            }
        }
        const Json* oldPath = old != nullptr ? findJsonMember(*old, "path") : nullptr;
        const Json* oldHost = old != nullptr ? findJsonMember(*old, "host") : nullptr;
        const std::string path = firstHost(oldPath != nullptr ? *oldPath : Json());
        Json xhttp = Json::object();
        xhttp["host"] = firstHost(oldHost != nullptr ? *oldHost : Json());
        xhttp["path"] = path.empty() ? "/" : path;
        xhttp["mode"] = "stream-up";
        setMember(result, "network", "xhttp", changed);
        setMember(result, "xhttpSettings", std::move(xhttp), changed);
        for (const char* key : {"h2Settings", "h2Setting", "httpSettings"}) {
            eraseMember(result, key, changed);
        }
    } else if (network == "hysteria") {
        setMember(result, "method", "hysteria", changed);
    }
}

void migrateHysteria2Outbound(Json& result, bool& changed) {
    const std::string protocol = asciiLower(jsonStringMember(result, "protocol"));
    if (protocol != "hysteria2" && protocol != "hy2") {
        return;
    }
    // The protocol is renamed, so the outbound changes whatever else is written.
    changed = true;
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

void migrateObject(Json& object, bool& changed) {
    migrateMembers(object, changed);
    migrateTransport(object, changed);
    if (jsonStringMember(object, "method") == "hysteria" && !object.contains("network")) {
        object["network"] = "hysteria";
        changed = true;
    }
    migrateHysteria2Outbound(object, changed);
}

void migrateValue(Json& value, bool& changed) {
    if (value.is_object()) {
        migrateObject(value, changed);
    } else if (value.is_array()) {
        for (Json& element : value) {
            migrateValue(element, changed);
        }
    }
}

}  // namespace

bool normalizeXrayConfig(nlohmann::ordered_json& config) {
    checkBalancers(config);
    return migrateXrayJson(config);
}

bool migrateXrayJson(nlohmann::ordered_json& value) {
    bool changed = false;
    migrateValue(value, changed);
    return changed;
}

}  // namespace orvanta
