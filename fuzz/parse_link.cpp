// One link through the link splitter and then the whole link builder: both return or
// throw ProfileParseError, never anything else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/parse_error.h"
#include "profiles/link_parsing.h"
#include "profiles/proxy_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string link(reinterpret_cast<const char*>(data), size);
    try {
        orvanta::parseLink(link);
    } catch (const orvanta::ProfileParseError&) {
    }
    try {
        orvanta::profileFromLink(link, "Fuzz");
    } catch (const orvanta::ProfileParseError&) {
    }
    return 0;
}
