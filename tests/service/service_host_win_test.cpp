// The service as a new user's machine sees it: installed from its folder with the
// stand-in core and Wintun in "core", started by the service manager, driven over the
// real pipe, then stopped and removed.

#include "common/json.h"
#include "common/protocol.h"
#include "common/win.h"
#include "profiles/import.h"
#include "service/pipe_server.h"
#include "tests/support/pipe_client.h"
#include "tests/support/run_program.h"
#include "tests/support/stand_ins.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::service {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::runProgram;

constexpr wchar_t serviceName[] = L"OrvantaVPN";
struct ServiceState {
    bool registered = false;
    DWORD state = 0;
    DWORD exitCode = 0;      // the Windows exit code of the last stop
    DWORD specificCode = 0;  // the service's own code when that is a service-specific error
    std::wstring executable;
    std::wstring displayName;
    DWORD startType = 0;
};

ServiceState queryService() {
    ServiceState found;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return found;
    SC_HANDLE service =
        OpenServiceW(manager, serviceName, SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG);
    if (service) {
        found.registered = true;
        SERVICE_STATUS status{};
        if (QueryServiceStatus(service, &status)) {
            found.state = status.dwCurrentState;
            found.exitCode = status.dwWin32ExitCode;
            found.specificCode = status.dwServiceSpecificExitCode;
        }
        DWORD needed = 0;
        QueryServiceConfigW(service, nullptr, 0, &needed);
        std::vector<BYTE> buffer(needed);
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        if (needed && QueryServiceConfigW(service, config, needed, &needed)) {
            found.executable = config->lpBinaryPathName;
            found.displayName = config->lpDisplayName;
            found.startType = config->dwStartType;
        }
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return found;
}

std::optional<Json> call(const std::string& request) {
    std::optional<std::string> reply = test::callServicePipe(servicePipeName, request);
    if (!reply)
        return std::nullopt;
    return parseJson(*reply);
}

// A client that connects and then does nothing until it is closed.
class IdleClient {
public:
    IdleClient() : pipe(test::openServicePipe(servicePipeName)) {}
    bool connected() const { return pipe.valid(); }
    // True when the service dropped the connection (a read fails instead of waiting).
    bool dropped() { return !test::readPipeMessage(pipe.get()) && GetLastError() != ERROR_TIMEOUT; }
    HANDLE handle() const { return pipe.get(); }

private:
    UniqueHandle pipe;
};

// The DACL of a kernel object as SDDL text; empty when it cannot be read.
std::wstring daclOf(HANDLE object) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return L"";
    std::wstring text;
    wchar_t* converted = nullptr;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &converted, nullptr)) {
        text = converted;
        LocalFree(converted);
    }
    LocalFree(descriptor);
    return text;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The service's folder under Program Files (the one kind of folder Wine lets it install
// from, as Wine makes every file's access list writable by the user): a copy of the
// program with the stand-ins in "core". Whatever the test does, the service is removed at
// the end.
class InstalledService : public ::testing::Test {
protected:
    InstalledService() {
        const fs::path standIns = fs::path(moduleDirectory()) / "stand-ins";
        fs::create_directories(fs::path(folder.path()) / "core");
        fs::copy_file(fs::path(SERVICE_PROGRAM), program());
        fs::copy_file(standIns / "xray.exe", fs::path(folder.path()) / "core" / "xray.exe");
        fs::copy_file(standIns / "wintun.dll", fs::path(folder.path()) / "core" / "wintun.dll");
        runProgram(program(), L"uninstall");  // what an earlier, interrupted run may have left
    }
    ~InstalledService() override { runProgram(program(), L"uninstall"); }

    std::wstring program() const { return folder.path() + L"\\orvanta-service.exe"; }

    test::StandInFolder folder;
};

TEST_F(InstalledService, installsServesConnectsAndLeavesNothingBehind) {
    ASSERT_EQ(runProgram(program(), L"install"), 0);
    ServiceState installed = queryService();
    ASSERT_TRUE(installed.registered);
    EXPECT_EQ(installed.executable, L"\"" + program() + L"\"");
    EXPECT_EQ(installed.displayName, L"Orvanta VPN");
    EXPECT_EQ(installed.startType, static_cast<DWORD>(SERVICE_AUTO_START));
    {
        // Installing again, from another folder, while the service runs: the service is
        // pointed at the new folder and the verb still succeeds.
        test::StandInFolder moved;
        const std::wstring movedProgram = moved.path() + L"\\orvanta-service.exe";
        fs::copy_file(program(), movedProgram);
        EXPECT_EQ(runProgram(movedProgram, L"install"), 0);
        EXPECT_EQ(queryService().executable, L"\"" + movedProgram + L"\"");
        EXPECT_EQ(runProgram(program(), L"install"), 0);
        EXPECT_EQ(queryService().executable, L"\"" + program() + L"\"");
    }

    // Wine keeps the DACLs of pipes and events as they were set, though it does not
    // enforce them.
    UniqueHandle quit(OpenEventW(READ_CONTROL | SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE,
                                 L"Global\\OrvantaVPN.Quit"));
    ASSERT_TRUE(quit);
    EXPECT_EQ(WaitForSingleObject(quit.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(daclOf(quit.get()), L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x100000;;;AU)");
    {
        IdleClient client;
        ASSERT_TRUE(client.connected());
        EXPECT_EQ(daclOf(client.handle()),
                  L"D:P(D;;GA;;;NU)(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x12019b;;;AU)");
    }
    std::optional<Json> hello = call(R"({"command":"hello","protocol":1})");
    ASSERT_TRUE(hello);
    EXPECT_EQ(dumpJson(*hello), R"({"ok":true,"protocol":1})");

    std::vector<Profile> profiles = parseProfiles(
        "vless://"
        "00000000-0000-0000-0000-000000000000@127.0.0.1:1?encryption=none&security=none&type=tcp#"
        "Loopback",
        "test");
    ASSERT_EQ(profiles.size(), 1u);
    std::optional<Json> connected =
        call(dumpJson(makeConnectRequest({profiles[0].config, {"example.com"}})));
    ASSERT_TRUE(connected);
    ASSERT_EQ((*connected)["state"], "running") << dumpJson(*connected);
    std::optional<Json> status = call(dumpJson(makeRequest("status")));
    ASSERT_TRUE(status);
    EXPECT_EQ(dumpJson(*status), dumpJson(*connected));

    std::optional<Json> disconnected = call(dumpJson(makeRequest("disconnect")));
    ASSERT_TRUE(disconnected);
    EXPECT_EQ(dumpJson(*disconnected), R"({"ok":true,"protocol":1,"state":"stopped"})");

    EXPECT_EQ(runProgram(program(), L"stop"), 0);
    EXPECT_EQ(queryService().state, static_cast<DWORD>(SERVICE_STOPPED));

    // A quit signal left from before (an update sets it) is cleared when the service starts.
    SetEvent(quit.get());
    EXPECT_EQ(runProgram(program(), L"install"), 0);
    EXPECT_TRUE(call(R"({"command":"hello"})"));
    EXPECT_EQ(WaitForSingleObject(quit.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

    EXPECT_EQ(runProgram(program(), L"uninstall"), 0);
    EXPECT_FALSE(queryService().registered);
    EXPECT_EQ(runProgram(program(), L"stop"), 0) << "nothing to stop";
    EXPECT_EQ(runProgram(program(), L"uninstall"), 0) << "nothing to remove";
}

TEST_F(InstalledService, dropsOversizedSilentAndNonReadingClientsWithoutStallingTheNext) {
    ASSERT_EQ(runProgram(program(), L"install"), 0);
    const std::string hello = R"({"command":"hello","protocol":1})";
    ASSERT_TRUE(call(hello));

    // A request of exactly the limit is read and answered; one byte more is dropped.
    const std::string prefix = R"({"command":"hello","padding":")";
    const std::string limit =
        prefix + std::string(maxRequestBytes - prefix.size() - 2, 'x') + "\"}";
    ASSERT_EQ(limit.size(), maxRequestBytes);
    std::optional<std::string> atLimit = test::callServicePipe(servicePipeName, limit);
    EXPECT_EQ(atLimit.value_or("(none)"), R"({"ok":true,"protocol":1})");
    EXPECT_FALSE(
        test::callServicePipe(servicePipeName, limit.substr(0, 1) + " " + limit.substr(1)));
    Clock::time_point start = Clock::now();
    EXPECT_TRUE(call(hello));
    EXPECT_LT(secondsSince(start), 5.0) << "after an oversized request";

    struct Case {
        const char* client;
        std::string sends;  // empty: sends nothing
    };
    for (const Case& idle : {Case{"silent", ""}, Case{"never reading", hello}}) {
        IdleClient client;
        ASSERT_TRUE(client.connected()) << idle.client;
        if (!idle.sends.empty()) {
            ASSERT_TRUE(test::writePipeMessage(client.handle(), idle.sends)) << idle.client;
        }
        start = Clock::now();
        std::future<std::optional<Json>> next =
            std::async(std::launch::async, [&] { return call(hello); });
        std::optional<Json> nextReply = next.get();
        ASSERT_TRUE(nextReply) << idle.client;
        EXPECT_EQ(dumpJson(*nextReply), R"({"ok":true,"protocol":1})") << idle.client;
        EXPECT_GT(secondsSince(start), 8.0) << idle.client;
        EXPECT_LT(secondsSince(start), 20.0) << idle.client;
        EXPECT_TRUE(client.dropped()) << idle.client;
        // A fresh start per case keeps every run of the real service far below the
        // updater's first manifest check, which would leave the loopback address.
        EXPECT_EQ(runProgram(program(), L"stop"), 0);
        ASSERT_EQ(runProgram(program(), L"install"), 0);
    }

    // A stop does not wait for a client that holds the pipe.
    IdleClient holder;
    ASSERT_TRUE(holder.connected());
    start = Clock::now();
    EXPECT_EQ(runProgram(program(), L"stop"), 0);
    EXPECT_LT(secondsSince(start), 8.0);
    EXPECT_EQ(runProgram(program(), L"uninstall"), 0);
}

// Another user could make the quit event first, with an access list of their own, to set
// it (quitting every client) or hold it: the service then does not start, and says so
// with an error code that the restart rules act on.
TEST_F(InstalledService, refusesToStartWithAQuitEventSomeoneElseMade) {
    PSECURITY_DESCRIPTOR everyone = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:(A;;GA;;;WD)", SDDL_REVISION_1, &everyone, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, everyone, FALSE};
    UniqueHandle planted(CreateEventW(&attributes, TRUE, FALSE, L"Global\\OrvantaVPN.Quit"));
    LocalFree(everyone);
    ASSERT_TRUE(planted);

    runProgram(program(), L"install");
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    ServiceState refused = queryService();
    while (refused.state != SERVICE_STOPPED && Clock::now() < deadline) {
        Sleep(100);
        refused = queryService();
    }
    EXPECT_EQ(refused.state, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(refused.exitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_EQ(refused.specificCode, 2u);

    // Once that event is gone the service starts and makes its own.
    planted.reset();
    ASSERT_EQ(runProgram(program(), L"install"), 0);
    EXPECT_TRUE(call(R"({"command":"hello","protocol":1})"));
    EXPECT_EQ(runProgram(program(), L"uninstall"), 0);
}

// Whatever runs as SYSTEM comes from the service's folder: one that ordinary users can
// change (Wine gives every file outside Program Files, too, an access list that lets the
// user write) is refused, and a service installed from elsewhere is left as it is.
TEST_F(InstalledService, refusesToInstallFromAFolderUsersCanChange) {
    test::StandInFolder writable(fs::temp_directory_path().wstring());
    const std::wstring writableProgram = writable.path() + L"\\orvanta-service.exe";
    fs::copy_file(program(), writableProgram);
    EXPECT_EQ(runProgram(writableProgram, L"install"), 3);
    EXPECT_FALSE(queryService().registered);

    ASSERT_EQ(runProgram(program(), L"install"), 0);
    EXPECT_EQ(runProgram(writableProgram, L"install"), 3);
    EXPECT_EQ(queryService().executable, L"\"" + program() + L"\"");
    EXPECT_EQ(runProgram(program(), L"uninstall"), 0);
}

// A service of another name that holds our display name while it exists.
class DisplayNameTaker {
public:
    DisplayNameTaker() {
        manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
        if (manager)
            service = CreateServiceW(
                manager, L"OrvantaVPN.NameTaker", L"Orvanta VPN", SERVICE_ALL_ACCESS,
                SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                L"C:\\windows\\system32\\cmd.exe", nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    ~DisplayNameTaker() {
        if (service) {
            DeleteService(service);
            CloseServiceHandle(service);
        }
        if (manager)
            CloseServiceHandle(manager);
    }
    bool created() const { return service != nullptr; }

private:
    SC_HANDLE manager = nullptr;
    SC_HANDLE service = nullptr;
};

// Repointing an existing service that the manager refuses must not report success: the
// service would go on running the older folder as SYSTEM.
TEST_F(InstalledService, failsAnInstallThatCannotRepointTheExistingService) {
    ASSERT_EQ(runProgram(program(), L"install"), 0);
    {
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE ours = OpenServiceW(manager, serviceName, SERVICE_CHANGE_CONFIG);
        ASSERT_TRUE(ours != nullptr);
        EXPECT_TRUE(ChangeServiceConfigW(ours, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                         SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, L"Orvanta VPN (older)"));
        CloseServiceHandle(ours);
        CloseServiceHandle(manager);
    }
    // Another service now holds the display name that the repoint sets again.
    DisplayNameTaker taker;
    ASSERT_TRUE(taker.created());
    test::StandInFolder moved;
    const std::wstring movedProgram = moved.path() + L"\\orvanta-service.exe";
    fs::copy_file(program(), movedProgram);
    EXPECT_EQ(runProgram(movedProgram, L"install"), 1);
    EXPECT_EQ(queryService().executable, L"\"" + program() + L"\"");
    EXPECT_EQ(runProgram(program(), L"uninstall"), 0);
}

TEST(ServiceProgram, refusesWordsThatAreNoVerbAndRunsOnlyUnderTheServiceManager) {
    const std::wstring program = fs::path(SERVICE_PROGRAM).wstring();
    EXPECT_EQ(runProgram(program, L"Install"), 2);
    EXPECT_EQ(runProgram(program, L"--help"), 2);
    EXPECT_EQ(runProgram(program, L"install now"), 1) << "two arguments start the dispatcher";
    EXPECT_EQ(runProgram(program, L""), 1);
    EXPECT_FALSE(queryService().registered);
}

// The runtime's abort would end the program with exit code 3, which reads as a refused
// folder: an exception in a verb gives exit code 1 and its reason instead.
TEST(ServiceProgram, endsAVerbThatThrowsWithExitCodeOneAndTheReason) {
    const test::ProgramOutput install =
        test::runProgramForOutput(fs::path(THROWING_SERVICE_PROGRAM).wstring(), L"install");
    EXPECT_EQ(install.exitCode, 1) << install.text;
    EXPECT_NE(install.text.find("orvanta-service: failed: the folder's access list could not be read"),
              std::string::npos)
        << install.text;
    EXPECT_FALSE(queryService().registered);
}

}  // namespace
}  // namespace orvanta::service
