// Any text through the import entry: it returns profiles or throws ProfileParseError,
// and never anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/parse_error.h"
#include "profiles/import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const std::vector<orvanta::Profile> profiles = orvanta::parseProfiles(text, "Fuzz");
        if (profiles.empty()) {
            std::abort();  // an import never succeeds with nothing
        }
    } catch (const orvanta::ProfileParseError&) {
    }
    return 0;
}
