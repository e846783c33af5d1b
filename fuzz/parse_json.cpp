// The nesting-limited JSON reader: never throws, takes and refuses exactly what the JSON
// library's own reader does within the nesting limit and gives the same values, and what
// it accepts writes back to a text that reads as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json.h"
#include "tests/support/same_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const orvanta::Json value = orvanta::parseJson(text);
    if (orvanta::jsonNestingDepth(text) <= orvanta::maxJsonDepth) {
        const orvanta::Json library = orvanta::Json::parse(text, nullptr, false);
        if (library.is_discarded() != value.is_discarded() ||
            (!value.is_discarded() && !orvanta::test::sameJsonValue(value, library))) {
            std::abort();
        }
    }
    if (value.is_discarded()) {
        return 0;
    }
    const orvanta::Json again = orvanta::parseJson(orvanta::dumpJson(value));
    if (again.is_discarded() || again != value) {
        std::abort();
    }
    return 0;
}
