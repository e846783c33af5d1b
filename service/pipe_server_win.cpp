#include "service/pipe_server.h"

#include "common/json.h"
#include "common/win.h"

#include <exception>
#include <optional>
#include <thread>

namespace orvanta::service {

namespace {

enum class Accepted { client, failed, stopped };

// True when the overlapped operation's event came first; false for the stop event, the
// time-out and a failed wait.
bool waitForIo(HANDLE ioEvent, HANDLE stopEvent) {
    HANDLE handles[2] = {ioEvent, stopEvent};
    return WaitForMultipleObjects(2, handles, FALSE, pipeIoTimeoutMs) == WAIT_OBJECT_0;
}

void cancelAndWait(HANDLE pipe, OVERLAPPED& overlapped) {
    CancelIoEx(pipe, &overlapped);
    DWORD ignored = 0;
    GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
}

// Waits for a client. Meanwhile drains the logoff queue when the session event is set
// and notices the core ending by itself; both may happen long before the next request.
Accepted acceptClient(ConnectionController& controller, HANDLE pipe, HANDLE connectEvent,
                      const PipeServerSettings& settings) {
    ResetEvent(connectEvent);
    OVERLAPPED overlapped{};
    overlapped.hEvent = connectEvent;
    if (ConnectNamedPipe(pipe, &overlapped))
        return Accepted::client;
    const DWORD error = GetLastError();
    if (error == ERROR_PIPE_CONNECTED)
        return Accepted::client;
    if (error != ERROR_IO_PENDING)
        return Accepted::failed;

    for (;;) {
        UniqueHandle core = controller.duplicateRunningCore();
        HANDLE handles[4] = {connectEvent, settings.stopEvent, settings.sessionEvent, core.get()};
        const DWORD count = core ? 4 : 3;
        // No bound: a service waits for its next client as long as it runs.
        const DWORD woken = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0) {
            DWORD ignored = 0;
            return GetOverlappedResult(pipe, &overlapped, &ignored, FALSE) ? Accepted::client
                                                                           : Accepted::failed;
        }
        if (woken == WAIT_OBJECT_0 + 2) {
            ResetEvent(settings.sessionEvent);
            controller.drainLogoffQueue();
            continue;
        }
        if (core && woken == WAIT_OBJECT_0 + 3) {
            controller.failIfCoreEnded();
            continue;
        }
        // The stop event, or a failed wait (a missing event), which would fail again at
        // once: leave rather than spin.
        cancelAndWait(pipe, overlapped);
        return Accepted::stopped;
    }
}

// The whole request message, or nothing when the client fails, stays silent for
// pipeIoTimeoutMs, sends more than maxRequestBytes or the service stops.
std::optional<std::string> readRequest(HANDLE pipe, HANDLE stopEvent) {
    UniqueHandle readEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!readEvent)
        return std::nullopt;
    std::string request;
    char chunk[pipeReadChunkBytes];
    for (bool morePieces = true; morePieces;) {
        ResetEvent(readEvent.get());
        OVERLAPPED overlapped{};
        overlapped.hEvent = readEvent.get();
        DWORD error =
            ReadFile(pipe, chunk, sizeof chunk, nullptr, &overlapped) ? 0 : GetLastError();
        if (error == ERROR_IO_PENDING) {
            if (!waitForIo(readEvent.get(), stopEvent)) {
                cancelAndWait(pipe, overlapped);
                return std::nullopt;
            }
        } else if (error != 0 && error != ERROR_MORE_DATA) {
            return std::nullopt;
        }
        DWORD received = 0;
        error = GetOverlappedResult(pipe, &overlapped, &received, FALSE) ? 0 : GetLastError();
        if (error != 0 && error != ERROR_MORE_DATA)
            return std::nullopt;
        request.append(chunk, received);
        if (request.size() > maxRequestBytes)
            return std::nullopt;
        morePieces = error == ERROR_MORE_DATA;
    }
    return request;
}

// One message; a write the client does not take within pipeIoTimeoutMs is cancelled.
// Write errors are not reported: the client sees its read fail.
void writeReply(HANDLE pipe, const std::string& reply, HANDLE stopEvent) {
    UniqueHandle writeEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!writeEvent)
        return;
    OVERLAPPED overlapped{};
    overlapped.hEvent = writeEvent.get();
    if (WriteFile(pipe, reply.data(), static_cast<DWORD>(reply.size()), nullptr, &overlapped) ||
        GetLastError() != ERROR_IO_PENDING)
        return;
    if (!waitForIo(writeEvent.get(), stopEvent))
        cancelAndWait(pipe, overlapped);
}

// Lets the client read the whole reply before the disconnect discards it. The flush
// returns only once the client has read, so a client that never reads would hold the
// pipe thread (and a service stop) there: it runs on a helper thread for at most
// pipeIoTimeoutMs, and after that the disconnect makes it return.
void flushReply(HANDLE pipe, HANDLE stopEvent) {
    UniqueHandle flushed(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!flushed)
        return;
    std::thread flusher([pipe, &flushed] {
        FlushFileBuffers(pipe);
        SetEvent(flushed.get());
    });
    if (!waitForIo(flushed.get(), stopEvent)) {
        CancelIoEx(pipe, nullptr);
        DisconnectNamedPipe(pipe);
    }
    flusher.join();
}

void serveClient(ConnectionController& controller, HANDLE pipe, HANDLE stopEvent) {
    ULONG session = 0;
    if (!GetNamedPipeClientSessionId(pipe, &session))
        return;
    std::optional<std::string> request = readRequest(pipe, stopEvent);
    if (!request)
        return;
    writeReply(pipe, replyToRequest(controller, *request, session), stopEvent);
    flushReply(pipe, stopEvent);
}

}  // namespace

std::string replyToRequest(ConnectionController& controller, std::string_view requestText,
                           uint32_t session) {
    Json reply;
    try {
        Json request = parseJson(requestText);
        reply = request.is_discarded() ? makeErrorReply("bad_request", "")
                                       : controller.handleRequest(request, session);
    } catch (const std::exception&) {
        reply = makeErrorReply("bad_request", "");
    }
    return dumpJson(reply);
}

bool runPipeServer(ConnectionController& controller, const PipeServerSettings& settings) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, settings.security, FALSE};
    UniqueHandle connectEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle pipe;
    while (WaitForSingleObject(settings.stopEvent, 0) == WAIT_TIMEOUT) {
        if (!pipe) {
            // One instance serves every client until the service stops; a name held by
            // another process is tried again a little later.
            pipe.reset(CreateNamedPipeW(
                settings.pipeName.c_str(),
                PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_REJECT_REMOTE_CLIENTS, 1,
                pipeBufferBytes, pipeBufferBytes, 0, &attributes));
            if (!pipe) {
                if (WaitForSingleObject(settings.stopEvent, pipeRecreateDelayMs) != WAIT_TIMEOUT)
                    break;
                continue;
            }
        }
        const Accepted accepted =
            acceptClient(controller, pipe.get(), connectEvent.get(), settings);
        if (accepted == Accepted::stopped)
            break;
        if (accepted == Accepted::client) {
            // A failure while serving one client (memory for its request or reply, a
            // helper thread that cannot start) drops that client, not the service.
            try {
                serveClient(controller, pipe.get(), settings.stopEvent);
            } catch (...) {
            }
        }
        DisconnectNamedPipe(pipe.get());
        if (accepted == Accepted::client)
            controller.drainLogoffQueue();
    }
    return WaitForSingleObject(settings.stopEvent, 0) == WAIT_OBJECT_0;
}

}  // namespace orvanta::service
