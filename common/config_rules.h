#pragma once

// Rules about Xray client configurations that the service applies before it starts the
// core (which runs as LocalSystem): the normal form of a user's direct site, the
// direct-sites transform, and the safety check that keeps the core from opening its API,
// touching files or local sockets, or reading data files outside its own folder.
//
// Member names: the core decodes its configuration with Go's encoding/json, which
// matches a member name to a setting ignoring letter case (ASCII, plus the long s U+017F
// for "s" and the Kelvin sign U+212A for "k"), and a later duplicate overrides an
// earlier one. Code that looks up a member by name in a configuration the core will read
// uses findConfigMember, so that "API" or "Routing" count as "api" and "routing".
//
// Every function is re-entrant and may run on any thread.

#include "common/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// A member name folded the way the core matches names: ASCII letters lower-cased,
// U+017F written as "s" and U+212A as "k"; every other byte stays.
std::string foldConfigKey(std::string_view key);

// The member of `object` that the core reads for the setting `name` (given in lower-case
// ASCII): the last member whose folded key equals it. Null when `object` is no object or
// holds no such member.
const Json* findConfigMember(const Json& object, std::string_view name);
Json* findConfigMember(Json& object, std::string_view name);

// The lower-case ASCII domain that the direct-sites rule uses, or no value. Accepts what
// users type: blanks around it, a scheme, a user part, a port, a path, query or fragment,
// a "*." and one "www." prefix, trailing dots, upper case and non-ASCII labels (written
// as "xn--" punycode). Refuses anything that is not a domain of at least two labels of
// letters, digits and inner "-" ending in a letter-only label of 2+ characters or an
// "xn--" label of 6+ characters, 4 to 253 characters long. Never throws.
std::optional<std::string> normalizeSite(std::string_view text);

// Makes the given (already normalised) domains bypass the tunnel: appends an outbound
// {"tag", "protocol": "freedom", "settings": {}} under the first free tag of
// "orvanta-direct", "a_orvanta-direct" .. "z_orvanta-direct", "0_orvanta-direct" ..
// "9_orvanta-direct" (free: no outbound holds it and it starts with no balancer
// selector), and puts {"type": "field", "domain": ["domain:" + site, ...], "outboundTag"}
// before all other routing rules. With no sites nothing changes.
// Throws ProfileParseError "direct_sites_unsupported" when "outbounds" is missing or not
// a non-empty array, a balancer is no object with a "selector" array of non-empty
// strings, every tag is taken, or a routing rule is no object. The configuration may be
// changed already when it throws; the caller discards it.
void applyDirectSites(Json& config, const std::vector<std::string>& sites);

// Throws ProfileParseError("The configuration cannot take direct sites.",
// "direct_sites_unsupported").
[[noreturn]] void throwDirectSitesUnsupported();

// Empty when the configuration is safe to hand to the core, else the refusal:
// "not an object", "api is not allowed" (a top-level member the core reads as "api"),
// or what findUnsafeSetting finds starting from the empty path. Never throws.
std::string checkConfigSafety(const Json& config);

// Walks `value` depth-first in member order and returns the first refusal, or empty.
// Paths append "." + key as written for a member and "[" + index + "]" for an element.
// Refusals: path + " is a file path" (a key or string value for which isAbsolutePath
// holds), path + " reads geodata outside the core folder" (readsGeodataOutsideCore),
// path + " points to a file" (a file key - folded, 4+ characters ending in "file" but not
// "profile", or "masterkeylog" - whose value is anything but null or ""), path +
// " is a socket path" (a key "address" or "listen" whose string starts with "/" or "@"
// or is absolute). Never throws.
std::string findUnsafeSetting(const Json& value, const std::string& path);

// A drive path ("C:/" or "C:\"), a root-relative or UNC path ("\..."), or a device path
// ("//./", "//?/"). A single leading "/" is not absolute here.
bool isAbsolutePath(const std::string& text);

// An "ext:", "ext-ip:" or "ext-domain:" reference (prefix in any ASCII case) whose rest
// is empty, starts with ":", or holds "/", "\" or "..": a data file outside the core's
// asset folder, or none at all.
bool readsGeodataOutsideCore(const std::string& text);

}  // namespace orvanta
