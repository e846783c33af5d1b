#pragma once

// The Wintun adapter of the service (Windows only). Before a fresh start of the core the
// service creates the adapter "Orvanta VPN" itself: the name the core's TUN inbound is
// configured with. Its GUID is derived from the name, so the adapter keeps one identity
// across connections; its LUID is kept for the reconnect filters. Wintun is the outside
// library "<core>\wintun.dll", loaded on first use and never unloaded; only its three
// entry points below are used.
//
// Threads: every operation runs on the service's pipe thread with the connection lock
// held, or in the service's final teardown; nothing here is otherwise guarded.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace orvanta::service {

// Wintun's opaque adapter handle.
using WintunAdapterHandle = void*;

// The three Wintun entry points; usable only when all three were found.
struct WintunApi {
    WintunAdapterHandle(WINAPI* createAdapter)(const wchar_t* name, const wchar_t* tunnelType,
                                               const GUID* requestedGuid) = nullptr;
    void(WINAPI* closeAdapter)(WintunAdapterHandle adapter) = nullptr;
    void(WINAPI* getAdapterLuid)(WintunAdapterHandle adapter, uint64_t* luid) = nullptr;
};

// The service's adapter record; empty (both zero) when no adapter is open.
struct TunAdapter {
    WintunAdapterHandle handle = nullptr;
    uint64_t luid = 0;  // NET_LUID
};

// The adapter name and tunnel type the controller passes.
inline constexpr wchar_t tunAdapterName[] = L"Orvanta VPN";

// The Wintun table. The first call of the process loads "<coreFolder>\wintun.dll"; later
// calls ignore the folder and return what the first found: a library that was missing,
// or lacked an entry point, stays missing until the process restarts.
std::optional<WintunApi> loadWintun(const std::wstring& coreFolder);

// Closes an adapter the record still holds, then creates the adapter `name` (also its
// tunnel type) with the GUID made of the MD5 of the UTF-8 name (no GUID if hashing
// fails), and reads its LUID. Returns "" on success, "wintun_missing" when the library or
// an entry point is unavailable, or "adapter:<code>" with Wintun's error; a failure leaves
// the record empty.
std::string createTunAdapter(TunAdapter& adapter, const std::wstring& coreFolder,
                             const std::wstring& name);

// Closes the record's adapter and empties the record; an empty record is left alone.
void closeTunAdapter(TunAdapter& adapter);

// "<word>:<code>", the code in unsigned decimal: the form of every Windows failure the
// service reports ("adapter:5", "wfp_open:1764").
std::string errorWithCode(const std::string& word, uint32_t code);

}  // namespace orvanta::service
