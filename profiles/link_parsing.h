#pragma once

// The toolkit every link builder shares: splitting a proxy link
// scheme://user@host:port/?name=value&...#fragment into its parts, normalising the
// server address and port, the profile name of a link, parameter lookup under alias
// names, the single-line check of credentials, and the base Xray client configuration
// wrapped around every outbound built from a link.
//
// All functions are pure and may run on any thread. Refusals throw ProfileParseError
// with the code "invalid_config".

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "profiles/profile.h"

namespace orvanta {

// Link parameters as (name, value) pairs, in link order.
using LinkParams = std::vector<std::pair<std::string, std::string>>;

// The parts of one proxy link, as parseLink splits it.
struct ParsedLink {
    // The host, percent-decoded, without the brackets of an IPv6 literal; may be empty.
    std::string host;
    // The port text exactly as written (not decoded, not checked); empty when none.
    std::string port;
    // Everything before the last "@" of the authority, still percent-encoded; empty
    // without "@".
    std::string userInfo;
    // Everything after the first "#", exactly as written; empty when none.
    std::string fragment;
    // Query parameters in link order, names and values percent-decoded; the first of
    // each exact (case-sensitive) name wins, later repeats are dropped.
    LinkParams params;
};

// The text after the first occurrence of `delimiter`; `fallback` when it does not occur.
std::string substringAfter(const std::string& text, std::string_view delimiter,
                           const std::string& fallback);

// The text before the first occurrence of `delimiter`; all of it when it does not occur.
std::string substringBefore(const std::string& text, std::string_view delimiter);

// The host and port texts of an authority (what follows the last "@"), both as written.
struct AuthorityParts {
    std::string_view host;
    std::string_view port;
};

// Splits "host", "host:port", "[v6]" or "[v6]:port", trailing "/" dropped first: the
// host without the brackets, the port text (empty when none). Refuses "Invalid IPv6
// endpoint." ("[" without "]") and "Invalid endpoint port." (text after "]" not
// starting with ":"). Without brackets the host ends at the first colon.
AuthorityParts splitAuthority(std::string_view authority);

// Splits a link. Refuses "Invalid connection link." (nothing after "://", or no "://"),
// "Invalid IPv6 endpoint." ("[" without "]") and "Invalid endpoint port." (text after
// "]" not starting with ":"). Trailing "/" of the authority part are dropped; an IPv6
// literal without brackets is cut at its first colon. Empty and blank query pieces are
// skipped.
ParsedLink parseLink(const std::string& link);

// A server address as the core gets it: trimmed, brackets of "[v6]" removed; an address
// with ":" must be hex digits, "." and ":" only ("The configuration has an invalid IPv6
// address.", so zone ids are refused) and is kept as written; any other goes through
// hostToAscii (international names become punycode). Control bytes, white space, "#",
// "/", "?", "@", "\" or an empty or unconvertible name: "The configuration has an
// invalid server address."
std::string normalizeServerAddress(const std::string& address);

// 1 to 5 ASCII digits with a value in 1..65535 (leading zeros allowed); anything else,
// signs and blanks included: "The configuration has an invalid port."
int parsePort(const std::string& portText);

// The profile name of a link: the fragment cut before "?serverDescription=" (any case)
// and normalised; else the "remarks", "remark", "name" or "ps" parameter, normalised;
// else `defaultName`, else `serverAddress`, both unchanged. Never fails.
std::string linkProfileName(const ParsedLink& link, const std::string& defaultName,
                            const std::string& serverAddress);

// Looks a parameter up under alias names, tried in order. For each alias only the first
// parameter with that name (ASCII case-insensitive) is looked at; its value is returned
// untrimmed when non-empty (with `blankCountsAsMissing`, non-empty after trimming),
// otherwise the next alias is tried. "" when no alias yields a value.
std::string linkParam(const LinkParams& params, std::span<const char* const> aliases,
                      bool blankCountsAsMissing);

// Refuses with `message` a value that is blank after trimming or holds LF or CR. The
// value itself is not changed by the check.
void requireSingleLine(const std::string& value, const char* message);

// The base client configuration around one proxy outbound, keys in this order: "log"
// (warning), "inbounds" (empty: the service adds its own), "outbounds" (a copy of
// `proxyOutbound`, then "direct" freedom and "block" blackhole), "dns" (1.1.1.1,
// 8.8.8.8) and "routing" (AsIs, no rules). Never fails.
nlohmann::ordered_json buildClientConfig(nlohmann::ordered_json proxyOutbound);

// The compact text of a configuration built around one outbound, cut where the outbound
// goes. Every link of an import shares the text around its outbound, so it is dumped once
// and each outbound's own text is spliced in, byte for byte as dumping the whole
// configuration would write it.
struct OutboundSplice {
    std::string before;
    std::string after;
};

// Cuts the dump of `configAroundNull`, a configuration whose first outbound is null and
// that holds no other null.
OutboundSplice outboundSplice(const nlohmann::ordered_json& configAroundNull);

// The text of the configuration with `outbound` in the place of the null.
std::string spliceOutbound(const OutboundSplice& splice, const nlohmann::ordered_json& outbound);

// The profile of a link whose outbound goes into the base client configuration, its text
// dumpJson(buildClientConfig(proxyOutbound)) byte for byte. The provider's xhttp "extra"
// is the only JSON of a link that reaches the configuration, so only an outbound carrying
// one is checked with requireConnectableNesting.
Profile linkProfile(const std::string& name, const std::string& link,
                    const nlohmann::ordered_json& proxyOutbound, const std::string& address,
                    int port);

}  // namespace orvanta
