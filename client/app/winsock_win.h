#pragma once

// Windows only: Winsock for the client's workers that open sockets of their own (the
// metrics read of the connection worker, the latency probes).

#include <winsock2.h>

namespace orvanta {

// Winsock 2.2 for as long as the object lives (the calls are counted by the system, so
// sessions may overlap).
class WinsockSession {
public:
    WinsockSession() {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockSession() {
        if (started)
            WSACleanup();
    }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;

private:
    bool started = false;
};

// Owns one socket and closes it when destroyed.
class Socket {
public:
    explicit Socket(SOCKET handle) : handle(handle) {}
    ~Socket() {
        if (handle != INVALID_SOCKET)
            closesocket(handle);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    SOCKET get() const { return handle; }
    bool valid() const { return handle != INVALID_SOCKET; }

private:
    SOCKET handle;
};

// Connects `socket` to the address, waiting at most `timeoutMs` for the handshake; true
// once the connection is open, with the socket blocking again. False when it was refused,
// failed or did not open in time.
inline bool connectWithin(SOCKET socket, const sockaddr* address, int addressLength,
                          DWORD timeoutMs) {
    u_long nonBlocking = 1;
    if (ioctlsocket(socket, FIONBIO, &nonBlocking) != 0)
        return false;
    if (connect(socket, address, addressLength) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK)
            return false;
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(socket, &writable);
        fd_set failed = writable;
        timeval wait{static_cast<long>(timeoutMs / 1000),
                     static_cast<long>(timeoutMs % 1000) * 1000};
        if (select(0, nullptr, &writable, &failed, &wait) <= 0 || !FD_ISSET(socket, &writable))
            return false;
        // A failed handshake may also show as writable: its error says so.
        int error = 0;
        int length = sizeof error;
        if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) !=
                0 ||
            error != 0)
            return false;
    }
    u_long blocking = 0;
    return ioctlsocket(socket, FIONBIO, &blocking) == 0;
}

}  // namespace orvanta
