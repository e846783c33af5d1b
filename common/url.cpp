#include "common/url.h"

#include "common/text.h"

#include <curl/curl.h>

#include <charconv>
#include <mutex>
#include <utility>

namespace orvanta::net {

void CurlUrlDelete::operator()(Curl_URL* handle) const {
    curl_url_cleanup(handle);
}

void initCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

CurlUrlHandle makeUrlHandle(const std::string& url) {
    initCurl();
    CurlUrlHandle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(),
                                CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return nullptr;
    }
    return handle;
}

namespace {

// A part libcurl cannot give reads as "".
std::string urlPart(Curl_URL* handle, CURLUPart part, unsigned int flags = 0) {
    char* value = nullptr;
    if (curl_url_get(handle, part, &value, flags) != CURLUE_OK || value == nullptr) {
        return {};
    }
    std::string text(value);
    curl_free(value);
    return text;
}

bool readParts(Curl_URL* handle, UrlParts& parts) {
    parts.scheme = asciiLower(urlPart(handle, CURLUPART_SCHEME));

    std::string host = urlPart(handle, CURLUPART_HOST);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    while (!host.empty() && host.back() == '.') {
        host.pop_back();
    }
    parts.host = asciiLower(host);

    std::string port = urlPart(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    parts.port = 0;
    std::from_chars(port.data(), port.data() + port.size(), parts.port);

    parts.hasCredentials = !urlPart(handle, CURLUPART_USER).empty() ||
                           !urlPart(handle, CURLUPART_PASSWORD).empty();
    return !parts.scheme.empty() && !parts.host.empty();
}

}  // namespace

bool parseUrl(const std::string& url, UrlParts& parts) {
    auto handle = makeUrlHandle(url);
    return handle && readParts(handle.get(), parts);
}

std::string urlOrigin(const std::string& url) {
    UrlParts parts;
    if (!parseUrl(url, parts) || parts.scheme != "https" || parts.hasCredentials) {
        return {};
    }
    return "https://" + parts.host + ":" + std::to_string(parts.port);
}

std::string_view trimHeaderBlanks(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

Error checkParsedUrl(Curl_URL* handle, const HostPolicy& policy) {
    UrlParts parts;
    if (!readParts(handle, parts) || parts.scheme != "https" || parts.hasCredentials) {
        return Error::invalid_url;
    }
    if (policy && !policy(parts.host)) {
        return Error::blocked_host;
    }
    return Error::none;
}

Error resolveRedirect(const std::string& currentUrl, const std::string& location,
                      const HostPolicy& policy, std::string& nextUrl) {
    const std::string target(trimHeaderBlanks(location));
    if (target.empty()) {
        return Error::bad_redirect;
    }
    auto handle = makeUrlHandle(currentUrl);
    // Set on the handle that holds the current URL, a relative reference resolves.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, target.c_str(),
                                CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return Error::bad_redirect;
    }
    Error verdict = checkParsedUrl(handle.get(), policy);
    if (verdict != Error::none) {
        return verdict == Error::blocked_host ? Error::blocked_host : Error::bad_redirect;
    }
    std::string resolved = urlPart(handle.get(), CURLUPART_URL);
    if (resolved.empty()) {
        return Error::bad_redirect;
    }
    nextUrl = std::move(resolved);
    return Error::none;
}

}  // namespace orvanta::net
