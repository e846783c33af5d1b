// The choice of the interfaces that latency probes leave through, over routing tables.

#include "client/app/probe_routes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvanta::app {
namespace {

// Lies below every LUID that defaultRoute gives out (0x100 + index), so a row belongs to the
// tunnel only where a case sets this value itself.
constexpr uint64_t tunnel = 0x77;

// A default route of `family` on interface `index` (LUID 0x100 + index) whose interface
// is connected with the given metric.
RouteRow defaultRoute(uint16_t family, uint32_t index, uint32_t routeMetric,
                      uint32_t interfaceMetric) {
    RouteRow row;
    row.family = family;
    row.interfaceIndex = index;
    // Differs from the index, so a mix-up of the two shows: interface 3 has LUID 0x103. The tunnel
    // is matched by LUID, while the expected results are indexes.
    row.interfaceLuid = 0x100 + index;
    row.routeMetric = routeMetric;
    row.interfaceKnown = true;
    row.interfaceConnected = true;
    row.interfaceMetric = interfaceMetric;
    return row;
}

// Changes its own copy, so wifi and ethernet stay intact for the other cases. A plain function
// pointer takes only lambdas without captures; they can still name `tunnel`, a namespace constant.
RouteRow with(RouteRow row, void (*change)(RouteRow&)) {
    change(row);
    return row;
}

TEST(ProbeRoutes, choosesTheLowestDefaultRoutePerFamilyOutsideTheTunnel) {
    // Sums to 60, against 25 for ethernet.
    const RouteRow wifi = defaultRoute(routeFamilyIPv4, 3, 25, 35);
    const RouteRow ethernet = defaultRoute(routeFamilyIPv4, 4, 0, 25);
    // Its sum of 1 is the lowest here, so only its LUID can keep it from winning.
    const RouteRow onTunnel = with(defaultRoute(routeFamilyIPv4, 9, 0, 1),
                                   [](RouteRow& row) { row.interfaceLuid = tunnel; });
    struct Case {
        const char* what;
        std::vector<RouteRow> rows;
        std::optional<uint64_t> tunnelLuid;
        // Interface indexes, IPv4 then IPv6; 0 means no route qualified and the system chooses.
        ProbeInterfaces expected;
    };
    // The large metrics are picked to expose wrong arithmetic: 0x80000000 read as signed would be
    // negative and beat 100, and 0xFFFFFFF0 + 0x20 cut to 32 bits would be 16 and beat it too. In
    // the family case IPv6 compares 10 with 2, and family 99 counts for neither result despite its
    // sum of 0.
    const Case cases[] = {
        {"route plus interface metric decides", {wifi, ethernet}, tunnel, {4, 0}},
        {"the tunnel's own route is skipped", {onTunnel, wifi}, tunnel, {3, 0}},
        {"without a tunnel adapter its route counts", {onTunnel, wifi}, std::nullopt, {9, 0}},
        {"only the tunnel: the system chooses", {onTunnel}, tunnel, {0, 0}},
        {"a disconnected interface is skipped",
         {with(ethernet, [](RouteRow& row) { row.interfaceConnected = false; }), wifi},
         tunnel,
         {3, 0}},
        {"an interface that cannot be asked counts its route metric alone",
         {wifi, with(defaultRoute(routeFamilyIPv4, 5, 50, 0),
                     [](RouteRow& row) {
                         // The row stays eligible: its route metric of 50 beats wifi's 60.
                         row.interfaceKnown = false;
                         row.interfaceMetric = 1;
                     })},
         tunnel,
         {5, 0}},
        {"a route that is not a default route is skipped",
         {with(defaultRoute(routeFamilyIPv4, 6, 0, 0), [](RouteRow& row) { row.prefixLength = 8; }),
          wifi},
         tunnel,
         {3, 0}},
        {"metrics compare unsigned",
         {defaultRoute(routeFamilyIPv4, 7, 0x80000000u, 0),
          defaultRoute(routeFamilyIPv4, 8, 100, 0)},
         tunnel,
         {8, 0}},
        {"a sum past 32 bits does not wrap",
         {defaultRoute(routeFamilyIPv4, 7, 0xFFFFFFF0u, 0x20),
          defaultRoute(routeFamilyIPv4, 8, 100, 0)},
         tunnel,
         {8, 0}},
        {"equal sums: the earlier row wins",
         {defaultRoute(routeFamilyIPv4, 7, 10, 10), defaultRoute(routeFamilyIPv4, 8, 20, 0)},
         tunnel,
         {7, 0}},
        {"each family on its own",
         {defaultRoute(routeFamilyIPv6, 11, 5, 5), wifi, defaultRoute(routeFamilyIPv6, 12, 1, 1),
          defaultRoute(99, 13, 0, 0)},
         tunnel,
         {3, 12}},
        {"an empty table", {}, tunnel, {0, 0}},
    };
    for (const Case& test : cases) {
        const ProbeInterfaces chosen = chooseProbeInterfaces(test.rows, test.tunnelLuid);
        // EXPECT lets the remaining cases run after a mismatch, and the label tells which one
        // failed.
        EXPECT_EQ(chosen.ipv4, test.expected.ipv4) << test.what;
        EXPECT_EQ(chosen.ipv6, test.expected.ipv6) << test.what;
    }
}

}  // namespace
}  // namespace orvanta::app
