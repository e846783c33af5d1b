// Any text as a site the user adds to the direct sites: what normalizeSite makes of it is
// a lower-case ASCII domain that normalises to itself (but for a second "www.") and that
// a configuration takes as a direct site.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/config_rules.h"
#include "common/json.h"

namespace {

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

bool isDomainByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<std::string> site =
        orvanta::normalizeSite(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!site) {
        return 0;
    }
    require(site->size() >= 4 && site->size() <= 253);
    for (const char c : *site) {
        require(isDomainByte(c));
    }
    // Only one "www." is taken off: a second one is left for the next normalisation,
    // which may leave too few labels ("www.www.com").
    require(orvanta::normalizeSite(*site) == site || site->starts_with("www."));

    orvanta::Json config = orvanta::parseJson(R"({"outbounds":[{"tag":"proxy"}]})");
    orvanta::applyDirectSites(config, {*site});
    require(orvanta::checkConfigSafety(config).empty());
    return 0;
}
