/*
 * Turns a subscription provider's headers and body into typed values and profiles. Header values
 * leave responseHeader as optional strings; the text readers undo an optional base64 form, strip
 * hidden code points, trim and cut, while the number readers go from text to int64 through small
 * digit helpers. Bodies take a separate path through parseProfiles, where refusals leave as
 * ImportFailure exceptions instead of empty results. The functions share only constants, so no
 * order of calls is needed.
 */
#include "subscriptions/provider_response.h"

#include "common/crypto.h"
#include "common/text.h"
#include "profiles/import.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <exception>
#include <limits>

namespace orvanta {

std::optional<std::string> responseHeader(const net::HttpResponse& reply, std::string_view name) {
    const auto found = reply.headers.find(std::string(name));
    if (found == reply.headers.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool headerIsTrue(const net::HttpResponse& reply, std::string_view name) {
    const auto value = responseHeader(reply, name);
    return value && iequals(trim(*value), "true");
}

std::optional<std::string> decodeBase64Prefixed(std::string_view text) {
    constexpr std::string_view prefix = "base64:";
    if (!istartsWith(text, prefix)) {
        return std::string(text);
    }
    return base64DecodeText(text.substr(prefix.size()));
}

namespace {

constexpr std::size_t maxAnnouncementBytes = 32768;
constexpr std::size_t maxAnnouncementCodePoints = 1024;
constexpr std::size_t maxTitleCodePoints = 100;

// The invisible format characters that could reorder or hide the text around them in a
// right-to-left window: the Arabic letter mark, zero-width spaces and joiners, the
// directional marks, embeddings, overrides and isolates.
bool isInvisibleFormatChar(char32_t codePoint) {
    return codePoint == 0x061C || (codePoint >= 0x200B && codePoint <= 0x200F) ||
           (codePoint >= 0x202A && codePoint <= 0x202E) ||
           (codePoint >= 0x2066 && codePoint <= 0x2069);
}

// Control characters other than tab and line feed, and the invisible format characters.
bool isHiddenInAnnouncement(char32_t codePoint) {
    // The gap between 0x08 and 0x0B is tab and line feed. Carriage return falls in the second
    // range, so a CR LF line end is reduced to its LF.
    return codePoint <= 0x08 || (codePoint >= 0x0B && codePoint <= 0x1F) ||
           (codePoint >= 0x7F && codePoint <= 0x9F) || isInvisibleFormatChar(codePoint);
}

// Every control character, and the invisible format characters.
bool isHiddenInTitle(char32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) ||
           isInvisibleFormatChar(codePoint);
}

// The text without the code points `hidden` names, trimmed and cut to `count` code points.
template <typename Hidden>
std::string shownText(std::string_view text, Hidden hidden, std::size_t count) {
    std::u32string codePoints = utf8ToCodePoints(text);
    // Removal comes before trimming, because a hidden character at the edge would shield the
    // blanks behind it: a blank, U+200B, a blank and "Hi" becomes "Hi". Cutting comes last, so
    // none of these use up the count.
    std::erase_if(codePoints, hidden);
    return truncateCodePoints(trim(codePointsToUtf8(codePoints)), count);
}

}  // namespace

std::string announceText(const std::optional<std::string>& value) {
    // The limit applies to the raw value, before any decoding work; an oversized one is dropped
    // whole, not shortened.
    if (!value || value->size() > maxAnnouncementBytes) {
        return {};
    }
    const auto decoded = decodeBase64Prefixed(*value);
    if (!decoded) {
        return {};
    }
    return shownText(*decoded, isHiddenInAnnouncement, maxAnnouncementCodePoints);
}

std::string headerTitle(const std::optional<std::string>& value) {
    if (!value) {
        return {};
    }
    const auto decoded = decodeBase64Prefixed(*value);
    if (!decoded) {
        return {};
    }
    return shownText(*decoded, isHiddenInTitle, maxTitleCodePoints);
}

namespace {

constexpr std::size_t maxPlainIntegerChars = 20;
constexpr std::size_t maxFloatingIntegerChars = 32;
// More int64 digits than this can never fit.
constexpr std::size_t maxInt64Digits = 19;
// Kept unsigned so that adding 1 gives 2^63, the magnitude of INT64_MIN, without overflow.
constexpr uint64_t int64MaxMagnitude = std::numeric_limits<int64_t>::max();

std::size_t skipDigits(std::string_view text, std::size_t pos) {
    while (pos < text.size() && isAsciiDigit(text[pos])) {
        ++pos;
    }
    return pos;
}

// The signed value of a magnitude, or nothing when it lies outside int64.
std::optional<int64_t> signedValue(uint64_t magnitude, bool negative) {
    if (negative) {
        if (magnitude > int64MaxMagnitude + 1) {
            return std::nullopt;
        }
        // 2^63 has no positive int64 counterpart, so INT64_MIN is returned directly instead of
        // being converted and negated.
        return magnitude == int64MaxMagnitude + 1 ? std::numeric_limits<int64_t>::min()
                                                  : -static_cast<int64_t>(magnitude);
    }
    if (magnitude > int64MaxMagnitude) {
        return std::nullopt;
    }
    return static_cast<int64_t>(magnitude);
}

// Sign and digits only; saturates beyond the int64 range.
std::optional<int64_t> parsePlainInteger(std::string_view text) {
    // Reads text[0] without a check, so the text must not be empty; parseInteger sees to that.
    const bool negative = text[0] == '-';
    const std::size_t start = (text[0] == '+' || negative) ? 1 : 0;
    if (start == text.size() || skipDigits(text, start) != text.size()) {
        return std::nullopt;
    }
    const uint64_t limit = negative ? int64MaxMagnitude + 1 : int64MaxMagnitude;
    uint64_t magnitude = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const auto digit = static_cast<uint64_t>(text[i] - '0');
        // Tests before multiplying, so magnitude * 10 + digit never passes the limit. With the
        // positive limit 9223372036854775807 and magnitude 922337203685477580, a digit 7 gives a
        // bound of 922337203685477580 and is taken, while a digit 8 gives 922337203685477579 and
        // saturates.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    return signedValue(magnitude, negative);
}

// Digits with a fraction and/or an exponent ("1.1650911646515E+14"), read exactly in
// decimal: a value only when it is whole and within int64.
std::optional<int64_t> parseWholeFloatingNumber(std::string_view text) {
    const bool negative = text[0] == '-';
    std::size_t pos = (text[0] == '+' || negative) ? 1 : 0;
    const std::size_t integerEnd = skipDigits(text, pos);
    if (integerEnd == pos) {
        return std::nullopt;
    }
    // Integer and fraction digits are gathered in one string, and the point survives only as
    // fractionDigits, so no rounding takes place. "1.1650911646515E+14" gives "11650911646515"
    // with 13 fraction digits and exponent 14; the scale is 1, and one appended zero makes
    // 116509116465150.
    std::string digits(text.substr(pos, integerEnd - pos));
    pos = integerEnd;
    bool floatingForm = false;
    int64_t fractionDigits = 0;
    if (pos < text.size() && text[pos] == '.') {
        floatingForm = true;
        const std::size_t fractionEnd = skipDigits(text, pos + 1);
        digits.append(text.substr(pos + 1, fractionEnd - pos - 1));
        fractionDigits = static_cast<int64_t>(fractionEnd - pos - 1);
        pos = fractionEnd;
    }
    int64_t exponent = 0;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        floatingForm = true;
        ++pos;
        const bool negativeExponent = pos < text.size() && text[pos] == '-';
        if (pos < text.size() && (text[pos] == '+' || negativeExponent)) {
            ++pos;
        }
        const std::size_t exponentEnd = skipDigits(text, pos);
        if (exponentEnd == pos) {
            return std::nullopt;
        }
        // The text is at most 32 characters, so the exponent has at most 30 digits; any
        // exponent beyond a few hundred puts a non-zero value out of range either way.
        for (; pos < exponentEnd; ++pos) {
            exponent = std::min<int64_t>(exponent * 10 + (text[pos] - '0'), 1000);
        }
        if (negativeExponent) {
            exponent = -exponent;
        }
    }
    // Plain digits are refused here, so a run of 21 to 32 digits gives nothing instead of
    // saturating as a shorter one does in parsePlainInteger.
    if (!floatingForm || pos != text.size()) {
        return std::nullopt;
    }

    // Leading zeros go first, so that the size counts only significant digits. For a text of zeros
    // find_first_not_of gives npos, which min turns into erasing everything; "0.00" and "0e999"
    // therefore give 0 whatever the exponent.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.empty()) {
        return 0;
    }
    const int64_t scale = exponent - fractionDigits;
    if (scale < 0) {
        const auto dropped = static_cast<std::size_t>(-scale);
        // The dropped digits must all be zeros: "10240.0" is "102400" with scale -1 and becomes
        // "10240", while "1.5" gives nothing. The first digit is non-zero, so dropping every digit
        // would leave a fraction; testing that first also keeps the subtraction from going below
        // zero.
        if (dropped >= digits.size() ||
            digits.find_first_not_of('0', digits.size() - dropped) != std::string::npos) {
            return std::nullopt;
        }
        digits.resize(digits.size() - dropped);
    } else {
        if (digits.size() + static_cast<std::size_t>(scale) > maxInt64Digits) {
            return std::nullopt;
        }
        digits.append(static_cast<std::size_t>(scale), '0');
    }
    if (digits.size() > maxInt64Digits) {
        return std::nullopt;
    }
    uint64_t magnitude = 0;
    // At most 19 digits remain, and 9999999999999999999 still fits uint64, so the conversion
    // cannot overflow; signedValue then refuses what int64 cannot hold.
    std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    return signedValue(magnitude, negative);
}

// Exactly `count` digits at `pos`, as a number.
std::optional<int64_t> fixedDigits(std::string_view text, std::size_t pos, std::size_t count) {
    if (pos + count > text.size() || skipDigits(text, pos) < pos + count) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

constexpr int64_t secondsPerDay = 86400;

}  // namespace

std::optional<int64_t> parseInteger(std::string_view text) {
    const std::string trimmed = trim(text);
    if (trimmed.empty() || trimmed.size() > maxFloatingIntegerChars) {
        return std::nullopt;
    }
    // The plain reader goes first for its saturation. Its refusal is not final: a short "1e3" or
    // "10240.0" still reaches the floating-point reader.
    if (trimmed.size() <= maxPlainIntegerChars) {
        if (const auto plain = parsePlainInteger(trimmed)) {
            return plain;
        }
    }
    return parseWholeFloatingNumber(trimmed);
}

std::optional<int64_t> parseIsoTimestamp(std::string_view text) {
    constexpr std::size_t minLength = 20;
    const std::string t = trim(text);
    // The length test comes first because fixed positions up to t[19] are read without further
    // checks; 20 is the date and time plus a one-letter zone.
    if (t.size() < minLength || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't') ||
        t[13] != ':' || t[16] != ':') {
        return std::nullopt;
    }
    const auto year = fixedDigits(t, 0, 4);
    const auto month = fixedDigits(t, 5, 2);
    const auto day = fixedDigits(t, 8, 2);
    const auto hour = fixedDigits(t, 11, 2);
    const auto minute = fixedDigits(t, 14, 2);
    const auto second = fixedDigits(t, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12 ||
        *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }

    std::size_t zoneStart = 19;
    if (t[zoneStart] == '.') {
        zoneStart = skipDigits(t, zoneStart + 1);
    }
    const std::string_view zone = std::string_view(t).substr(zoneStart);
    int64_t offset = 0;
    if (zone != "Z" && zone != "z") {
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') {
            return std::nullopt;
        }
        const auto offsetHours = fixedDigits(zone, 1, 2);
        const auto offsetMinutes = fixedDigits(zone, 4, 2);
        if (!offsetHours || !offsetMinutes) {
            return std::nullopt;
        }
        offset = *offsetHours * 3600 + *offsetMinutes * 60;
        if (zone[0] == '-') {
            offset = -offset;
        }
    }
    // Local time is ahead of UTC by the offset, so the offset is subtracted:
    // "1970-01-01T03:00:00+03:00" is 10800 - 10800 = 0. Second 60 simply adds up to the start of
    // the next minute.
    return daysFromCivil(*year, *month, *day) * secondsPerDay + *hour * 3600 + *minute * 60 +
           *second - offset;
}

int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    // The year is counted from March, which puts the leap day at its end, where it shifts no other
    // month. For 1970-01-01, y is 1969, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080; 4
    // * 146097 + 135080 - 719468 = 0.
    const int64_t y = month <= 2 ? year - 1 : year;
    // Division truncates toward zero, so negative years are shifted by 399 to round down: y = -1
    // gives era -1 and yearOfEra 399, inside the range 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

std::string shortHash(std::string_view text) {
    // Keeps 128 of the 256 bits. The result serves as an id, so another length or hash would no
    // longer match ids already saved.
    return sha256Hex(text).substr(0, 32);
}

std::vector<Profile> parseSubscriptionProfiles(std::string_view text, std::string_view sourceName) {
    std::vector<Profile> profiles;
    // The handlers run from the specific to the general, and the first match wins. With
    // std::exception placed higher, the codes of exceptions derived from it would be flattened
    // into "invalid_config".
    try {
        profiles = parseProfiles(text, sourceName);
    } catch (const ImportFailure&) {
        throw;
    } catch (const ProfileParseError& error) {
        throw importFailureFromParseError(error);
    } catch (const std::exception&) {
        throw ImportFailure("invalid_config", "");
    }
    if (profiles.empty()) {
        throw ImportFailure("empty_response", "");
    }
    return profiles;
}

ImportFailure importFailureFromParseError(const ProfileParseError& error) {
    const std::string_view message = error.what();
    // The wording of the message decides here, so rephrasing it in the importer would turn the
    // result back into "invalid_config". Other codes pass through whatever their message says.
    const bool unsupported =
        error.code == "invalid_config" &&
        (contains(message, "not supported") || contains(message, "does not support"));
    return ImportFailure(unsupported ? "unsupported_protocol" : error.code, "");
}

}  // namespace orvanta
