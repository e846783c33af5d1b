// Stand-in for the Xray core, for the service's tests. It takes its configuration from
// standard input like the real core ("run -format json -c stdin:"), records what it was
// given in "stand-in-received.json" beside itself (command line, working folder, the
// variables whose names start with XRAY in any case, the configuration), then behaves as
// ORVANTA_STAND_IN says (the service drops every XRAY_ variable, so the mode cannot be one):
//   ready (default)  print the ready line, serve "GET /debug/vars" on the metrics port
//   split            print the ready line over several writes, ended by CR LF
//   silent           print lines holding only half of the ready signal each, stay alive
//   partial          print the ready text without a line feed, then exit 0
//   lines:N:CODE     print N lines ("line 1"...; every 20th is blank), an unfinished
//                    text, then exit with CODE
//   long:LENGTH      print a line of LENGTH "x", then the line "tail", then exit 0
//   unread:CODE      exit with CODE at once, without reading the input
//   stuck            never read the input, stay alive
//   grandchild       start a child that holds the output pipe, print the ready line and
//                    stay alive; the child's process id goes to "stand-in-grandchild.txt"
// A configuration that is not a JSON object ends it with exit code 23. No mode lives
// longer than lifetimeMs.

#include <nlohmann/json.hpp>

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

constexpr DWORD lifetimeMs = 120'000;
constexpr DWORD pieceDelayMs = 150;
// The traffic the metrics endpoint reports, in bytes per second (the client's tests
// expect these rates): 10 and 20 Mbps, figures of two whole digits on Home.
constexpr long long trafficUplinkPerSecond = 1'250'000;
constexpr long long trafficDownlinkPerSecond = 2'500'000;
constexpr std::string_view readyLine =
    "2026/12/26 10:00:00.000000 [Warning] core: Xray 1.8.24 started\r\n";

std::string toUtf8(const std::wstring& text) {
    if (text.empty())
        return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::wstring ownFolder() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

void writeOut(std::string_view text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    while (!text.empty()) {
        DWORD written = 0;
        if (!WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
            return;
        text.remove_prefix(written);
    }
}

std::string readInput() {
    std::string input;
    char block[65536];
    DWORD count = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), block, sizeof block, &count, nullptr) &&
           count > 0)
        input.append(block, count);
    return input;
}

void writeFile(const std::wstring& name, const std::string& content) {
    std::ofstream file(std::filesystem::path(ownFolder() + L"\\" + name),
                       std::ios::binary | std::ios::trunc);
    file << content;
}

void recordReceived(const std::string& config) {
    nlohmann::json xrayVariables = nlohmann::json::array();
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1)
            if (_wcsnicmp(entry, L"XRAY", 4) == 0)
                xrayVariables.push_back(toUtf8(entry));
        FreeEnvironmentStringsW(block);
    }
    wchar_t folder[MAX_PATH];
    DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
    nlohmann::json record = {{"commandLine", toUtf8(GetCommandLineW())},
                             {"workingFolder", toUtf8(std::wstring(folder, length))},
                             {"xrayVariables", xrayVariables},
                             {"config", config}};
    writeFile(L"stand-in-received.json",
              record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Serves the core's expvar document with traffic counters of the TUN inbound that grow
// with the time since the start, by trafficUplinkPerSecond and trafficDownlinkPerSecond.
void serveMetrics(const nlohmann::json& config) {
    const ULONGLONG startedAt = GetTickCount64();
    std::string listen =
        config.value(nlohmann::json::json_pointer("/metrics/listen"), std::string());
    size_t colon = listen.rfind(':');
    if (colon == std::string::npos)
        return;
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::atoi(listen.c_str() + colon + 1)));
    inet_pton(AF_INET, listen.substr(0, colon).c_str(), &address.sin_addr);
    if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server, 8) != 0)
        return;
    for (;;) {
        SOCKET client = accept(server, nullptr, nullptr);
        if (client == INVALID_SOCKET)
            return;
        std::string request;
        char block[4096];
        int count = 0;
        while (request.find("\r\n\r\n") == std::string::npos &&
               (count = recv(client, block, sizeof block, 0)) > 0)
            request.append(block, count);
        std::string reply;
        if (request.rfind("GET /debug/vars ", 0) == 0) {
            const long long elapsedMs = static_cast<long long>(GetTickCount64() - startedAt);
            const long long uplink = trafficUplinkPerSecond * elapsedMs / 1000;
            const long long downlink = trafficDownlinkPerSecond * elapsedMs / 1000;
            nlohmann::json vars = {
                {"cmdline", {"xray"}},
                {"stats",
                 {{"inbound", {{"orvanta-tun", {{"downlink", downlink}, {"uplink", uplink}}}}},
                  {"outbound", nlohmann::json::object()}}}};
            std::string body = vars.dump();
            reply =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
                "Content-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        } else {
            reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        }
        send(client, reply.data(), static_cast<int>(reply.size()), 0);
        shutdown(client, SD_SEND);
        closesocket(client);
    }
}

// A child of this program in mode "stuck" that inherits our output pipe.
void startGrandchild() {
    SetEnvironmentVariableW(L"ORVANTA_STAND_IN", L"stuck");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(path) + L"\" run";
    if (!CreateProcessW(path, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process))
        std::exit(24);
    writeFile(L"stand-in-grandchild.txt", std::to_string(process.dwProcessId));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

int numberAfter(const std::string& text, size_t position) {
    return position < text.size() ? std::atoi(text.c_str() + position) : 0;
}

}  // namespace

int wmain() {
    char modeText[64] = "ready";
    GetEnvironmentVariableA("ORVANTA_STAND_IN", modeText, sizeof modeText);
    std::string mode = modeText;

    if (mode.rfind("unread:", 0) == 0)
        return numberAfter(mode, 7);
    if (mode == "stuck") {
        Sleep(lifetimeMs);
        return 0;
    }

    std::string configText = readInput();
    recordReceived(configText);
    nlohmann::json config = nlohmann::json::parse(configText, nullptr, false);
    if (!config.is_object()) {
        writeOut("Failed to start: the configuration is not a JSON object\n");
        return 23;
    }

    if (mode == "ready") {
        writeOut(readyLine);
        serveMetrics(config);
    } else if (mode == "split") {
        for (std::string_view piece :
             {"2026/12/26 [Warning] co", "re: Xray 1.8.24 st", "arted\r", "\n"}) {
            writeOut(piece);
            Sleep(pieceDelayMs);
        }
    } else if (mode == "silent") {
        writeOut("[Info] core: Xray 1.8.24 (go1.22) windows/amd64\n[Info] transport started\n");
    } else if (mode == "partial") {
        writeOut("[Warning] core: Xray 1.8.24 started");
        Sleep(pieceDelayMs);
        return 0;
    } else if (mode.rfind("lines:", 0) == 0) {
        int count = numberAfter(mode, 6);
        std::string text;
        for (int line = 1; line <= count; ++line)
            text += (line % 20 == 0 ? std::string() : "line " + std::to_string(line)) + "\n";
        writeOut(text + "unfinished");
        return numberAfter(mode, mode.find(':', 6) + 1);
    } else if (mode.rfind("long:", 0) == 0) {
        writeOut(std::string(numberAfter(mode, 5), 'x') + "\ntail\n");
        return 0;
    } else if (mode == "grandchild") {
        startGrandchild();
        writeOut(readyLine);
    }
    Sleep(lifetimeMs);
    return 0;
}
