#include "subscriptions/local_files.h"

#include "common/json.h"
#include "common/win.h"

#include <dpapi.h>
#include <shlobj.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace orvanta {

namespace {

using namespace std::chrono_literals;

const wchar_t folderName[] = L"\\Orvanta VPN";
const wchar_t settingsFile[] = L"settings.json";
const wchar_t subscriptionsFile[] = L"subscriptions.dat";
const wchar_t protectionDescription[] = L"Orvanta VPN";

// Another process (a virus scanner, a backup tool) may hold the target for a moment; the
// move is retried within this bound, short enough for the UI thread.
constexpr auto moveRetryBound = 500ms;
constexpr auto moveRetryPause = 50ms;
// Bytes handed to one ReadFile or WriteFile call.
constexpr DWORD ioChunkBytes = 16u * 1024 * 1024;

// Stored files (settings, list) that could not be read, or a list that could not be
// moved aside: saves there would overwrite them with whatever the client started with.
std::mutex heldLock;
std::set<std::wstring> heldFiles;

void holdSaves(const std::wstring& path, bool held) {
    std::lock_guard lock(heldLock);
    if (held) {
        heldFiles.insert(path);
    } else {
        heldFiles.erase(path);
    }
}

bool savesHeld(const std::wstring& path) {
    std::lock_guard lock(heldLock);
    return heldFiles.count(path) != 0;
}

// Whether the folder holding `path` can be reached: a file that is not found in a folder
// that is (an offline redirected AppData) may well exist.
bool parentFolderExists(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(path.substr(0, separator).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Memory the Data Protection API hands out, wiped and freed with LocalFree. A decrypted
// list is read straight from it, so its plaintext is in no other buffer of ours.
class ProtectedBlob {
public:
    ProtectedBlob() = default;
    ~ProtectedBlob() {
        if (blob.pbData != nullptr) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }
    ProtectedBlob(const ProtectedBlob&) = delete;
    ProtectedBlob& operator=(const ProtectedBlob&) = delete;
    DATA_BLOB* put() { return &blob; }
    std::string_view bytes() const {
        return std::string_view(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
    }

private:
    DATA_BLOB blob{0, nullptr};
};

bool isTransientMoveError(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION;
}

// MoveFileExW, retried within moveRetryBound while another process holds a file. The
// system's error code of the last attempt, 0 when the move succeeded.
DWORD moveFile(const std::wstring& from, const std::wstring& to, DWORD flags) {
    const auto deadline = std::chrono::steady_clock::now() + moveRetryBound;
    while (true) {
        if (MoveFileExW(from.c_str(), to.c_str(), flags)) {
            return 0;
        }
        const DWORD error = GetLastError();
        if (!isTransientMoveError(error) || std::chrono::steady_clock::now() >= deadline) {
            return error == 0 ? ERROR_GEN_FAILURE : error;
        }
        std::this_thread::sleep_for(moveRetryPause);
    }
}

bool writeAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), ioChunkBytes));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

enum class Decryption { ok, damaged, failed };

Decryption decrypt(const std::string& ciphertext, ProtectedBlob& plaintext) {
    if (ciphertext.empty()) {
        return Decryption::damaged;
    }
    DATA_BLOB input{static_cast<DWORD>(ciphertext.size()),
                    reinterpret_cast<BYTE*>(const_cast<char*>(ciphertext.data()))};
    if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            plaintext.put())) {
        return decryptionFailureIsDamage(GetLastError()) ? Decryption::damaged : Decryption::failed;
    }
    return Decryption::ok;
}

std::string encrypt(std::string_view plaintext) {
    DATA_BLOB input{static_cast<DWORD>(plaintext.size()),
                    reinterpret_cast<BYTE*>(const_cast<char*>(plaintext.data()))};
    ProtectedBlob output;
    const BOOL protectedOk = CryptProtectData(&input, protectionDescription, nullptr, nullptr,
                                              nullptr, CRYPTPROTECT_UI_FORBIDDEN, output.put());
    return protectedOk ? std::string(output.bytes()) : std::string();
}

// Moves an unusable list to the first free moved-aside name; older copies stay.
bool moveAside(const std::wstring& folder) {
    const std::wstring source = dataFilePath(folder, subscriptionsFile);
    for (int attempt = 1; attempt <= maxMovedAsideCopies; ++attempt) {
        const DWORD error =
            moveFile(source, dataFilePath(folder, movedAsideName(attempt)), MOVEFILE_WRITE_THROUGH);
        if (error == 0) {
            return true;
        }
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            return false;
        }
    }
    return false;
}

}  // namespace

std::wstring dataDirectory() {
    wchar_t appData[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                SHGFP_TYPE_CURRENT, appData)) ||
        appData[0] == L'\0') {
        return {};
    }
    std::wstring folder = std::wstring(appData) + folderName;
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

std::wstring dataFilePath(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty()) {
        return {};
    }
    return folder + L"\\" + name;
}

FileRead readWholeFile(const std::wstring& path, std::string& bytes) {
    bytes.clear();
    if (path.empty()) {
        return FileRead::failed;
    }
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND && parentFolderExists(path) ? FileRead::missing
                                                                         : FileRead::failed;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
        static_cast<uint64_t>(size.QuadPart) > maxDataFileBytes) {
        return FileRead::failed;
    }
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, ioChunkBytes));
        DWORD read = 0;
        if (!ReadFile(file.get(), bytes.data() + done, chunk, &read, nullptr) || read == 0) {
            return FileRead::failed;
        }
        done += read;
    }
    return FileRead::ok;
}

bool writeFileAtomically(const std::wstring& path, std::string_view bytes) {
    if (path.empty()) {
        return false;
    }
    const std::wstring temporary = path + L".tmp";
    {
        UniqueHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file || !writeAll(file.get(), bytes) || !FlushFileBuffers(file.get())) {
            return false;
        }
        if (!CloseHandle(file.release())) {
            return false;
        }
    }
    return moveFile(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0;
}

Settings loadSettings(const std::wstring& folder, std::string* error) {
    const std::wstring path = dataFilePath(folder, settingsFile);
    std::string text;
    const FileRead read = readWholeFile(path, text);
    holdSaves(path, read == FileRead::failed);
    if (error != nullptr) {
        *error = read == FileRead::failed ? std::string(settingsUnreadable) : std::string();
    }
    if (read != FileRead::ok) {
        return Settings{};
    }
    return settingsFromJson(parseJson(text));
}

bool saveSettings(const std::wstring& folder, const Settings& settings) {
    const std::wstring path = dataFilePath(folder, settingsFile);
    return !savesHeld(path) && writeFileAtomically(path, dumpJson(settingsToJson(settings)));
}

namespace {

// Reads the stored list of `folder`: the subscriptions, and the error word of the load.
// Whether later saves are held back follows from the word and the move.
std::vector<Subscription> readStoredSubscriptions(const std::wstring& folder, std::string& error,
                                                  bool& holdBack) {
    error.clear();
    holdBack = false;
    std::string ciphertext;
    const FileRead read = readWholeFile(dataFilePath(folder, subscriptionsFile), ciphertext);
    if (read == FileRead::missing) {
        return {};
    }
    ProtectedBlob plaintext;
    const Decryption decryption =
        read == FileRead::ok ? decrypt(ciphertext, plaintext) : Decryption::failed;
    if (decryption == Decryption::failed) {
        error = subscriptionsUnreadable;
        holdBack = true;
        return {};
    }
    std::vector<Subscription> subscriptions;
    const bool usable =
        decryption == Decryption::ok && readStoredList(plaintext.bytes(), subscriptions);
    if (!usable) {
        error = subscriptionsDamaged;
        holdBack = !moveAside(folder);
        return {};
    }
    return subscriptions;
}

}  // namespace

std::vector<Subscription> loadSubscriptions(const std::wstring& folder, std::string* error) {
    std::string word;
    bool holdBack = false;
    std::vector<Subscription> subscriptions;
    if (folder.empty()) {
        word = subscriptionsUnreadable;
    } else {
        subscriptions = readStoredSubscriptions(folder, word, holdBack);
        holdSaves(dataFilePath(folder, subscriptionsFile), holdBack);
    }
    if (error != nullptr) {
        *error = word;
    }
    return subscriptions;
}

bool saveSubscriptions(const std::wstring& folder, const std::vector<Subscription>& subscriptions) {
    if (folder.empty() || savesHeld(dataFilePath(folder, subscriptionsFile))) {
        return false;
    }
    const SecretText plaintext = storedListText(subscriptions);
    if (plaintext.size() > maxStoredListBytes) {
        return false;
    }
    const std::string ciphertext = encrypt(plaintext);
    return !ciphertext.empty() &&
           writeFileAtomically(dataFilePath(folder, subscriptionsFile), ciphertext);
}

Settings DataFolder::loadSettings(std::string* error) const {
    return orvanta::loadSettings(path_, error);
}

bool DataFolder::saveSettings(const Settings& settings) const {
    return orvanta::saveSettings(path_, settings);
}

std::vector<Subscription> DataFolder::loadSubscriptions(std::string* error) const {
    return orvanta::loadSubscriptions(path_, error);
}

bool DataFolder::saveSubscriptions(const std::vector<Subscription>& subscriptions) const {
    return orvanta::saveSubscriptions(path_, subscriptions);
}

std::string DataFolder::readDataFile(const std::wstring& name) const {
    std::string bytes;
    if (readWholeFile(dataFilePath(path_, name), bytes) != FileRead::ok) {
        return {};
    }
    return bytes;
}

bool DataFolder::writeDataFile(const std::wstring& name, std::string_view bytes) const {
    return writeFileAtomically(dataFilePath(path_, name), bytes);
}

const DataFolder& sessionDataFolder() {
    static const DataFolder folder(dataDirectory);
    return folder;
}

}  // namespace orvanta
