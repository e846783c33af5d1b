#pragma once

// The service's completion of the client's Xray configuration: the client sends the
// configuration of the chosen profile (outbounds, routing, whatever the profile carries);
// the service makes it runnable by applying the direct sites, putting its own TUN inbound
// in place of every client inbound, routing DNS through the core, switching on a loopback
// metrics endpoint with inbound statistics, dropping the API and fixing the log.
//
// The names written here are what the rest of the service relies on: the TUN inbound's
// adapter name "Orvanta VPN" is the name the Wintun adapter is created under, the inbound
// tag "orvanta-tun" carries the "uplink"/"downlink" counters the client reads from
// "/debug/vars", and the metrics port is the one the status reply hands out.
//
// The core's configuration decoder matches member names ignoring ASCII case, so every
// member the completion reads or writes is found that way: spellings that differ only in
// case are merged into one member under the name written here, holding the value the core
// would have taken (the last one), at the place of the first.

#include "common/json.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::service {

// Input of the completion, filled by the connection controller.
struct CoreConfigOptions {
    // TCP port on 127.0.0.1 for the core's metrics endpoint (1..65535), found free
    // just before the call.
    int32_t metricsPort = 0;
    // The request's direct sites, each already passed through normalizeSite; may be empty.
    std::vector<std::string> directSites;
};

// Returns the completed configuration as compact JSON text (dumpJson).
// Throws ProfileParseError "invalid_config" ("The saved configuration is damaged.") when
// the text is not a JSON object, passes on whatever applyDirectSites throws, and lets the
// JSON library's type error out when "outbounds" is present and neither null nor an
// array. Touches no shared state beyond a constant table: callable from any thread; the
// service calls it on its pipe thread under the connection lock.
std::string completeConfig(std::string_view configText, const CoreConfigOptions& options);

// A new sniffing object on every call: {"enabled":true,"destOverride":["http","tls","quic"]}.
Json sniffingSettings();

}  // namespace orvanta::service
