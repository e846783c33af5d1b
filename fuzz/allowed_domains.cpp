// Any text as the payload of a signed allowed-domains list (its signature taken as
// checked) and as the cache file "domains.json". An accepted list holds only valid
// domains, each of which it allows, and https mirrors; the cache reads back as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "subscriptions/allowed_domains.h"

namespace {

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void readPayload(std::string_view payload) {
    const std::optional<orvanta::AllowedDomains> list = orvanta::allowedDomainsFromPayload(payload);
    if (!list) {
        return;
    }
    require(list->version >= 1 && !list->domains.empty());
    for (const std::string& domain : list->domains) {
        require(!domain.empty() && domain.size() <= 253);
        require(orvanta::isHostAllowed(*list, domain));
        require(orvanta::isHostAllowed(*list, "a." + domain));
    }
    for (const std::string& mirror : list->mirrors) {
        require(mirror.starts_with("https://"));
    }
}

void readCache(std::string_view text) {
    const orvanta::AllowedDomainsStore::Cache cache = orvanta::domainsCacheFromText(text);
    const orvanta::AllowedDomainsStore::Cache again =
        orvanta::domainsCacheFromText(orvanta::domainsCacheText(cache));
    require(again.signedList == cache.signedList && again.checkedAtMs == cache.checkedAtMs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    readPayload(text);
    readCache(text);
    return 0;
}
