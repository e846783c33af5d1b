#pragma once

// The filters that hold the machine's traffic while a running connection is restarted
// with a new configuration: between stopping the old core and the new one's ready wait,
// every new outgoing connection, IPv4 and IPv6, is blocked except those of the core's own
// executable, loopback, traffic on the tunnel adapter and DHCP. They live in a dynamic
// Windows Filtering Platform session and vanish when its engine handle is closed.
//
// The filter list itself is a portable description (reconnectFilterPlan), so its layers,
// weights and conditions are checked on every target; the Windows part turns it into
// WFP calls.

#include <cstdint>
#include <string>
#include <vector>

namespace orvanta::service {

enum class FilterLayer { aleAuthConnectV4, aleAuthConnectV6 };

enum class FilterField { appId, flags, localInterface, ipProtocol, localPort, remotePort };

enum class FilterMatch { equal, flagsAllSet };

// How a condition's value is typed for WFP; appId takes the core's application
// identifier (a byte blob), the others `value`, narrowed to their width.
enum class FilterValueType { byteBlob, uint8, uint16, uint32, uint64 };

struct FilterCondition {
    FilterField field;
    FilterMatch match;
    FilterValueType type;
    uint64_t value = 0;

    bool operator==(const FilterCondition&) const = default;
};

enum class FilterAction { permit, block };

struct ReconnectFilter {
    FilterLayer layer;
    uint8_t weight;
    bool clearActionRight;                    // FWPM_FILTER_FLAG_CLEAR_ACTION_RIGHT
    std::vector<FilterCondition> conditions;  // all must hold
    FilterAction action;

    bool operator==(const ReconnectFilter&) const = default;
};

// Weight of the service's sublayer.
inline constexpr uint16_t reconnectSublayerWeight = 0xFFFE;

// The filters in the order they are added: for the IPv4 layer, then the IPv6 layer, the
// core's executable (15), loopback (14), the tunnel adapter (13, only when adapterLuid is
// not 0), DHCP (12: UDP 68 to 67, or 546 to 547 on IPv6) and the block of everything else
// (0). Ten filters, or eight without an adapter.
std::vector<ReconnectFilter> reconnectFilterPlan(uint64_t adapterLuid);

#ifdef _WIN32
}  // namespace orvanta::service

#include <windows.h>

#include <fwpmu.h>

namespace orvanta::service {

// The WFP engine handle (a HANDLE) held by the connection record; null when no filters
// are installed.
using FilterEngineHandle = void*;

// The filtering platform calls the filters are made with. The service uses the system's
// (windowsFilteringPlatform); a test passes its own to see what is asked, in which order
// and with which values, and how a failure is unwound.
struct FilteringPlatform {
    decltype(&::FwpmEngineOpen0) engineOpen;
    decltype(&::FwpmGetAppIdFromFileName0) getAppIdFromFileName;
    decltype(&::FwpmFreeMemory0) freeMemory;
    decltype(&::FwpmTransactionBegin0) transactionBegin;
    decltype(&::FwpmSubLayerAdd0) subLayerAdd;
    decltype(&::FwpmFilterAdd0) filterAdd;
    decltype(&::FwpmTransactionCommit0) transactionCommit;
    decltype(&::FwpmTransactionAbort0) transactionAbort;
    decltype(&::FwpmEngineClose0) engineClose;
};

const FilteringPlatform& windowsFilteringPlatform();

// Closes an engine still held, opens a dynamic session named "Orvanta VPN" (the engine is
// opened first of all), then adds a sublayer and the plan's filters for corePath (the
// core's executable, full path) in one transaction. Returns "" with the engine stored in
// `engine`, or an error word with no engine left open: "wfp_open:<code>",
// "wfp_app:<code>", "wfp_filters:<code>" (31 when the system random generator failed).
// Pipe thread, under the connection lock.
// Anything after a failed step is undone: an open transaction is aborted, the engine is
// closed and the application identifier freed.
std::string installReconnectFilters(FilterEngineHandle& engine, const std::wstring& corePath,
                                    uint64_t adapterLuid,
                                    const FilteringPlatform& platform = windowsFilteringPlatform());

// Closes the engine, which removes the session's sublayer and filters; a null handle is
// left alone.
void closeFilterEngine(FilterEngineHandle& engine,
                       const FilteringPlatform& platform = windowsFilteringPlatform());
#endif

}  // namespace orvanta::service
