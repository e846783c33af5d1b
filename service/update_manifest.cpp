#include "service/update_manifest.h"

#include "common/crypto.h"
#include "common/text.h"
#include "service/update_settings.h"

#include <charconv>
#include <limits>

namespace orvanta::service {

const std::string updateManifestPublicKey{manifestPublicKey};

namespace {

constexpr int64_t defaultRollout = 100;

const Json* member(const Json& object, std::string_view key) {
    return findJsonMember(object, std::string(key).c_str());
}

bool isInteger(const Json* value) {
    return value && (value->is_number_integer() || value->is_number_unsigned());
}

// An integer member that no int64 can hold: taking it as absent would let the default
// stand in for what the publisher wrote.
bool holdsOversizedInteger(const Json& object, std::string_view key) {
    return isInteger(member(object, key)) && !jsonInt64(object, key);
}

bool isLowerHex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// One number as "%d" reads it: blanks, an optional sign, decimal digits that fit int32.
bool readDecimal(std::string_view& text, int32_t& number) {
    while (!text.empty() && isAsciiWhiteSpace(text.front()))
        text.remove_prefix(1);
    bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    if (text.empty() || !isAsciiDigit(text.front()))
        return false;
    int64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || magnitude > int64_t{std::numeric_limits<int32_t>::max()} + negative)
        return false;
    number = static_cast<int32_t>(negative ? -magnitude : magnitude);
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

// "major.minor", text after the minor number ignored.
bool readWindowsVersion(std::string_view text, int32_t& major, int32_t& minor) {
    int32_t readMajor = 0;
    int32_t readMinor = 0;
    if (!readDecimal(text, readMajor) || text.empty() || text.front() != '.')
        return false;
    text.remove_prefix(1);
    if (!readDecimal(text, readMinor))
        return false;
    major = readMajor;
    minor = readMinor;
    return true;
}

}  // namespace

std::optional<int64_t> jsonInt64(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned()) {
        uint64_t number = value->get<uint64_t>();
        if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return static_cast<int64_t>(number);
    }
    if (value->is_number_integer())
        return value->get<int64_t>();
    return std::nullopt;
}

std::string jsonString(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::vector<std::string> jsonHttpsUrls(const Json& object, std::string_view key) {
    std::vector<std::string> urls;
    const Json* value = member(object, key);
    if (!value || !value->is_array())
        return urls;
    for (const Json& element : *value) {
        if (!element.is_string())
            continue;
        const std::string& url = element.get_ref<const std::string&>();
        if (url.size() > 8 && url.rfind("https://", 0) == 0)
            urls.push_back(url);
    }
    return urls;
}

std::optional<UpdateManifest> parseManifest(std::string_view payload) {
    Json document = parseJson(payload);
    if (!document.is_object())
        return std::nullopt;
    const Json* latest = member(document, "latest");
    if (!latest || !latest->is_object())
        return std::nullopt;
    if (holdsOversizedInteger(document, "sequence") ||
        holdsOversizedInteger(document, "minimum_build") || holdsOversizedInteger(*latest, "build"))
        return std::nullopt;

    UpdateManifest manifest;
    manifest.sequence = jsonInt64(document, "sequence").value_or(0);
    manifest.channel = jsonString(document, "channel");
    manifest.minimumBuild = jsonInt64(document, "minimum_build").value_or(0);
    // A floating-point rollout counts as absent; an integer is range-checked before it
    // is narrowed, so 4294967346 cannot come out as 50.
    int64_t rollout = defaultRollout;
    if (isInteger(member(document, "rollout"))) {
        std::optional<int64_t> written = jsonInt64(document, "rollout");
        if (!written || *written < 0 || *written > 100)
            return std::nullopt;
        rollout = *written;
    }
    manifest.rollout = static_cast<int32_t>(rollout);
    manifest.mirrors = jsonHttpsUrls(document, "mirrors");

    UpdateRelease& release = manifest.latest;
    release.version = jsonString(*latest, "version");
    release.build = jsonInt64(*latest, "build").value_or(0);
    release.sha256 = jsonString(*latest, "sha256");
    // A negative size is refused, not turned into a huge unsigned one.
    const Json* size = member(*latest, "size");
    if (size && size->is_number_unsigned())
        release.size = size->get<uint64_t>();
    release.urls = jsonHttpsUrls(*latest, "urls");
    release.published = jsonString(*latest, "published");

    std::string minWindows = jsonString(*latest, "min_windows");
    if (!minWindows.empty() &&
        !readWindowsVersion(minWindows, release.minWindowsMajor, release.minWindowsMinor))
        return std::nullopt;

    if (const Json* notes = member(*latest, "notes"); notes && notes->is_object())
        for (auto note = notes->begin(); note != notes->end(); ++note)
            if (note->is_string())
                release.notes[note.key()] = note->get<std::string>();

    bool valid = manifest.sequence > 0 && manifest.minimumBuild >= 0 &&
                 release.version.size() > 0 && release.build > 0 && release.sha256.size() == 64 &&
                 isLowerHex(release.sha256) && release.size != 0 && !release.urls.empty() &&
                 release.build >= manifest.minimumBuild;
    if (!valid)
        return std::nullopt;
    return manifest;
}

std::optional<UpdateManifest> verifiedManifest(std::string_view document,
                                               const std::string& publicKeyPem) {
    std::optional<std::string> payload = verifySignedDocument(document, publicKeyPem);
    if (!payload)
        return std::nullopt;
    return parseManifest(*payload);
}

}  // namespace orvanta::service
