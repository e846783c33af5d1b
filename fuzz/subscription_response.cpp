// A provider's reply with any status, headers and body through both steps of its
// interpretation: each returns or throws ImportFailure, never anything else, and what
// comes out stays within the bounds the readers promise.
//
// Input: two bytes of HTTP status, eight bytes of the caller's clock, then "name: value"
// lines up to the first empty line (names lower-cased and repeats joined, as the fetch
// stores them), then the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/text.h"
#include "subscriptions/subscription_response.h"

namespace {

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

orvanta::net::HttpResponse replyFrom(std::string_view input) {
    orvanta::net::HttpResponse reply;
    const std::size_t split = input.find("\n\n");
    const std::string_view head = input.substr(0, split);
    reply.body = split == std::string_view::npos ? "" : std::string(input.substr(split + 2));
    for (const std::string& line : orvanta::split(head, '\n')) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) {
            continue;
        }
        const std::string name = orvanta::asciiLower(line.substr(0, colon));
        const std::string value = orvanta::trim(std::string_view(line).substr(colon + 1));
        const auto [entry, added] = reply.headers.emplace(name, value);
        if (!added) {
            entry->second += ", " + value;
        }
    }
    return reply;
}

void checkFailure(const orvanta::ImportFailure& failure) {
    require(!failure.code.empty() && failure.code == failure.what());
    require(!failure.retryAfter || (*failure.retryAfter >= 0 && *failure.retryAfter <= 86400));
    require(orvanta::utf8ToCodePoints(failure.message).size() <= 1024);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t prefix = 10;
    if (size < prefix) {
        return 0;
    }
    std::uint16_t status = 0;
    std::int64_t now = 0;
    std::memcpy(&status, data, sizeof status);
    std::memcpy(&now, data + sizeof status, sizeof now);
    orvanta::net::HttpResponse reply =
        replyFrom(std::string_view(reinterpret_cast<const char*>(data) + prefix, size - prefix));
    reply.status = status;

    try {
        orvanta::checkSubscriptionResponse(reply, now);
    } catch (const orvanta::ImportFailure& failure) {
        checkFailure(failure);
        require(!failure.provider);
    }
    try {
        const orvanta::Subscription subscription =
            orvanta::subscriptionFromResponse(reply, "https://sub.example.com/u/1", now);
        require(!subscription.profiles.empty() && subscription.id.size() == 32);
        require(!subscription.name.empty() && subscription.fetchedAt == now);
        for (const auto& counter :
             {subscription.uploadBytes, subscription.downloadBytes, subscription.totalBytes}) {
            require(!counter || *counter >= 0);
        }
        require(!subscription.updateIntervalSeconds ||
                (*subscription.updateIntervalSeconds >= 300 &&
                 *subscription.updateIntervalSeconds <= 604800));
    } catch (const orvanta::ImportFailure& failure) {
        checkFailure(failure);
    }
    return 0;
}
