/*
 * Turns a provider's HTTP reply into a Subscription or an ImportFailure. checkSubscriptionResponse
 * judges the device headers and the status code; subscriptionFromResponse looks at neither, so a
 * reply has to pass the check first. The latter gathers the account data from the headers and the
 * JSON body, refuses a disabled account, and only then reads the servers, because the account
 * status decides which failure an unreadable body is reported as. The body is parsed once into
 * BodyObjects, whose pointers the status, title, expiry and traffic readers share.
 */
#include "subscriptions/subscription_response.h"

#include "common/json.h"
#include "common/text.h"
#include "profiles/import.h"
#include "profiles/xray_config.h"
#include "subscriptions/provider_response.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanta {

namespace {

// Status words the client acts on; a header or body status among them wins over any
// other word.
constexpr std::array<std::string_view, 4> knownProviderStatuses = {"EXPIRED", "LIMITED", "DISABLED",
                                                                   "REVOKED"};
// File names that say nothing about the subscription: the title is shown instead.
constexpr std::array<std::string_view, 5> genericFileExtensions = {"txt", "json", "yaml", "yml",
                                                                   "conf"};
// Compared with the whole lower-cased name: "Sub" is generic, "sub-home" is not. A name with one
// of the extensions above is generic whatever stands before the dot.
constexpr std::array<std::string_view, 6> genericFileNames = {"config", "configs", "subscription",
                                                              "sub",    "profile", "download"};

// The comparison is exact, so callers bring the text to the case of the set first: upper for
// status words, lower for file names.
template <std::size_t size>
bool isOneOf(const std::array<std::string_view, size>& set, std::string_view text) {
    return std::find(set.begin(), set.end(), text) != set.end();
}

constexpr int64_t maxRetryDelaySeconds = 86400;
constexpr int64_t secondsPerDay = 86400;
// The same limits that refreshDueAt clamps to, so an interval stored from a reply is not altered
// there.
constexpr int64_t minRefreshSeconds = 300;
constexpr int64_t maxRefreshSeconds = 604800;
constexpr std::size_t maxStatusLength = 32;
constexpr const char* defaultTitle = "Orvanta";

// --- Retry delay -------------------------------------------------------------------

// The month of an IMF-fixdate month name in any letter case, 1 to 12; 0 for none.
int64_t monthNumber(std::string_view name) {
    constexpr std::array<std::string_view, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string lower = asciiLower(name);
    for (std::size_t i = 0; i < months.size(); ++i) {
        if (lower == months[i]) {
            return static_cast<int64_t>(i) + 1;
        }
    }
    return 0;
}

// The moment of "Sun, 06 Nov 1994 08:49:37 GMT" (the day name is not examined). Every
// field must lie in its calendar range: the fields come from a provider, and a year of
// 10^18 must read as no date, not overflow the day count.
std::optional<int64_t> parseHttpDate(std::string_view value) {
    const std::size_t comma = value.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string> pieces;
    // Splitting at single spaces leaves empty pieces where two spaces meet; dropping them keeps
    // the count of five: day, month, year, clock and "GMT".
    for (std::string& piece : split(trim(value.substr(comma + 1)), ' ')) {
        if (!piece.empty()) {
            pieces.push_back(std::move(piece));
        }
    }
    if (pieces.size() != 5 || pieces[4] != "GMT") {
        return std::nullopt;
    }
    const std::vector<std::string> clock = split(pieces[3], ':');
    if (clock.size() != 3) {
        return std::nullopt;
    }
    const auto day = parseInteger(pieces[0]);
    const int64_t month = monthNumber(pieces[1]);
    const auto year = parseInteger(pieces[2]);
    const auto hours = parseInteger(clock[0]);
    const auto minutes = parseInteger(clock[1]);
    const auto seconds = parseInteger(clock[2]);
    // Second 60 is let through for leap seconds.
    if (!day || month == 0 || !year || !hours || !minutes || !seconds || *day < 1 || *day > 31 ||
        *year < 1 || *year > 9999 || *hours < 0 || *hours > 23 || *minutes < 0 || *minutes > 59 ||
        *seconds < 0 || *seconds > 60) {
        return std::nullopt;
    }
    // For 08:49:37 the clock part adds 28800 + 2940 + 37 = 31777 seconds to the start of the day.
    return daysFromCivil(*year, month, *day) * secondsPerDay + *hours * 3600 + *minutes * 60 +
           *seconds;
}

// The header comes in two forms, a number of seconds or an HTTP date; the number is tried first.
// No value is returned when the header is absent or fits neither form, so the caller can tell that
// from a delay of 0.
std::optional<int64_t> retryDelay(const net::HttpResponse& reply, int64_t now) {
    const auto value = responseHeader(reply, "retry-after");
    if (!value) {
        return std::nullopt;
    }
    if (const auto seconds = parseInteger(*value)) {
        return std::clamp<int64_t>(*seconds, 0, maxRetryDelaySeconds);
    }
    const auto moment = parseHttpDate(*value);
    if (!moment) {
        return std::nullopt;
    }
    // The moment lies within years 1..9999, so these differences cannot overflow.
    if (*moment <= now) {
        return 0;
    }
    // The limit is taken off the moment instead of comparing the difference with it, so moment
    // minus now is computed only once it is known to be below 86400.
    return *moment - maxRetryDelaySeconds >= now ? maxRetryDelaySeconds : *moment - now;
}

// --- Status --------------------------------------------------------------------------

// The trimmed, upper-cased word when it is 1 to 32 of A-Z and '_'; else empty.
std::string statusWord(std::string_view text) {
    std::string word = trim(text);
    for (char& c : word) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    // " limited " becomes "LIMITED", while "not active" is refused for its space. A refused text
    // counts as no status at all, which lets the other sources be tried.
    const bool accepted = !word.empty() && word.size() <= maxStatusLength &&
                          std::all_of(word.begin(), word.end(),
                                      [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; });
    return accepted ? word : std::string();
}

// The JSON objects of a body: the account object (`root`), the user object, and the
// containers examined for the status words, in the order user, root, body. The pointers
// lead into `payload`, so the record is filled in place and never copied.
struct BodyObjects {
    // Copying is disabled because the pointers of a copy would still lead into the payload of the
    // source.
    BodyObjects() = default;
    BodyObjects(const BodyObjects&) = delete;
    BodyObjects& operator=(const BodyObjects&) = delete;

    std::optional<Json> payload;
    // Null together with root and user when the body is not a JSON object; the containers are then
    // empty and the loops over them find nothing.
    const Json* body = nullptr;
    const Json* root = nullptr;
    const Json* user = nullptr;
    // Root and body are the same object when there is no "response" member, so an object may be
    // listed twice; the searches only read, and the repeat changes no result.
    std::vector<const Json*> containers;
};

// Fills `objects` in place. The payload has to be assigned before the pointers are taken, and must
// not be assigned again while they are in use.
void readBodyObjects(std::string_view text, BodyObjects& objects) {
    objects.payload = parseJsonPayload(text);
    if (!objects.payload || !objects.payload->is_object()) {
        return;
    }
    objects.body = &*objects.payload;
    const Json* response = findJsonObject(*objects.body, "response");
    objects.root = response != nullptr ? response : objects.body;
    objects.user = findJsonObject(*objects.root, "user");
    // A user object inside "response" wins over one beside it.
    if (objects.user == nullptr) {
        objects.user = findJsonObject(*objects.body, "user");
    }
    if (objects.user != nullptr) {
        objects.containers.push_back(objects.user);
    }
    objects.containers.push_back(objects.root);
    objects.containers.push_back(objects.body);
}

std::string bodyStatus(const BodyObjects& objects) {
    // The key is the outer loop, so a "userStatus" in any container beats a "status" in the user
    // object. A plain "status" at the top of a reply may speak about the request and is therefore
    // asked last.
    for (const char* key : {"userStatus", "status"}) {
        for (const Json* container : objects.containers) {
            const Json* member = findJsonMember(*container, key);
            // get_ref needs a value that really is a string, so other kinds are skipped first.
            if (member == nullptr || !member->is_string()) {
                continue;
            }
            std::string word = statusWord(member->get_ref<const std::string&>());
            if (!word.empty()) {
                return word;
            }
        }
    }
    return {};
}

// A header "ACTIVE" with a body "EXPIRED" gives EXPIRED, since only the second is acted on. When
// both or neither are known words, the header wins, unless it is empty.
std::string resolveStatus(const std::string& headerStatus, const std::string& fromBody) {
    if (isOneOf(knownProviderStatuses, headerStatus)) {
        return headerStatus;
    }
    if (isOneOf(knownProviderStatuses, fromBody)) {
        return fromBody;
    }
    return headerStatus.empty() ? fromBody : headerStatus;
}

// Only a JSON false counts, in any of the containers; a missing member or the text "false" does
// not make the account inactive.
bool isInactive(const BodyObjects& objects) {
    return std::any_of(objects.containers.begin(), objects.containers.end(),
                       [](const Json* container) {
                           const Json* member = findJsonMember(*container, "isActive");
                           return member != nullptr && member->is_boolean() && !member->get<bool>();
                       });
}

// --- Account data ----------------------------------------------------------------------

// "subscription-userinfo": name (lower-cased, not trimmed after the '=' split) to value.
using UserInfo = std::map<std::string, std::optional<int64_t>>;

UserInfo readUserInfo(const net::HttpResponse& reply) {
    UserInfo entries;
    for (const std::string& rawPiece :
         split(responseHeader(reply, "subscription-userinfo").value_or(""), ';')) {
        const std::string piece = trim(rawPiece);
        const std::size_t equals = piece.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        // The entry is made even when its value is no number: readExpiry takes its mere presence
        // as the provider having spoken. Of two pieces with the same name the later one wins.
        entries[asciiLower(piece.substr(0, equals))] =
            parseInteger(std::string_view(piece).substr(equals + 1));
    }
    return entries;
}

// `known` without a `value` means that the provider stated there is no expiry, which lets
// applyProviderState clear a stored date; with `known` false the stored date stays.
struct Expiry {
    std::optional<int64_t> value;
    bool known = false;
};

// Milliseconds are told from seconds by size: 10^10 seconds lie in the year 2286.
constexpr int64_t largestSecondsExpiry = 10'000'000'000;

Expiry readExpiry(const UserInfo& userInfo, const Json* user) {
    Expiry expiry;
    // An "expire" entry in the header settles the matter alone: with 0 the result is no expiry,
    // and the user object is not asked.
    if (const auto entry = userInfo.find("expire"); entry != userInfo.end()) {
        expiry.known = true;
        if (entry->second && *entry->second > 0) {
            expiry.value = entry->second;
        }
        return expiry;
    }
    if (user == nullptr) {
        return expiry;
    }
    // The first member that gives a usable date wins; one holding 0 marks the expiry as known and
    // lets the search go on.
    for (const char* key : {"expiresAt", "expireDate", "expire", "expiration"}) {
        const std::string text = jsonText(*user, key);
        if (trim(text).empty()) {
            continue;
        }
        expiry.known = true;
        if (expiry.value) {
            continue;
        }
        // Below 1 is no expiry in either form: panels write 0 or "1970-01-01T00:00:00Z"
        // (or year 1) for an account that never expires.
        if (const auto number = parseInteger(text)) {
            if (*number >= 1) {
                // 1735689600000 exceeds the limit, is taken as milliseconds and becomes
                // 1735689600.
                expiry.value = *number > largestSecondsExpiry ? *number / 1000 : *number;
            }
        } else if (const auto moment = parseIsoTimestamp(text); moment && *moment >= 1) {
            expiry.value = moment;
        }
    }
    return expiry;
}

// A counter from "subscription-userinfo", or, when the header gives it no value, from
// the first of the user object's members that reads as a number of at least 0.
std::optional<int64_t> trafficCandidate(const UserInfo& userInfo, const char* name,
                                        const Json* user, const char* firstMember,
                                        const char* secondMember) {
    // A negative header value is returned as it is, without trying the user object; nonNegative
    // turns it into no value when the record is built.
    if (const auto entry = userInfo.find(name); entry != userInfo.end() && entry->second) {
        return entry->second;
    }
    if (user == nullptr) {
        return std::nullopt;
    }
    for (const char* member : {firstMember, secondMember}) {
        if (const auto number = parseInteger(jsonText(*user, member)); number && *number >= 0) {
            return number;
        }
    }
    return std::nullopt;
}

// For the allowance, no value means unlimited, so a provider that sends -1 gets that meaning.
std::optional<int64_t> nonNegative(std::optional<int64_t> value) {
    return value && *value >= 0 ? value : std::nullopt;
}

// `known` is set as soon as the header is present, whether or not it holds a usable number.
struct RefreshInterval {
    std::optional<int64_t> seconds;
    bool known = false;
};

// "profile-update-interval" in hours, read as a decimal floating-point number without
// the locale (hex, "inf" and "nan" refused).
RefreshInterval readRefreshInterval(const net::HttpResponse& reply) {
    RefreshInterval interval;
    const auto value = responseHeader(reply, "profile-update-interval");
    if (!value) {
        return interval;
    }
    interval.known = true;
    const std::string trimmed = trim(*value);
    std::string_view text = trimmed;
    // std::from_chars does not accept a leading plus sign.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double hours = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), hours, std::chars_format::general);
    // The end must be the end of the text, so "12h" is refused instead of being read as 12.
    // Leaving here keeps `known` set without seconds, and refreshDueAt then uses its default
    // interval.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(hours) || !(hours > 0)) {
        return interval;
    }
    // Clamped while still a double, because converting a value outside the int64 range is
    // undefined. 0.05 hours are 180 s and become 300, 24 hours give 86400, and 1000 hours are cut
    // to 604800.
    const double seconds = std::clamp(hours * 3600, static_cast<double>(minRefreshSeconds),
                                      static_cast<double>(maxRefreshSeconds));
    interval.seconds = static_cast<int64_t>(seconds);
    return interval;
}

// --- Body and name -----------------------------------------------------------------------

std::vector<Profile> readBodyProfiles(const net::HttpResponse& reply, const std::string& title) {
    // Looks past leading white space, so that a blank body and an indented page are both
    // recognised before the profile parser sees them.
    const auto firstVisible =
        std::find_if_not(reply.body.begin(), reply.body.end(), isAsciiWhiteSpace);
    if (firstVisible == reply.body.end()) {
        throw ImportFailure("empty_response", "");
    }
    // An opening angle bracket marks HTML, such as a login or error page served in place of the
    // servers.
    if (*firstVisible == '<') {
        throw ImportFailure("web_page", "");
    }
    try {
        return parseSubscriptionProfiles(reply.body, title);
    } catch (const ImportFailure& failure) {
        // Small provider scripts serve real bodies as text/html (PHP's default type), so
        // the type refuses no readable body; it only names what an unreadable one was.
        if (failure.code == "invalid_config" &&
            contains(asciiLower(responseHeader(reply, "content-type").value_or("")), "text/html")) {
            throw ImportFailure("web_page", "");
        }
        // Rethrows the parser's own failure with its code and other members intact.
        throw;
    }
}

// The file name of "content-disposition" when it says more than a generic name.
std::string dispositionFileName(const net::HttpResponse& reply) {
    const auto value = responseHeader(reply, "content-disposition");
    if (!value) {
        return {};
    }
    constexpr std::string_view key = "filename";
    for (const std::string& rawPiece : split(*value, ';')) {
        const std::string piece = trim(rawPiece);
        // The prefix also fits "filename*"; there the rest begins with '*' instead of '=', so the
        // piece is skipped and a plain "filename" later in the header is still found.
        if (!istartsWith(piece, key)) {
            continue;
        }
        const std::string rest = trim(std::string_view(piece).substr(key.size()));
        if (rest.empty() || rest.front() != '=') {
            continue;
        }
        std::string name = trim(std::string_view(rest).substr(1));
        if (!name.empty() && name.front() == '"') {
            // Without a closing quote the piece is passed over, which also happens when a ';'
            // inside the quotes has made the split cut the name.
            const std::size_t closing = name.find('"', 1);
            if (closing == std::string::npos) {
                continue;
            }
            name = name.substr(1, closing - 1);
        }
        const std::string candidate = headerTitle(name);
        if (candidate.empty()) {
            return {};
        }
        const std::string lower = asciiLower(candidate);
        // "Home.txt" has the extension "txt" and is dropped; "My.Servers" has "servers" and is
        // kept. A name without a dot has an empty extension, which is in no list, so the
        // whole-name test decides.
        const std::size_t dot = lower.rfind('.');
        const std::string_view extension =
            dot == std::string::npos ? std::string_view() : std::string_view(lower).substr(dot + 1);
        if (isOneOf(genericFileExtensions, extension) || isOneOf(genericFileNames, lower)) {
            return {};
        }
        // The name is returned in its own letter case; the lower-cased copy served the comparison
        // alone.
        return candidate;
    }
    return {};
}

std::string readTitle(const net::HttpResponse& reply, const BodyObjects& objects) {
    std::string title = headerTitle(responseHeader(reply, "profile-title"));
    // The root is null for a body that is not a JSON object, so it has to be tested before the
    // title is looked up there.
    if (title.empty() && objects.root != nullptr) {
        title = headerTitle(jsonText(*objects.root, "profileTitle"));
    }
    return title.empty() ? defaultTitle : title;
}

}  // namespace

void checkSubscriptionResponse(const net::HttpResponse& reply, int64_t now) {
    // The announcement and the delay are read before any test, so each refusal below carries both.
    const std::string announcement = announceText(responseHeader(reply, "announce"));
    const std::optional<int64_t> delay = retryDelay(reply, now);
    // Always throws, so the tests below need no return and their order decides which code is
    // reported.
    const auto refuse = [&](const char* code) { throw ImportFailure(code, announcement, delay); };
    // A panel that cannot take the device identifier may send a device-limit header
    // beside it: the more specific code wins, so the user is not told to remove a device.
    if (headerIsTrue(reply, "x-hwid-not-supported")) {
        refuse("hwid_unsupported");
    }
    // The device headers are examined before the status code: a limit reported with 403 gives
    // hwid_limit rather than the vaguer access_denied.
    if (headerIsTrue(reply, "x-hwid-max-devices-reached") || headerIsTrue(reply, "x-hwid-limit")) {
        refuse("hwid_limit");
    }
    // A redirect that arrives here is a failure as well; statusFailureCode names it server_error.
    if (reply.status < 200 || reply.status > 299) {
        refuse(statusFailureCode(reply.status));
    }
}

Subscription subscriptionFromResponse(const net::HttpResponse& reply, const std::string& url,
                                      int64_t now) {
    // Has to outlive the reads below, as `objects.user` leads into its payload.
    BodyObjects objects;
    readBodyObjects(reply.body, objects);
    const std::string status = resolveStatus(
        statusWord(responseHeader(reply, "subscription-status").value_or("")), bodyStatus(objects));
    const bool inactive = isInactive(objects);
    const std::string title = readTitle(reply, objects);
    const UserInfo userInfo = readUserInfo(reply);
    const Expiry expiry = readExpiry(userInfo, objects.user);
    const auto download =
        trafficCandidate(userInfo, "download", objects.user, "trafficUsedBytes", "trafficUsed");
    const auto total =
        trafficCandidate(userInfo, "total", objects.user, "trafficLimitBytes", "trafficLimit");
    // The upload counter is taken from the header alone; the user object has no fallback for it
    // here.
    const auto upload = userInfo.find("upload");
    const RefreshInterval interval = readRefreshInterval(reply);
    const std::string announcement = announceText(responseHeader(reply, "announce"));
    // Adds the expiry and the interval to a status word, so that a failed refresh can still update
    // the stored entry with what the provider said.
    const auto providerState = [&](std::string word) {
        return makeProviderState(std::move(word), expiry.value, expiry.known, interval.seconds,
                                 interval.known);
    };

    // EXPIRED and LIMITED outrank an inactive mark, since they say more exactly why the account
    // does not work. Servers sent along with a disabled or revoked account are not read.
    if (status == "DISABLED" || status == "REVOKED" ||
        (inactive && status != "EXPIRED" && status != "LIMITED")) {
        const bool named = status == "DISABLED" || status == "REVOKED";
        // When only the inactive mark speaks, the status may be a word such as "ACTIVE", which
        // connectBlockReason would let pass. "DISABLED" is stored in its place, so the entry
        // blocks connecting.
        throw ImportFailure("key_revoked", announcement, std::nullopt,
                            providerState(named ? status : "DISABLED"));
    }

    std::vector<Profile> profiles;
    try {
        profiles = readBodyProfiles(reply, title);
    } catch (const ImportFailure&) {
        // An expired or limited account whose body holds readable servers is still returned as a
        // subscription, with its status kept. Only when the body fails does the status replace the
        // parser's code, as it explains the failure better.
        if (status == "EXPIRED") {
            throw ImportFailure("key_expired", announcement, std::nullopt, providerState(status));
        }
        if (status == "LIMITED") {
            throw ImportFailure("traffic_limit", announcement, std::nullopt, providerState(status));
        }
        throw;
    }

    const std::string fileName = dispositionFileName(reply);
    Subscription subscription;
    // Derived from the link alone, so fetching the same link again gives an id under which
    // upsertSubscription finds the existing entry.
    subscription.id = shortHash(url);
    // A telling file name outranks the title for the subscription's name.
    subscription.name = fileName.empty() ? title : fileName;
    subscription.url = url;
    subscription.profiles = std::move(profiles);
    subscription.expiresAt = expiry.value;
    subscription.uploadBytes =
        upload == userInfo.end() ? std::nullopt : nonNegative(upload->second);
    subscription.downloadBytes = nonNegative(download);
    subscription.totalBytes = nonNegative(total);
    subscription.updateIntervalSeconds = interval.seconds;
    subscription.status = status;
    // The refresh interval counts from here, and a value other than 0 marks the subscription as
    // fetched.
    subscription.fetchedAt = now;
    return subscription;
}

// Meant for codes outside 200 to 299, as checkSubscriptionResponse calls it; a success code would
// fall to the default like redirects and 5xx. The results are string literals, so the pointer
// stays valid.
const char* statusFailureCode(int32_t status) {
    switch (status) {
        case 401:
        case 403:
            return "access_denied";
        case 404:
        case 410:
            return "key_unavailable";
        case 429:
            return "rate_limit";
        case 451:
            return "provider_blocked";
        default:
            return "server_error";
    }
}

ProviderState makeProviderState(std::string status, std::optional<int64_t> expiresAt,
                                bool expiresAtKnown, std::optional<int64_t> updateIntervalSeconds,
                                bool updateIntervalKnown) {
    // The values are matched to the members by position. Two pairs of members share a type, so
    // reordering ProviderState would still compile and silently swap the expiry with the interval.
    return ProviderState{std::move(status), expiresAt, expiresAtKnown, updateIntervalSeconds,
                         updateIntervalKnown};
}

}  // namespace orvanta
