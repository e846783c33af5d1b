#include "service/pipe_server.h"

#include "common/json.h"
#include "common/protocol.h"
#include "common/win.h"
#include "tests/support/eventually.h"
#include "tests/support/pipe_client.h"
#include "tests/support/stand_in_control.h"
#include "tests/support/stand_ins.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>

namespace orvanta::service {
namespace {

using namespace std::chrono_literals;

// Upper limit for the loop to end after a stop. It is a bound to fail on, not a delay: wait_for
// returns as soon as the loop has ended.
constexpr auto serverExitBound = 3s;

// True when `condition` holds within five seconds.
bool eventually(const std::function<bool()>& condition) {
    // Tries again every 100 ms, so a condition that comes true early does not cost the full five
    // seconds.
    return test::eventually(condition, 5s, 100ms);
}

// A pipe server of its own name on a thread, driving a controller over the stand-ins.
class PipeServerTest : public ::testing::Test {
protected:
    PipeServerTest() {
        folder.add(L"xray.exe");
        folder.add(L"wintun.dll");
        test::setStandInMode(L"ready");
        // Process id and random part keep test processes running side by side, and an installed
        // service, from meeting on one pipe name.
        settings.pipeName = L"\\\\.\\pipe\\OrvantaVPN.Test." +
                            std::to_wstring(GetCurrentProcessId()) + L"." +
                            utf8ToWide(randomHex(4));
        // The settings only borrow both handles; the UniqueHandle members keep them open for as
        // long as the server may run.
        settings.stopEvent = stopEvent.get();
        settings.sessionEvent = sessionEvent.get();
    }
    // The order matters: the stop event ends the loop, the wait makes sure the thread no longer
    // uses the controller, and only then is the controller shut down.
    ~PipeServerTest() override {
        SetEvent(stopEvent.get());
        // Not valid when the test never called start or has already taken the result with get,
        // which may be done only once.
        if (server.valid())
            server.wait();
        controller.shutdown();
    }

    void start() { start(controller); }
    // The controller is captured by reference, so it must outlive the server loop.
    void start(ConnectionController& served) {
        // With std::launch::async the loop gets its own thread at once; a deferred launch would
        // not run it until someone waited for the result.
        server = std::async(std::launch::async,
                            [this, &served] { return runPipeServer(served, settings); });
    }
    // True when the server loop ended within serverExitBound.
    bool serverLeft() { return server.wait_for(serverExitBound) == std::future_status::ready; }

    std::optional<std::string> call(const std::string& request) {
        return test::callServicePipe(settings.pipeName, request);
    }

    test::StandInFolder folder;
    Updater updater;
    // Built from updater and folder, so both must be declared above it; members are initialised in
    // declaration order.
    ConnectionController controller{updater, folder.path()};
    // Manual reset: once set it stays signalled until ResetEvent, so a stop is seen even if the
    // loop is busy at that moment.
    UniqueHandle stopEvent{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    UniqueHandle sessionEvent{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    PipeServerSettings settings;
    std::future<bool> server;  // true: the stop event ended the loop
};

// The updater's machine on the pipe thread, failing every call: with a std::exception
// while a reply is built, or with anything else.
class ThrowingSystem final : public UpdaterSystem {
public:
    // True throws std::bad_alloc, which a handler for std::exception catches; false throws an int,
    // which only a catch-all handler sees.
    explicit ThrowingSystem(bool standard) : standard(standard) {}
    uint64_t readNumber(const std::string&) override { fail(); }
    std::string readText(const std::string&) override { fail(); }
    void writeNumber(const std::string&, uint64_t) override { fail(); }
    void writeText(const std::string&, const std::string&) override { fail(); }
    void deleteValue(const std::string&) override { fail(); }
    std::string randomHex(size_t) override { fail(); }
    WindowsVersion windowsVersion() override { fail(); }
    bool clientRunning() override { fail(); }
    std::optional<std::vector<std::string>> listFiles(const std::filesystem::path&) override {
        fail();
    }
    DeleteResult deleteFile(const std::filesystem::path&) override { fail(); }
    bool prepareDownloadFolder(const std::filesystem::path&) override { fail(); }
    std::unique_ptr<HeldFile> openHeld(const std::filesystem::path&) override { fail(); }
    std::unique_ptr<InstallerProcess> createInstaller(const std::filesystem::path&,
                                                      const std::string&,
                                                      const std::filesystem::path&) override {
        fail();
    }
    void signalQuit(void*, bool) override { fail(); }
    void relaunchClient(uint32_t, const std::string&, const std::filesystem::path&) override {
        fail();
    }

private:
    // Being noreturn lets the overrides that have a return type end in this call without a return
    // statement.
    [[noreturn]] void fail() const {
        if (standard)
            throw std::bad_alloc();
        throw 42;
    }
    bool standard;
};

TEST_F(PipeServerTest, answersEachRequestWholeOrWithBadRequest) {
    start();
    const std::string hello = R"({"ok":true,"protocol":1})";
    const std::string badRequest = R"({"ok":false,"error":"bad_request"})";
    // The padding alone fills three read chunks and the JSON around it spills into a fourth, so
    // the server must join several reads before parsing. A reply of hello proves that the whole
    // text arrived.
    const std::string padded =
        R"({"command":"hello","padding":")" + std::string(3 * pipeReadChunkBytes, 'x') + "\"}";
    struct Case {
        std::string request;
        std::string reply;
    };
    // Malformed text, an empty request and a request with an unsuitable field get the plain error,
    // while a well-formed one with an unknown command also gets a message. "Status" is unknown
    // because command names are compared with letter case. Brackets nested 64 and 65 deep must get
    // the same answer.
    const Case cases[] = {
        {R"({"command":"hello","protocol":1})", hello},
        {padded, hello},
        {R"({"command":"status"})", R"({"ok":true,"protocol":1,"state":"stopped"})"},
        {"not json", badRequest},
        {"", badRequest},
        {std::string(64, '[') + std::string(64, ']'), badRequest},
        {std::string(65, '[') + std::string(65, ']'), badRequest},
        {R"({"command":"update_cancel","build":"1"})", badRequest},
        {R"({"command":"Status"})",
         R"({"ok":false,"error":"bad_request","message":"unknown command"})"},
    };
    // All rows go to one running server, so a refused request must also leave it able to answer
    // the next one.
    for (const Case& wanted : cases)
        EXPECT_EQ(call(wanted.request).value_or("(no reply)"), wanted.reply)
            << wanted.request.substr(0, 40);
}

TEST_F(PipeServerTest, endsTheOwnersConnectionAtItsLogoffWithoutWaitingForAClient) {
    start();
    std::optional<std::string> connected = call(dumpJson(makeConnectRequest({"{}", {}})));
    ASSERT_NE(connected.value_or("").find("\"running\""), std::string::npos)
        << connected.value_or("");
    DWORD ownSession = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &ownSession);

    // A logoff is queued first and then signalled, so the woken loop finds it. The session number
    // differs from that of the connection's owner and must change nothing.
    controller.queueLogoff(ownSession + 1);
    SetEvent(sessionEvent.get());
    // That nothing happens cannot be polled for, so a fixed time is given in which a wrong
    // disconnect would show.
    Sleep(300);
    EXPECT_EQ(test::openStandInAdapters(), 1) << "another session's logoff";

    // No request is sent between this and the adapter check, so the event alone has to wake the
    // server and end the connection.
    controller.queueLogoff(ownSession);
    SetEvent(sessionEvent.get());
    EXPECT_TRUE(eventually([] { return test::openStandInAdapters() == 0; }));
    EXPECT_EQ(call(R"({"command":"status"})").value_or(""),
              R"({"ok":true,"protocol":1,"state":"stopped"})");
}

TEST_F(PipeServerTest, keepsTheLogOfACoreThatEndsWhileNoClientIsConnected) {
    start();
    ASSERT_NE(call(dumpJson(makeConnectRequest({"{}", {}}))).value_or("").find("\"running\""),
              std::string::npos);
    test::killStandInCores();
    // Waits for the adapter to close before asking for the status, which shows that the server
    // noticed the dead core by itself and not because a request came in.
    EXPECT_TRUE(eventually([] { return test::openStandInAdapters() == 0; }));
    EXPECT_EQ(
        call(R"({"command":"status"})").value_or(""),
        R"({"ok":true,"protocol":1,"state":"failed","log":["2026/12/26 10:00:00.000000 [Warning] core: Xray 1.8.24 started"]})");
}

TEST_F(PipeServerTest, leavesAtOnceOnStopEvenWhileAClientHoldsThePipe) {
    start();
    // Connects but sends nothing, leaving the server with a client whose request never arrives.
    UniqueHandle silent(test::openServicePipe(settings.pipeName));
    ASSERT_TRUE(silent);
    // Gives the server time to take up the silent client, so the stop meets it in that state.
    Sleep(200);
    SetEvent(stopEvent.get());
    ASSERT_TRUE(serverLeft());
    EXPECT_TRUE(server.get()) << "asked to stop";
}

// Nothing asked the service to stop: its host reports an error code for the restart rules.
TEST_F(PipeServerTest, leavesInsteadOfSpinningWhenAnEventIsMissingAndSaysItWasNotAsked) {
    // Must come before start. With a missing handle the loop has to end by itself, and its result
    // is false because the stop event was never set.
    settings.sessionEvent = nullptr;
    start();
    ASSERT_TRUE(serverLeft());
    EXPECT_FALSE(server.get());
}

// A throw while one client is served drops that client, never the service: a
// std::exception while the reply is built is answered as a bad request, anything else
// ends that connection without a reply.
TEST_F(PipeServerTest, aThrowWhileServingOneClientLeavesTheServiceServingTheNext) {
    const std::string autoOff = dumpJson(makeUpdateAutoRequest(false));
    for (const bool standard : {true, false}) {
        UpdaterEnvironment environment;
        environment.system = std::make_shared<ThrowingSystem>(standard);
        Updater failing(std::move(environment));
        ConnectionController served(failing, folder.path());
        // The stop event is still signalled from the previous round and would end the new loop at
        // once.
        ResetEvent(stopEvent.get());
        start(served);
        const std::optional<std::string> reply = call(autoOff);
        if (standard) {
            EXPECT_EQ(reply.value_or("(no reply)"), R"({"ok":false,"error":"bad_request"})");
        } else {
            // Not even an error reply is expected when the thrown value is not a std::exception.
            EXPECT_FALSE(reply) << *reply;
        }
        // A second request to the same server shows that the loop survived the throw.
        EXPECT_EQ(call(R"({"command":"hello"})").value_or("(no reply)"),
                  R"({"ok":true,"protocol":1})")
            << standard;
        // served and failing end with this loop pass, so the server thread must have left before
        // then.
        SetEvent(stopEvent.get());
        ASSERT_TRUE(serverLeft());
        EXPECT_TRUE(server.get());
        served.shutdown();
    }
}

TEST_F(PipeServerTest, retriesWhileAnotherProcessHoldsThePipeName) {
    // Holds the server's own pipe name with a single allowed instance, so the server cannot create
    // its pipe while this handle is open.
    UniqueHandle squatter(CreateNamedPipeW(settings.pipeName.c_str(),
                                           PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                           PIPE_TYPE_MESSAGE, 1, 0, 0, 0, nullptr));
    ASSERT_TRUE(squatter);
    start();
    // Keeps the name taken while the server is already trying, so it has to fail first and try
    // again rather than give up.
    Sleep(1'500);
    squatter.reset();
    EXPECT_EQ(call(R"({"command":"hello"})").value_or("(no reply)"), R"({"ok":true,"protocol":1})");
}

}  // namespace
}  // namespace orvanta::service
