#include "service/updater.h"

#include "common/text.h"
#include "common/win.h"
#include "service/update_settings.h"

#include <aclapi.h>
#include <sddl.h>
#include <userenv.h>
#include <wtsapi32.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace orvanta::service {

namespace {

using namespace std::chrono_literals;

constexpr int relaunchTokenAttempts = 60;
constexpr auto relaunchTokenPause = 1s;
constexpr DWORD maxRegistryTextBytes = 8190;
const wchar_t downloadFolderSecurity[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

class LocalMemory {
public:
    LocalMemory() = default;
    ~LocalMemory() { LocalFree(memory); }
    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;
    PSECURITY_DESCRIPTOR* put() { return &memory; }
    PSECURITY_DESCRIPTOR get() const { return memory; }

private:
    PSECURITY_DESCRIPTOR memory = nullptr;
};

// The descriptor the download folder is made with; false when it cannot be built.
bool buildDownloadFolderSecurity(LocalMemory& descriptor) {
    return ConvertStringSecurityDescriptorToSecurityDescriptorW(
               downloadFolderSecurity, SDDL_REVISION_1, descriptor.put(), nullptr) != FALSE;
}

class WindowsHeldFile final : public HeldFile {
public:
    explicit WindowsHeldFile(UniqueHandle file) : file(std::move(file)) {}
    std::optional<uint64_t> size() override {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file.get(), &size)) {
            return std::nullopt;
        }
        return static_cast<uint64_t>(size.QuadPart);
    }
    size_t read(char* buffer, size_t capacity) override {
        DWORD count = 0;
        const auto wanted = static_cast<DWORD>(std::min<size_t>(capacity, MAXDWORD));
        if (!ReadFile(file.get(), buffer, wanted, &count, nullptr)) {
            return 0;
        }
        return count;
    }

private:
    UniqueHandle file;
};

class WindowsInstallerProcess final : public InstallerProcess {
public:
    WindowsInstallerProcess(UniqueHandle process, UniqueHandle mainThread)
        : process(std::move(process)), mainThread(std::move(mainThread)) {}
    void resume() override {
        ResumeThread(mainThread.get());
        mainThread.reset();
    }
    bool waitEnded(std::chrono::milliseconds bound) override {
        return WaitForSingleObject(process.get(), static_cast<DWORD>(bound.count())) ==
               WAIT_OBJECT_0;
    }

private:
    UniqueHandle process;
    UniqueHandle mainThread;
};

void startClientAs(uint32_t session, std::wstring commandLine, std::wstring workingFolder) {
    UniqueHandle token;
    for (int attempt = 0; attempt < relaunchTokenAttempts; ++attempt) {
        if (WTSQueryUserToken(session, token.put())) {
            break;
        }
        std::this_thread::sleep_for(relaunchTokenPause);
    }
    if (!token) {
        return;
    }
    void* environmentBlock = nullptr;
    if (!CreateEnvironmentBlock(&environmentBlock, token.get(), FALSE)) {
        environmentBlock = nullptr;
    }
    wchar_t desktop[] = L"winsta0\\default";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.lpDesktop = desktop;
    PROCESS_INFORMATION created{};
    if (CreateProcessAsUserW(token.get(), nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                             CREATE_UNICODE_ENVIRONMENT, environmentBlock, workingFolder.c_str(),
                             &startup, &created)) {
        CloseHandle(created.hThread);
        CloseHandle(created.hProcess);
    }
    if (environmentBlock != nullptr) {
        DestroyEnvironmentBlock(environmentBlock);
    }
}

class WindowsUpdaterSystem final : public UpdaterSystem {
public:
    explicit WindowsUpdaterSystem(const std::string& registryKey)
        : keyPath(utf8ToWide(registryKey)) {}

    uint64_t readNumber(const std::string& name) override {
        const auto key = openKey();
        if (!key) {
            return 0;
        }
        DWORD type = 0;
        uint64_t value = 0;
        DWORD size = sizeof(value);
        if (RegQueryValueExW(key.get(), utf8ToWide(name).c_str(), nullptr, &type,
                             reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS) {
            return 0;
        }
        if (type == REG_DWORD && size == 4) {
            return value & 0xFFFFFFFFu;
        }
        if (type == REG_QWORD && size == 8) {
            return value;
        }
        return 0;
    }

    std::string readText(const std::string& name) override {
        const auto key = openKey();
        if (!key) {
            return "";
        }
        std::vector<wchar_t> buffer(maxRegistryTextBytes / sizeof(wchar_t) + 1, L'\0');
        DWORD type = 0;
        DWORD size = maxRegistryTextBytes;
        if (RegQueryValueExW(key.get(), utf8ToWide(name).c_str(), nullptr, &type,
                             reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS ||
            type != REG_SZ) {
            return "";
        }
        std::wstring text(buffer.data(), size / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') {
            text.pop_back();
        }
        return wideToUtf8(text);
    }

    void writeNumber(const std::string& name, uint64_t value) override {
        const auto key = openKey();
        if (key) {
            RegSetValueExW(key.get(), utf8ToWide(name).c_str(), 0, REG_QWORD,
                           reinterpret_cast<const BYTE*>(&value), sizeof(value));
        }
    }

    void writeText(const std::string& name, const std::string& value) override {
        const auto key = openKey();
        if (key) {
            const std::wstring wide = utf8ToWide(value);
            RegSetValueExW(key.get(), utf8ToWide(name).c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(wide.c_str()),
                           static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
        }
    }

    void deleteValue(const std::string& name) override {
        const auto key = openKey();
        if (key) {
            RegDeleteValueW(key.get(), utf8ToWide(name).c_str());
        }
    }

    std::string randomHex(size_t bytes) override { return orvanta::randomHex(bytes); }

    WindowsVersion windowsVersion() override {
        using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
        WindowsVersion version;
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (ntdll == nullptr) {
            return version;
        }
        const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof(info);
        if (rtlGetVersion == nullptr || rtlGetVersion(&info) != 0) {
            return version;
        }
        version.major = static_cast<int32_t>(info.dwMajorVersion);
        version.minor = static_cast<int32_t>(info.dwMinorVersion);
        return version;
    }

    bool clientRunning() override {
        WTS_PROCESS_INFOW* processes = nullptr;
        DWORD count = 0;
        if (!WTSEnumerateProcessesW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &processes, &count)) {
            return true;
        }
        bool running = false;
        for (DWORD index = 0; index < count && !running; ++index) {
            running = processes[index].pProcessName != nullptr &&
                      iequals(wideToUtf8(processes[index].pProcessName), "orvanta.exe");
        }
        WTSFreeMemory(processes);
        return running;
    }

    std::optional<std::vector<std::string>> listFiles(
        const std::filesystem::path& folder) override {
        WIN32_FIND_DATAW entry{};
        const std::wstring pattern = (folder / L"*").wstring();
        HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE) {
            return std::nullopt;
        }
        std::vector<std::string> names;
        do {
            if ((entry.dwFileAttributes &
                 (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
                names.push_back(wideToUtf8(entry.cFileName));
            }
        } while (FindNextFileW(search, &entry));
        FindClose(search);
        return names;
    }

    DeleteResult deleteFile(const std::filesystem::path& path) override {
        if (DeleteFileW(path.c_str())) {
            return DeleteResult::deleted;
        }
        const DWORD failure = GetLastError();
        return failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND
                   ? DeleteResult::absent
                   : DeleteResult::failed;
    }

    bool prepareDownloadFolder(const std::filesystem::path& folder) override {
        // A reparse point here could send the installer anywhere: it goes, and the folder
        // is made again with an access list nobody but the system and administrators pass.
        const DWORD before = GetFileAttributesW(folder.c_str());
        if (before != INVALID_FILE_ATTRIBUTES && (before & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            RemoveDirectoryW(folder.c_str());
        }
        LocalMemory descriptor;
        if (!buildDownloadFolderSecurity(descriptor)) {
            return false;
        }
        SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
        if (!CreateDirectoryW(folder.c_str(), &attributes) &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            return false;
        }
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL accessList = nullptr;
        if (!GetSecurityDescriptorDacl(descriptor.get(), &present, &accessList, &defaulted) ||
            !present) {
            return false;
        }
        std::wstring path = folder.wstring();
        if (SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, accessList, nullptr) != ERROR_SUCCESS) {
            return false;
        }
        const DWORD after = GetFileAttributesW(folder.c_str());
        return after != INVALID_FILE_ATTRIBUTES && (after & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
               (after & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    }

    std::unique_ptr<HeldFile> openHeld(const std::filesystem::path& path) override {
        UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!file) {
            return nullptr;
        }
        return std::make_unique<WindowsHeldFile>(std::move(file));
    }

    std::unique_ptr<InstallerProcess> createInstaller(
        const std::filesystem::path& installer, const std::string& commandLine,
        const std::filesystem::path& workingFolder) override {
        std::wstring mutableCommandLine = utf8ToWide(commandLine);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION created{};
        if (!CreateProcessW(installer.c_str(), mutableCommandLine.data(), nullptr, nullptr, FALSE,
                            CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, workingFolder.c_str(),
                            &startup, &created)) {
            return nullptr;
        }
        return std::make_unique<WindowsInstallerProcess>(UniqueHandle(created.hProcess),
                                                         UniqueHandle(created.hThread));
    }

    void signalQuit(void* quitEvent, bool set) override {
        if (quitEvent == nullptr) {
            return;
        }
        if (set) {
            SetEvent(quitEvent);
        } else {
            ResetEvent(quitEvent);
        }
    }

    void relaunchClient(uint32_t session, const std::string& commandLine,
                        const std::filesystem::path& workingFolder) override {
        // A relaunch is a courtesy: failing to start its thread, or anything failing on
        // it, must not end the service.
        try {
            std::thread(
                [session](std::wstring line, std::wstring folder) {
                    try {
                        startClientAs(session, std::move(line), std::move(folder));
                    } catch (...) {
                    }
                },
                utf8ToWide(commandLine), workingFolder.wstring())
                .detach();
        } catch (...) {
        }
    }

private:
    // The updater's key, made on first use: its values outlive the service's runs.
    RegistryKey openKey() const {
        return RegistryKey::create(HKEY_LOCAL_MACHINE, keyPath,
                                   KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE);
    }

    std::wstring keyPath;
};

}  // namespace

std::shared_ptr<UpdaterSystem> windowsUpdaterSystem(const std::string& registryKey) {
    return std::make_shared<WindowsUpdaterSystem>(registryKey);
}

std::wstring downloadFolderSecurityText() {
    LocalMemory descriptor;
    wchar_t* text = nullptr;
    if (!buildDownloadFolderSecurity(descriptor) ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor.get(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        return {};
    }
    std::wstring result = text;
    LocalFree(text);
    return result;
}

namespace {

// The update server of a test build (see useUpdateSourceForTests); none in the service.
struct UpdateSource {
    std::string manifestUrl;
    std::string publicKeyPem;
};

std::optional<UpdateSource>& testUpdateSource() {
    static std::optional<UpdateSource> source;
    return source;
}

}  // namespace

void useUpdateSourceForTests(std::string manifestUrl, std::string publicKeyPem) {
    testUpdateSource() = UpdateSource{std::move(manifestUrl), std::move(publicKeyPem)};
}

UpdaterEnvironment serviceUpdaterEnvironment() {
    UpdaterEnvironment environment;
    const std::optional<UpdateSource>& source = testUpdateSource();
    environment.manifestUrl = source ? source->manifestUrl : manifestUrl();
    environment.manifestPublicKey = source ? source->publicKeyPem : std::string(manifestPublicKey);
    environment.fetch = [](const net::HttpRequest& request) { return net::fetch(request); };
    environment.fetchToFile = [](const net::HttpRequest& request, std::FILE* file) {
        return net::fetchToFile(request, file);
    };
    environment.clock = systemUpdaterClock();
    environment.system = windowsUpdaterSystem("SOFTWARE\\Orvanta VPN\\Update");
    environment.serviceFolder = std::filesystem::path(moduleDirectory());
    return environment;
}

Updater::Updater() : Updater(serviceUpdaterEnvironment()) {}

}  // namespace orvanta::service
