#include "subscriptions/import_entry.h"

#include "subscriptions/client_settings.h"

namespace orvanta {

Subscription fetchByLink(const std::string& link, const std::string& existingId) {
    static const DeviceInfo device = collectDeviceInfo();
    // The store (and its cache file) is only built once a new link is imported.
    const ImportOptions options =
        importOptionsFor(link, existingId, existingId.empty() ? &domainStore() : nullptr);
    return importSubscription(link, device, clientVersion, options);
}

}  // namespace orvanta
