#pragma once

// Transport and transport-security settings of the outbounds built from links.
// Pure functions; any thread. Refusals throw ProfileParseError with "invalid_config".

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "profiles/link_parsing.h"

namespace orvanta {

// Builds the outbound's "streamSettings" from link parameters: "network", the
// transport's settings object (tcp, raw, ws, grpc, xhttp - also for h2, h3 and http -,
// httpupgrade, kcp, quic), "security" ("none", "tls" or "reality") and, for the last two,
// "tlsSettings" or "realitySettings"; members always in this fixed order.
// `defaultServerName` is the normalised server address, the last fallback of the TLS
// server name; `defaultSecurity` applies without a "security" parameter ("tls" for
// Trojan, "none" otherwise). Nothing in a link can switch certificate checks off: the
// xhttp "extra" object is copied as given except for any "allowInsecure" in it.
// Refusals, the transport judged first:
// - unknown transport: "This transport is not supported. Request a compatible
//   configuration from your provider."
// - xhttp "extra" not a JSON object: "Invalid XHTTP transport options."
// - unknown security: "The transport security mode is not supported."
// - a bad pin: "Invalid certificate SHA-256 pin."
// - REALITY without a usable public key: "The REALITY configuration is missing its
//   public key."
nlohmann::ordered_json buildStreamSettings(const LinkParams& params,
                                           const std::string& defaultServerName,
                                           const std::string& defaultSecurity);

// A comma list as a JSON array of its non-empty trimmed pieces, in order, duplicates
// kept. Always an array, possibly empty.
nlohmann::ordered_json jsonStringList(std::string_view text);

// Certificate SHA-256 pins in normal form: each comma-separated pin without "-", ":" and
// white space, lower-cased, must be exactly 64 hex digits; joined by ",". Throws
// "Invalid certificate SHA-256 pin." for any other piece, an empty one included.
std::string parseCertPins(std::string_view text);

}  // namespace orvanta
