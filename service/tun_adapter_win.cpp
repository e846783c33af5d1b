#include "service/tun_adapter.h"

#include "common/win.h"

#include <bcrypt.h>

#include <array>
#include <cstring>

namespace orvanta::service {

namespace {

// Opens the system's MD5 and releases what it made on every path.
class Md5 {
public:
    Md5() {
        if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0) == 0)
            BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
    }
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;
    ~Md5() {
        if (hash)
            BCryptDestroyHash(hash);
        if (algorithm)
            BCryptCloseAlgorithmProvider(algorithm, 0);
    }

    std::optional<std::array<unsigned char, 16>> digest(const std::string& bytes) {
        std::array<unsigned char, 16> digest{};
        if (!hash ||
            BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                           static_cast<ULONG>(bytes.size()), 0) != 0 ||
            BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) != 0)
            return std::nullopt;
        return digest;
    }

private:
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
};

// The same name always asks for the same GUID, so the adapter keeps its identity (and
// the network settings Windows keeps for it) across connections.
std::optional<GUID> adapterGuidForName(const std::wstring& name) {
    std::optional<std::array<unsigned char, 16>> digest = Md5().digest(wideToUtf8(name));
    if (!digest)
        return std::nullopt;
    GUID guid;
    static_assert(sizeof guid == 16);
    std::memcpy(&guid, digest->data(), sizeof guid);
    return guid;
}

template <typename Function>
bool lookUp(HMODULE library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return function != nullptr;
}

}  // namespace

std::optional<WintunApi> loadWintun(const std::wstring& coreFolder) {
    static bool attempted = false;
    static WintunApi api;
    static bool usable = false;
    if (!attempted) {
        attempted = true;
        std::wstring path = coreFolder + L"\\wintun.dll";
        // What Wintun itself loads comes from its own folder and the system folder only;
        // Windows 7 without the update that brought these flags refuses them.
        HMODULE library = LoadLibraryExW(
            path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!library && GetLastError() == ERROR_INVALID_PARAMETER)
            library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (library) {
            bool created = lookUp(library, "WintunCreateAdapter", api.createAdapter);
            bool closed = lookUp(library, "WintunCloseAdapter", api.closeAdapter);
            bool luid = lookUp(library, "WintunGetAdapterLUID", api.getAdapterLuid);
            usable = created && closed && luid;
        }
    }
    if (!usable)
        return std::nullopt;
    return api;
}

std::string createTunAdapter(TunAdapter& adapter, const std::wstring& coreFolder,
                             const std::wstring& name) {
    closeTunAdapter(adapter);
    std::optional<WintunApi> api = loadWintun(coreFolder);
    if (!api)
        return "wintun_missing";
    std::optional<GUID> guid = adapterGuidForName(name);
    adapter.handle = api->createAdapter(name.c_str(), name.c_str(), guid ? &*guid : nullptr);
    if (!adapter.handle) {
        DWORD code = GetLastError();
        return errorWithCode("adapter", code);
    }
    api->getAdapterLuid(adapter.handle, &adapter.luid);
    return "";
}

void closeTunAdapter(TunAdapter& adapter) {
    if (adapter.handle) {
        // The table was loaded when the adapter was made; the folder is not used again.
        if (std::optional<WintunApi> api = loadWintun(L""))
            api->closeAdapter(adapter.handle);
    }
    adapter = TunAdapter{};
}

std::string errorWithCode(const std::string& word, uint32_t code) {
    return word + ":" + std::to_string(code);
}

}  // namespace orvanta::service
