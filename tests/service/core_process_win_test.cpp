#include "service/core_process.h"

#include "common/json.h"
#include "common/win.h"
#include "tests/support/stand_ins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace orvanta::service {
namespace {

using test::setStandInMode;
using test::StandInFolder;

// An upper limit and not a pause, long enough for a slow machine to start the core.
constexpr int32_t readyWaitMs = 10'000;
// Bigger than any pipe buffer, so a core that does not read makes the write wait.
const std::string largeConfig = R"({"padding":")" + std::string(2 * 1024 * 1024, 'p') + R"("})";

// Holds only the core's program; these tests open no adapter and need no wintun.dll.
class CoreFolder : public StandInFolder {
public:
    CoreFolder() { add(L"xray.exe"); }
};

// The steady clock does not jump when the system time is changed.
long long millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

TEST(CoreProcess, reportsAMissingCoreAfterEndingTheEarlierOne) {
    CoreFolder folder;
    StandInFolder empty;
    setStandInMode(L"ready");
    CoreProcess core;
    ASSERT_EQ(core.start(folder.path(), "{}"), "");
    ASSERT_TRUE(core.waitReady(readyWaitMs));
    // The next start clears core.process, so the test keeps its own handle to the earlier core.
    // SYNCHRONIZE is all that waiting needs.
    HANDLE earlier = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), core.process, GetCurrentProcess(), &earlier,
                                SYNCHRONIZE, FALSE, 0));
    UniqueHandle earlierCore(earlier);

    EXPECT_EQ(core.start(empty.path(), "{}"), "core_missing");
    EXPECT_EQ(WaitForSingleObject(earlierCore.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(core.process, nullptr);
    EXPECT_FALSE(core.isRunning());
    EXPECT_FALSE(core.waitReady(readyWaitMs));
}

// A line that only mentions the core's name and version, as in "silent", does not count, and
// neither does text that never gets its line end. The wait for "silent" is short because it is
// used up in full.
TEST(CoreProcess, recognisesTheReadyLineOnlyWhenWholeAndEnded) {
    struct Case {
        const wchar_t* mode;
        int32_t waitMs;
        bool ready;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {L"ready",
         readyWaitMs,
         true,
         {"2026/12/26 10:00:00.000000 [Warning] core: Xray 1.8.24 started"}},
        {L"split", readyWaitMs, true, {"2026/12/26 [Warning] core: Xray 1.8.24 started"}},
        {L"silent",
         1500,
         false,
         {"[Info] core: Xray 1.8.24 (go1.22) windows/amd64", "[Info] transport started"}},
        {L"partial", readyWaitMs, false, {}},
    };
    CoreFolder folder;
    CoreProcess core;
    for (const Case& wanted : cases) {
        setStandInMode(wanted.mode);
        ASSERT_EQ(core.start(folder.path(), "{}"), "");
        EXPECT_EQ(core.waitReady(wanted.waitMs), wanted.ready) << wideToUtf8(wanted.mode);
        core.stop();
        // The same object runs all rows, so this also shows that a start clears the log of the run
        // before.
        EXPECT_EQ(core.copyLog(), wanted.log) << wideToUtf8(wanted.mode);
    }
}

TEST(CoreProcess, keepsTheLastSixtyLinesAcrossStop) {
    CoreFolder folder;
    setStandInMode(L"lines:61:3");
    CoreProcess core;
    ASSERT_EQ(core.start(folder.path(), "{}"), "");
    EXPECT_FALSE(core.waitReady(readyWaitMs));  // ends without the ready line
    EXPECT_FALSE(core.isRunning());
    core.stop();
    core.stop();

    std::vector<std::string> expected;
    for (int line = 2; line <= 61; ++line)
        expected.push_back(line % 20 == 0 ? "" : "line " + std::to_string(line));
    EXPECT_EQ(core.copyLog(), expected);  // "unfinished" had no line feed
}

TEST(CoreProcess, dropsTheHeadOfAnOverlongLine) {
    CoreFolder folder;
    setStandInMode(L"long:70000");
    CoreProcess core;
    ASSERT_EQ(core.start(folder.path(), "{}"), "");
    EXPECT_FALSE(core.waitReady(readyWaitMs));
    core.stop();

    std::vector<std::string> log = core.copyLog();
    ASSERT_EQ(log.size(), 2u);
    // The x characters that remain must be fewer than 70000 less maxLineBytes, so at least the
    // first maxLineBytes of the line were dropped. The short line after it has to arrive whole.
    EXPECT_LT(log[0].size(), 70'000u - CoreProcess::maxLineBytes);
    EXPECT_EQ(log[0].find_first_not_of('x'), std::string::npos);
    EXPECT_EQ(log[1], "tail");
}

TEST(CoreProcess, givesTheCoreItsCommandLineFolderEnvironmentAndWholeConfiguration) {
    CoreFolder folder;
    setStandInMode(L"ready");
    // Names beginning with XRAY_ in any case must not reach the core, apart from the asset folder
    // the service sets itself. XRAYS lacks the underscore and is kept.
    SetEnvironmentVariableW(L"XRAY_LOCATION_CONFDIR", L"C:\\elsewhere");
    SetEnvironmentVariableW(L"xRaY_mixed", L"1");
    SetEnvironmentVariableW(L"XRAYS", L"kept");
    const std::string config =
        R"({"outbounds":[],"padding":")" + std::string(1'500'000, 'c') + R"("})";
    CoreProcess core;
    ASSERT_EQ(core.start(folder.path(), config), "");
    ASSERT_TRUE(core.waitReady(readyWaitMs));
    // Removed once the core has started, so that later tests in this program do not pass them on.
    SetEnvironmentVariableW(L"XRAY_LOCATION_CONFDIR", nullptr);
    SetEnvironmentVariableW(L"xRaY_mixed", nullptr);
    SetEnvironmentVariableW(L"XRAYS", nullptr);

    Json received = parseJson(folder.read(L"stand-in-received.json"));
    ASSERT_TRUE(received.is_object());
    const std::string coreFolder = wideToUtf8(folder.path());
    EXPECT_EQ(received["commandLine"],
              "\"" + coreFolder + "\\xray.exe\" run -format json -c stdin:");
    EXPECT_EQ(received["workingFolder"], coreFolder);
    std::vector<std::string> variables = received["xrayVariables"].get<std::vector<std::string>>();
    // The order of the variables is not part of the test. After sorting, XRAYS comes first because
    // S precedes the underscore.
    std::sort(variables.begin(), variables.end());
    EXPECT_EQ(variables,
              (std::vector<std::string>{"XRAYS=kept", "XRAY_LOCATION_ASSET=" + coreFolder}));
    EXPECT_EQ(received["config"].get<std::string>().size(), config.size());
    // Compared inside EXPECT_TRUE so that a failure does not print both long texts.
    EXPECT_TRUE(received["config"] == config);
}

TEST(CoreProcess, startsACoreThatEndsWithoutReadingAndThenIsNotReady) {
    CoreFolder folder;
    setStandInMode(L"unread:7");
    CoreProcess core;
    // The core is gone before it has taken the whole configuration, yet start reports no error;
    // only waitReady tells.
    EXPECT_EQ(core.start(folder.path(), largeConfig), "");
    EXPECT_FALSE(core.waitReady(readyWaitMs));
    EXPECT_FALSE(core.isRunning());
}

TEST(CoreProcess, endsACoreThatNeverReadsItsInput) {
    CoreFolder folder;
    setStandInMode(L"stuck");
    CoreProcess core;
    auto started = std::chrono::steady_clock::now();
    // The core stays alive without reading, so the write can end only through the limit of 1000
    // ms.
    EXPECT_EQ(core.start(folder.path(), largeConfig, 1000), "input_timeout");
    EXPECT_LT(millisecondsSince(started), 8000);
    EXPECT_EQ(core.process, nullptr);
    EXPECT_FALSE(core.isRunning());
}

TEST(CoreProcess, stopEndsAChildOfTheCoreThatHoldsTheOutput) {
    CoreFolder folder;
    setStandInMode(L"grandchild");
    CoreProcess core;
    ASSERT_EQ(core.start(folder.path(), "{}"), "");
    ASSERT_TRUE(core.waitReady(readyWaitMs));
    // Opened while the grandchild is still running, since its process id may be given to another
    // process once it has ended.
    UniqueHandle grandchild(
        OpenProcess(SYNCHRONIZE, FALSE, std::stoul(folder.read(L"stand-in-grandchild.txt"))));
    ASSERT_TRUE(grandchild.valid());

    auto stopping = std::chrono::steady_clock::now();
    core.stop();
    // The grandchild keeps the output open, so a stop that waited for the end of the output
    // without ending it would hang.
    EXPECT_LT(millisecondsSince(stopping), 8000);
    EXPECT_EQ(WaitForSingleObject(grandchild.get(), 5000), WAIT_OBJECT_0);
    EXPECT_EQ(
        core.copyLog(),
        std::vector<std::string>{"2026/12/26 10:00:00.000000 [Warning] core: Xray 1.8.24 started"});
}

}  // namespace
}  // namespace orvanta::service
