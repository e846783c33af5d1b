#include "client/app/pinger.h"

#include "client/app/winsock_win.h"

// Winsock's headers come first: the IP helper's declare the route tables only after them.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::app {

namespace {

// The name under which the service creates the tunnel adapter.
constexpr wchar_t tunnelAdapterAlias[] = L"Orvanta VPN";
// The longest wait for one connection to open.
constexpr DWORD probeTimeoutMs = 3'000;
// IP_UNICAST_IF and IPV6_UNICAST_IF, which older headers lack.
constexpr int unicastInterfaceOption = 31;

struct AddressListFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// What the system says of one interface, by LUID.
struct InterfaceState {
    bool connected = false;
    uint32_t ipv4Metric = 0;
    uint32_t ipv6Metric = 0;
};

// Every interface's state from one adapter listing. (Wine aborts in GetIpInterfaceEntry,
// the per-row query; the listing carries the same state and metrics.)
std::map<uint64_t, InterfaceState> interfaceStates() {
    constexpr ULONG flags = GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST |
                            GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    constexpr int listingAttempts = 3;  // the list may grow between the calls
    std::vector<unsigned char> buffer;
    ULONG size = 16'384;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < listingAttempts && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result =
            GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                 reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    std::map<uint64_t, InterfaceState> states;
    if (result != NO_ERROR)
        return states;
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
         adapter != nullptr; adapter = adapter->Next) {
        states[adapter->Luid.Value] = {adapter->OperStatus == IfOperStatusUp, adapter->Ipv4Metric,
                                       adapter->Ipv6Metric};
    }
    return states;
}

RouteRow routeRow(const MIB_IPFORWARD_ROW2& route,
                  const std::map<uint64_t, InterfaceState>& interfaces) {
    RouteRow row;
    row.family = route.DestinationPrefix.Prefix.si_family;
    row.prefixLength = route.DestinationPrefix.PrefixLength;
    row.interfaceLuid = route.InterfaceLuid.Value;
    row.interfaceIndex = route.InterfaceIndex;
    row.routeMetric = route.Metric;
    const auto found = interfaces.find(row.interfaceLuid);
    if (found != interfaces.end()) {
        row.interfaceKnown = true;
        row.interfaceConnected = found->second.connected;
        row.interfaceMetric =
            row.family == routeFamilyIPv6 ? found->second.ipv6Metric : found->second.ipv4Metric;
    }
    return row;
}

ProbeInterfaces interfacesOutsideTunnel() {
    std::optional<uint64_t> tunnelLuid;
    NET_LUID luid{};
    if (ConvertInterfaceAliasToLuid(tunnelAdapterAlias, &luid) == NO_ERROR)
        tunnelLuid = luid.Value;
    PMIB_IPFORWARD_TABLE2 table = nullptr;
    if (GetIpForwardTable2(AF_UNSPEC, &table) != NO_ERROR)
        return {};
    const std::map<uint64_t, InterfaceState> interfaces = interfaceStates();
    std::vector<RouteRow> rows;
    rows.reserve(table->NumEntries);
    for (ULONG i = 0; i < table->NumEntries; ++i)
        rows.push_back(routeRow(table->Table[i], interfaces));
    FreeMibTable(table);
    return chooseProbeInterfaces(rows, tunnelLuid);
}

// Binds the socket's outgoing traffic to the interface of its family, when one was chosen.
void bindToInterface(SOCKET socket, int family, const ProbeInterfaces& interfaces) {
    if (family == AF_INET && interfaces.ipv4 != 0) {
        const DWORD index = htonl(interfaces.ipv4);  // this option takes network order
        setsockopt(socket, IPPROTO_IP, unicastInterfaceOption,
                   reinterpret_cast<const char*>(&index), sizeof index);
    } else if (family == AF_INET6 && interfaces.ipv6 != 0) {
        const DWORD index = interfaces.ipv6;
        setsockopt(socket, IPPROTO_IPV6, unicastInterfaceOption,
                   reinterpret_cast<const char*>(&index), sizeof index);
    }
}

// Milliseconds until a connection to the address opened (at least 1); 0 when it was
// refused or did not open within probeTimeoutMs.
int32_t probeAddress(const addrinfo& address, const ProbeInterfaces& interfaces) {
    Socket socket(::socket(address.ai_family, address.ai_socktype, address.ai_protocol));
    if (!socket.valid())
        return 0;
    bindToInterface(socket.get(), address.ai_family, interfaces);
    const auto start = std::chrono::steady_clock::now();
    if (!connectWithin(socket.get(), address.ai_addr, static_cast<int>(address.ai_addrlen),
                       probeTimeoutMs))
        return 0;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return std::max<int32_t>(1, static_cast<int32_t>(elapsed.count()));
}

int32_t probeTarget(const PingTarget& target, const ProbeInterfaces& interfaces) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(target.host.c_str(), std::to_string(target.port).c_str(), &hints, &found) != 0)
        return 0;
    const std::unique_ptr<addrinfo, AddressListFree> addresses(found);
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        if (const int32_t latency = probeAddress(*address, interfaces); latency > 0)
            return latency;
    }
    return 0;
}

PingerPlatform windowsPlatform(HWND window, UINT message) {
    auto winsock = std::make_shared<WinsockSession>();
    PingerPlatform platform;
    platform.probeInterfaces = [winsock] { return interfacesOutsideTunnel(); };
    platform.probe = [winsock](const PingTarget& target, const ProbeInterfaces& interfaces) {
        return probeTarget(target, interfaces);
    };
    platform.post = [window, message](PingResults results) {
        auto record = std::make_unique<PingResults>(std::move(results));
        if (PostMessageW(window, message, 0, reinterpret_cast<LPARAM>(record.get())))
            record.release();  // the window procedure frees it
    };
    return platform;
}

}  // namespace

Pinger::Pinger(void* window, unsigned message)
    : Pinger(windowsPlatform(static_cast<HWND>(window), message)) {}

}  // namespace orvanta::app
