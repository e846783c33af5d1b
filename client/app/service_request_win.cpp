#include "client/app/service_request.h"

#include "common/win.h"
#include "subscriptions/shutdown.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

namespace orvanta {

namespace {

constexpr char serviceName[] = "OrvantaVPN";
constexpr wchar_t pipeName[] = L"\\\\.\\pipe\\OrvantaVPN.Service";

constexpr int startPollCount = 75;
constexpr DWORD startPollIntervalMs = 200;
// A pipe that is not there yet (the service is still setting it up) is tried this often.
constexpr DWORD pipeRetryMs = 100;
// The shortest wait for the pipe, and the longest single WaitNamedPipeW while busy.
constexpr DWORD minimumPipeWaitMs = 2'000;
// How long the pipe of the service's process found before is waited for before the
// Service Control Manager is asked after all: long enough for the service to make its
// next pipe instance, short of a service that is stopping with its process still there.
constexpr DWORD knownServicePipeWaitMs = 500;
constexpr DWORD replyChunkBytes = 16'384;
constexpr size_t maxReplyBytes = 8'388'608;

struct ServiceHandleCloser {
    void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleCloser>;

// The process id of the running service, or the status that ends the exchange. Starts
// the service once when it is stopped and `start` allows it.
ServiceReplyStatus findServiceProcess(ServiceStart start, DWORD& processId) {
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return ServiceReplyStatus::Unavailable;
    ServiceHandle service(OpenServiceW(manager.get(), utf8ToWide(serviceName).c_str(),
                                       SERVICE_QUERY_STATUS | SERVICE_START));
    if (!service) {
        return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? ServiceReplyStatus::NotInstalled
                                                              : ServiceReplyStatus::Unavailable;
    }
    bool startAttempted = false;
    for (int poll = 0; poll < startPollCount; ++poll) {
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                                  reinterpret_cast<BYTE*>(&status), sizeof status, &needed))
            return ServiceReplyStatus::Unavailable;
        if (status.dwCurrentState == SERVICE_RUNNING) {
            processId = status.dwProcessId;
            return processId != 0 ? ServiceReplyStatus::Ok : ServiceReplyStatus::Unavailable;
        }
        if (status.dwCurrentState == SERVICE_STOPPED && start == ServiceStart::never)
            return ServiceReplyStatus::NotRunning;
        // A quitting client neither sits out a start nor starts a service that may have
        // been stopped for an update's installer.
        if (shutdownRequested.load())
            return ServiceReplyStatus::Unavailable;
        if (status.dwCurrentState == SERVICE_STOPPED && !startAttempted) {
            startAttempted = true;
            if (!StartServiceW(service.get(), 0, nullptr) &&
                GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
                return ServiceReplyStatus::Unavailable;
        }
        Sleep(startPollIntervalMs);
    }
    return ServiceReplyStatus::Unavailable;
}

// The service's process as the Service Control Manager named it last, held open: while
// the handle is open no other process can be given its id, so a pipe server with that id
// is the service's own process.
struct ServiceProcess {
    UniqueHandle handle;
    DWORD id = 0;
};

class KnownServiceProcess {
public:
    // The process found last while it runs; null when there is none or it has ended.
    std::shared_ptr<const ServiceProcess> running() {
        std::lock_guard lock(mutex);
        if (known && WaitForSingleObject(known->handle.get(), 0) != WAIT_TIMEOUT)
            known.reset();
        return known;
    }

    // Holds the process `id` from now on; when it cannot be opened, nothing is held and
    // every exchange asks the Service Control Manager.
    void remember(DWORD id) {
        auto process = std::make_shared<ServiceProcess>();
        process->handle.reset(OpenProcess(SYNCHRONIZE, FALSE, id));
        process->id = id;
        std::lock_guard lock(mutex);
        known = process->handle ? std::move(process) : nullptr;
    }

private:
    std::mutex mutex;
    std::shared_ptr<const ServiceProcess> known;
};

KnownServiceProcess knownServiceProcess;

// Opens the pipe, waiting until `deadline` (GetTickCount64) while it is missing or busy.
UniqueHandle openPipe(const std::wstring& name, ULONGLONG deadline) {
    for (;;) {
        // The server may only identify us, never act as us.
        UniqueHandle pipe(CreateFileW(
            name.c_str(), GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES, 0, nullptr,
            OPEN_EXISTING, FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
            nullptr));
        if (pipe)
            return pipe;
        const DWORD error = GetLastError();
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return {};
        if (error == ERROR_FILE_NOT_FOUND) {
            Sleep(pipeRetryMs);
        } else if (error == ERROR_PIPE_BUSY) {
            const ULONGLONG left = deadline - now;
            WaitNamedPipeW(name.c_str(),
                           left > minimumPipeWaitMs ? minimumPipeWaitMs : DWORD(left + 1));
        } else {
            return {};
        }
    }
}

// One overlapped write (`write` true) or read of the pipe, waiting at most `timeoutMs`.
// A time-out cancels the operation and waits for it to finish, so the buffer is never
// written after the return, and leaves ERROR_TIMEOUT as the last error. A read of a
// longer message returns false with ERROR_MORE_DATA and the partial count.
bool pipeTransfer(HANDLE pipe, bool write, void* buffer, DWORD byteCount, DWORD& transferred,
                  DWORD timeoutMs) {
    UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done)
        return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.get();
    transferred = 0;
    const BOOL started = write ? WriteFile(pipe, buffer, byteCount, nullptr, &overlapped)
                               : ReadFile(pipe, buffer, byteCount, nullptr, &overlapped);
    if (!started) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            if (WaitForSingleObject(done.get(), timeoutMs) != WAIT_OBJECT_0) {
                CancelIoEx(pipe, &overlapped);
                GetOverlappedResult(pipe, &overlapped, &transferred, TRUE);
                SetLastError(ERROR_TIMEOUT);
                return false;
            }
        } else if (error != ERROR_MORE_DATA) {
            return false;
        }
    }
    return GetOverlappedResult(pipe, &overlapped, &transferred, FALSE) != FALSE;
}

// The exchange over a pipe opened already: the server's process is checked before a byte
// is written.
ServiceReply exchangeOnOpenPipe(const UniqueHandle& pipe, DWORD serverProcessId,
                                const std::string& requestText, uint32_t timeoutMs) {
    ServiceReply result{ServiceReplyStatus::Failed, nullptr};
    ULONG actualServer = 0;
    if (!GetNamedPipeServerProcessId(pipe.get(), &actualServer) ||
        actualServer != serverProcessId) {
        result.status = ServiceReplyStatus::Impostor;
        return result;
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr);

    std::string text = requestText;
    DWORD written = 0;
    if (!pipeTransfer(pipe.get(), true, text.data(), static_cast<DWORD>(text.size()), written,
                      timeoutMs) ||
        written != text.size())
        return result;

    std::string replyText;
    std::string chunk(replyChunkBytes, '\0');
    for (;;) {
        DWORD received = 0;
        const bool complete =
            pipeTransfer(pipe.get(), false, chunk.data(), replyChunkBytes, received, timeoutMs);
        if (!complete && GetLastError() != ERROR_MORE_DATA)
            return result;
        replyText.append(chunk.data(), received);
        if (replyText.size() > maxReplyBytes)
            return result;
        if (complete)
            break;
    }
    // The reply comes from the service's own process (checked above), so the parser's
    // own limits serve; any JSON value is handed on for the caller to judge.
    Json reply = Json::parse(replyText, nullptr, false);
    if (reply.is_discarded())
        return result;
    return {ServiceReplyStatus::Ok, std::move(reply)};
}

}  // namespace

// The pipe half of an exchange. Declared for the tests in
// tests/support/service_pipe_testing.h, which serve pipes of their own.
ServiceReply exchangeOnPipe(const std::wstring& name, DWORD serverProcessId,
                            const std::string& requestText, uint32_t timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + std::max<DWORD>(timeoutMs, minimumPipeWaitMs);
    const UniqueHandle pipe = openPipe(name, deadline);
    if (!pipe)
        return {ServiceReplyStatus::Failed, nullptr};
    return exchangeOnOpenPipe(pipe, serverProcessId, requestText, timeoutMs);
}

ServiceReply serviceRequest(const Json& request, uint32_t timeoutMs, ServiceStart start) {
    const std::string requestText = dumpJson(request);
    // Each poll makes several exchanges: the service's process found before is trusted
    // while it runs (held open across the exchange), and the Service Control Manager is
    // asked again when it has ended, when its pipe does not come (a service that stops
    // keeps its process a while: the manager tells whether it is stopped, or starts it),
    // or when the pipe's server is another process.
    if (const std::shared_ptr<const ServiceProcess> known = knownServiceProcess.running()) {
        const UniqueHandle pipe = openPipe(pipeName, GetTickCount64() + knownServicePipeWaitMs);
        if (pipe) {
            ServiceReply reply = exchangeOnOpenPipe(pipe, known->id, requestText, timeoutMs);
            if (reply.status != ServiceReplyStatus::Impostor)
                return reply;
        }
    }
    DWORD serviceProcess = 0;
    const ServiceReplyStatus found = findServiceProcess(start, serviceProcess);
    if (found != ServiceReplyStatus::Ok)
        return {found, nullptr};
    knownServiceProcess.remember(serviceProcess);
    return exchangeOnPipe(pipeName, serviceProcess, requestText, timeoutMs);
}

}  // namespace orvanta
