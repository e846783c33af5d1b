/*
 * Builds the process-wide store on the first call of domainStore() and ties it to the data folder,
 * the downloader and the system clock.
 */
#include "subscriptions/allowed_domains.h"

#include "subscriptions/client_settings.h"
#include "subscriptions/local_files.h"
#include "subscriptions/shutdown.h"

namespace orvanta {

AllowedDomainsStore& domainStore() {
    // Initialisation of a local static is thread-safe, so simultaneous first calls still build one
    // store.
    static AllowedDomainsStore store = [] {
        // The save hook captures this array by value, so the name outlives the initialiser.
        const wchar_t cacheFile[] = L"domains.json";
        return AllowedDomainsStore(
            std::string(client_settings::builtinDomainsList),
            domainsCacheFromText(sessionDataFolder().readDataFile(cacheFile)),
            allowedDomainsDownloader("", &shutdownRequested),
            [cacheFile](const AllowedDomainsStore::Cache& cache) {
                sessionDataFolder().writeDataFile(cacheFile, domainsCacheText(cache));
            },
            currentTimeMs);
    }();
    return store;
}

}  // namespace orvanta
