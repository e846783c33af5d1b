#pragma once

// The profile record: one server the user can connect to, with the complete Xray client
// configuration that reaches it, and the helpers every importer reader finishes with.
//
// Every function here is pure apart from the one-time, thread-safe build of the country
// table on first use; all may run on any thread. None but makeProfile refuses any text:
// invalid UTF-8 is repaired with U+FFFD by the text helpers.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// One imported server. A plain value: lists own their records and profiles are moved
// between lists, never shared. Stored by the subscription layer under JSON keys named as
// the fields.
struct Profile {
    // 64 lower-case hex digits: SHA-256 of "XRAY\n" + name + "\n" + config. Depends on
    // `name` and `config` only, so a link and a JSON file describing the same server
    // under the same name give the same id.
    std::string id;
    // Display name after normalizeProfileName; never empty ("Orvanta" by default), at
    // most 160 code points.
    std::string name;
    // What was imported: the link text, or the compact JSON of the configuration object
    // as it was read, before any migration.
    std::string source;
    // The complete Xray client configuration as compact JSON text; what Connect sends.
    std::string config;
    // Two upper-case ASCII letters guessed from the name, or empty.
    std::string countryCode;
    // Server address of the main outbound (host name or IP literal); empty when none.
    std::string host;
    // Server port of the main outbound, 1-65535, or 0 when none was found.
    int port = 0;

    bool operator==(const Profile&) const = default;
};

// One server host and port to probe for latency. `port` is 1-65535, or 0 when no valid
// port was found; it is always 0 when `host` is empty.
struct ServerEndpoint {
    std::string host;
    int port = 0;

    bool operator==(const ServerEndpoint&) const = default;
};

// The longest display name kept, in code points.
inline constexpr std::size_t maxProfileNameCodePoints = 160;

// Builds a profile: the name goes through normalizeProfileName ("Orvanta" when that is
// empty), the id is derived from that name and `config`, the country code is guessed
// from the name (a regional-indicator flag anywhere wins, then country name stems in
// several languages, then a two-letter country code standing alone as a word). `source`,
// `config`, `host` and `port` are taken unchanged (the texts moved in). Never refuses:
// the builders that carry imported JSON into `config` check it with
// requireConnectableNesting first.
Profile makeProfile(const std::string& name, std::string source, std::string config,
                    const std::string& host, int port);

// A configuration nesting brackets deeper than maxJsonDepth (common/json.h) could never
// be connected, as the service reads it with that limit: throws "The configuration is
// nested too deeply." / "invalid_config". Only JSON taken from the input can nest that
// deep, so only configurations holding some are scanned.
void requireConnectableNesting(std::string_view config);

// Cleans a name read from imported data: trims ASCII white space, percent-decodes up to
// four times while that changes the text, drops control characters (U+0000-U+001F,
// U+007F-U+009F), trims again and keeps the first 160 code points. May return "";
// callers supply their own default.
std::string normalizeProfileName(std::string_view rawName);

// Keeps the first profile of each id, in input order; later ones with a seen id are
// dropped.
std::vector<Profile> dedupeProfilesById(std::vector<Profile> profiles);

// Throws ProfileParseError carrying `message` (English, for the user) and `code` (a code
// word such as "invalid_config"). Every refusal of the importer goes through here.
[[noreturn]] void throwParseError(const std::string& message, std::string code);

}  // namespace orvanta
