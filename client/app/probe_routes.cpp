/*
 * Scans the rows once, keeping a running lowest metric and its interface index for each address
 * family.
 */
#include "client/app/probe_routes.h"

namespace orvanta::app {

ProbeInterfaces chooseProbeInterfaces(const std::vector<RouteRow>& rows,
                                      std::optional<uint64_t> tunnelLuid) {
    ProbeInterfaces chosen;
    std::optional<uint64_t> bestIPv4;
    std::optional<uint64_t> bestIPv6;
    for (const RouteRow& row : rows) {
        if (row.prefixLength != 0 || (tunnelLuid && row.interfaceLuid == *tunnelLuid))
            continue;
        if (row.interfaceKnown && !row.interfaceConnected)
            continue;
        // Widened to 64 bits before adding, since two large 32-bit metrics could wrap to a small
        // sum and win.
        const uint64_t metric =
            uint64_t(row.routeMetric) + (row.interfaceKnown ? row.interfaceMetric : 0);
        std::optional<uint64_t>* best = row.family == routeFamilyIPv4   ? &bestIPv4
                                        : row.family == routeFamilyIPv6 ? &bestIPv6
                                                                        : nullptr;
        // With IPv4 sums 45, 25, 25 the second row is kept; IPv6 rows are compared only among
        // themselves.
        if (best == nullptr || (*best && metric >= **best))
            continue;
        *best = metric;
        (row.family == routeFamilyIPv4 ? chosen.ipv4 : chosen.ipv6) = row.interfaceIndex;
    }
    return chosen;
}

}  // namespace orvanta::app
