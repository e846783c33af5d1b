/*
 * Converts settings and subscriptions to JSON and back, and picks the selected subscription and
 * profile out of the caller's lists. Writing walks from the list down to each profile. Reading
 * goes the same way but tolerates damage: the field readers leave their target untouched when a
 * member is missing, mistyped or out of range, and a record without its essentials is dropped
 * alone. The selection functions return pointers into the caller's vectors and fall back to the
 * first element for an unknown id.
 */
#include "subscriptions/subscription.h"

#include <cstdint>
#include <limits>

namespace orvanta {

namespace {

// The value of a JSON integer member when it lies in [minimum, maximum]; an unsigned
// JSON integer is compared as such, so one above INT64_MAX never wraps into range.
std::optional<int64_t> integerInRange(const Json* member, int64_t minimum, int64_t maximum) {
    // Only JSON integers count: 5.0 or "5" is refused like a missing member.
    if (member == nullptr || !member->is_number_integer()) {
        return std::nullopt;
    }
    if (member->is_number_unsigned()) {
        const uint64_t value = member->get<uint64_t>();
        // A negative maximum is caught first, because the cast would turn it into a huge unsigned
        // bound. With a maximum of INT64_MAX, 9223372036854775808 is refused here, before the cast
        // to int64 could make it negative.
        if (maximum < 0 || value > static_cast<uint64_t>(maximum)) {
            return std::nullopt;
        }
        const auto signedValue = static_cast<int64_t>(value);
        return signedValue >= minimum ? std::optional<int64_t>(signedValue) : std::nullopt;
    }
    const int64_t value = member->get<int64_t>();
    if (value < minimum || value > maximum) {
        return std::nullopt;
    }
    return value;
}

constexpr int64_t int64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();

const char* themeWord(ThemeSetting theme) {
    switch (theme) {
        case ThemeSetting::light:
            return "light";
        case ThemeSetting::dark:
            return "dark";
        // Any other value is written as "system", a word settingsFromJson does not look for: it
        // then leaves the theme as Settings starts it.
        default:
            return "system";
    }
}

Json profileToJson(const Profile& profile) {
    Json object = jsonObject(7);
    object["id"] = profile.id;
    object["name"] = profile.name;
    object["source"] = profile.source;
    object["config"] = profile.config;
    object["countryCode"] = profile.countryCode;
    object["host"] = profile.host;
    object["port"] = static_cast<int64_t>(profile.port);
    return object;
}

Json subscriptionToJson(const Subscription& subscription) {
    // Eleven is the six members always written plus the five optional ones.
    Json object = jsonObject(11);
    object["id"] = subscription.id;
    object["name"] = subscription.name;
    object["url"] = subscription.url;
    object["status"] = subscription.status;
    object["fetchedAt"] = subscription.fetchedAt;
    Json profiles = Json::array();
    for (const Profile& profile : subscription.profiles) {
        profiles.push_back(profileToJson(profile));
    }
    object["profiles"] = std::move(profiles);
    const auto writeOptional = [&object](const char* key, const std::optional<int64_t>& value) {
        // An absent value writes no key, not 0 or null, so readOptionalIntField leaves it absent
        // on the way back: an unknown total stays distinct from a total of 0.
        if (value) {
            object[key] = *value;
        }
    };
    writeOptional("expiresAt", subscription.expiresAt);
    writeOptional("uploadBytes", subscription.uploadBytes);
    writeOptional("downloadBytes", subscription.downloadBytes);
    writeOptional("totalBytes", subscription.totalBytes);
    writeOptional("updateIntervalSeconds", subscription.updateIntervalSeconds);
    return object;
}

// A stored profile; none when its id or configuration is missing.
std::optional<Profile> profileFromJson(const Json& object) {
    Profile profile;
    readStringField(object, "id", profile.id);
    readStringField(object, "name", profile.name);
    readStringField(object, "source", profile.source);
    readStringField(object, "config", profile.config);
    readStringField(object, "countryCode", profile.countryCode);
    readStringField(object, "host", profile.host);
    // A port that is missing or does not fit 32 bits becomes 0, and the profile is still kept. The
    // bounds are what keeps the cast to int from changing the value.
    profile.port = static_cast<int>(integerInRange(findJsonMember(object, "port"),
                                                   std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max())
                                        .value_or(0));
    if (profile.id.empty() || profile.config.empty()) {
        return std::nullopt;
    }
    return profile;
}

// A stored subscription; none without an id or without a usable profile.
std::optional<Subscription> subscriptionFromJson(const Json& object) {
    Subscription subscription;
    readStringField(object, "id", subscription.id);
    readStringField(object, "name", subscription.name);
    readStringField(object, "url", subscription.url);
    readStringField(object, "status", subscription.status);
    // A negative time is ignored here, while the optional fields below accept negative values;
    // usedBytes counts negative traffic as 0.
    readNonNegativeField(object, "fetchedAt", subscription.fetchedAt);
    readOptionalIntField(object, "expiresAt", subscription.expiresAt);
    readOptionalIntField(object, "uploadBytes", subscription.uploadBytes);
    readOptionalIntField(object, "downloadBytes", subscription.downloadBytes);
    readOptionalIntField(object, "totalBytes", subscription.totalBytes);
    readOptionalIntField(object, "updateIntervalSeconds", subscription.updateIntervalSeconds);
    if (const Json* profiles = findJsonMember(object, "profiles");
        profiles != nullptr && profiles->is_array()) {
        for (const Json& element : *profiles) {
            if (!element.is_object()) {
                continue;
            }
            // A refused profile costs only itself: with one broken entry among three, the
            // subscription loads with two. Their order is kept, which matters because the first
            // profile is the fallback selection.
            if (auto profile = profileFromJson(element)) {
                subscription.profiles.push_back(std::move(*profile));
            }
        }
    }
    // Tested after the profiles are read, so a subscription whose entries were all refused is
    // dropped too. What loads therefore has an id and at least one profile.
    if (subscription.id.empty() || subscription.profiles.empty()) {
        return std::nullopt;
    }
    return subscription;
}

// The first element whose id equals `id`, else the first element; null for none.
// Serves the const and the mutable lists alike.
template <typename List>
auto firstWithIdOrFirst(List& elements, const std::string& id) -> decltype(&elements.front()) {
    // With equal ids the earliest wins. The result points into the list, so it holds only until
    // the vector reallocates or its elements move.
    for (auto& element : elements) {
        if (element.id == id) {
            return &element;
        }
    }
    return elements.empty() ? nullptr : &elements.front();
}

}  // namespace

int64_t usedBytes(const Subscription& subscription) {
    const auto counted = [](const std::optional<int64_t>& counter) {
        // Absent and negative counters both count as 0. The test below relies on this: with a
        // download of at least 0, int64Max - download cannot overflow.
        return counter && *counter > 0 ? *counter : 0;
    };
    const int64_t upload = counted(subscription.uploadBytes);
    const int64_t download = counted(subscription.downloadBytes);
    // Compares without adding first. An upload of 9223372036854775800 and a download of 10 give a
    // bound of 9223372036854775797, so the sum saturates to INT64_MAX instead of overflowing.
    return upload > int64Max - download ? int64Max : upload + download;
}

Json settingsToJson(const Settings& settings) {
    Json object = jsonObject(11);
    object["language"] = settings.language;
    object["theme"] = themeWord(settings.theme);
    // settingsFromJson does not read this member, so a "proxy" saved here comes back as tun.
    object["mode"] = settings.mode == RoutingMode::proxy ? "proxy" : "tun";
    object["connectOnLaunch"] = settings.connectOnLaunch;
    object["startWithWindows"] = settings.startWithWindows;
    object["trayOnClose"] = settings.trayOnClose;
    object["directSitesOn"] = settings.directSitesOn;
    Json sites = Json::array();
    for (const std::string& site : settings.directSites) {
        sites.push_back(site);
    }
    object["directSites"] = std::move(sites);
    object["subscriptionId"] = settings.subscriptionId;
    object["profileId"] = settings.profileId;
    object["skippedBuild"] = settings.skippedBuild;
    return object;
}

Settings settingsFromJson(const Json& value) {
    Settings settings;
    // A value that is no object, such as null, gives the defaults. Past this point each field is
    // judged by itself, so one bad member does not reset the others.
    if (!value.is_object()) {
        return settings;
    }
    readStringField(value, "language", settings.language);
    readStringField(value, "subscriptionId", settings.subscriptionId);
    readStringField(value, "profileId", settings.profileId);
    // Starts empty, so a missing or mistyped theme matches neither word below and the default
    // stays.
    std::string theme;
    readStringField(value, "theme", theme);
    if (theme == "dark") {
        settings.theme = ThemeSetting::dark;
    } else if (theme == "light") {
        settings.theme = ThemeSetting::light;
    }
    // The proxy mode is not offered: whatever the file holds, the client runs in tun mode
    // and the next save writes "tun".
    settings.mode = RoutingMode::tun;
    readBoolField(value, "connectOnLaunch", settings.connectOnLaunch);
    readBoolField(value, "startWithWindows", settings.startWithWindows);
    readBoolField(value, "trayOnClose", settings.trayOnClose);
    readBoolField(value, "directSitesOn", settings.directSitesOn);
    if (const Json* sites = findJsonMember(value, "directSites");
        sites != nullptr && sites->is_array()) {
        for (const Json& site : *sites) {
            // The type is tested first, because get_ref throws on a non-string. Refused entries
            // are skipped and the rest keep their order.
            if (site.is_string() && !site.get_ref<const std::string&>().empty()) {
                settings.directSites.push_back(site.get<std::string>());
            }
        }
    }
    readNonNegativeField(value, "skippedBuild", settings.skippedBuild);
    return settings;
}

Json subscriptionsToJson(const std::vector<Subscription>& subscriptions) {
    Json list = Json::array();
    for (const Subscription& subscription : subscriptions) {
        list.push_back(subscriptionToJson(subscription));
    }
    return list;
}

std::vector<Subscription> subscriptionsFromJson(const Json& value) {
    std::vector<Subscription> subscriptions;
    if (!value.is_array()) {
        return subscriptions;
    }
    for (const Json& element : value) {
        if (!element.is_object()) {
            continue;
        }
        // Equal ids are not merged here; the selection functions take the first.
        if (auto subscription = subscriptionFromJson(element)) {
            subscriptions.push_back(std::move(*subscription));
        }
    }
    return subscriptions;
}

void readStringField(const Json& object, const char* key, std::string& out) {
    // The target changes only when a string is found, so whatever the caller put there is the
    // fallback. The type test also keeps get from throwing on a mismatch.
    if (const Json* member = findJsonMember(object, key);
        member != nullptr && member->is_string()) {
        out = member->get<std::string>();
    }
}

void readBoolField(const Json& object, const char* key, bool& out) {
    // Only JSON true and false count; 1 or "true" leaves the target unchanged.
    if (const Json* member = findJsonMember(object, key);
        member != nullptr && member->is_boolean()) {
        out = member->get<bool>();
    }
}

void readNonNegativeField(const Json& object, const char* key, int64_t& out) {
    // 0 is accepted; -1 or 9223372036854775808 leaves the target as it was.
    if (const auto value = integerInRange(findJsonMember(object, key), 0, int64Max)) {
        out = *value;
    }
}

void readOptionalIntField(const Json& object, const char* key, std::optional<int64_t>& out) {
    if (const auto value = integerInRange(findJsonMember(object, key), int64Min, int64Max)) {
        out = *value;
    }
}

Subscription* selectedSubscription(std::vector<Subscription>& subscriptions,
                                   const Settings& settings) {
    // A stale id selects the first subscription without changing the settings, so the stored id
    // stays until a caller writes another.
    return firstWithIdOrFirst(subscriptions, settings.subscriptionId);
}

const Subscription* selectedSubscription(const std::vector<Subscription>& subscriptions,
                                         const Settings& settings) {
    return firstWithIdOrFirst(subscriptions, settings.subscriptionId);
}

Profile* selectedProfile(Subscription* subscription, const Settings& settings) {
    // Null passes through, so the result of selectedSubscription can be handed on without a check.
    // If that fell back to the first subscription, a profile id not found in it selects its first
    // profile.
    return subscription == nullptr ? nullptr
                                   : firstWithIdOrFirst(subscription->profiles, settings.profileId);
}

const Profile* selectedProfile(const Subscription* subscription, const Settings& settings) {
    // The same rule for read-only access; the two overloads have to stay alike, or const and
    // mutable callers would see different selections.
    return subscription == nullptr ? nullptr
                                   : firstWithIdOrFirst(subscription->profiles, settings.profileId);
}

}  // namespace orvanta
