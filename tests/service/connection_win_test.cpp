#include "service/connection.h"

#include "common/json.h"
#include "common/win.h"
#include "service/pipe_server.h"
#include "tests/support/run_program.h"
#include "tests/support/stand_in_control.h"
#include "tests/support/stand_ins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta::service {
namespace {

using test::failStandInAdapterCreation;
using test::killStandInCores;
using test::openStandInAdapters;
using test::setStandInMode;
using test::StandInFolder;

// The session that connects in these tests, apart from two table rows in which otherSession takes
// a stopped or a failed connection.
constexpr uint32_t owner = 1;
constexpr uint32_t otherSession = 2;

// Three outbounds with the tags proxy, direct and block. The proxy entry points to port 1 on this
// machine, so no outside server is named.
const std::string profile =
    R"({"outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"127.0.0.1",)"
    R"("port":1,"users":[{"id":"00000000-0000-0000-0000-000000000000","encryption":"none"}]}]}},)"
    R"({"tag":"direct","protocol":"freedom"},{"tag":"block","protocol":"blackhole"}]})";

// Without arguments this is the connect that succeeds in mode "ready". Tests pass their own
// profile text to provoke a refusal, or sites to change the configuration the core receives.
std::string connectRequest(const std::string& profileText = profile,
                           std::vector<std::string> sites = {}) {
    return dumpJson(makeConnectRequest({profileText, std::move(sites)}));
}

// Set for a copy of this program that runs for one Windows version: its major number.
constexpr wchar_t expectedMajorVariable[] = L"ORVANTA_TEST_WINDOWS_MAJOR";

// Zero in both fields means that the version could not be read; the adapter rule then treats it as
// older than 6.2.
struct WindowsVersion {
    DWORD major = 0;
    DWORD minor = 0;
};

// RtlGetVersion is asked because GetVersionEx may name an older Windows when the program's
// manifest does not list the running one. It is looked up at run time in ntdll.dll, which every
// Windows process has loaded.
WindowsVersion runningWindows() {
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW version{};
    // The size has to be filled in before the call, since it tells the function which structure it
    // was given.
    version.dwOSVersionInfoSize = sizeof version;
    // Zero is the success status. Any other status, like a function that was not found, gives
    // version 0.0.
    if (!rtlGetVersion || rtlGetVersion(&version) != 0)
        return {};
    return {version.dwMajorVersion, version.dwMinorVersion};
}

// The reply as the pipe would send it, with the values that change from run to run
// (ports, start times, the updater's status) replaced by placeholders.
std::string send(ConnectionController& controller, uint32_t session,
                 const std::string& requestText) {
    Json reply = parseJson(replyToRequest(controller, requestText, session));
    // Only a positive integer is replaced. A port of 0, or one sent as text, stays in the reply
    // and makes the comparison fail.
    if (reply.contains("metricsPort") && reply["metricsPort"].is_number_integer() &&
        reply["metricsPort"] > 0)
        reply["metricsPort"] = "<port>";
    // A start time that is too small is left alone too, so a since of 0 would show up as a
    // difference.
    if (reply.contains("since") && reply["since"].is_number_integer() &&
        reply["since"] > 1'000'000'000)
        reply["since"] = "<since>";
    if (reply.contains("update") && reply["update"].is_object())
        reply["update"] = "<status>";
    // The text keeps the order of the members, so a missing, added or moved member also fails a
    // comparison.
    return dumpJson(reply);
}

// GoogleTest builds this fixture anew for each test. The controller takes the updater and the
// folder's path, so both are declared before it and destroyed after it.
class ConnectionTest : public ::testing::Test {
protected:
    // The mode and the adapter error live outside the fixture and would carry over from the test
    // before, so both are set back here. Error 0 lets adapter creation succeed.
    ConnectionTest() {
        folder.add(L"xray.exe");
        folder.add(L"wintun.dll");
        setStandInMode(L"ready");
        failStandInAdapterCreation(0);
    }

    // Keeps the real values instead of placeholders, for a test that looks at single fields.
    Json status(uint32_t session) {
        return parseJson(replyToRequest(controller, R"({"command":"status"})", session));
    }

    StandInFolder folder;
    Updater updater;
    ConnectionController controller{updater, folder.path()};
};

// Holds the placeholders, so it matches only a reply that came through send().
const std::string running =
    R"({"ok":true,"protocol":1,"state":"running","metricsPort":"<port>","since":"<since>"})";
const std::string stopped = R"({"ok":true,"protocol":1,"state":"stopped"})";
const std::string otherUser = R"({"ok":true,"protocol":1,"state":"other_user"})";
const std::string inUse = R"({"ok":false,"error":"in_use"})";
const std::string badRequest = R"({"ok":false,"error":"bad_request"})";
const std::string unknownCommand =
    R"({"ok":false,"error":"bad_request","message":"unknown command"})";
const std::string hello = R"({"ok":true,"protocol":1})";
const std::string updateReply = R"({"ok":true,"protocol":1,"update":"<status>"})";
// The stand-in core in mode "lines:3:1" prints three lines and ends without being ready.
const std::string failedLog = R"(["line 1","line 2","line 3"])";

// Each row is run from its own starting state, and a running or failed start comes from a connect
// by owner. Rows do not build on one another, so their order does not matter.
TEST_F(ConnectionTest, answersEveryCommandByStateAndSession) {
    enum class Start { stopped, running, failed };
    struct Case {
        Start start;
        uint32_t caller;
        std::string request;
        std::string reply;
    };
    const std::string connect = connectRequest();
    // A stopped connection has no owner, so either session may connect or disconnect. A running or
    // failed one belongs to the session that connected: the other gets other_user for status and
    // in_use for disconnect, yet it may replace a failed connection with its own connect. Requests
    // that are broken JSON, no object, or have a missing or wrongly typed member get the bare
    // bad_request. A command that is a text but matches nothing, such as "" or "Status", gets the
    // message as well.
    const std::vector<Case> cases = {
        {Start::stopped, owner, R"({"command":"hello","protocol":1})", hello},
        {Start::stopped, owner, R"({"command":"status","protocol":1})", stopped},
        {Start::stopped, otherSession, R"({"command":"disconnect","protocol":1})", stopped},
        {Start::stopped, otherSession, connect, running},
        {Start::stopped, owner, R"({"command":"Status","protocol":1})", unknownCommand},
        {Start::stopped, owner, R"({"command":"","protocol":1})", unknownCommand},
        {Start::stopped, owner, R"({"protocol":1})", badRequest},
        {Start::stopped, owner, R"({"command":5})", badRequest},
        {Start::stopped, owner, R"(["status"])", badRequest},
        {Start::stopped, owner, R"({"command":"status")", badRequest},
        {Start::stopped, owner, R"({"command":"connect","protocol":1})", badRequest},
        {Start::stopped, owner, R"({"command":"connect","profile":"{}","directSites":null})",
         badRequest},
        {Start::stopped, owner,
         R"({"command":"update_status","protocol":1,"skippedBuild":0,"check":false})", updateReply},
        {Start::stopped, owner, R"({"command":"update_start","build":11,"automatic":false})",
         updateReply},
        {Start::stopped, owner, R"({"command":"update_cancel","protocol":1})", updateReply},
        {Start::stopped, owner, R"({"command":"update_cancel","build":"11"})", badRequest},
        {Start::stopped, owner, R"({"command":"update_status","check":null})", badRequest},
        {Start::stopped, owner, R"({"command":"update_auto","protocol":1})", badRequest},
        {Start::stopped, owner, R"({"command":"update_auto","enabled":false})", updateReply},
        {Start::stopped, owner, R"({"command":"update_auto","enabled":1})", badRequest},

        {Start::running, owner, R"({"command":"status"})", running},
        {Start::running, otherSession, R"({"command":"status"})", otherUser},
        {Start::running, otherSession, R"({"command":"hello"})", hello},
        {Start::running, otherSession, R"({"command":"disconnect"})", inUse},
        {Start::running, otherSession, connect, inUse},
        {Start::running, owner, connect, running},
        {Start::running, owner, R"({"command":"disconnect"})", stopped},
        {Start::running, otherSession, R"({"command":"update_status"})", updateReply},
        {Start::running, otherSession, R"({"command":"nonsense"})", unknownCommand},

        {Start::failed, owner, R"({"command":"status"})",
         R"({"ok":true,"protocol":1,"state":"failed","log":)" + failedLog + "}"},
        {Start::failed, otherSession, R"({"command":"status"})", otherUser},
        {Start::failed, otherSession, R"({"command":"disconnect"})", inUse},
        {Start::failed, owner, R"({"command":"disconnect"})", stopped},
        {Start::failed, otherSession, connect, running},
    };
    for (const Case& wanted : cases) {
        // The row before may have left either session as the owner, and a disconnect from the
        // wrong one is refused with in_use. Asking from both reaches the stopped state in any
        // case, so the replies are not checked.
        send(controller, otherSession, R"({"command":"disconnect"})");
        send(controller, owner, R"({"command":"disconnect"})");
        if (wanted.start == Start::running) {
            ASSERT_EQ(send(controller, owner, connectRequest()), running);
        } else if (wanted.start == Start::failed) {
            // Only the start that has to fail runs in this mode. It is set back to "ready" because
            // a row may itself connect, as the last one does.
            setStandInMode(L"lines:3:1");
            ASSERT_EQ(send(controller, owner, connectRequest()),
                      R"({"ok":false,"error":"core_failed","log":)" + failedLog + "}");
            setStandInMode(L"ready");
        }
        EXPECT_EQ(send(controller, wanted.caller, wanted.request), wanted.reply)
            << "from state " << static_cast<int>(wanted.start) << ", session " << wanted.caller
            << ": " << wanted.request;
    }
    send(controller, otherSession, R"({"command":"disconnect"})");
    send(controller, owner, R"({"command":"disconnect"})");
}

// A refused connect does not leave the old connection in place: each row first connects
// successfully, then sends the request that must fail.
TEST_F(ConnectionTest, refusesConnectsThatCannotStartAndEndsTheRunningConnection) {
    // A folder without xray.exe gives the second controller nothing to start, which leads to
    // core_missing.
    StandInFolder empty;
    ConnectionController withoutCore{updater, empty.path()};
    struct Case {
        ConnectionController& controller;
        const wchar_t* mode;
        std::string request;
        std::string reply;
    };
    // The refusal names the path to the offending member, here the first outbound's
    // certificateFile, because its value is a file path.
    const Json unsafeProfile =
        Json{{"outbounds", Json::array({{{"tag", "proxy"},
                                         {"protocol", "freedom"},
                                         {"settings", {{"certificateFile", "C:\\key.pem"}}}}})}};
    // An empty text and "[1]" get the same answer: the second is valid JSON, but a configuration
    // has to be an object.
    const std::vector<Case> cases = {
        {controller, L"ready", connectRequest(""),
         R"({"ok":false,"error":"invalid_config","message":"The saved configuration is damaged."})"},
        {controller, L"ready", connectRequest("[1]"),
         R"({"ok":false,"error":"invalid_config","message":"The saved configuration is damaged."})"},
        {controller, L"ready", connectRequest(dumpJson(unsafeProfile)),
         R"({"ok":false,"error":"unsafe_config","message":".outbounds[0].settings.certificateFile points to a file"})"},
        {controller, L"lines:3:1", connectRequest(),
         R"({"ok":false,"error":"core_failed","log":)" + failedLog + "}"},
        // Never ready: the start gives up after the full wait and ends the core.
        {controller, L"silent", connectRequest(),
         R"({"ok":false,"error":"core_failed","log":["[Info] core: Xray 1.8.24 (go1.22) windows/amd64","[Info] transport started"]})"},
        {withoutCore, L"ready", connectRequest(), R"({"ok":false,"error":"core_missing"})"},
    };
    for (const Case& wanted : cases) {
        setStandInMode(L"ready");
        // The mode changes only after this connect, so the first start succeeds and the second one
        // meets the failure.
        ASSERT_EQ(send(controller, owner, connectRequest()), running);
        setStandInMode(wanted.mode);
        EXPECT_EQ(send(wanted.controller, owner, wanted.request), wanted.reply) << wanted.request;
        // The running connection belongs to controller, so a refusal by withoutCore says nothing
        // about it. The disconnect at the end of the loop ends it for that row.
        if (&wanted.controller == &controller) {
            Json after = status(owner);
            // Asks only that the state is not running, so both stopped and failed pass.
            EXPECT_NE(after["state"], "running") << wanted.request;
            EXPECT_EQ(openStandInAdapters(), 0) << wanted.request;
            EXPECT_EQ(test::runningStandInCores(), 0) << wanted.request;
        }
        send(controller, owner, R"({"command":"disconnect"})");
    }
}

// Calls replyToRequest directly because send() would hide the port that is compared with the
// configuration.
TEST_F(ConnectionTest, leavesOutRefusedDirectSitesAndPassesThePortToTheCore) {
    Json reply = parseJson(replyToRequest(
        controller,
        connectRequest(profile, {"Example.COM", "not a site!", "https://news.example.org/x"}),
        owner));
    ASSERT_EQ(reply["state"], "running") << dumpJson(reply);
    Json received = parseJson(folder.read(L"stand-in-received.json"));
    Json config = parseJson(received["config"].get<std::string>());
    EXPECT_EQ(config["metrics"]["listen"],
              "127.0.0.1:" + std::to_string(reply["metricsPort"].get<int>()));
    const std::string configText = dumpJson(config);
    // The quotes belong to the search, so the entry must be exactly domain:example.com, in lower
    // case although the request said "Example.COM".
    EXPECT_NE(configText.find("\"domain:example.com\""), std::string::npos) << configText;
    // One unusable site is left out without failing the connect, which is already known to be
    // running here.
    EXPECT_EQ(configText.find("not a site"), std::string::npos) << configText;
}

// Uses the raw replies, since send() would turn different ports and start times into equal
// placeholders.
TEST_F(ConnectionTest, reconnectKeepsTheAdapterAndSinceAndTakesANewPort) {
    Json first = parseJson(replyToRequest(controller, connectRequest(), owner));
    ASSERT_EQ(first["state"], "running");
    Sleep(1'100);  // a fresh start would show a later "since"
    Json second = parseJson(replyToRequest(controller, connectRequest(), owner));
    ASSERT_EQ(second["state"], "running");
    EXPECT_EQ(second["since"], first["since"]);
    EXPECT_NE(second["metricsPort"], first["metricsPort"]);
    // One adapter shows that the reconnect did not open a second one beside the first.
    EXPECT_EQ(openStandInAdapters(), 1);

    // A core that died unnoticed means a fresh start: new adapter, new "since".
    killStandInCores();
    // Nothing told the controller that the core died, so this connect has to find out by itself.
    // The sleep above already put more than a second between the starts, which makes the new since
    // strictly greater.
    Json third = parseJson(replyToRequest(controller, connectRequest(), owner));
    ASSERT_EQ(third["state"], "running");
    EXPECT_GT(third["since"].get<int64_t>(), first["since"].get<int64_t>());
    EXPECT_EQ(openStandInAdapters(), 1);
}

TEST_F(ConnectionTest, reportsACoreThatEndsByItselfAsFailedWithItsLog) {
    ASSERT_EQ(send(controller, owner, connectRequest()), running);
    // The test holds its own handle, so it can wait for the core whatever the controller does with
    // its handle.
    UniqueHandle core = controller.duplicateRunningCore();
    ASSERT_TRUE(core);
    killStandInCores();
    // A process may still be ending when the kill returns. Without this wait failIfCoreEnded could
    // find it running and change nothing.
    ASSERT_EQ(WaitForSingleObject(core.get(), 5'000), WAIT_OBJECT_0);
    controller.failIfCoreEnded();
    EXPECT_EQ(
        send(controller, owner, R"({"command":"status"})"),
        R"({"ok":true,"protocol":1,"state":"failed","log":["2026/12/26 10:00:00.000000 [Warning] core: Xray 1.8.24 started"]})");
    // A failed connection keeps its log but has no core to hand out.
    EXPECT_FALSE(controller.duplicateRunningCore());
    EXPECT_EQ(openStandInAdapters(), 0);
}

TEST_F(ConnectionTest, disconnectEndsTheCoreAndClosesTheAdapter) {
    ASSERT_EQ(send(controller, owner, connectRequest()), running);
    EXPECT_EQ(openStandInAdapters(), 1);
    // Has to be taken before the disconnect, as there is no running core to duplicate afterwards.
    UniqueHandle core = controller.duplicateRunningCore();
    ASSERT_TRUE(core);
    EXPECT_EQ(send(controller, owner, R"({"command":"disconnect"})"), stopped);
    // A wait of 0 only looks at the state, so the core must have ended by the time the reply is
    // returned.
    EXPECT_EQ(WaitForSingleObject(core.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(test::runningStandInCores(), 0);
    EXPECT_EQ(openStandInAdapters(), 0);
}

TEST_F(ConnectionTest, goesOnWithoutAnAdapterOnlyWhereWindowsCanDoWithout) {
    const WindowsVersion windows = runningWindows();
    wchar_t expectedMajor[8] = L"";
    // The result is 0 when the variable is not set, so an ordinary run skips this check. In the
    // copies it proves that the wanted version is in effect, as otherwise the wrong branch below
    // could pass.
    if (GetEnvironmentVariableW(expectedMajorVariable, expectedMajor, 8)) {
        ASSERT_EQ(std::to_wstring(windows.major), expectedMajor)
            << "Wine did not report the version asked for";
    }

    ASSERT_TRUE(loadWintun(folder.path()));  // the stand-in must be loaded to be told to fail
    // The same 5 comes back in the refusal as "adapter:5".
    failStandInAdapterCreation(5);
    std::string reply = send(controller, owner, connectRequest());
    failStandInAdapterCreation(0);
    // The connection goes on without an adapter from version 6.2 upwards. Windows 7 is 6.1 and
    // gets the refusal, while 10.0 passes on its major number alone.
    if (windows.major > 6 || (windows.major == 6 && windows.minor >= 2))
        EXPECT_EQ(reply, running);
    else
        EXPECT_EQ(reply, R"({"ok":false,"error":"windows_update","message":"adapter:5"})");
    send(controller, owner, R"({"command":"disconnect"})");
}

// Wine reports the Windows version set for a program's file name, so the rule above is
// run again in copies of this program named for Windows 7 and for Windows 10.
TEST(AdapterRule, isCheckedOnWindows7AndOnWindows10) {
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    struct Version {
        std::wstring name;
        std::wstring major;
    };
    for (const Version& version : {Version{L"win7", L"6"}, Version{L"win10", L"10"}}) {
        const std::wstring program = L"connection_adapter_rule_" + version.name + L".exe";
        const std::wstring settings = L"Software\\Wine\\AppDefaults\\" + program;
        // The size counts bytes and includes the ending null: "win7" takes (4 + 1) * 2 = 10 bytes.
        // The call creates the key if it does not exist.
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, settings.c_str(), L"Version", REG_SZ,
                                  version.name.c_str(),
                                  static_cast<DWORD>((version.name.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        const std::wstring copy = moduleDirectory() + L"\\" + program;
        // FALSE lets the copy replace one left over from an earlier run.
        ASSERT_TRUE(CopyFileW(self, copy.c_str(), FALSE));
        // A child gets its environment when it is created, so the variable is set before the start
        // and removed right after the run.
        SetEnvironmentVariableW(expectedMajorVariable, version.major.c_str());
        // The filter selects the rule's test alone. Without it the copy would reach this test too
        // and start further copies. The exit code is 0 only if the selected test passed.
        const int exitCode = test::runProgram(
            copy,
            L"--gtest_filter=ConnectionTest.goesOnWithoutAnAdapterOnlyWhereWindowsCanDoWithout");
        SetEnvironmentVariableW(expectedMajorVariable, nullptr);
        DeleteFileW(copy.c_str());
        EXPECT_EQ(exitCode, 0) << wideToUtf8(version.name);
    }
}

// The logoff of a session that owns nothing must leave the connection running. The state is looked
// at only after the queue has been drained.
TEST_F(ConnectionTest, logoffOfTheOwnerEndsItsConnectionAtOnce) {
    ASSERT_EQ(send(controller, owner, connectRequest()), running);
    controller.queueLogoff(otherSession);
    controller.drainLogoffQueue();
    EXPECT_EQ(send(controller, owner, R"({"command":"status"})"), running);
    controller.queueLogoff(owner);
    controller.drainLogoffQueue();
    EXPECT_EQ(send(controller, owner, R"({"command":"status"})"), stopped);
    EXPECT_EQ(openStandInAdapters(), 0);
}

TEST_F(ConnectionTest, hooksLetTheUpdaterSeeAndEndTheConnection) {
    // The hooks are taken once, before any connect, and must follow each later change of the
    // connection.
    Updater::Hooks hooks = controller.updaterHooks();
    EXPECT_FALSE(hooks.connectionActive());
    ASSERT_EQ(send(controller, owner, connectRequest()), running);
    EXPECT_TRUE(hooks.connectionActive());
    EXPECT_TRUE(hooks.connectedBy(owner));
    EXPECT_FALSE(hooks.connectedBy(otherSession));
    hooks.disconnect();
    EXPECT_FALSE(hooks.connectionActive());
    EXPECT_EQ(openStandInAdapters(), 0);

    // After a failed start connectionActive and connectedBy differ: the connection still counts as
    // active, but no longer as one made by owner.
    setStandInMode(L"lines:3:1");
    send(controller, owner, connectRequest());
    EXPECT_TRUE(hooks.connectionActive()) << "a failed connection counts as active";
    EXPECT_FALSE(hooks.connectedBy(owner));
}

}  // namespace
}  // namespace orvanta::service
