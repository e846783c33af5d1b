/*
 * Supplies the Windows side of the update worker: a transport that forwards requests to
 * serviceRequest and posts answers to a window, the constructor that plugs it in, and a query for
 * how long the user has been idle.
 */
#include "client/app/update_client.h"

#include <windows.h>

#include <memory>

namespace orvanta {

namespace {

UpdateTransport windowsTransport(HWND window, UINT message) {
    UpdateTransport transport;
    transport.request = [](const Json& request, uint32_t timeoutMs) {
        return serviceRequest(request, timeoutMs);
    };
    transport.post = [window, message](const UpdateEvent& event) {
        auto record = std::make_unique<UpdateEvent>(event);
        if (PostMessageW(window, message, 0, reinterpret_cast<LPARAM>(record.get())))
            record.release();  // the window procedure frees it
    };
    return transport;
}

}  // namespace

int64_t userIdleSeconds() {
    LASTINPUTINFO input{};
    input.cbSize = sizeof input;
    if (!GetLastInputInfo(&input))
        return 0;
    // Input at tick 0xFFFFFF00 and now 0x100 gives 512 ms, hence 0 seconds.
    const DWORD elapsed = GetTickCount() - input.dwTime;
    return static_cast<int64_t>(elapsed / 1000);
}

UpdateClient::UpdateClient(void* window, unsigned message)
    : UpdateClient(windowsTransport(static_cast<HWND>(window), message)) {}

}  // namespace orvanta
