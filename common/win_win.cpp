#include "common/win.h"

#include "common/text.h"

#include <bcrypt.h>
#include <winsock2.h>

#include <climits>
#include <vector>

namespace orvanta {

namespace {

// Windows paths are at most 32767 UTF-16 units; the buffer never needs to grow past that.
constexpr DWORD firstPathBufferSize = MAX_PATH;
constexpr DWORD largestPathBufferSize = 65536;

}  // namespace

std::wstring utf8ToWide(const std::string& text) {
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (wideLength <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), wideLength) !=
        wideLength) {
        return {};
    }
    return wide;
}

std::string wideToUtf8(const std::wstring& text) {
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int utf8Length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (utf8Length <= 0) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(utf8Length), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), utf8Length, nullptr,
                            nullptr) != utf8Length) {
        return {};
    }
    return utf8;
}

std::wstring modulePath() {
    std::vector<wchar_t> buffer(firstPathBufferSize);
    while (true) {
        const auto size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0) {
            return {};
        }
        if (length < size) {
            return std::wstring(buffer.data(), length);
        }
        // The path was cut to fit.
        if (size >= largestPathBufferSize) {
            return {};
        }
        buffer.resize(static_cast<std::size_t>(size) * 2);
    }
}

std::wstring moduleDirectory() {
    const std::wstring path = modulePath();
    const std::size_t separator = path.find_last_of(L"/\\");
    if (separator == std::wstring::npos) {
        return {};
    }
    return path.substr(0, separator);
}

std::string randomHex(std::size_t byteCount) {
    if (byteCount == 0 || byteCount > ULONG_MAX) {
        return {};
    }
    std::vector<unsigned char> bytes(byteCount);
    const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(byteCount),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
        return {};
    }
    return hexEncode(bytes.data(), bytes.size());
}

std::uint16_t freeLocalPort() {
    WSADATA wsaData;
    if (WSAStartup(MAKEWORD(2, 2), &wsaData) != 0) {
        return 0;
    }
    std::uint16_t port = 0;
    const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (probe != INVALID_SOCKET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        int addressLength = sizeof address;
        if (bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(probe, reinterpret_cast<sockaddr*>(&address), &addressLength) == 0) {
            port = ntohs(address.sin_port);
        }
        closesocket(probe);
    }
    WSACleanup();
    return port;
}

void closeHandleIfValid(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
}

RegistryKey RegistryKey::open(HKEY root, const std::wstring& subKey, REGSAM access) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, access, &key) != ERROR_SUCCESS) {
        return {};
    }
    return RegistryKey(key);
}

RegistryKey RegistryKey::create(HKEY root, const std::wstring& subKey, REGSAM access) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        return {};
    }
    return RegistryKey(key);
}

RegistryKey::~RegistryKey() {
    if (key_ != nullptr) {
        RegCloseKey(key_);
    }
}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    if (this != &other) {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
        key_ = other.key_;
        other.key_ = nullptr;
    }
    return *this;
}

}  // namespace orvanta
