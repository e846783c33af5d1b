#pragma once

// Small Windows helpers shared by both programs. Windows only: include this header from
// *_win.cpp files. None of them keeps state between calls or throws for bad input (only
// memory exhaustion escapes); each is re-entrant and may be called from any thread.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvanta {

// UTF-8 to UTF-16 for Windows calls. Invalid UTF-8 becomes U+FFFD (never reported);
// empty for empty input and when the system conversion fails.
std::wstring utf8ToWide(const std::string& text);

// UTF-16 to UTF-8 for text that Windows returns. Lone surrogates become U+FFFD;
// empty for empty input and when the system conversion fails.
std::string wideToUtf8(const std::wstring& text);

// Full path of the running executable, whatever its length; empty when the system call
// fails.
std::wstring modulePath();

// Folder of the running executable without a trailing separator, whatever the length
// of its path; "C:" for an executable directly in a drive root. Empty when the system
// call fails or the path holds no separator.
std::wstring moduleDirectory();

// `byteCount` bytes from the system-preferred random generator as 2 * byteCount
// lower-case hex digits; empty on a failure of the generator (and for 0 bytes).
std::string randomHex(std::size_t byteCount);

// A TCP port that was free on 127.0.0.1 a moment ago, in host byte order; 0 on any
// Winsock failure. The port is not held: another program may take it before the caller
// binds it. Pairs its own WSAStartup/WSACleanup, so Winsock need not be set up.
std::uint16_t freeLocalPort();

// Closes `handle` unless it is null or INVALID_HANDLE_VALUE: both count as "no handle"
// everywhere in our code (APIs disagree about which one they return on failure). The
// variable keeps its value; use UniqueHandle to own a handle.
void closeHandleIfValid(HANDLE& handle);

// Owns one kernel handle (file, pipe, event, process, thread, job object, ...) and
// closes it with closeHandleIfValid when destroyed or reset. Move-only. Null and
// INVALID_HANDLE_VALUE both mean empty. Not for pseudo handles (GetCurrentProcess) or
// handles with their own release call (registry keys, service handles, HMODULE).
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle() { closeHandleIfValid(handle_); }

    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE get() const { return handle_; }
    // True unless the handle is null or INVALID_HANDLE_VALUE.
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    explicit operator bool() const { return valid(); }

    // Closes the held handle and takes `handle` instead.
    void reset(HANDLE handle = nullptr) {
        closeHandleIfValid(handle_);
        handle_ = handle;
    }
    // Gives the handle up without closing it; this object becomes empty.
    HANDLE release() {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }
    // Closes the held handle and returns the slot, for calls that return a handle
    // through a pointer (CreatePipe, DuplicateHandle, OpenProcessToken).
    HANDLE* put() {
        reset();
        return &handle_;
    }

private:
    HANDLE handle_ = nullptr;
};

// Owns one open registry key and closes it with RegCloseKey. Move-only; empty when the
// open or create call failed, so callers test it before use.
class RegistryKey {
public:
    // An existing key, or an empty one when it is missing or `access` is refused.
    static RegistryKey open(HKEY root, const std::wstring& subKey, REGSAM access);
    // The key, made (non-volatile) when missing; empty when that fails.
    static RegistryKey create(HKEY root, const std::wstring& subKey, REGSAM access);

    RegistryKey() = default;
    ~RegistryKey();
    RegistryKey(RegistryKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    HKEY get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }

private:
    explicit RegistryKey(HKEY key) : key_(key) {}
    HKEY key_ = nullptr;
};

}  // namespace orvanta
