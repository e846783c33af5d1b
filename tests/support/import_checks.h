#pragma once

// Checks shared by the importer's tests: the proxy outbound of a built profile as compact
// JSON, and the message and code of a refusal.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/parse_error.h"
#include "profiles/profile.h"

namespace orvanta::test {

// The first outbound of the profile's configuration, written compactly.
inline std::string proxyOutboundJson(const Profile& profile) {
    const Json config = parseJson(profile.config);
    if (!config.is_object() || !config.contains("outbounds") || !config["outbounds"].is_array() ||
        config["outbounds"].empty()) {
        return "<no outbound in " + profile.config + ">";
    }
    return dumpJson(config["outbounds"][0]);
}

struct Refusal {
    std::string message;
    std::string code;
    bool operator==(const Refusal&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Refusal& refusal) {
    return out << '"' << refusal.message << "\" / " << refusal.code;
}

// What `action` refuses with; "<accepted>" when it returns, "<other: ...>" for an
// exception of another type.
template <typename Action>
Refusal refusalOf(Action&& action) {
    try {
        std::forward<Action>(action)();
    } catch (const ProfileParseError& error) {
        return {error.what(), error.code};
    } catch (const std::exception& error) {
        return {std::string("<other: ") + error.what() + ">", ""};
    }
    return {"<accepted>", ""};
}

// Each link of `cases` is refused by `build(link, defaultName)` with its message and the
// code "invalid_config".
template <typename Build>
void expectLinkRefusals(const std::vector<std::pair<std::string, std::string>>& cases,
                        Build&& build) {
    for (const auto& [link, message] : cases) {
        EXPECT_EQ(refusalOf([&] { build(link, "N"); }), (Refusal{message, "invalid_config"}))
            << link;
    }
}

}  // namespace orvanta::test
