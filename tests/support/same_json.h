#pragma once

// Structural equality of JSON values, for tests that hold one reader against another:
// the same kind of value all the way down (a signed and an unsigned 5 compare equal with
// == but are read differently), floats bit for bit, object members in the same order.

#include "common/json.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace orvanta::test {

inline bool sameJsonValue(const Json& a, const Json& b) {
    if (a.type() != b.type()) {
        return false;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (auto x = a.items().begin(), y = b.items().begin(); x != a.items().end(); ++x, ++y) {
            if (x.key() != y.key() || !sameJsonValue(x.value(), y.value())) {
                return false;
            }
        }
        return true;
    }
    if (a.is_array()) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(),
                          [](const Json& x, const Json& y) { return sameJsonValue(x, y); });
    }
    if (a.is_number_float()) {
        return std::bit_cast<std::uint64_t>(a.get<double>()) ==
               std::bit_cast<std::uint64_t>(b.get<double>());
    }
    return a == b;
}

}  // namespace orvanta::test
