#include "client/app/service_client.h"

#include "client/app/winsock_win.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <memory>
#include <string>
#include <utility>

namespace orvanta {

namespace {

// Each send, each receive and the connect of the metrics read wait at most this long.
constexpr DWORD metricsSocketTimeoutMs = 1'000;
constexpr int metricsChunkBytes = 8'192;
// The core's answer is small; a longer one is cut here.
constexpr size_t maxMetricsResponseBytes = 4'194'303;
constexpr char metricsRequest[] = "GET /debug/vars HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";

// The whole response of the core's metrics endpoint on 127.0.0.1:port, or what arrived
// of it before an error or a time-out; empty when no connection opened.
std::string readMetricsResponse(int32_t port) {
    Socket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!socket.valid())
        return {};
    const DWORD timeout = metricsSocketTimeoutMs;
    setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
               sizeof timeout);
    setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout),
               sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bounded like the rest: a closed port on Windows is otherwise retried for seconds.
    if (!connectWithin(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address,
                       metricsSocketTimeoutMs))
        return {};
    const int requestBytes = static_cast<int>(sizeof metricsRequest - 1);
    if (send(socket.get(), metricsRequest, requestBytes, 0) != requestBytes)
        return {};
    std::string response;
    char chunk[metricsChunkBytes];
    while (response.size() <= maxMetricsResponseBytes) {
        const int received = recv(socket.get(), chunk, sizeof chunk, 0);
        if (received <= 0)
            break;
        response.append(chunk, static_cast<size_t>(received));
    }
    return response;
}

ServiceTransport windowsTransport(HWND window, UINT message) {
    auto winsock = std::make_shared<WinsockSession>();
    ServiceTransport transport;
    transport.request = [](const Json& request, uint32_t timeoutMs, ServiceStart start) {
        return serviceRequest(request, timeoutMs, start);
    };
    transport.readMetrics = [winsock](int32_t port) { return readMetricsResponse(port); };
    transport.post = [window, message](const ServiceEvent& event) {
        auto record = std::make_unique<ServiceEvent>(event);
        if (PostMessageW(window, message, 0, reinterpret_cast<LPARAM>(record.get())))
            record.release();  // the window procedure frees it
    };
    return transport;
}

}  // namespace

ServiceClient::ServiceClient(void* window, unsigned message)
    : ServiceClient(windowsTransport(static_cast<HWND>(window), message)) {}

}  // namespace orvanta
