#pragma once

// The exception of configuration import: thrown by the importer, the direct-sites
// transform and the service's configuration completion; thrown by value, caught by const
// reference before any handler for std::exception.
//
// what() is one English sentence for the user; `code` is a lower-case code word with
// underscores ("invalid_config", "web_page", "missing_balancer_observer",
// "direct_sites_unsupported") that travels to the pipe reply and the client, where it
// becomes localised text.

#include <stdexcept>
#include <string>
#include <utility>

namespace orvanta {

class ProfileParseError : public std::runtime_error {
public:
    ProfileParseError(const std::string& message, std::string code)
        : std::runtime_error(message), code(std::move(code)) {}

    std::string code;
};

}  // namespace orvanta
