// The client's exchange with its service: the pipe half against pipe servers of the
// test's own, then the whole exchange against the real service installed in the prefix.

#include "client/app/service_request.h"

#include "common/protocol.h"
#include "common/win.h"
#include "subscriptions/shutdown.h"
#include "tests/support/import_hook.h"
#include "tests/support/installed_service.h"
#include "tests/support/pipe_client.h"
#include "tests/support/service_pipe_testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace orvanta {
namespace {

using Clock = std::chrono::steady_clock;

constexpr wchar_t servicePipe[] = L"\\\\.\\pipe\\OrvantaVPN.Service";

// Counts this program's openings of the Service Control Manager: one per question the
// exchange asks it.
using OpenManagerCall = SC_HANDLE(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
OpenManagerCall systemOpenManager = nullptr;
std::atomic<int> managerOpenings{0};

SC_HANDLE WINAPI countedOpenManager(LPCWSTR machine, LPCWSTR database, DWORD access) {
    ++managerOpenings;
    return systemOpenManager(machine, database, access);
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A one-connection pipe server on a thread: takes one client, reads its request, answers
// with `reply` (none: keeps the client waiting until the server goes) and waits for the
// client to leave.
class FakePipeServer {
public:
    FakePipeServer(std::wstring name, std::optional<std::string> reply, DWORD createAfterMs = 0)
        : name(std::move(name)),
          created(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          taken(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          release(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        worker = std::thread(
            [this, reply = std::move(reply), createAfterMs] { serve(reply, createAfterMs); });
        if (createAfterMs == 0)
            WaitForSingleObject(created.get(), 10'000);
    }
    ~FakePipeServer() {
        SetEvent(release.get());
        if (!clientCame) {
            // Ends the wait for a client that never came.
            WaitForSingleObject(created.get(), 10'000);
            CloseHandle(
                CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        }
        worker.join();
    }

    // What the client wrote before the server answered; empty when it wrote nothing.
    std::string received() {
        WaitForSingleObject(taken.get(), 10'000);
        return request;
    }

private:
    void serve(const std::optional<std::string>& reply, DWORD createAfterMs) {
        Sleep(createAfterMs);
        UniqueHandle pipe(CreateNamedPipeW(name.c_str(),
                                           PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                           0x10000, 0x10000, 0, nullptr));
        SetEvent(created.get());
        if (!pipe)
            return;
        if (!ConnectNamedPipe(pipe.get(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)
            return;
        clientCame = true;
        char chunk[4096];
        DWORD count = 0;
        for (;;) {
            const BOOL complete = ReadFile(pipe.get(), chunk, sizeof chunk, &count, nullptr);
            if (!complete && GetLastError() != ERROR_MORE_DATA)
                break;
            request.append(chunk, count);
            if (complete)
                break;
        }
        SetEvent(taken.get());
        if (reply && !request.empty()) {
            DWORD written = 0;
            WriteFile(pipe.get(), reply->data(), static_cast<DWORD>(reply->size()), &written,
                      nullptr);
        }
        WaitForSingleObject(release.get(), reply ? 5'000 : INFINITE);
        DisconnectNamedPipe(pipe.get());
    }

    std::wstring name;
    UniqueHandle created;
    UniqueHandle taken;
    UniqueHandle release;
    std::string request;
    std::atomic<bool> clientCame{false};
    std::thread worker;
};

std::wstring freshPipeName() {
    return L"\\\\.\\pipe\\orvanta-test-" + utf8ToWide(randomHex(8));
}

const std::string statusRequest = dumpJson(makeRequest("status"));
const DWORD ownProcess = GetCurrentProcessId();

TEST(PipeExchange, carriesOneRequestAndItsReplyWholeAcrossReads) {
    const std::string bigValue(200'000, 'v');  // many 16 KiB reads
    for (const std::string& replyText :
         {std::string(R"({"ok":true,"state":"stopped"})"), R"({"ok":true,"x":")" + bigValue + "\"}",
          std::string("[1,2]")}) {
        const std::wstring name = freshPipeName();
        FakePipeServer server(name, replyText);
        ServiceReply reply = exchangeOnPipe(name, ownProcess, statusRequest, 5'000);
        ASSERT_EQ(reply.status, ServiceReplyStatus::Ok) << replyText.substr(0, 40);
        EXPECT_EQ(dumpJson(reply.reply), replyText);
        EXPECT_EQ(server.received(), statusRequest);
    }
}

TEST(PipeExchange, failsOnTooLargeOrInvalidRepliesAndOnSilence) {
    struct Case {
        const char* what;
        std::optional<std::string> reply;
    };
    const std::string justTooLarge = "\"" + std::string(8'388'608 - 1, 'x') + "\"";
    const std::string largest = justTooLarge.substr(0, justTooLarge.size() - 2) + "\"";
    {
        const std::wstring name = freshPipeName();
        FakePipeServer server(name, largest);
        EXPECT_EQ(exchangeOnPipe(name, ownProcess, statusRequest, 10'000).status,
                  ServiceReplyStatus::Ok)
            << "a reply of exactly 8 MiB";
    }
    for (const Case& failing :
         {Case{"one byte above 8 MiB", justTooLarge}, Case{"not JSON", std::string(R"({"ok":tru)")},
          Case{"empty message", std::string()}}) {
        const std::wstring name = freshPipeName();
        FakePipeServer server(name, failing.reply);
        EXPECT_EQ(exchangeOnPipe(name, ownProcess, statusRequest, 10'000).status,
                  ServiceReplyStatus::Failed)
            << failing.what;
    }

    // A server that takes the request and never answers: the read is given up after the
    // caller's time-out.
    const std::wstring name = freshPipeName();
    FakePipeServer silent(name, std::nullopt);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(exchangeOnPipe(name, ownProcess, statusRequest, 2'500).status,
              ServiceReplyStatus::Failed);
    EXPECT_GT(secondsSince(start), 2.3);
    EXPECT_LT(secondsSince(start), 4.5);
}

TEST(PipeExchange, waitsForAPipeThatComesLateButNoLongerThanItsBound) {
    const std::wstring late = freshPipeName();
    FakePipeServer server(late, std::string(R"({"ok":true})"), 600);
    EXPECT_EQ(exchangeOnPipe(late, ownProcess, statusRequest, 100).status, ServiceReplyStatus::Ok)
        << "the pipe wait lasts at least two seconds, whatever the time-out";

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(exchangeOnPipe(freshPipeName(), ownProcess, statusRequest, 100).status,
              ServiceReplyStatus::Failed);
    EXPECT_GT(secondsSince(start), 1.9);
    EXPECT_LT(secondsSince(start), 3.5);
}

TEST(PipeExchange, writesNothingToAServerOfAnotherProcess) {
    const std::wstring name = freshPipeName();
    FakePipeServer server(name, std::string(R"({"ok":true})"));
    EXPECT_EQ(exchangeOnPipe(name, ownProcess + 4, statusRequest, 5'000).status,
              ServiceReplyStatus::Impostor);
    EXPECT_EQ(server.received(), "");
}

class RealService : public ::testing::Test {
protected:
    test::InstalledService service{SERVICE_PROGRAM};
};

TEST_F(RealService, startsAStoppedServiceButNeverWhenToldNotToOrWhileQuitting) {
    EXPECT_EQ(serviceRequest(makeRequest("status"), statusTimeoutMs).status,
              ServiceReplyStatus::NotInstalled);
    ASSERT_EQ(service.run(L"install"), 0);
    ServiceReply hello = serviceRequest(makeRequest("hello"), statusTimeoutMs);
    ASSERT_EQ(hello.status, ServiceReplyStatus::Ok);
    EXPECT_EQ(dumpJson(hello.reply), R"({"ok":true,"protocol":1})");

    ASSERT_EQ(service.run(L"stop"), 0);
    EXPECT_EQ(
        serviceRequest(makeRequest("disconnect"), quitDisconnectTimeoutMs, ServiceStart::never)
            .status,
        ServiceReplyStatus::NotRunning);
    shutdownRequested = true;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(serviceRequest(makeRequest("status"), statusTimeoutMs).status,
              ServiceReplyStatus::Unavailable);
    shutdownRequested = false;
    EXPECT_LT(secondsSince(start), 1.0);
    EXPECT_EQ(service.state(), static_cast<DWORD>(SERVICE_STOPPED));

    start = Clock::now();
    ServiceReply status = serviceRequest(makeRequest("status"), statusTimeoutMs);
    ASSERT_EQ(status.status, ServiceReplyStatus::Ok);
    EXPECT_EQ(dumpJson(status.reply), R"({"ok":true,"protocol":1,"state":"stopped"})");
    EXPECT_EQ(service.state(), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_LT(secondsSince(start), 15.0);

    // A running service answers also an exchange that may not start it.
    EXPECT_EQ(serviceRequest(makeRequest("status"), statusTimeoutMs, ServiceStart::never).status,
              ServiceReplyStatus::Ok);
}

TEST_F(RealService, refusesAPipeServedByAnotherProcessAndWritesNothingToIt) {
    ASSERT_EQ(service.run(L"install"), 0);
    ASSERT_EQ(service.run(L"stop"), 0);
    {
        // Our server takes the name while the service is stopped; the service, started by
        // the exchange, cannot create its pipe and keeps trying.
        FakePipeServer impostor(servicePipe, std::string(R"({"ok":true})"));
        ServiceReply reply = serviceRequest(makeRequest("status"), statusTimeoutMs);
        EXPECT_EQ(reply.status, ServiceReplyStatus::Impostor);
        EXPECT_TRUE(reply.reply.is_null());
        EXPECT_EQ(service.state(), static_cast<DWORD>(SERVICE_RUNNING));
        EXPECT_EQ(impostor.received(), "");
    }
    // Once the name is free the service takes it (it retries every second).
    EXPECT_EQ(serviceRequest(makeRequest("status"), statusTimeoutMs).status,
              ServiceReplyStatus::Ok);
}

TEST_F(RealService, asksTheServiceManagerAgainOnlyOnceTheServicesProcessHasEnded) {
    ASSERT_EQ(service.run(L"install"), 0);
    const test::ImportHook manager("advapi32.dll", "OpenSCManagerW",
                                   reinterpret_cast<void*>(countedOpenManager));
    ASSERT_TRUE(manager.installed());
    systemOpenManager = reinterpret_cast<OpenManagerCall>(manager.original());
    int asked = managerOpenings.load();
    for (int exchange = 0; exchange < 5; ++exchange)
        ASSERT_EQ(serviceRequest(makeRequest("status"), statusTimeoutMs).status,
                  ServiceReplyStatus::Ok);
    EXPECT_LE(managerOpenings.load() - asked, 1) << "the process found is kept";

    // A stopped service's process has ended: the next exchange asks, and so starts it
    // again, and a pipe served by another process in its place is refused.
    ASSERT_EQ(service.run(L"stop"), 0);
    asked = managerOpenings.load();
    {
        FakePipeServer impostor(servicePipe, std::string(R"({"ok":true})"));
        EXPECT_EQ(serviceRequest(makeRequest("status"), statusTimeoutMs).status,
                  ServiceReplyStatus::Impostor);
        EXPECT_EQ(impostor.received(), "");
    }
    EXPECT_EQ(managerOpenings.load() - asked, 1);
    // The service started again may be slow to make its pipe, which sends one exchange
    // back to the manager; once it answers, its new process is kept in turn.
    ASSERT_EQ(serviceRequest(makeRequest("status"), statusTimeoutMs).status,
              ServiceReplyStatus::Ok);
    asked = managerOpenings.load();
    for (int exchange = 0; exchange < 3; ++exchange)
        ASSERT_EQ(serviceRequest(makeRequest("status"), statusTimeoutMs).status,
                  ServiceReplyStatus::Ok);
    EXPECT_EQ(managerOpenings.load() - asked, 0) << "the service's new process is kept in turn";
}

TEST_F(RealService, givesUpOnAServiceThatDoesNotAnswerWithinTheTimeOut) {
    ASSERT_EQ(service.run(L"install"), 0);
    ASSERT_EQ(serviceRequest(makeRequest("hello"), statusTimeoutMs).status, ServiceReplyStatus::Ok);
    // The service serves one client at a time: while another holds the pipe, ours waits
    // for it no longer than its own bound.
    UniqueHandle holder(test::openServicePipe(servicePipe));
    ASSERT_TRUE(holder);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(serviceRequest(makeRequest("status"), 3'000).status, ServiceReplyStatus::Failed);
    EXPECT_GT(secondsSince(start), 2.8);
    EXPECT_LT(secondsSince(start), 5.0);
}

}  // namespace
}  // namespace orvanta
