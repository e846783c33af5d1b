#pragma once

// The allowed-domains list: the signed document that names the provider domains from
// which a new subscription may be fetched, and the mirrors that serve newer versions of
// it. The client carries one signed copy (client_settings.h), caches the last adopted
// copy with the time of the last refresh in "domains.json", and refreshes at most every
// six hours, or whenever a link names a host the list lacks (the import entry asks).
//
// AllowedDomainsStore owns the current list and the cache. The network, the clock, the
// signature check and the saving of the cache reach it through callables, so the store
// itself does no I/O and is tested with a hand-moved clock. It is thread-safe: any
// thread may call it; refreshes never overlap (a second waits for the first, then
// refreshes again), and the state lock is never held across a download, a signature
// check or the save.

#include "common/json.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// A verified list. The empty list (version 0) refuses every host.
struct AllowedDomains {
    int64_t version = 0;
    std::vector<std::string> domains;  // lower-case ASCII host names, in document order
    std::vector<std::string> mirrors;  // https URLs of newer lists, in document order

    bool operator==(const AllowedDomains&) const = default;
};

// A list is fresh for six hours after its last refresh.
inline constexpr int64_t domainsRefreshAfterMs = 6LL * 60 * 60 * 1000;

class AllowedDomainsStore {
public:
    struct Cache {
        std::string signedList;   // the signed document text last read or adopted
        int64_t checkedAtMs = 0;  // unix milliseconds of the last refresh; 0 = never
    };
    using FetchHook = std::function<std::optional<std::string>(const std::string& url)>;
    using SaveHook = std::function<void(const Cache&)>;
    using NowHook = std::function<int64_t()>;
    using VerifyHook = std::function<std::optional<AllowedDomains>(std::string_view)>;

    // The current list is the verified one of `builtinSignedList` and `cache.signedList`
    // with the higher version (the built-in one on a tie), or the empty list when neither
    // verifies. The cache is kept as given, valid or not. The default verify hook checks
    // against the built-in public key of client_settings.h.
    AllowedDomainsStore(std::string builtinSignedList, Cache cache, FetchHook fetch, SaveHook save,
                        NowHook now, VerifyHook verify = defaultVerifyHook());

    // A copy of the current list, refreshed first when the last refresh is six hours old
    // or more, or lies in the future.
    AllowedDomains domains();

    // Tries the current mirrors and then the default list address, each once, in order,
    // without repeats; the first verified list whose version is at least the current one
    // is adopted (its text becomes the cached text) and ends the attempts. Then the cache
    // is stamped with the time, also when every address failed, and handed to the save
    // hook (whose exceptions are swallowed). Returns a copy of the current list.
    AllowedDomains refresh();

    // A copy of the current list, without any refresh.
    AllowedDomains current() const;

    static VerifyHook defaultVerifyHook();

private:
    mutable std::mutex stateLock_;
    std::mutex refreshLock_;
    AllowedDomains current_;
    Cache cache_;
    FetchHook fetch_;
    SaveHook save_;
    NowHook now_;
    VerifyHook verify_;
};

// Checks a signed list against `publicKeyPem` and reads its payload with
// allowedDomainsFromPayload; no value when the signature does not hold.
std::optional<AllowedDomains> parseAllowedDomains(std::string_view document,
                                                  std::string_view publicKeyPem);

// The list a verified payload holds: a JSON object whose "version" is an integer of at
// least 1; "domains" an array of strings, each lower-cased and kept only when it is a
// valid host name (at least one must remain); "mirrors" absent, null or an array of
// strings, of which those beginning with "https://" are kept. Anything else refuses the
// whole list (no value).
std::optional<AllowedDomains> allowedDomainsFromPayload(std::string_view payload);

// The strings of a JSON array; no value when it is no array or holds a non-string.
std::optional<std::vector<std::string>> readStringArray(const Json& value);

// Whether `host` is a listed domain or a subdomain of one ("a.example.com" for
// "example.com", never "evil-example.com"). Surrounding blanks, trailing dots and ASCII
// letter case are ignored; a host with a non-ASCII byte is never allowed.
bool isHostAllowed(const AllowedDomains& list, std::string_view host);

// The download callable of the store: an HTTPS GET with "Cache-Control: no-cache",
// 5 s to connect, 8 s in all, at most 64 KiB and 5 redirects, through `proxy` (empty:
// direct), abandoned when `*cancel` turns true. The body of a 2xx answer, else nothing.
std::function<std::optional<std::string>(const std::string&)> allowedDomainsDownloader(
    std::string proxy, const std::atomic<bool>* cancel);

// The system clock in unix milliseconds.
int64_t currentTimeMs();

// The client's store, built on first use from the built-in list and "domains.json" of the
// data folder, downloading through allowedDomainsDownloader with the client's quit flag
// and saving the cache back to "domains.json". Windows only.
AllowedDomainsStore& domainStore();

// The text of "domains.json": {"signedList": ..., "checkedAtMs": ...}.
std::string domainsCacheText(const AllowedDomainsStore::Cache& cache);
// Reads that text; a missing, broken or mistyped member gives "" or 0.
AllowedDomainsStore::Cache domainsCacheFromText(std::string_view text);

}  // namespace orvanta
