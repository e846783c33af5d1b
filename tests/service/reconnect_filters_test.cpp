/*
 * Compares reconnectFilterPlan with a list written out by hand, once with an adapter and once
 * without. layerFilters builds the expected filters of one address family, and the test joins the
 * IPv4 list and the IPv6 list in that order. The comparison covers order, weights and conditions,
 * so any change to the plan must be repeated here.
 */
#include "service/reconnect_filters.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvanta::service {
namespace {

using Field = FilterField;
using Type = FilterValueType;

// Weights fall from 15 to 0, so the permits are weighed before the block.
std::vector<ReconnectFilter> layerFilters(FilterLayer layer, uint64_t luid, uint16_t dhcpLocal,
                                          uint16_t dhcpRemote) {
    std::vector<ReconnectFilter> filters = {
        {layer,
         15,
         true,
         {{Field::appId, FilterMatch::equal, Type::byteBlob, 0}},
         FilterAction::permit},
        {layer,
         14,
         false,
         {{Field::flags, FilterMatch::flagsAllSet, Type::uint32, 1}},
         FilterAction::permit},
    };
    // Without an adapter (luid 0) this permit is left out: four filters per layer instead of five,
    // 8 in all instead of 10.
    if (luid != 0)
        filters.push_back({layer,
                           13,
                           false,
                           {{Field::localInterface, FilterMatch::equal, Type::uint64, luid}},
                           FilterAction::permit});
    // Conditions on different fields must all match, so only UDP (17) between exactly these two
    // ports passes: 68 to 67 for IPv4, 546 to 547 for IPv6.
    filters.push_back({layer,
                       12,
                       false,
                       {{Field::ipProtocol, FilterMatch::equal, Type::uint8, 17},
                        {Field::localPort, FilterMatch::equal, Type::uint16, dhcpLocal},
                        {Field::remotePort, FilterMatch::equal, Type::uint16, dhcpRemote}},
                       FilterAction::permit});
    // No conditions means that it matches everything the permits above did not.
    filters.push_back({layer, 0, false, {}, FilterAction::block});
    return filters;
}

TEST(ReconnectFilterPlan, permitsTheCoreLoopbackAdapterAndDhcpThenBlocksPerLayer) {
    for (uint64_t luid : {uint64_t{0x0035000001000000}, uint64_t{0}}) {
        std::vector<ReconnectFilter> expected =
            layerFilters(FilterLayer::aleAuthConnectV4, luid, 68, 67);
        for (const ReconnectFilter& filter :
             layerFilters(FilterLayer::aleAuthConnectV6, luid, 546, 547))
            expected.push_back(filter);
        std::vector<ReconnectFilter> plan = reconnectFilterPlan(luid);
        EXPECT_EQ(plan.size(), luid != 0 ? 10u : 8u);
        EXPECT_EQ(plan, expected) << "adapter " << luid;
    }
}

}  // namespace
}  // namespace orvanta::service
