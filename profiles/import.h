#pragma once

// The front door of the importer: any text a user pastes or a provider serves becomes
// a list of profiles. The text may be one proxy link or many (any separators), an Xray
// JSON configuration or a bare outbound, JSON arrays, objects and strings nesting any of
// these, or a base64 body (with or without a "base64:" prefix) of any of these, nested in
// any mix. Web pages, WireGuard/AmneziaWG configurations and sing-box configurations are
// recognised and refused with their own messages.
//
// Everything runs on the caller's thread without shared mutable state (one scheme table
// is built once, thread-safely); any number of imports may run at once.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "profiles/profile.h"

namespace orvanta {

// The bounds of one import on hostile input: a text of exactly maxImportBytes is read, a
// node at depth 17 fails.
inline constexpr std::size_t maxImportBytes = 8 * 1024 * 1024;
inline constexpr int maxImportDepth = 16;
inline constexpr std::size_t maxImportProfiles = 4096;

// Every profile found in `text`, never an empty list. `sourceName` names the profiles
// that carry no name of their own ("Orvanta" when it normalises to nothing).
//
// Repeats are removed: without JSON profiles, the first profile of each id survives;
// with them, the JSON profiles come first, and a link profile is dropped when exactly one
// JSON profile has its id or shares a fingerprint with it (a link matching two or more
// stays, as it cannot be told which one it repeats).
//
// Throws ProfileParseError; one failure anywhere discards the whole import:
// - larger than maxImportBytes: "The configuration is too large." (before anything else);
// - nothing found: "No supported connection profiles were found. Use a configuration or
//   subscription link.";
// - deeper than maxImportDepth, or JSON deeper than maxJsonDepth: "The configuration is
//   nested too deeply.";
// - more than maxImportProfiles: "The configuration contains too many profiles.";
// - a sing-box configuration: "Sing-box configurations are not supported in this version.";
// - WireGuard/AmneziaWG: "WireGuard and AmneziaWG are not supported in this version.";
// - a web page, code "web_page": "The server returned a web page instead of a connection
//   configuration.";
// - text opening with '[' or '{' that is no JSON: "The server returned an invalid JSON
//   configuration.";
// - any other failure inside (the JSON library, memory): "The connection configuration is
//   invalid. Check the original link or file.";
// and the refusals of one link or configuration pass through unchanged. All codes but
// "web_page" are "invalid_config".
std::vector<Profile> parseProfiles(std::string_view text, std::string_view sourceName);

// Walks one node of imported content, appending the profiles found to `profiles`, with
// `inheritedName` as the name of profiles that carry none. Configurations are moved out
// of the node, which is left in an unspecified state. Throws as parseProfiles (but passes
// internal failures through untranslated).
void collectProfiles(Json& node, const std::string& inheritedName,
                     std::vector<Profile>& profiles, int depth);

// The JSON object or array held in `text` after removing up to five layers of JSON
// strings and base64 (with or without "base64:"); nothing for anything else, for a layer
// larger than maxImportBytes and for text nested too deeply. Never throws
// ProfileParseError.
std::optional<Json> parseJsonPayload(std::string_view text);

// The text after `prefix` when it starts with it (ASCII case-insensitive), else the text.
std::string_view stripPrefixIgnoreCase(std::string_view text, std::string_view prefix);

// An HTML document: a "<!doctype html" (blanks between) or an "<html", "<head" or
// "<body" tag followed by '>' or white space, in any letter case.
bool looksLikeHtml(std::string_view text);

// A WireGuard configuration: some line reads "[Interface]" in any letter case, white
// space around it allowed.
bool hasWireGuardInterface(std::string_view text);

// Decoded text worth walking: after trimming and a byte-order mark it opens with '"',
// '[', '{' or "base64:", or it holds a link, a WireGuard interface or a web page - the
// last two so that they are refused with their own messages rather than skipped.
bool looksLikeProfileText(std::string_view text);

// Byte offsets, ascending, at which links of the schemes hysteria2, hy2, amneziawg,
// wireguard, vless, vmess, trojan, socks5, socks, awg, wg and ss (any letter case) begin:
// the longest scheme ending at each "://" wins, and a scheme never reaches back into the
// previous "://".
std::vector<std::size_t> findLinkStarts(std::string_view text);

}  // namespace orvanta
