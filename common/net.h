#pragma once

// The one way either program talks HTTP: an HTTPS GET over libcurl (mbedTLS) with its
// own redirect loop, so that every redirect target passes the URL policy and the
// caller's host policy (common/url.h). TLS 1.2 or newer, HTTP/1.1, and only the built-in
// trust store: no system store, no CA file, no proxy from the environment.
//
// All calls are synchronous and re-entrant; fetches may run on several threads at once.
// The cancel flag is the only thing another thread may touch during a fetch. Nothing
// throws for network, protocol or input problems: every failure is in
// HttpResponse::error (only memory exhaustion escapes).

#include "common/url.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanta::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string url;
    // Sent on every hop. A pair is skipped when its name is empty or holds ':', or when
    // name or value holds NUL, CR or LF; an empty value is sent as an empty header.
    HeaderList headers;
    // Sent after `headers`, only on hops whose origin (urlOrigin) is the starting URL's:
    // device identity must never reach a server a redirect leads to.
    HeaderList originHeaders;
    int32_t connectTimeoutMs = 10000;  // per hop; 0 or less leaves libcurl's default
    int32_t timeoutMs = 30000;         // whole fetch, redirects included; 0 or less: none
    int32_t lowSpeedTimeSec = 0;       // positive: abort a hop this long below 1 byte/s
    uint64_t maxBytes = 8 * 1024 * 1024;  // body bytes accepted in one hop
    int32_t maxRedirects = 5;
    HostPolicy hostPolicy;  // asked for the starting host and every redirect target
    std::string proxy;      // libcurl proxy URL; empty: direct connection
    const std::atomic<bool>* cancel = nullptr;  // true stops the fetch with cancelled
    // Progress of each non-redirect hop; `total` is 0 while no size was announced.
    // Runs on the fetching thread; an exception from it is ignored.
    std::function<void(uint64_t received, uint64_t total)> progress;
};

struct HttpResponse {
    Error error = Error::none;
    int32_t curlCode = 0;  // libcurl's result of the last hop, 0 when none ran
    int32_t status = 0;    // HTTP status of the last hop, 0 when none was read
    // Headers of the last hop: names lower-case, repeated names joined with ", ",
    // folded lines joined with one space.
    std::map<std::string, std::string> headers;
    // Emptied when libcurl or a callback reports an error; empty for 2xx answers that
    // went to a sink.
    std::string body;
    std::string url;        // URL of the last hop (the starting URL when none ran)
    int32_t redirects = 0;  // redirects followed before the last hop
};

// Receives the body of 2xx hops; false or an exception stops the transfer with
// write_failed.
using Sink = std::function<bool(const char* data, size_t size)>;

// The fetch. A fetch that ends with error none may carry any status (4xx, 5xx, 304, or
// a redirect status that is not followed): callers check the status.
//
// Redirects 301, 302, 303, 307 and 308 are followed, as GET, up to maxRedirects; one
// more, a missing or unusable Location or a non-https target gives bad_redirect (with
// that answer's status), a target host the policy refuses gives blocked_host. A start
// URL that fails the URL policy gives invalid_url or blocked_host before any network
// activity. The time budget is checked before each hop and bounds each hop.
//
// With a sink (null: the body in memory), 2xx bodies go to it and the response body
// stays empty; other bodies (error pages) are kept in memory up to about 64 KiB.
HttpResponse performFetch(const HttpRequest& request, const Sink* sink);

// The body in memory.
HttpResponse fetch(const HttpRequest& request);

// The body of a 2xx answer is written to `file` (open for writing); other answers leave
// the file untouched with their error page in the body. A null file gives write_failed
// without network activity; a short write gives write_failed. The file is neither
// flushed nor closed: the caller closes it, treats a failed close as write_failed and
// deletes the file unless the fetch succeeded with a 2xx status.
HttpResponse fetchToFile(const HttpRequest& request, FILE* file);

// The built-in trust store: public root certificates as PEM blocks one after another,
// LF line ends, no terminating NUL. Static data, handed to libcurl without copying.
std::string_view caBundle();

}  // namespace orvanta::net
