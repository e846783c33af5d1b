#include "subscriptions/import_entry.h"

#include "common/text.h"
#include "subscriptions/provider_response.h"
#include "subscriptions/shutdown.h"
#include "subscriptions/subscription_response.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace orvanta {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view configSourceName = "Orvanta";

[[noreturn]] void fail(const char* code) {
    throw ImportFailure(code, "");
}

int64_t systemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Every '%' must start a two-digit escape; percentDecode would otherwise return the text
// unchanged, escapes and all.
void requireGoodEscapes(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            continue;
        }
        if (i + 2 >= text.size() || !isAsciiHexDigit(text[i + 1]) ||
            !isAsciiHexDigit(text[i + 2])) {
            fail("invalid_link");
        }
    }
}

// A decoded link with a control byte would be fetched as something else than it is
// stored and shown (a NUL ends it for the fetch layer).
void refuseControlBytes(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            fail("invalid_link");
        }
    }
}

// The link inside the client's own link: its first "link" or "url" query value, else its
// path.
std::string unwrapOwnLink(std::string_view rest) {
    const std::size_t hostEnd = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string host = asciiLower(rest.substr(0, hostEnd));
    if (host != "import-sub" && host != "import") {
        fail("invalid_link");
    }
    std::string_view tail = rest.substr(hostEnd);
    tail = tail.substr(0, std::min(tail.find('#'), tail.size()));
    std::string_view path = tail;
    std::string_view query;
    if (const std::size_t question = tail.find('?'); question != std::string_view::npos) {
        path = tail.substr(0, question);
        query = tail.substr(question + 1);
    }

    std::optional<std::string> value;
    for (const std::string& piece : split(query, '&')) {
        const std::size_t equals = piece.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string_view key(piece.data(), equals);
        if (key == "link" || key == "url") {
            value = piece.substr(equals + 1);
            break;
        }
    }
    std::string decoded;
    if (value) {
        requireGoodEscapes(*value);
        decoded = percentDecode(*value);
    } else {
        if (path.starts_with('/')) {
            path.remove_prefix(1);
        }
        if (trim(path).empty()) {
            fail("invalid_link");
        }
        requireGoodEscapes(path);
        decoded = percentDecode(path);
    }
    std::string link = trim(decoded);
    // No link begins with a byte order mark; behind one, a nested own link would pass
    // for text and be unwrapped by the next normalisation.
    if (link.empty() || istartsWith(link, "orvanta://") || link.starts_with(byteOrderMark)) {
        fail("invalid_link");
    }
    refuseControlBytes(link);
    return link;
}

bool isWebLink(std::string_view link) {
    return istartsWith(link, "https://") || istartsWith(link, "http://");
}

}  // namespace

std::string normalizeLink(std::string_view text) {
    std::string trimmed = trim(text);
    std::string_view link = trimmed;
    if (link.starts_with(byteOrderMark)) {
        link.remove_prefix(byteOrderMark.size());
    }
    if (link.empty()) {
        fail("empty_link");
    }
    if (link.size() > maxImportTextBytes) {
        fail("response_too_large");
    }
    const std::size_t separator = link.find("://");
    if (link.size() <= 2 || separator == std::string_view::npos ||
        asciiLower(link.substr(0, separator)) != "orvanta") {
        return std::string(link);
    }
    return unwrapOwnLink(link.substr(separator + 3));
}

std::string asciiHostLink(const std::string& link) {
    const std::size_t separator = link.find("://");
    if (separator == std::string::npos) {
        return link;
    }
    const std::size_t authorityStart = separator + 3;
    const std::size_t authorityEnd =
        std::min(link.find_first_of("/?#", authorityStart), link.size());
    std::size_t hostStart = authorityStart;
    const std::size_t at = link.rfind('@', authorityEnd - 1);
    if (at != std::string::npos && at >= authorityStart) {
        hostStart = at + 1;
    }
    if (hostStart < link.size() && link[hostStart] == '[') {
        return link;  // an IPv6 literal
    }
    std::size_t hostEnd = link.find(':', hostStart);
    if (hostEnd == std::string::npos || hostEnd > authorityEnd) {
        hostEnd = authorityEnd;
    }
    const std::string_view host(link.data() + hostStart, hostEnd - hostStart);
    bool ascii = true;
    for (char c : host) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    if (ascii) {
        return link;
    }
    const std::optional<std::string> converted = hostToAscii(host);
    if (!converted) {
        fail("invalid_link");
    }
    return link.substr(0, hostStart) + asciiLower(*converted) + link.substr(hostEnd);
}

std::optional<std::string> linkHost(const std::string& link) {
    std::string normalized;
    try {
        normalized = normalizeLink(link);
        if (!isWebLink(normalized)) {
            return std::nullopt;
        }
        normalized = asciiHostLink(normalized);
    } catch (const ImportFailure&) {
        return std::nullopt;
    }
    net::UrlParts parts;
    if (!net::parseUrl(normalized, parts) || (parts.scheme != "http" && parts.scheme != "https")) {
        return std::nullopt;
    }
    return parts.host;
}

ImportOptions importOptionsFor(const std::string& link, const std::string& existingId,
                               AllowedDomainsStore* store) {
    ImportOptions options;
    options.cancel = &shutdownRequested;
    if (!existingId.empty()) {
        return options;
    }
    AllowedDomains list = store != nullptr ? store->domains() : AllowedDomains{};
    const std::optional<std::string> host = linkHost(link);
    if (store != nullptr && host && !isHostAllowed(list, *host)) {
        list = store->refresh();
    }
    options.hostFilter = [list = std::move(list)](const std::string& candidate) {
        return isHostAllowed(list, candidate);
    };
    return options;
}

Subscription importSubscription(const std::string& text, const DeviceInfo& device,
                                std::string_view appVersion, const ImportOptions& options,
                                const FetchFunction& fetch) {
    const auto now = [&options] { return options.now ? options.now() : systemSeconds(); };
    std::string link = normalizeLink(text);
    if (!isWebLink(link)) {
        if (options.hostFilter) {
            fail("foreign_link");
        }
        return importConfigText(link, now());
    }
    link = asciiHostLink(link);
    net::UrlParts parts;
    if (!net::parseUrl(link, parts) || parts.hasCredentials) {
        fail("invalid_link");
    }
    if (parts.scheme != "https") {
        fail("https_required");
    }
    if (options.hostFilter && !options.hostFilter(parts.host)) {
        fail("foreign_link");
    }

    net::HttpRequest request;
    request.url = link;
    request.headers = baseHeaders(appVersion);
    request.originHeaders = deviceHeaders(device, link);
    request.connectTimeoutMs = subscriptionConnectTimeoutMs;
    request.timeoutMs = options.timeoutMs;
    request.lowSpeedTimeSec = 0;
    request.maxBytes = options.maxBytes;
    request.maxRedirects = subscriptionMaxRedirects;
    request.hostPolicy = options.hostFilter;
    request.proxy = options.proxy;
    request.cancel = options.cancel;
    const net::HttpResponse response = fetch ? fetch(request) : net::fetch(request);
    if (response.error != net::Error::none) {
        throw ImportFailure(importFailureCode(response.error), "");
    }
    checkSubscriptionResponse(response, now());
    return subscriptionFromResponse(response, link, now());
}

Subscription importConfigText(const std::string& text, int64_t now) {
    Subscription subscription;
    subscription.profiles = parseSubscriptionProfiles(text, configSourceName);
    subscription.id = shortHash(text);
    subscription.name = subscription.profiles.front().name;
    subscription.url = text;
    subscription.fetchedAt = now;
    return subscription;
}

std::string importFailureCode(net::Error error) {
    switch (error) {
        case net::Error::none:
            return {};
        case net::Error::invalid_url:
            return "invalid_link";
        case net::Error::blocked_host:
            return "foreign_link";
        case net::Error::dns:
            return "dns";
        case net::Error::tls:
            return "tls";
        case net::Error::timeout:
            return "timeout";
        case net::Error::too_large:
            return "response_too_large";
        case net::Error::cancelled:
            return "cancelled";
        case net::Error::bad_redirect:
            return "redirect";
        case net::Error::connect:
        case net::Error::write_failed:
        case net::Error::other:
            break;
    }
    return "network";
}

}  // namespace orvanta
