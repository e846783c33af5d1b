#pragma once

// Hysteria2 links ("hysteria2://" and "hy2://"): the core's hysteria protocol in version
// 2 over TLS, with optional Salamander obfuscation, fixed bandwidths and port hopping.
// The profile also gets DNS of its own: two DNS-over-HTTPS servers, a DNS outbound
// tagged "orvanta-dns" and routing that sends port 53 to it and the rest to the proxy.
// Pure; any thread.

#include <string>

#include "profiles/link_parsing.h"
#include "profiles/profile.h"

namespace orvanta {

// Builds the profile of one Hysteria2 link, already split (`parsed`), named (`name`) and
// with its server address normalised (`serverAddress`); the port is read here because
// it may be a list of ranges ("443,5000-6000", also "a:b"). There is no default port.
// Bad bandwidths and hop intervals fall back silently (no key, interval 30). Refusals
// ("invalid_config"), in this order:
// - no usable password: "The Hysteria2 configuration is missing its password.";
// - a bad port range piece: "Invalid Hysteria2 port range.";
// - a port outside 1..65535 or signed: "The configuration has an invalid port.";
// - no port and no port range: "The Hysteria2 configuration is missing its port.";
// - a bad certificate pin: "Invalid certificate SHA-256 pin.";
// - an obfuscation other than "salamander": "This Hysteria2 obfuscation mode is not supported.";
// - salamander without a password: "The Hysteria2 configuration is missing its obfuscation
//   password.".
Profile profileFromHysteria2Link(const std::string& link, const ParsedLink& parsed,
                                 const std::string& name, const std::string& serverAddress);

}  // namespace orvanta
