#pragma once

// Which network interfaces the latency probes leave through: those that carry the
// machine's default routes apart from the tunnel adapter, so that a latency describes
// the user's own path to a server even while the tunnel is up. The choice is a pure
// function over the rows of the routing table; reading the table is the Windows side's.

#include <cstdint>
#include <optional>
#include <vector>

namespace orvanta::app {

// Address families as the routing table writes them.
inline constexpr uint16_t routeFamilyIPv4 = 2;
inline constexpr uint16_t routeFamilyIPv6 = 23;

// One row of the routing table with what is known of its interface.
struct RouteRow {
    uint16_t family = 0;  // routeFamilyIPv4 or routeFamilyIPv6; other rows are skipped
    uint8_t prefixLength = 0;
    uint64_t interfaceLuid = 0;
    uint32_t interfaceIndex = 0;
    uint32_t routeMetric = 0;
    // The interface as its query described it; when the query failed only the route's
    // metric counts.
    bool interfaceKnown = false;
    bool interfaceConnected = false;
    uint32_t interfaceMetric = 0;
};

// The interface indexes the probes are bound to; 0: the system chooses.
struct ProbeInterfaces {
    uint32_t ipv4 = 0;
    uint32_t ipv6 = 0;
    bool operator==(const ProbeInterfaces&) const = default;
};

// For each family, the interface of the default route (prefix length 0) with the lowest
// route metric plus interface metric, skipping rows on the tunnel adapter (when it
// exists) and rows whose known interface is not connected. The metrics are unsigned and
// added without overflow; on equal sums the earlier row wins. Pure.
ProbeInterfaces chooseProbeInterfaces(const std::vector<RouteRow>& rows,
                                      std::optional<uint64_t> tunnelLuid);

}  // namespace orvanta::app
