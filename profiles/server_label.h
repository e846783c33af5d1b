#pragma once

// How an imported profile is presented: the title and flag under which a server is
// listed, the signal bars for a measured latency, and the endpoints whose latency stands
// for the profile. All three are pure functions of their argument and may run on any
// thread.

#include <string>
#include <vector>

#include "profiles/profile.h"

namespace orvanta {

// The display form of one profile.
struct ServerLabel {
    // The name without flags, emoji and symbol characters, blanks collapsed to single
    // spaces, blanks, '-' and '|' trimmed at both ends; "Server" when nothing is left
    // (left empty for an auto-select profile).
    std::string title;
    // Two upper-case letters from the first flag in the name, else the profile's
    // countryCode; the flags "EU" and "UN" give way to a two-letter profile code.
    // Possibly empty.
    std::string countryCode;
    // The configuration defines balancers (a plain search for the quoted key
    // "balancers", not a JSON lookup).
    bool autoSelect = false;

    bool operator==(const ServerLabel&) const = default;
};

// Reads the profile's name, config and countryCode. Never fails.
ServerLabel serverLabel(const Profile& profile);

// Bars for a latency in milliseconds: 0 for 0 and below (not measured or failed), 4 below
// 60, 3 below 100, 2 below 150, 1 from 150 on.
int signalBars(int latencyMs);

// The endpoints to probe for a profile. For an auto-select profile, the distinct servers
// (same host bytes and port count once) of the outbounds whose tag begins with one of the
// balancers' selectors, in outbound order, at most 16. Otherwise - no balancers, nothing
// selected, or a configuration that does not read - the profile's own host and port, or
// an empty list when its host is empty or its port is not above 0. Never fails.
std::vector<ServerEndpoint> pingTargets(const Profile& profile);

}  // namespace orvanta
