// The client's stored files as it reads them back, whoever wrote them: any text as
// settings.json and as the decrypted subscription list. The lenient readers never throw,
// keep only what they accept, and what they read is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "subscriptions/subscription.h"

namespace {

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void readSettings(const orvanta::Json& value) {
    const orvanta::Settings settings = orvanta::settingsFromJson(value);
    require(settings.mode == orvanta::RoutingMode::tun && settings.skippedBuild >= 0);
    for (const std::string& site : settings.directSites) {
        require(!site.empty());
    }
    const orvanta::Json written = orvanta::settingsToJson(settings);
    require(orvanta::settingsFromJson(orvanta::parseJson(orvanta::dumpJson(written))) == settings);
}

void readSubscriptions(const orvanta::Json& value) {
    const std::vector<orvanta::Subscription> list = orvanta::subscriptionsFromJson(value);
    for (const orvanta::Subscription& subscription : list) {
        require(!subscription.id.empty() && !subscription.profiles.empty());
        require(subscription.fetchedAt >= 0);
        for (const orvanta::Profile& profile : subscription.profiles) {
            require(!profile.id.empty() && !profile.config.empty());
        }
    }
    const orvanta::Json written = orvanta::subscriptionsToJson(list);
    require(orvanta::subscriptionsFromJson(orvanta::parseJson(orvanta::dumpJson(written))) == list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const orvanta::Json value =
        orvanta::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    readSettings(value);
    readSubscriptions(value);
    return 0;
}
