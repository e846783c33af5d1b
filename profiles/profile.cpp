#include "profiles/profile.h"

#include <array>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "common/crypto.h"
#include "common/json.h"
#include "common/parse_error.h"
#include "common/text.h"

namespace orvanta {

namespace {

constexpr int maxPercentDecodings = 4;

struct CountryPattern {
    const char* code;
    const char* stems;  // lower-case name stems separated by '|'
};

const std::array<CountryPattern, 24>& countryPatterns() {
    static const std::array<CountryPattern, 24> patterns{{
        {"DE", "germany|german|германи"},
        {"FI", "finland|finnish|финлянд"},
        {"NL", "netherlands|dutch|нидерланд"},
        {"PL", "poland|польш"},
        {"FR", "france|франци"},
        {"SE", "sweden|швеци"},
        {"GB", "united kingdom|great britain|london|британ|англи"},
        {"US", "united states|america|сша"},
        {"RU", "russia|росси"},
        {"BY", "belarus|беларус"},
        {"ES", "spain|испан"},
        {"TR", "turkey|türkiye|турци"},
        {"KZ", "kazakhstan|казахстан"},
        {"TJ", "tajikistan|таджикистан"},
        {"UZ", "uzbekistan|узбекистан"},
        {"CH", "switzerland|швейцар"},
        {"LV", "latvia|латви"},
        {"EE", "estonia|эстони"},
        {"JP", "japan|япони"},
        {"SG", "singapore|сингапур"},
        {"CA", "canada|канад"},
        {"IT", "italy|итали"},
        {"AE", "emirates|dubai|эмират|дубай"},
        {"AT", "austria|австри"},
    }};
    return patterns;
}

bool isRegionalIndicator(char32_t codePoint) {
    return codePoint >= 0x1F1E6 && codePoint <= 0x1F1FF;
}

bool isAsciiLowerLetter(char byte) {
    return byte >= 'a' && byte <= 'z';
}

// The code as a word of its own: "frankfurt de" names DE, "sweden" does not.
bool containsCodeToken(const std::string& asciiLowerName, const std::string& lowerCode) {
    for (std::size_t at = asciiLowerName.find(lowerCode); at != std::string::npos;
         at = asciiLowerName.find(lowerCode, at + 1)) {
        const bool letterBefore = at > 0 && isAsciiLowerLetter(asciiLowerName[at - 1]);
        const bool letterAfter =
            at + 2 < asciiLowerName.size() && isAsciiLowerLetter(asciiLowerName[at + 2]);
        if (!letterBefore && !letterAfter) {
            return true;
        }
    }
    return false;
}

// Whether `text` contains one of the '|'-separated stems. Walks the table text in place:
// every profile of an import tries all rows when its name names no country.
bool containsAnyStem(std::string_view text, std::string_view stems) {
    while (true) {
        const std::size_t bar = stems.find('|');
        if (contains(text, stems.substr(0, bar))) {
            return true;
        }
        if (bar == std::string_view::npos) {
            return false;
        }
        stems.remove_prefix(bar + 1);
    }
}

std::string countryCodeOf(const std::string& name) {
    const std::u32string codePoints = utf8ToCodePoints(name);
    for (std::size_t i = 0; i + 1 < codePoints.size(); ++i) {
        if (isRegionalIndicator(codePoints[i]) && isRegionalIndicator(codePoints[i + 1])) {
            return {static_cast<char>('A' + (codePoints[i] - 0x1F1E6)),
                    static_cast<char>('A' + (codePoints[i + 1] - 0x1F1E6))};
        }
    }

    const std::string fullyLower = unicodeLower(name);
    const std::string asciiLowerName = asciiLower(name);
    for (const CountryPattern& pattern : countryPatterns()) {
        if (containsAnyStem(fullyLower, pattern.stems)) {
            return pattern.code;
        }
        if (containsCodeToken(asciiLowerName, asciiLower(pattern.code))) {
            return pattern.code;
        }
    }
    return {};
}

// SHA-256 of "XRAY\n" + name + "\n" + config, fed in pieces: the configuration is the
// bulk of an import's output and is not copied once more for its digest.
std::string profileId(const std::string& name, const std::string& config) {
    Sha256Context context;
    sha256Begin(context);
    for (std::string_view piece : {std::string_view("XRAY\n"), std::string_view(name),
                                   std::string_view("\n"), std::string_view(config)}) {
        sha256Update(context, piece.data(), piece.size());
    }
    return sha256FinishHex(context);
}

}  // namespace

Profile makeProfile(const std::string& name, std::string source, std::string config,
                    const std::string& host, int port) {
    Profile profile;
    profile.name = normalizeProfileName(name);
    if (profile.name.empty()) {
        profile.name = "Orvanta";
    }
    profile.id = profileId(profile.name, config);
    profile.source = std::move(source);
    profile.config = std::move(config);
    profile.countryCode = countryCodeOf(profile.name);
    profile.host = host;
    profile.port = port;
    return profile;
}

void requireConnectableNesting(std::string_view config) {
    // Each piece was read within the limit, but wrapping and placing them nests deeper:
    // the service reads the finished text with the same limit and would refuse it.
    if (jsonNestingDepth(config) > maxJsonDepth) {
        throwParseError("The configuration is nested too deeply.", "invalid_config");
    }
}

std::string normalizeProfileName(std::string_view rawName) {
    std::string name = trim(rawName);
    // Names arrive encoded more than once by some panels; a bounded number of rounds
    // keeps a deliberately deep encoding from costing more than it is worth.
    for (int round = 0; round < maxPercentDecodings; ++round) {
        std::string decoded = percentDecode(name);
        if (decoded == name) {
            break;
        }
        name = std::move(decoded);
    }
    return truncateCodePoints(trim(stripControlChars(name)), maxProfileNameCodePoints);
}

std::vector<Profile> dedupeProfilesById(std::vector<Profile> profiles) {
    std::vector<Profile> unique;
    unique.reserve(profiles.size());
    std::unordered_set<std::string> seenIds;
    for (Profile& profile : profiles) {
        if (seenIds.insert(profile.id).second) {
            unique.push_back(std::move(profile));
        }
    }
    return unique;
}

void throwParseError(const std::string& message, std::string code) {
    throw ProfileParseError(message, std::move(code));
}

}  // namespace orvanta
