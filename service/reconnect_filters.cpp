#include "service/reconnect_filters.h"

namespace orvanta::service {

namespace {

constexpr uint64_t loopbackFlag = 0x00000001;  // FWP_CONDITION_FLAG_IS_LOOPBACK
constexpr uint64_t udpProtocol = 17;

FilterCondition equals(FilterField field, FilterValueType type, uint64_t value) {
    return {field, FilterMatch::equal, type, value};
}

}  // namespace

std::vector<ReconnectFilter> reconnectFilterPlan(uint64_t adapterLuid) {
    std::vector<ReconnectFilter> plan;
    for (FilterLayer layer : {FilterLayer::aleAuthConnectV4, FilterLayer::aleAuthConnectV6}) {
        bool v4 = layer == FilterLayer::aleAuthConnectV4;
        plan.push_back({layer,
                        15,
                        true,
                        {equals(FilterField::appId, FilterValueType::byteBlob, 0)},
                        FilterAction::permit});
        plan.push_back({layer,
                        14,
                        false,
                        {{FilterField::flags, FilterMatch::flagsAllSet, FilterValueType::uint32,
                          loopbackFlag}},
                        FilterAction::permit});
        if (adapterLuid != 0)
            plan.push_back(
                {layer,
                 13,
                 false,
                 {equals(FilterField::localInterface, FilterValueType::uint64, adapterLuid)},
                 FilterAction::permit});
        plan.push_back({layer,
                        12,
                        false,
                        {equals(FilterField::ipProtocol, FilterValueType::uint8, udpProtocol),
                         equals(FilterField::localPort, FilterValueType::uint16, v4 ? 68 : 546),
                         equals(FilterField::remotePort, FilterValueType::uint16, v4 ? 67 : 547)},
                        FilterAction::permit});
        plan.push_back({layer, 0, false, {}, FilterAction::block});
    }
    return plan;
}

}  // namespace orvanta::service
