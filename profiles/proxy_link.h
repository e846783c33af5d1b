#pragma once

// One proxy link becomes one profile: the scheme decides the builder. VLESS, Trojan,
// Shadowsocks and SOCKS outbounds are built here; VMess and Hysteria2 links have
// builders of their own (vmess_link.h, hysteria2_link.h). Every profile's configuration
// is the base client configuration around exactly one outbound tagged "proxy".
//
// Pure computation; any thread. Every refusal throws ProfileParseError with the code
// "invalid_config".

#include <string>

#include "profiles/profile.h"

namespace orvanta {

// Builds the profile of one link (no surrounding white space). Schemes match in any
// letter case; `defaultName` names the profile when the link carries no name.
//
// - "vmess": profileFromVmessLink.
// - "wg", "awg", "wireguard", "amneziawg": "WireGuard and AmneziaWG are not supported in
//   this version.", whatever follows.
// - "ss": the legacy form (base64 of method:password@host:port, the password taken as
//   decoded and the server after the last "@") and SIP002 (plain or base64 user part)
//   alike; refusals in this order: "Invalid Shadowsocks configuration." (legacy body not
//   base64 of a text with "@"), the link structure, "Shadowsocks plugins are not
//   supported. Use a compatible configuration from your provider.", "Invalid Shadowsocks
//   authentication.", "The Shadowsocks configuration is missing its cipher.", "...
//   missing its password.", server address, port, stream settings. The source stays the
//   link as received.
// - "vless", "trojan", "socks", "socks5", "hysteria2", "hy2" and every other scheme:
//   link structure, server address, port (443 when none; hysteria2 reads its own), then
//   the scheme's checks: "The VLESS configuration is missing its identifier.", "The
//   Trojan configuration is missing its password.", "Invalid SOCKS authentication." (a
//   user part without ":" that is not base64 of a text with ":", padded or not), or, for
//   a scheme not run here, "This connection protocol is not supported."; then the stream
//   settings (Trojan defaults to TLS, the others to none). A SOCKS user part of no name
//   and no password (":" or its base64) gives a server without a user entry.
Profile profileFromLink(const std::string& link, const std::string& defaultName);

}  // namespace orvanta
