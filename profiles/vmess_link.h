#pragma once

// VMess share links: "vmess://" followed by base64 of a JSON object ("add", "port",
// "id", "aid", "scy", "net", "type", "host", "path", "tls", "sni", "fp", "alpn", "mode",
// "extra", "ps") and optionally "#" and a name. Pure; any thread.

#include <string>

#include "profiles/profile.h"

namespace orvanta {

// Builds the profile of one VMess link. Members are read as text (a number 443 reads
// as "443"); "port" defaults to 443, "scy" to "auto", "net" to tcp. The name is the
// fragment (cut before "?serverDescription="), else "ps", else `defaultName`, else the
// server address. Refusals ("invalid_config"), in this order:
// - not base64 of UTF-8, not JSON, not an object: "Invalid VMess configuration.";
// - nested deeper than 64 levels: "The configuration is nested too deeply.";
// - "add" unusable: the server address refusals;
// - "port" unusable: "The configuration has an invalid port.";
// - "id" empty, blank or multi-line: "The VMess configuration is missing its identifier.";
// - transport or security: the stream settings refusals.
Profile profileFromVmessLink(const std::string& link, const std::string& defaultName);

}  // namespace orvanta
