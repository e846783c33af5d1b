/*
 * Runs an HTTPS GET as a chain of single libcurl transfers, following redirects itself.
 * performFetch checks the starting URL, configures one easy handle, then loops: each pass sets the
 * remaining time, headers and URL, runs the transfer, and either returns or resolves the next
 * target. During a transfer, libcurl calls onHeader, onBody and onProgress, which share one
 * Transfer object that records status, headers, body and the reason for a stop. Those records are
 * turned into the response only after curl_easy_perform has returned. The process-wide state
 * declared here is the pair of test settings, read under a mutex.
 */
#include "common/net.h"

#include "common/text.h"

#include <curl/curl.h>
#include <mbedtls/build_info.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>

// Fetches run on several threads at once, and every TLS 1.3 handshake uses mbedTLS's
// process-wide random generator and PSA key slots: without its locks they race.
#if !defined(MBEDTLS_THREADING_C) || !defined(MBEDTLS_THREADING_PTHREAD)
#error \
    "mbedTLS is built without MBEDTLS_THREADING_C and MBEDTLS_THREADING_PTHREAD: run scripts/build-deps"
#endif

namespace orvanta::net {

namespace {

struct EasyDelete {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDelete>;

struct HeaderLinesDelete {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderLines = std::unique_ptr<curl_slist, HeaderLinesDelete>;

// With a sink, error pages are kept only up to this size.
constexpr size_t maxErrorPageBytes = 65535;

// What the callbacks of one hop fill in; reset before every hop.
struct Transfer {
    // Borrowed from performFetch's caller, like the sink; both must stay alive until the transfer
    // ends.
    const HttpRequest* request = nullptr;
    const Sink* sink = nullptr;
    // Stays 0 until a status line with a three-digit code is read; the callbacks then treat the
    // hop neither as a redirect nor as a success.
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string lastHeaderName;
    std::string body;
    // Counts the body bytes of any status, including redirect and error bodies that are thrown
    // away, so the size limit holds for those too.
    uint64_t received = 0;
    bool tooLarge = false;
    bool sinkFailed = false;
    bool cancelled = false;
    // An allocation failure inside a callback cannot cross libcurl's C frames; it is
    // carried out and thrown again once curl_easy_perform has returned.
    std::exception_ptr failure;
};

// Other 3xx codes, such as 300 and 304, are final answers and go back to the caller.
bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Begins a new header block by dropping what was collected before, because one transfer can
// deliver several: after an interim 1xx answer only the final answer's headers and status remain.
// For "HTTP/1.1 404 Not Found" the text after the first space is "404 Not Found", and its first
// three digits give 4*100 + 0*10 + 4 = 404. A line without such a code leaves the status at 0.
void readStatusLine(Transfer& transfer, std::string_view line) {
    transfer.headers.clear();
    transfer.lastHeaderName.clear();
    transfer.status = 0;
    auto space = line.find(' ');
    if (space == std::string_view::npos) {
        return;
    }
    std::string_view code = trimHeaderBlanks(line.substr(space + 1));
    if (code.size() >= 3 && isAsciiDigit(code[0]) && isAsciiDigit(code[1]) &&
        isAsciiDigit(code[2])) {
        transfer.status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    }
}

void readHeaderLine(Transfer& transfer, std::string_view line) {
    if (line.empty()) {
        return;
    }
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
        readStatusLine(transfer, line);
        return;
    }
    std::string_view content = trimHeaderBlanks(line);
    if (content.empty()) {
        return;
    }
    // Tests the raw line, not the trimmed content, since the leading blank is what marks a
    // continuation.
    if (line.front() == ' ' || line.front() == '\t') {
        // A folded line continues the previous header.
        auto previous = transfer.headers.find(transfer.lastHeaderName);
        // With no header stored since the last status line there is nothing to continue, so the
        // text is dropped.
        if (transfer.lastHeaderName.empty() || previous == transfer.headers.end()) {
            return;
        }
        if (!previous->second.empty()) {
            previous->second += ' ';
        }
        previous->second += content;
        return;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return;
    }
    // Names are stored in lower case so that repeats in different case meet in one entry and
    // performFetch can look up "location" directly.
    std::string name = asciiLower(trimHeaderBlanks(line.substr(0, colon)));
    if (name.empty()) {
        return;
    }
    std::string_view value = trimHeaderBlanks(line.substr(colon + 1));
    // The map gets its own copy of the name, which is why the name can still be moved into
    // lastHeaderName below. "Via: a" followed by "via: b" ends as one entry "via" holding "a, b".
    auto [entry, added] = transfer.headers.try_emplace(name, value);
    if (!added) {
        entry->second += ", ";
        entry->second += value;
    }
    transfer.lastHeaderName = std::move(name);
}

// Returning anything but the full length makes libcurl abort the transfer. The stored exception
// tells performFetch that this was no ordinary write error.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    size_t length = size * count;
    try {
        readHeaderLine(transfer, std::string_view(data, length));
    } catch (...) {
        transfer.failure = std::current_exception();
        return 0;
    }
    return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    size_t length = size * count;
    transfer.received += length;
    // The limit itself is still accepted: with maxBytes 10, chunks of 6 and 4 pass, while 6 and 5
    // reach 11 and stop the transfer. The first 6 bytes have then already gone to the sink or the
    // body.
    if (transfer.received > transfer.request->maxBytes) {
        transfer.tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    // Reports the bytes as consumed without keeping them, so the redirect hop can finish normally
    // and reach the Location handling.
    if (isRedirectStatus(transfer.status)) {
        return length;
    }
    bool success = transfer.status >= 200 && transfer.status <= 299;
    if (transfer.sink == nullptr || !success) {
        // The size is tested before the append, so the last chunk is kept whole and the page can
        // end somewhat above the limit. Later chunks are dropped but still reported as consumed,
        // which lets the transfer finish with its real status.
        if (transfer.sink == nullptr || transfer.body.size() <= maxErrorPageBytes) {
            try {
                transfer.body.append(data, length);
            } catch (...) {
                transfer.failure = std::current_exception();
                return CURL_WRITEFUNC_ERROR;
            }
        }
        return length;
    }
    try {
        // An empty std::function, a false result and an exception all end in sinkFailed.
        if (*transfer.sink && (*transfer.sink)(data, length)) {
            return length;
        }
    } catch (...) {
    }
    transfer.sinkFailed = true;
    return CURL_WRITEFUNC_ERROR;
}

// Doubles as the cancellation check: libcurl also calls it while no data moves, so a stalled
// transfer can be stopped. A non-zero result aborts the transfer.
int onProgress(void* user, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t,
               curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    const HttpRequest& request = *transfer.request;
    if (request.cancel != nullptr && request.cancel->load()) {
        transfer.cancelled = true;
        return 1;
    }
    if (!request.progress || isRedirectStatus(transfer.status)) {
        return 0;
    }
    try {
        // libcurl's counters are signed; clamping at 0 keeps a negative value from turning into a
        // huge unsigned one.
        request.progress(static_cast<uint64_t>(std::max<curl_off_t>(downloadNow, 0)),
                         static_cast<uint64_t>(std::max<curl_off_t>(downloadTotal, 0)));
    } catch (...) {
    }
    return 0;
}

bool holdsLineBreakOrNul(const std::string& text) {
    // The explicit length 3 is needed because the literal starts with NUL; built from the bare
    // literal, the view would be empty and match nothing.
    return text.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos;
}

void appendLine(HeaderLines& lines, const std::string& line) {
    // curl_slist_append returns the head of the list, which is the same pointer once the list has
    // an entry. Ownership is therefore released before reset: resetting to the pointer already
    // held would free the list still in use. On null the old list stays owned and unchanged.
    if (curl_slist* head = curl_slist_append(lines.get(), line.c_str())) {
        lines.release();
        lines.reset(head);
    }
}

void appendHeaderLines(HeaderLines& lines, const HeaderList& headers) {
    for (const auto& [name, value] : headers) {
        // A line break would let a value start another header line, a NUL would cut the line at
        // c_str(), and a ':' in the name would move the point where the name ends.
        if (name.empty() || name.find(':') != std::string::npos || holdsLineBreakOrNul(name) ||
            holdsLineBreakOrNul(value)) {
            continue;
        }
        // "Name;" is libcurl's way of sending a header with an empty value.
        appendLine(lines, value.empty() ? name + ";" : name + ": " + value);
    }
}

// Expects a failed code, since CURLE_OK would fall through to other. performFetch consults the
// Transfer flags first, so this mapping decides only for failures the callbacks did not flag.
Error errorOfCurlCode(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return Error::invalid_url;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
            return Error::dns;
        // Also covers connections that broke after they were made, such as an empty reply or a
        // body shorter than announced.
        case CURLE_COULDNT_CONNECT:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PROXY:
            return Error::connect;
        case CURLE_WRITE_ERROR:
            return Error::write_failed;
        case CURLE_OPERATION_TIMEDOUT:
            return Error::timeout;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return Error::tls;
        case CURLE_ABORTED_BY_CALLBACK:
            return Error::cancelled;
        case CURLE_FILESIZE_EXCEEDED:
            return Error::too_large;
        default:
            return Error::other;
    }
}

// Extra roots and host mappings that only the tests add (see trustRootForTests and
// resolveForTests below); empty in the programs, which have no way to reach them.
std::mutex testSettingsLock;
// Both settings point to const data that is replaced as a whole, never edited. A fetch copies the
// pointer under the lock and can then read without it, even if a test installs a new value
// meanwhile.
std::shared_ptr<const std::string> extraRoots;
std::shared_ptr<const std::vector<std::string>> testHostMappings;

std::shared_ptr<const std::string> trustedRoots() {
    std::lock_guard lock(testSettingsLock);
    return extraRoots;
}

// The CURLOPT_RESOLVE list of the tests' host mappings; null when there are none.
HeaderLines testResolveList() {
    std::shared_ptr<const std::vector<std::string>> mappings;
    {
        std::lock_guard lock(testSettingsLock);
        mappings = testHostMappings;
    }
    HeaderLines list;
    if (mappings) {
        for (const std::string& mapping : *mappings) {
            appendLine(list, mapping);
        }
    }
    return list;
}

// Sets what stays the same for the whole fetch; time limit, headers, URL and callback data change
// per hop and are set in performFetch's loop.
void setFixedOptions(CURL* easy, const HttpRequest& request, curl_blob& roots) {
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &roots);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name, in addition to the chain check
    // above.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // libcurl must not follow redirects itself, or their targets would skip resolveRedirect and
    // the origin test for originHeaders.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    // Keeps libcurl from using signals for timeouts, which are process-wide and unsuitable with
    // several fetching threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    // Set also when empty: an empty proxy means none, and the environment is not read.
    curl_easy_setopt(easy, CURLOPT_PROXY, request.proxy.c_str());
    // Overrides a no_proxy environment variable, which could otherwise exempt hosts from the proxy
    // given in the request.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    // Without this, the proxy's answer to CONNECT would reach onHeader, and its 200 could be
    // reported as the server's status if the tunnel failed later.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max<int32_t>(request.connectTimeoutMs, 0)));
    if (request.lowSpeedTimeSec > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.lowSpeedTimeSec));
    }
    // Lets libcurl refuse early when the announced size is too large; onBody covers bodies of
    // unannounced size. The cap at INT64_MAX keeps the signed cast from going negative. A maxBytes
    // of 0 means no limit to libcurl, so there onBody alone refuses the first byte.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<uint64_t>(request.maxBytes, INT64_MAX)));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    // The progress callback runs only with this at 0, and cancelling during a transfer depends on
    // it.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    // Allows cleanup to skip waiting for a resolver thread, so a cancelled or timed-out fetch need
    // not sit out a slow name lookup.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
}

}  // namespace

// Declared only in the tests' support header: lets a test trust its throwaway CA
// beside the built-in roots. Nothing in the programs calls it.
void trustRootForTests(std::string pem) {
    // Starts from the built-in roots on each call, so a second call replaces the earlier test CA
    // instead of adding to it.
    auto roots = std::make_shared<std::string>(caBundle());
    *roots += pem;
    std::lock_guard lock(testSettingsLock);
    extraRoots = std::move(roots);
}

// Declared only in the tests' support header: lets a test reach its loopback server
// under a real host name, as a release reaches the provider.
void resolveForTests(std::vector<std::string> mappings) {
    auto kept = std::make_shared<const std::vector<std::string>>(std::move(mappings));
    std::lock_guard lock(testSettingsLock);
    testHostMappings = std::move(kept);
}

HttpResponse performFetch(const HttpRequest& request, const Sink* sink) {
    initCurl();
    HttpResponse response;
    response.url = request.url;

    CurlUrlHandle urlHandle = makeUrlHandle(request.url);
    if (!urlHandle) {
        response.error = Error::invalid_url;
        return response;
    }
    response.error = checkParsedUrl(urlHandle.get(), request.hostPolicy);
    if (response.error != Error::none) {
        return response;
    }
    // Fixed for the whole fetch: each hop is compared with the starting origin, not with the hop
    // before it.
    const std::string startOrigin = urlOrigin(request.url);

    // Read by libcurl during every transfer of the handle, so it outlives the handle.
    const HeaderLines resolveList = testResolveList();
    EasyHandle easy(curl_easy_init());
    if (!easy) {
        response.error = Error::other;
        return response;
    }
    // The blob must outlive the easy handle: libcurl reads it without copying.
    std::shared_ptr<const std::string> testRoots = trustedRoots();
    // The test text already contains the built-in roots, so it takes their place here.
    std::string_view roots = testRoots ? std::string_view(*testRoots) : caBundle();
    curl_blob rootsBlob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
    setFixedOptions(easy.get(), request, rootsBlob);
    curl_easy_setopt(easy.get(), CURLOPT_RESOLVE, resolveList.get());

    const auto start = std::chrono::steady_clock::now();
    std::string currentUrl = request.url;
    Transfer transfer;
    // `hop` equals the number of redirects followed so far; the loop is left only by a return or
    // an exception.
    for (int32_t hop = 0;; ++hop) {
        if (request.cancel != nullptr && request.cancel->load()) {
            response.error = Error::cancelled;
            return response;
        }
        long remainingMs = 0;
        if (request.timeoutMs > 0) {
            auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
            // A spent budget must return here, because libcurl reads a timeout of 0 as no limit.
            // With timeoutMs 30000 and 12000 ms used by earlier hops, the next one gets 18000.
            if (request.timeoutMs - elapsedMs <= 0) {
                response.error = Error::timeout;
                return response;
            }
            remainingMs = static_cast<long>(request.timeoutMs - elapsedMs);
        }
        curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, remainingMs);

        // Rebuilt for each hop because the origin may change: going from A to B and back to A
        // sends originHeaders on the first and third hop, not the second.
        HeaderLines headerLines;
        appendHeaderLines(headerLines, request.headers);
        if (urlOrigin(currentUrl) == startOrigin) {
            appendHeaderLines(headerLines, request.originHeaders);
        }
        curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headerLines.get());
        curl_easy_setopt(easy.get(), CURLOPT_CURLU, urlHandle.get());

        // Clears the flags, status and body of the previous hop, which would otherwise be taken
        // for this one's.
        transfer = Transfer{};
        transfer.request = &request;
        transfer.sink = sink;
        curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(easy.get(), CURLOPT_XFERINFODATA, &transfer);

        CURLcode code = curl_easy_perform(easy.get());
        // libcurl keeps only a pointer to the list, which is freed at the end of this pass, so the
        // handle must let go of it first.
        curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, nullptr);
        // Comes before the result mapping, where an allocation failure would otherwise pass for
        // write_failed.
        if (transfer.failure) {
            std::rethrow_exception(transfer.failure);
        }

        response.curlCode = static_cast<int32_t>(code);
        response.url = currentUrl;
        response.redirects = hop;
        response.status = transfer.status;
        response.headers = std::move(transfer.headers);
        response.body = std::move(transfer.body);

        // The flags go before the curl code because a refused size and a failed sink both reach
        // libcurl as the same write error.
        if (transfer.cancelled) {
            response.error = Error::cancelled;
        } else if (transfer.tooLarge) {
            response.error = Error::too_large;
        } else if (transfer.sinkFailed) {
            response.error = Error::write_failed;
        } else if (code != CURLE_OK) {
            response.error = errorOfCurlCode(code);
        }
        if (response.error != Error::none) {
            // Drops a partial body, while status and headers stay available to the caller.
            response.body.clear();
            return response;
        }
        if (!isRedirectStatus(response.status)) {
            return response;
        }

        // With maxRedirects 5, hops 0 to 4 may redirect and a redirect on hop 5 fails, so at most
        // six requests are sent. With 0 the first redirect already fails.
        if (hop >= request.maxRedirects) {
            response.error = Error::bad_redirect;
            return response;
        }
        auto location = response.headers.find("location");
        std::string nextUrl;
        // The target is resolved against the URL of the current hop, not the starting one, and has
        // to pass the host policy before it is requested.
        response.error =
            resolveRedirect(currentUrl, location == response.headers.end() ? "" : location->second,
                            request.hostPolicy, nextUrl);
        if (response.error != Error::none) {
            return response;
        }
        CurlUrlHandle nextHandle = makeUrlHandle(nextUrl);
        if (!nextHandle) {
            response.error = Error::bad_redirect;
            return response;
        }
        urlHandle = std::move(nextHandle);
        currentUrl = std::move(nextUrl);
    }
}

HttpResponse fetch(const HttpRequest& request) {
    return performFetch(request, nullptr);
}

HttpResponse fetchToFile(const HttpRequest& request, FILE* file) {
    // Checked before the fetch starts, since the sink below would hand the null pointer to fwrite.
    if (file == nullptr) {
        HttpResponse response;
        response.error = Error::write_failed;
        return response;
    }
    Sink sink = [file](const char* data, size_t size) {
        // With an element size of 1, fwrite returns a byte count, so a short write compares
        // unequal and onBody turns the false into write_failed.
        return std::fwrite(data, 1, size, file) == size;
    };
    return performFetch(request, &sink);
}

}  // namespace orvanta::net
