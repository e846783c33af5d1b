#pragma once

// The URL layer under the HTTPS fetch (common/net.h): the fetch error codes, the parts
// of a URL as the fetch compares them, the URL policy every request and every redirect
// target must pass (https only, no credentials, the caller's host policy), origins, the
// resolution of redirect targets and libcurl's once-per-process start.
//
// URLs are parsed with libcurl's URL interface, always with CURLU_NON_SUPPORT_SCHEME so
// that URLs of other schemes parse and are refused by the policy, not by the parser.
// Nothing here opens a connection. Every function is re-entrant and may run on several
// threads at once; none throws for bad input (only memory exhaustion escapes).

#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct Curl_URL;  // libcurl's CURLU

namespace orvanta::net {

// Why a fetch failed; carried as an integer.
enum class Error : int {
    none = 0,
    invalid_url = 1,   // does not parse, is not https or carries credentials
    blocked_host = 2,  // the host policy refused a host
    dns = 3,           // the host or proxy name did not resolve
    connect = 4,       // connecting, sending or receiving failed, or a nonsense answer
    tls = 5,           // TLS handshake or certificate verification failed
    timeout = 6,       // the time budget ran out
    too_large = 7,     // more bytes than the request allows
    cancelled = 8,     // the caller's cancel flag was set
    bad_redirect = 9,  // a redirect was not followed (no or bad target, too many)
    write_failed = 10, // the receiver of the body refused data
    other = 11,
};

// Answers whether a host may be contacted. It receives the host of UrlParts: ASCII
// lower-case, without the brackets of an IPv6 literal and without trailing dots.
// An empty policy allows every host.
using HostPolicy = std::function<bool(const std::string& host)>;

struct UrlParts {
    std::string scheme;           // ASCII lower-case
    std::string host;             // lower-case, no IPv6 brackets, no trailing '.'
    int port = 0;                 // explicit or the scheme's default; 0 when libcurl has none
    bool hasCredentials = false;  // a user name or a password is present
};

struct CurlUrlDelete {
    void operator()(Curl_URL* handle) const;
};
// Owns a libcurl URL handle.
using CurlUrlHandle = std::unique_ptr<Curl_URL, CurlUrlDelete>;

// libcurl's global initialisation (all features), at most once per process whoever
// calls it first; libcurl is never cleaned up. Every function here that uses libcurl
// calls it first.
void initCurl();

// A new URL handle holding `url`; null when the handle cannot be made or the text
// does not parse.
CurlUrlHandle makeUrlHandle(const std::string& url);

// Reads the parts of `url`. True when it parses and both scheme and host are non-empty.
bool parseUrl(const std::string& url, UrlParts& parts);

// "https://" + host + ":" + port: equal for URLs that reach the same server, whatever
// the case of the host, trailing dots or an explicit default port. "" for text that does
// not parse, a scheme other than https, or credentials. Only ever compared, not fetched
// (an IPv6 host is written without brackets).
std::string urlOrigin(const std::string& url);

// The URL policy on a parsed handle: invalid_url unless the parts read, the scheme is
// exactly "https" and there are no credentials; then blocked_host when `policy` is set
// and refuses the host; otherwise none. The port is not restricted.
Error checkParsedUrl(Curl_URL* handle, const HostPolicy& policy);

// `text` without the tabs, line feeds, carriage returns and spaces (these four only) at
// either end: the blanks that may surround an HTTP header line or value.
std::string_view trimHeaderBlanks(std::string_view text);

// Resolves a redirect's Location value (trimmed of tabs, CR, LF and spaces; relative
// references resolve against `currentUrl`) and applies the URL policy to the result.
// On none, `nextUrl` holds the absolute URL. An empty Location, one that does not parse
// or one that fails the policy's URL rules gives bad_redirect; a host the policy refuses
// gives blocked_host. `nextUrl` is left alone on failure.
Error resolveRedirect(const std::string& currentUrl, const std::string& location,
                      const HostPolicy& policy, std::string& nextUrl);

}  // namespace orvanta::net
