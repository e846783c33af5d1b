#include "profiles/profile.h"

#include <array>
#include <bitset>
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
    const char* stems;  // lower-case name stems, none empty, separated by '|'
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

bool isAsciiLowerLetter(char byte) {
    return byte >= 'a' && byte <= 'z';
}

// The code as a word of its own: "frankfurt de" names DE, "sweden" does not.
bool containsCodeToken(std::string_view asciiLowerName, std::string_view lowerCode) {
    for (std::size_t at = asciiLowerName.find(lowerCode); at != std::string_view::npos;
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

// The bytes that occur in a name. Every profile of an import tries all rows when its
// name names no country, and a stem whose first byte is absent is passed over unsearched.
using ByteSet = std::bitset<256>;

ByteSet bytesOf(std::string_view text) {
    ByteSet bytes;
    for (const char byte : text) {
        bytes.set(static_cast<unsigned char>(byte));
    }
    return bytes;
}

// Whether `text`, holding the bytes `textBytes`, contains one of the '|'-separated stems.
// Walks the table text in place.
bool containsAnyStem(std::string_view text, const ByteSet& textBytes, std::string_view stems) {
    while (true) {
        const std::size_t bar = stems.find('|');
        const std::string_view stem = stems.substr(0, bar);
        if (textBytes.test(static_cast<unsigned char>(stem.front())) && contains(text, stem)) {
            return true;
        }
        if (bar == std::string_view::npos) {
            return false;
        }
        stems.remove_prefix(bar + 1);
    }
}

// A regional indicator (U+1F1E6-U+1F1FF) is F0 9F 87 A6-BF in UTF-8. Those bytes always
// decode as that code point (a lead byte never continues another sequence), so a flag is
// found in the bytes without decoding the name.
constexpr std::string_view regionalIndicatorHead = "\xF0\x9F\x87";
constexpr std::size_t regionalIndicatorBytes = 4;

// The letter of the regional indicator that starts at `at`, or 0 when none does.
char regionalLetterAt(std::string_view name, std::size_t at) {
    if (name.substr(at, regionalIndicatorHead.size()) != regionalIndicatorHead ||
        at + regionalIndicatorHead.size() >= name.size()) {
        return 0;
    }
    const auto last = static_cast<unsigned char>(name[at + regionalIndicatorHead.size()]);
    return last >= 0xA6 && last <= 0xBF ? static_cast<char>('A' + (last - 0xA6)) : 0;
}

// The two letters of the first flag: two regional indicators in a row.
std::string flagCountryCode(std::string_view name) {
    for (std::size_t at = name.find(regionalIndicatorHead); at != std::string_view::npos;
         at = name.find(regionalIndicatorHead, at + 1)) {
        const char first = regionalLetterAt(name, at);
        const char second = first != 0 ? regionalLetterAt(name, at + regionalIndicatorBytes) : 0;
        if (second != 0) {
            return {first, second};
        }
    }
    return {};
}

std::string countryCodeOf(const std::string& name) {
    if (std::string flag = flagCountryCode(name); !flag.empty()) {
        return flag;
    }
    const std::string fullyLower = unicodeLower(name);
    const ByteSet fullyLowerBytes = bytesOf(fullyLower);
    const std::string asciiLowerName = asciiLower(name);
    for (const CountryPattern& pattern : countryPatterns()) {
        if (containsAnyStem(fullyLower, fullyLowerBytes, pattern.stems)) {
            return pattern.code;
        }
        const char lowerCode[] = {static_cast<char>(pattern.code[0] - 'A' + 'a'),
                                  static_cast<char>(pattern.code[1] - 'A' + 'a')};
        if (containsCodeToken(asciiLowerName, std::string_view(lowerCode, 2))) {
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
    std::string name(trimmedView(rawName));
    // Names arrive encoded more than once by some panels; a bounded number of rounds
    // keeps a deliberately deep encoding from costing more than it is worth. Without a
    // '%' a round could only repair bad UTF-8, which stripping does the same way.
    for (int round = 0; round < maxPercentDecodings && contains(name, "%"); ++round) {
        std::string decoded = percentDecode(name);
        if (decoded == name) {
            break;
        }
        name = std::move(decoded);
    }
    std::string kept = stripControlChars(name);
    const std::string_view trimmed = trimmedView(kept);
    // What is left is valid UTF-8: no more bytes than the limit is no more code points.
    if (trimmed.size() == kept.size() && kept.size() <= maxProfileNameCodePoints) {
        return kept;
    }
    return truncateCodePoints(trimmed, maxProfileNameCodePoints);
}

std::vector<Profile> dedupeProfilesById(std::vector<Profile> profiles) {
    std::vector<Profile> unique;
    // Reserved once, so the ids seen stay where they are while more are kept.
    unique.reserve(profiles.size());
    std::unordered_set<std::string_view> seenIds;
    seenIds.reserve(profiles.size());
    for (Profile& profile : profiles) {
        if (!seenIds.contains(profile.id)) {
            unique.push_back(std::move(profile));
            seenIds.insert(unique.back().id);
        }
    }
    return unique;
}

void throwParseError(const std::string& message, std::string code) {
    throw ProfileParseError(message, std::move(code));
}

}  // namespace orvanta
