#pragma once

// Import of Xray JSON client configurations, and the small JSON readers the importer
// shares with its neighbours.
//
// All JSON values are nlohmann::ordered_json, whose objects keep member order. Every
// function is pure (two protocol sets are built once, thread-safely, on first use) and
// may run on any thread. Refusals throw ProfileParseError with the code "invalid_config"
// unless stated otherwise.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "profiles/profile.h"

namespace orvanta {

// Turns one Xray configuration object into one profile. The refusals, in the order they
// are tested (each test is a pass over all outbounds, so the first kind found anywhere
// wins):
// - "outbounds" missing or empty: "The configuration has no outbound connection."
// - an outbound that is not an object: "Invalid outbound configuration."
// - a WireGuard/AmneziaWG "protocol" or "type": rejectWireGuard
// - any "type" member: "Sing-box configurations are not supported in this version."
// - no "protocol": "The configuration contains an invalid outbound format."
// - only freedom, blackhole, dns, loopback: "The configuration does not contain a VPN
//   server."
// - a server protocol not run here: "This configuration contains a protocol that this
//   app does not support."
// then the refusals of normalizeXrayConfig pass through unchanged. The main outbound is
// the first server outbound tagged exactly "proxy", else the first server outbound; its
// endpoint (read before migration) gives the profile's host and port. `source` is the
// compact dump of `config` as passed in, the profile's `config` the migrated one. Takes
// the configuration by value, as it is migrated in place: callers done with theirs move it.
Profile profileFromXrayConfig(nlohmann::ordered_json config, const std::string& name);

// The server address of one outbound: from the first object of "settings"."vnext", else
// of "settings"."servers", else "settings" itself. An empty "address" gives {"", 0}; a
// port outside 1-65535 gives port 0. Never fails.
ServerEndpoint outboundEndpoint(const nlohmann::ordered_json& outbound);

// Keys by which a link repeating a server already imported from JSON is recognised:
// SHA-256 hex of lower-cased trimmed name | protocol | port | credential, one per server
// outbound with a port and a credential, without repeats, in outbound order ("hy2" and
// "hysteria2" count as "hysteria"; the address is not part of the key). A configuration
// that does not read as an object with an "outbounds" array gives just the profile's id.
// May be empty. Never fails.
std::vector<std::string> profileFingerprints(const Profile& profile);

// Member `key` of an object as a 32-bit integer: integers as they are, floating-point
// numbers and fully numeric decimal strings (leading white space allowed) truncated
// toward zero. A value outside the range of int, a non-finite or non-decimal form, any
// other kind, a missing member or a non-object gives 0 - never a wrapped value.
int jsonInt(const nlohmann::ordered_json& value, std::string_view key);

// True when the ASCII-lower-cased text is exactly "wg", "awg", "wireguard" or "amneziawg".
bool isWireGuardName(std::string_view text);

// Throws "WireGuard and AmneziaWG are not supported in this version." / "invalid_config".
[[noreturn]] void rejectWireGuard();

// Member `key` of an object as text: a string unchanged, null as "", any other kind as
// its compact JSON (the number 5 gives "5"). A non-object or a missing member gives "".
std::string jsonText(const nlohmann::ordered_json& value, std::string_view key);

// Reads one strict JSON value (no comments, nothing but white space around it). Absent
// for malformed text; throws "The configuration is nested too deeply." / "invalid_config"
// when the raw text nests brackets deeper than maxJsonDepth.
std::optional<nlohmann::ordered_json> parseConfigJson(std::string_view text);

}  // namespace orvanta
