// Stand-in of the desktop client "orvanta.exe": writes its command line to
// "client-command-line.txt" beside itself and ends. It is started as the session's
// user with that user's environment, so its own folder is all it can rely on.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

int wmain() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring record(path, length);
    record = record.substr(0, record.find_last_of(L'\\') + 1) + L"client-command-line.txt";
    const wchar_t* line = GetCommandLineW();
    const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::vector<char> text(size > 0 ? size : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, line, -1, text.data(), size, nullptr, nullptr);
    if (FILE* file = _wfopen(record.c_str(), L"ab")) {
        std::fprintf(file, "%s\n", text.data());
        std::fclose(file);
    }
    return 0;
}
