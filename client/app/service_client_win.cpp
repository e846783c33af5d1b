#include "client/app/service_client.h"

#include "client/app/winsock_win.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace orvanta {

namespace {

// The whole metrics read, connect to last byte, takes at most this long: an endpoint that
// drips its answer must not hold the worker, and a Disconnect queued behind it, any longer.
constexpr std::chrono::milliseconds metricsReadBound{1'000};
constexpr int metricsChunkBytes = 8'192;
// The core's answer is small; a longer one is cut here.
constexpr size_t maxMetricsResponseBytes = 4'194'303;
constexpr char metricsRequest[] = "GET /debug/vars HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";

// What is left of the read's bound at `deadline`, at least 1 ms (0 would mean no time-out
// to the socket options); nothing once it has passed.
std::optional<DWORD> remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return std::nullopt;
    return static_cast<DWORD>(left.count());
}

void setSocketTimeout(SOCKET socket, int option, DWORD timeoutMs) {
    setsockopt(socket, SOL_SOCKET, option, reinterpret_cast<const char*>(&timeoutMs),
               sizeof timeoutMs);
}

}  // namespace

std::string readMetricsResponse(int32_t port) {
    const auto deadline = std::chrono::steady_clock::now() + metricsReadBound;
    Socket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!socket.valid())
        return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bounded like the rest: a closed port on Windows is otherwise retried for seconds.
    std::optional<DWORD> left = remainingMs(deadline);
    if (!left || !connectWithin(socket.get(), reinterpret_cast<const sockaddr*>(&address),
                                sizeof address, *left))
        return {};
    left = remainingMs(deadline);
    if (!left)
        return {};
    setSocketTimeout(socket.get(), SO_SNDTIMEO, *left);
    const int requestBytes = static_cast<int>(sizeof metricsRequest - 1);
    if (send(socket.get(), metricsRequest, requestBytes, 0) != requestBytes)
        return {};
    std::string response;
    char chunk[metricsChunkBytes];
    while (response.size() <= maxMetricsResponseBytes) {
        // Each receive waits only for what is left of the whole read.
        left = remainingMs(deadline);
        if (!left)
            break;
        setSocketTimeout(socket.get(), SO_RCVTIMEO, *left);
        const int received = recv(socket.get(), chunk, sizeof chunk, 0);
        if (received <= 0)
            break;
        response.append(chunk, static_cast<size_t>(received));
    }
    return response;
}

namespace {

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
