#pragma once

// Standard base64 (with padding) for building encoded links and bodies in tests.

#include <mbedtls/base64.h>

#include <string>
#include <string_view>

namespace orvanta::test {

inline std::string base64Encode(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    std::size_t written = 0;
    mbedtls_base64_encode(reinterpret_cast<unsigned char*>(out.data()), out.size(), &written,
                          reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    out.resize(written);
    return out;
}

}  // namespace orvanta::test
