#pragma once

// The front door of the import road: what the user pasted or opened (a subscription
// link, the client's own "orvanta://import..." link, or configuration text) becomes one
// Subscription or one ImportFailure.
//
// A new https subscription link must name a host on the allowed-domains list (refreshed
// once when the host is missing); the request carries the client's user agent on every
// hop and the device headers only while it stays on the link's origin; the reply goes to
// the interpretation of subscription_response.h. Configuration text takes the same road
// without a fetch. Hosts with non-ASCII names are converted to their ASCII (punycode)
// form first: the fetch layer does not resolve Unicode names and the list holds ASCII
// domains, so the link is stored, gated and fetched in that one form.
//
// Everything here runs on the client's import thread (one import at a time);
// normalizeLink also on the UI thread. The only shared objects are the device
// description and the allowed-domains store of fetchByLink, each built once on first use.
// Every ImportFailure raised here carries only its code.

#include "common/net.h"
#include "subscriptions/allowed_domains.h"
#include "subscriptions/device_identity.h"
#include "subscriptions/subscription.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// The limits of a subscription fetch.
inline constexpr int32_t subscriptionConnectTimeoutMs = 10000;
inline constexpr int32_t subscriptionTimeoutMs = 30000;
inline constexpr uint64_t subscriptionMaxBytes = 8ull * 1024 * 1024;
inline constexpr int32_t subscriptionMaxRedirects = 5;
// The longest text that is taken as a link or configuration.
inline constexpr std::size_t maxImportTextBytes = 8ull * 1024 * 1024;

struct ImportOptions {
    // Hosts a new subscription may be fetched from, also asked for every redirect
    // target; empty = every host.
    std::function<bool(const std::string& host)> hostFilter;
    std::string proxy;                          // empty = direct connection
    const std::atomic<bool>* cancel = nullptr;  // the fetch is abandoned when it turns true
    int32_t timeoutMs = subscriptionTimeoutMs;  // the whole fetch, redirects included
    uint64_t maxBytes = subscriptionMaxBytes;
    std::function<int64_t()> now;  // unix seconds; empty = the system clock
};

using FetchFunction = std::function<net::HttpResponse(const net::HttpRequest&)>;

// The subscription for `link`, as the client's fetch function: for a new import
// (`existingId` empty) the allowed-domains gate of importOptionsFor on the client's
// store; the device description of this machine, the client's quit flag and version.
// A refresh of an existing subscription has no gate. Throws ImportFailure. Windows only.
Subscription fetchByLink(const std::string& link, const std::string& existingId);

// The options fetchByLink imports with. For a new import the host filter answers from a
// copy of `store`'s list (refreshed when stale), refreshed once more when the link's
// host is missing from it; `store` is not touched for a refresh (`existingId` set) and
// may then be null.
ImportOptions importOptionsFor(const std::string& link, const std::string& existingId,
                               AllowedDomainsStore* store);

// Imports `text`: an http(s) link is fetched (https only, no credentials, the host
// filter, the limits of `options`, `fetch` or net::fetch) and the reply interpreted;
// anything else is configuration text, refused as "foreign_link" while a host filter is
// set. Throws ImportFailure.
Subscription importSubscription(const std::string& text, const DeviceInfo& device,
                                std::string_view appVersion, const ImportOptions& options,
                                const FetchFunction& fetch = {});

// A subscription of the profiles in pasted configuration text: its id is shortHash of
// the text, its name that of the first profile, its url the text itself. Throws the
// ImportFailure of parseSubscriptionProfiles.
Subscription importConfigText(const std::string& text, int64_t now);

// Cleans pasted text: trimmed, a byte order mark removed; "empty_link" when nothing is
// left, "response_too_large" above maxImportTextBytes. The client's own link
// ("orvanta://import" or "orvanta://import-sub", letter case ignored) is unwrapped to
// the link in its first "link" or "url" query value, else in its path, percent-decoded;
// "invalid_link" for another host, a bad escape, control bytes or NUL in the decoded
// link, a decoded link that begins with a byte order mark, nothing to decode, or a
// nested own link. Other text comes back as it is, so the
// result normalises to itself.
std::string normalizeLink(std::string_view text);

// The host of an http or https link, in ASCII lower case without brackets and trailing
// dots (a non-ASCII name in its punycode form); no value for anything else.
std::optional<std::string> linkHost(const std::string& link);

// An http(s) link with its host in ASCII: a non-ASCII host name is lower-cased and
// written in punycode; other links come back unchanged. "invalid_link" when the name has
// no ASCII form.
std::string asciiHostLink(const std::string& link);

// The ImportFailure code of a failed fetch; "" for none.
std::string importFailureCode(net::Error error);

}  // namespace orvanta
