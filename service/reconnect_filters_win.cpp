#include "service/reconnect_filters.h"

#include "service/tun_adapter.h"

#include <windows.h>

#include <bcrypt.h>

namespace orvanta::service {

namespace {

// Identifiers and flags MinGW's headers lack, with their documented values.
constexpr GUID layerAleAuthConnectV4 = {
    0xc38d57d1, 0x05a7, 0x4c33, {0x90, 0x4f, 0x7f, 0xbc, 0xee, 0xe6, 0x0e, 0x82}};
constexpr GUID layerAleAuthConnectV6 = {
    0x4a72393b, 0x319f, 0x44bc, {0x84, 0xc3, 0xba, 0x54, 0xdc, 0xb3, 0xb6, 0xb4}};
constexpr GUID conditionAleAppId = {
    0xd78e1e87, 0x8644, 0x4ea5, {0x94, 0x37, 0xd8, 0x09, 0xec, 0xef, 0xc9, 0x71}};
constexpr GUID conditionFlags = {
    0x632ce23b, 0x5167, 0x435c, {0x86, 0xd7, 0xe9, 0x03, 0x68, 0x4a, 0xa8, 0x0c}};
constexpr GUID conditionIpLocalInterface = {
    0x4cd62a49, 0x59c3, 0x4969, {0xb7, 0xf3, 0xbd, 0xa5, 0xd3, 0x28, 0x90, 0xa4}};
constexpr GUID conditionIpProtocol = {
    0x3971ef2b, 0x623e, 0x4f9a, {0x8c, 0xb1, 0x6e, 0x79, 0xb8, 0x06, 0xb9, 0xa7}};
constexpr GUID conditionIpRemotePort = {
    0xc35a604d, 0xd22b, 0x4e1a, {0x91, 0xb4, 0x68, 0xf6, 0x74, 0xee, 0x67, 0x4b}};
constexpr GUID conditionIpLocalPort = {
    0x0c1ba1af, 0x5765, 0x453f, {0xaf, 0x22, 0xa8, 0xf7, 0x91, 0xac, 0x77, 0x5b}};
constexpr UINT32 sessionFlagDynamic = 0x00000001;
constexpr UINT32 filterFlagClearActionRight = 0x00000008;

constexpr DWORD randomFailedCode = 31;  // ERROR_GEN_FAILURE
wchar_t displayName[] = L"Orvanta VPN";

GUID layerKey(FilterLayer layer) {
    return layer == FilterLayer::aleAuthConnectV4 ? layerAleAuthConnectV4 : layerAleAuthConnectV6;
}

GUID fieldKey(FilterField field) {
    switch (field) {
        case FilterField::appId:
            return conditionAleAppId;
        case FilterField::flags:
            return conditionFlags;
        case FilterField::localInterface:
            return conditionIpLocalInterface;
        case FilterField::ipProtocol:
            return conditionIpProtocol;
        case FilterField::localPort:
            return conditionIpLocalPort;
        case FilterField::remotePort:
            return conditionIpRemotePort;
    }
    return GUID{};
}

DWORD addFilter(const FilteringPlatform& platform, HANDLE engine, const GUID& sublayerKey,
                const ReconnectFilter& planned, FWP_BYTE_BLOB& appId) {
    // WFP reads 64-bit values through a pointer, so they live here until the call returns.
    std::vector<UINT64> wideValues(planned.conditions.size());
    std::vector<FWPM_FILTER_CONDITION0> conditions(planned.conditions.size());
    for (size_t index = 0; index < planned.conditions.size(); ++index) {
        const FilterCondition& wanted = planned.conditions[index];
        FWPM_FILTER_CONDITION0& condition = conditions[index];
        condition.fieldKey = fieldKey(wanted.field);
        condition.matchType =
            wanted.match == FilterMatch::flagsAllSet ? FWP_MATCH_FLAGS_ALL_SET : FWP_MATCH_EQUAL;
        FWP_CONDITION_VALUE0& value = condition.conditionValue;
        switch (wanted.type) {
            case FilterValueType::byteBlob:
                value.type = FWP_BYTE_BLOB_TYPE;
                value.byteBlob = &appId;
                break;
            case FilterValueType::uint8:
                value.type = FWP_UINT8;
                value.uint8 = static_cast<UINT8>(wanted.value);
                break;
            case FilterValueType::uint16:
                value.type = FWP_UINT16;
                value.uint16 = static_cast<UINT16>(wanted.value);
                break;
            case FilterValueType::uint32:
                value.type = FWP_UINT32;
                value.uint32 = static_cast<UINT32>(wanted.value);
                break;
            case FilterValueType::uint64:
                wideValues[index] = wanted.value;
                value.type = FWP_UINT64;
                value.uint64 = &wideValues[index];
                break;
        }
    }

    FWPM_FILTER0 filter{};
    filter.displayData.name = displayName;
    filter.flags = planned.clearActionRight ? filterFlagClearActionRight : 0;
    filter.layerKey = layerKey(planned.layer);
    filter.subLayerKey = sublayerKey;
    filter.weight.type = FWP_UINT8;
    filter.weight.uint8 = planned.weight;
    filter.numFilterConditions = static_cast<UINT32>(conditions.size());
    filter.filterCondition = conditions.empty() ? nullptr : conditions.data();
    filter.action.type =
        planned.action == FilterAction::permit ? FWP_ACTION_PERMIT : FWP_ACTION_BLOCK;
    return platform.filterAdd(engine, &filter, nullptr, nullptr);
}

// Adds the sublayer and every filter in one transaction; the first failing code, or 0.
DWORD addSublayerAndFilters(const FilteringPlatform& platform, HANDLE engine, FWP_BYTE_BLOB& appId,
                            uint64_t adapterLuid) {
    DWORD failure = platform.transactionBegin(engine, 0);
    if (failure != ERROR_SUCCESS)
        return failure;

    GUID sublayerKey{};
    if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&sublayerKey), sizeof sublayerKey,
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
        failure = randomFailedCode;
    } else {
        FWPM_SUBLAYER0 sublayer{};
        sublayer.subLayerKey = sublayerKey;
        sublayer.displayData.name = displayName;
        sublayer.weight = reconnectSublayerWeight;
        failure = platform.subLayerAdd(engine, &sublayer, nullptr);
    }
    for (const ReconnectFilter& planned : reconnectFilterPlan(adapterLuid)) {
        if (failure != ERROR_SUCCESS)
            break;
        failure = addFilter(platform, engine, sublayerKey, planned, appId);
    }

    if (failure == ERROR_SUCCESS)
        return platform.transactionCommit(engine);
    platform.transactionAbort(engine);
    return failure;
}

}  // namespace

const FilteringPlatform& windowsFilteringPlatform() {
    static const FilteringPlatform platform{
        FwpmEngineOpen0,        FwpmGetAppIdFromFileName0, FwpmFreeMemory0,
        FwpmTransactionBegin0,  FwpmSubLayerAdd0,          FwpmFilterAdd0,
        FwpmTransactionCommit0, FwpmTransactionAbort0,     FwpmEngineClose0};
    return platform;
}

std::string installReconnectFilters(FilterEngineHandle& engine, const std::wstring& corePath,
                                    uint64_t adapterLuid, const FilteringPlatform& platform) {
    closeFilterEngine(engine, platform);

    // The engine is opened before anything else is asked of WFP: where it cannot be
    // opened, nothing more is called.
    FWPM_SESSION0 session{};
    session.flags = sessionFlagDynamic;
    session.displayData.name = displayName;
    HANDLE opened = nullptr;
    DWORD result = platform.engineOpen(nullptr, RPC_C_AUTHN_WINNT, nullptr, &session, &opened);
    if (result != ERROR_SUCCESS)
        return errorWithCode("wfp_open", result);

    FWP_BYTE_BLOB* appId = nullptr;
    result = platform.getAppIdFromFileName(corePath.c_str(), &appId);
    if (result != ERROR_SUCCESS) {
        platform.engineClose(opened);
        return errorWithCode("wfp_app", result);
    }
    result = addSublayerAndFilters(platform, opened, *appId, adapterLuid);
    platform.freeMemory(reinterpret_cast<void**>(&appId));
    if (result != ERROR_SUCCESS) {
        platform.engineClose(opened);
        return errorWithCode("wfp_filters", result);
    }
    engine = opened;
    return "";
}

void closeFilterEngine(FilterEngineHandle& engine, const FilteringPlatform& platform) {
    if (!engine)
        return;
    platform.engineClose(engine);
    engine = nullptr;
}

}  // namespace orvanta::service
