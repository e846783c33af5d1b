// The end-to-end driver's hands inside Wine: what a Linux script cannot do from outside
// the prefix. It runs as the same Windows user as the client, in the same prefix.
//   helper seed FILE [LANGUAGE]   store FILE's configuration text (links, one a line) as
//                                 the user's one subscription, its first server selected,
//                                 the language set; prints "profile ID HOST PORT" a line
//   helper list                   prints the stored list, one "subscription NAME-LENGTH
//                                 SERVERS USED TOTAL EXPIRES STATUS URL" line each
//                                 (-1 for an absent number), or "error CODE"
//   helper window                 prints "window PID VISIBLE" of the client's window;
//                                 exit code 1 when there is none
//   helper responsive             exit code 0 when the client's window answers a message
//                                 within responsiveMs, 1 when it does not
//   helper paint N [CLASS]        repaints the client's window (or the first window of
//                                 that class) N times and prints "paint MEAN_MS
//                                 ROUND_TRIP_MS": the mean time of a whole repaint, and of
//                                 an empty message to the same window
//   helper stats IMAGE...         prints "stats IMAGE PID HANDLES WORKING_SET_BYTES" for
//                                 every running process of each image name
//   helper kill IMAGE             ends every process of that image name, as a crash would
//   helper hold FILE              opens FILE sharing nothing, prints "held", and keeps it
//                                 so until its standard input ends (or holdBoundMs): no
//                                 other program can read it meanwhile
//   helper state                  prints "state WORD" with the service's connection state
//                                 ("stopped", "running", ...), or "state none" when the
//                                 service does not answer; it never starts the service
// Any failure prints a line starting with "helper:" and ends with exit code 2.

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "client/app/main_window.h"
#include "client/app/service_request.h"
#include "common/protocol.h"
#include "common/win.h"
#include "subscriptions/import_entry.h"
#include "subscriptions/local_files.h"

namespace {

using orvanta::UniqueHandle;

int fail(const std::string& why) {
    std::printf("helper: %s\n", why.c_str());
    return 2;
}

int seed(const std::wstring& file, const std::wstring& language) {
    std::string text;
    if (orvanta::readWholeFile(file, text) != orvanta::FileRead::ok)
        return fail("cannot read the configuration text");
    orvanta::Subscription subscription;
    try {
        subscription = orvanta::importConfigText(text, std::time(nullptr));
    } catch (const orvanta::ImportFailure& failure) {
        return fail("import refused: " + failure.code);
    }
    const orvanta::DataFolder& folder = orvanta::sessionDataFolder();
    orvanta::Settings settings = folder.loadSettings();
    settings.subscriptionId = subscription.id;
    settings.profileId = subscription.profiles.front().id;
    settings.language = orvanta::wideToUtf8(language);
    if (!folder.saveSubscriptions({subscription}) || !folder.saveSettings(settings))
        return fail("cannot save the data folder");
    for (const orvanta::Profile& profile : subscription.profiles)
        std::printf("profile %s %s %d\n", profile.id.c_str(), profile.host.c_str(), profile.port);
    return 0;
}

int list() {
    std::string error;
    const std::vector<orvanta::Subscription> stored =
        orvanta::sessionDataFolder().loadSubscriptions(&error);
    if (!error.empty())
        std::printf("error %s\n", error.c_str());
    for (const orvanta::Subscription& subscription : stored) {
        std::printf("subscription %zu %zu %lld %lld %lld %s %s\n", subscription.name.size(),
                    subscription.profiles.size(),
                    static_cast<long long>(orvanta::usedBytes(subscription)),
                    static_cast<long long>(subscription.totalBytes.value_or(-1)),
                    static_cast<long long>(subscription.expiresAt.value_or(-1)),
                    subscription.status.empty() ? "-" : subscription.status.c_str(),
                    subscription.url.c_str());
    }
    return 0;
}

HWND clientWindow() {
    return FindWindowW(orvanta::app::windowClassName, nullptr);
}

int window() {
    const HWND found = clientWindow();
    if (found == nullptr)
        return 1;
    DWORD processId = 0;
    GetWindowThreadProcessId(found, &processId);
    std::printf("window %lu %d\n", processId, IsWindowVisible(found) ? 1 : 0);
    return 0;
}

// A window that takes longer than this to answer is one a user sees frozen.
constexpr UINT responsiveMs = 500;

int responsive() {
    const HWND found = clientWindow();
    DWORD_PTR result = 0;
    if (found == nullptr ||
        !SendMessageTimeoutW(found, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, responsiveMs, &result))
        return 1;
    return 0;
}

double meanMs(int rounds, const std::function<void()>& round) {
    LARGE_INTEGER frequency{}, start{}, end{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (int i = 0; i < rounds; ++i)
        round();
    QueryPerformanceCounter(&end);
    return 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
           static_cast<double>(frequency.QuadPart) / rounds;
}

int paint(int rounds, const wchar_t* windowClass) {
    const HWND found = FindWindowW(windowClass, nullptr);
    if (found == nullptr || rounds <= 0)
        return fail("no such window");
    // UpdateWindow sends the paint to the window's thread and returns once it is drawn.
    const double paintMs = meanMs(rounds, [found] {
        InvalidateRect(found, nullptr, FALSE);
        UpdateWindow(found);
    });
    const double roundTripMs = meanMs(rounds, [found] { SendMessageW(found, WM_NULL, 0, 0); });
    std::printf("paint %.3f %.3f\n", paintMs, roundTripMs);
    return 0;
}

std::vector<DWORD> processesOf(const std::wstring& image) {
    std::vector<DWORD> found;
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (_wcsicmp(entry.szExeFile, image.c_str()) == 0)
            found.push_back(entry.th32ProcessID);
    }
    return found;
}

int stats(const std::vector<std::wstring>& images) {
    for (const std::wstring& image : images) {
        for (const DWORD processId : processesOf(image)) {
            const UniqueHandle process(
                OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
            if (!process)
                continue;
            DWORD handles = 0;
            GetProcessHandleCount(process.get(), &handles);
            PROCESS_MEMORY_COUNTERS memory{};
            memory.cb = sizeof(memory);
            GetProcessMemoryInfo(process.get(), &memory, sizeof(memory));
            std::printf("stats %s %lu %lu %llu\n", orvanta::wideToUtf8(image).c_str(), processId,
                        handles, static_cast<unsigned long long>(memory.WorkingSetSize));
        }
    }
    return 0;
}

int kill(const std::wstring& image) {
    for (const DWORD processId : processesOf(image)) {
        const UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId));
        if (process && TerminateProcess(process.get(), 1))
            WaitForSingleObject(process.get(), 10'000);
    }
    return 0;
}

// A holder whose driver died lets go after this long.
constexpr DWORD holdBoundMs = 120'000;

int hold(const std::wstring& file) {
    const UniqueHandle held(CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held)
        return fail("cannot open the file: " + std::to_string(GetLastError()));
    std::printf("held\n");
    // The driver closes our input to let go; a read that never ends is cut by the bound.
    const UniqueHandle reader(CreateThread(
        nullptr, 0,
        [](void*) -> DWORD {
            char byte = 0;
            DWORD count = 0;
            while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &count, nullptr) && count)
                ;
            return 0;
        },
        nullptr, 0, nullptr));
    if (reader)
        WaitForSingleObject(reader.get(), holdBoundMs);
    return 0;
}

// Long enough for a service that is busy with a connect.
constexpr uint32_t stateRequestMs = 10'000;

int state() {
    const orvanta::ServiceReply answer = orvanta::serviceRequest(
        orvanta::makeRequest("status"), stateRequestMs, orvanta::ServiceStart::never);
    const bool known = answer.status == orvanta::ServiceReplyStatus::Ok &&
                       answer.reply.is_object() && answer.reply.contains("state") &&
                       answer.reply["state"].is_string();
    std::printf("state %s\n", known ? answer.reply["state"].get<std::string>().c_str() : "none");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const std::vector<std::wstring> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == L"seed")
        return seed(args[1], args.size() > 2 ? args[2] : L"");
    if (args.size() == 1 && args[0] == L"list")
        return list();
    if (args.size() == 1 && args[0] == L"window")
        return window();
    if (args.size() == 1 && args[0] == L"responsive")
        return responsive();
    if ((args.size() == 2 || args.size() == 3) && args[0] == L"paint")
        return paint(_wtoi(args[1].c_str()),
                     args.size() == 3 ? args[2].c_str() : orvanta::app::windowClassName);
    if (args.size() >= 2 && args[0] == L"stats")
        return stats({args.begin() + 1, args.end()});
    if (args.size() == 2 && args[0] == L"kill")
        return kill(args[1]);
    if (args.size() == 2 && args[0] == L"hold")
        return hold(args[1]);
    if (args.size() == 1 && args[0] == L"state")
        return state();
    return fail(
        "usage: seed FILE [LANGUAGE] | list | window | responsive | paint N [CLASS] | "
        "stats IMAGE... | kill IMAGE | hold FILE | state");
}
