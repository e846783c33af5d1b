#pragma once

// Checks and migration of imported Xray configurations: older or alternative forms of
// settings are rewritten into the forms the current core runs and the rest of the
// importer writes. Work in place on values owned by the caller; any thread.

#include <nlohmann/json.hpp>

namespace orvanta {

// Refuses an auto-select configuration whose balancer cannot work: a balancer with a
// non-blank "fallbackTag" and a strategy type of "", "random" or "roundrobin" (any
// letter case) while the configuration has neither an "observatory" nor a
// "burstObservatory" object. Throws ProfileParseError "The auto-select configuration is
// missing its required observer." / "missing_balancer_observer", leaving the
// configuration as it was. Otherwise returns migrateXrayJson of the configuration.
bool normalizeXrayConfig(nlohmann::ordered_json& config);

// Migrates any JSON value in place, children before their parent. In every
// object: "allowInsecure" is dropped; "verifyPeerCertInNames" becomes the string
// "verifyPeerCertByName" (names joined with ","); a split-HTTP transport becomes "xhttp";
// an HTTP/2 or HTTP/3 transport becomes "xhttp" in "stream-up" mode; a "hysteria"
// network and method are kept in step; a Hysteria2 outbound ("hysteria2"/"hy2") becomes
// the "hysteria" protocol at version 2 with TLS and its auth in "hysteriaSettings".
// Member order is kept; new members are appended. Returns whether the value changed (a
// member set to a value equal to its own, as the JSON library compares them, is no
// change). Never fails.
bool migrateXrayJson(nlohmann::ordered_json& value);

}  // namespace orvanta
