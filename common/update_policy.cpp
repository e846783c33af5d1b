#include "common/update_policy.h"

#include "common/crypto.h"

#include <array>
#include <limits>

namespace orvanta {

namespace {

constexpr std::array<const char*, 6> phaseWords{"idle", "checking", "ready", "downloading", "installing", "failed"};
constexpr std::array<const char*, 4> offerWords{"none", "optional", "required", "system_too_old"};

// Installing closes the client, so a user at the machine is interrupted only after a long pause.
constexpr int64_t autoInstallIdleSeconds = 600;

const char* updateOfferName(UpdateOffer offer) {
    const auto index = static_cast<int32_t>(offer);
    return index >= 1 && index <= 3 ? offerWords[static_cast<size_t>(index)] : offerWords[0];
}

// The index of the word in `words` that the member's string equals exactly, else 0.
template <size_t count>
int32_t wordIndex(const Json& object, const char* key, const std::array<const char*, count>& words) {
    const Json* value = findJsonMember(object, key);
    if (value == nullptr || !value->is_string()) {
        return 0;
    }
    for (size_t index = 0; index < count; ++index) {
        if (value->get_ref<const std::string&>() == words[index]) {
            return static_cast<int32_t>(index);
        }
    }
    return 0;
}

int64_t jsonInt64Or(const Json& object, const char* key) {
    const Json* value = findJsonMember(object, key);
    if (value == nullptr) {
        return 0;
    }
    if (value->is_number_unsigned()) {
        const uint64_t number = value->get<uint64_t>();
        return number <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(number)
                                                                                     : 0;
    }
    if (value->is_number_integer()) {
        return value->get<int64_t>();
    }
    if (value->is_number_float()) {
        // -2^63 and 2^63 are exact doubles; anything at or beyond them cannot convert.
        const double number = value->get<double>();
        return number >= -9223372036854775808.0 && number < 9223372036854775808.0 ? static_cast<int64_t>(number) : 0;
    }
    return 0;
}

std::map<std::string, std::string> readNotes(const Json& object) {
    std::map<std::string, std::string> notes;
    const Json* value = findJsonMember(object, "notes");
    if (value == nullptr || !value->is_object()) {
        return notes;
    }
    for (const auto& member : value->items()) {
        if (!member.value().is_string()) {
            return {};
        }
        notes[member.key()] = member.value().get<std::string>();
    }
    return notes;
}

}  // namespace

const char* updatePhaseName(UpdatePhase phase) {
    const auto index = static_cast<int32_t>(phase);
    return index >= 1 && index <= 5 ? phaseWords[static_cast<size_t>(index)] : phaseWords[0];
}

Json updateStatusToJson(const UpdateStatus& status) {
    Json json = Json::object();
    json["phase"] = updatePhaseName(status.phase);
    json["offer"] = updateOfferName(status.offer);
    json["up_to_date"] = status.up_to_date;
    json["version"] = status.version;
    json["build"] = status.build;
    json["size"] = status.size;
    Json notes = Json::object();
    for (const auto& [language, text] : status.notes) {
        notes[language] = text;
    }
    json["notes"] = std::move(notes);
    json["received"] = status.received;
    json["total"] = status.total;
    json["installed_version"] = status.installed_version;
    json["auto_update"] = status.auto_update;
    if (!status.error.empty()) {
        json["error"] = status.error;
    }
    return json;
}

UpdateStatus updateStatusFromJson(const Json& value) {
    UpdateStatus status;
    if (!value.is_object()) {
        return status;
    }
    status.phase = static_cast<UpdatePhase>(wordIndex(value, "phase", phaseWords));
    status.offer = static_cast<UpdateOffer>(wordIndex(value, "offer", offerWords));
    status.up_to_date = jsonBoolOr(value, "up_to_date", false);
    status.auto_update = jsonBoolOr(value, "auto_update", true);
    status.version = jsonStringOr(value, "version", "");
    status.error = jsonStringOr(value, "error", "");
    status.installed_version = jsonStringOr(value, "installed_version", "");
    status.build = jsonInt64Or(value, "build");
    status.size = jsonUint64Or(value, "size");
    status.received = jsonUint64Or(value, "received");
    status.total = jsonUint64Or(value, "total");
    status.notes = readNotes(value);
    return status;
}

std::string jsonStringOr(const Json& object, const char* key, const std::string& fallback) {
    const Json* value = findJsonMember(object, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : fallback;
}

bool jsonBoolOr(const Json& object, const char* key, bool fallback) {
    const Json* value = findJsonMember(object, key);
    return value != nullptr && value->is_boolean() ? value->get<bool>() : fallback;
}

uint64_t jsonUint64Or(const Json& object, const char* key) {
    const Json* value = findJsonMember(object, key);
    if (value == nullptr) {
        return 0;
    }
    if (value->is_number_unsigned()) {
        return value->get<uint64_t>();
    }
    if (value->is_number_integer()) {
        // A negative count is no count.
        const int64_t number = value->get<int64_t>();
        return number >= 0 ? static_cast<uint64_t>(number) : 0;
    }
    if (value->is_number_float()) {
        // 2^64 is an exact double; anything at or beyond it cannot convert.
        const double number = value->get<double>();
        return number >= 0.0 && number < 18446744073709551616.0 ? static_cast<uint64_t>(number) : 0;
    }
    return 0;
}

UpdateOffer classifyUpdate(const UpdateManifest& manifest, const InstallInfo& install) {
    const UpdateRelease& release = manifest.latest;
    if (release.build <= install.currentBuild) {
        return UpdateOffer::none;
    }
    if (install.osMajor < release.minWindowsMajor ||
        (install.osMajor == release.minWindowsMajor && install.osMinor < release.minWindowsMinor)) {
        return UpdateOffer::system_too_old;
    }
    if (install.currentBuild < manifest.minimumBuild) {
        return UpdateOffer::required;
    }
    if (install.skippedBuild == release.build) {
        return UpdateOffer::none;
    }
    if (install.rolloutBucket < static_cast<uint32_t>(manifest.rollout)) {
        return UpdateOffer::optional;
    }
    return UpdateOffer::none;
}

bool isAutoInstallable(bool autoUpdate, UpdateOffer offer) {
    return offer == UpdateOffer::required || (offer == UpdateOffer::optional && autoUpdate);
}

bool shouldAutoInstallNow(bool autoUpdate, UpdateOffer offer, bool connected, bool windowShown,
                          int64_t idleSeconds) {
    return isAutoInstallable(autoUpdate, offer) &&
           (idleSeconds >= autoInstallIdleSeconds || (!connected && !windowShown));
}

bool shouldServiceAutoInstall(bool autoUpdate, UpdateOffer offer, bool connectionActive, bool clientRunning) {
    return isAutoInstallable(autoUpdate, offer) && !connectionActive && !clientRunning;
}

bool isSequenceAccepted(const UpdateManifest& manifest, int64_t storedSequence) {
    return manifest.sequence >= storedSequence;
}

uint32_t rolloutBucket(std::string_view installId) {
    const std::string digest = sha256Hex(installId);
    uint32_t head = 0;
    for (const char c : digest.substr(0, 8)) {
        const uint32_t digit = c >= 'a' ? static_cast<uint32_t>(c - 'a' + 10) : static_cast<uint32_t>(c - '0');
        head = head * 16 + digit;
    }
    return head % 100;
}

}  // namespace orvanta
