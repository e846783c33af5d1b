/*
 * Checks signed domain lists, keeps the newest accepted one and decides which hosts it covers. A
 * downloaded, cached or built-in text takes one path: the verify hook checks the signature, by
 * default through parseAllowedDomains, and allowedDomainsFromPayload turns the payload into a
 * list. domains() returns the current list while it is fresh and otherwise goes through refresh(),
 * which downloads, adopts, stamps and saves. refreshLock_ is taken before stateLock_, which guards
 * current_ and cache_. The functions at the end supply the download and clock hooks and turn the
 * cache into text and back.
 */
#include "subscriptions/allowed_domains.h"

#include "common/crypto.h"
#include "common/net.h"
#include "common/text.h"
#include "subscriptions/client_settings.h"

#include <chrono>
#include <utility>

namespace orvanta {

namespace {

constexpr int32_t downloadConnectTimeoutMs = 5000;
constexpr int32_t downloadTimeoutMs = 8000;
constexpr uint64_t downloadMaxBytes = 65536;
constexpr int32_t downloadMaxRedirects = 5;

bool isLowerLetter(char c) {
    return c >= 'a' && c <= 'z';
}

bool isLabelByte(char c) {
    return isLowerLetter(c) || (c >= '0' && c <= '9') || c == '-';
}

// A lower-case ASCII host name of at least two labels whose last label is letters only.
bool isValidDomain(std::string_view domain) {
    // DNS limits a whole name to 253 characters and a label to 63.
    if (domain.empty() || domain.size() > 253) {
        return false;
    }
    const std::size_t lastDot = domain.rfind('.');
    if (lastDot == std::string_view::npos) {
        return false;
    }
    const std::string_view top = domain.substr(lastDot + 1);
    if (top.size() < 2 || top.size() > 63) {
        return false;
    }
    for (char c : top) {
        if (!isLowerLetter(c)) {
            return false;
        }
    }
    for (const std::string& label : split(domain.substr(0, lastDot), '.')) {
        // The empty test must come first, because front() and back() need at least one byte.
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
            return false;
        }
        for (char c : label) {
            if (!isLabelByte(c)) {
                return false;
            }
        }
    }
    return true;
}

// Gives no value for a missing member or for anything but an integer, a floating-point number
// included. An unsigned value too large for int64_t is clamped, so 9223372036854775808 reads as
// 9223372036854775807 and does not turn negative.
std::optional<int64_t> readVersion(const Json* member) {
    if (member == nullptr) {
        return std::nullopt;
    }
    if (member->is_number_integer() && !member->is_number_unsigned()) {
        return member->get<int64_t>();
    }
    if (member->is_number_unsigned()) {
        const auto value = member->get<uint64_t>();
        return value > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(value);
    }
    return std::nullopt;
}

std::string_view trimHostBlanks(std::string_view host) {
    const auto blank = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
    while (!host.empty() && blank(host.front())) {
        host.remove_prefix(1);
    }
    while (!host.empty() && blank(host.back())) {
        host.remove_suffix(1);
    }
    return host;
}

}  // namespace

AllowedDomainsStore::VerifyHook AllowedDomainsStore::defaultVerifyHook() {
    return [](std::string_view document) {
        return parseAllowedDomains(document, client_settings::domainsListPublicKey);
    };
}

AllowedDomainsStore::AllowedDomainsStore(std::string builtinSignedList, Cache cache,
                                         FetchHook fetch, SaveHook save, NowHook now,
                                         VerifyHook verify)
    : cache_(std::move(cache)),
      fetch_(std::move(fetch)),
      save_(std::move(save)),
      now_(std::move(now)),
      verify_(std::move(verify)) {
    // Both texts pass the same check, so a cached text that fails it leaves the built-in list in
    // place. With versions 3 and 3 the built-in list stays; a cached version 4 replaces it.
    std::optional<AllowedDomains> best;
    if (!builtinSignedList.empty() && verify_) {
        best = verify_(builtinSignedList);
    }
    if (!cache_.signedList.empty() && verify_) {
        std::optional<AllowedDomains> cached = verify_(cache_.signedList);
        if (cached && (!best || cached->version > best->version)) {
            best = std::move(cached);
        }
    }
    if (best) {
        current_ = std::move(*best);
    }
}

AllowedDomains AllowedDomainsStore::domains() {
    {
        // The inner block releases stateLock_ before refresh() is called. refresh() locks the same
        // non-recursive mutex and would otherwise deadlock.
        std::lock_guard lock(stateLock_);
        const int64_t now = now_ ? now_() : currentTimeMs();
        // Unsigned subtraction cannot overflow and makes a future stamp look very old: now 5000
        // and checkedAtMs 6000 give 2^64 - 1000, far above the limit of 21600000, so the list is
        // refreshed. A stamp of 0 gives the whole time since 1970, with the same result.
        const uint64_t age = static_cast<uint64_t>(now) - static_cast<uint64_t>(cache_.checkedAtMs);
        if (age < static_cast<uint64_t>(domainsRefreshAfterMs)) {
            return current_;
        }
    }
    return refresh();
}

AllowedDomains AllowedDomainsStore::refresh() {
    // Held until the function returns, so the fetch, verify and save hooks run under it and must
    // not call refresh(), or domains(), which may call it. The clock hook runs under stateLock_
    // and must not call the store at all.
    std::lock_guard refreshing(refreshLock_);
    std::vector<std::string> addresses;
    {
        std::lock_guard lock(stateLock_);
        // A copy, because the loop below runs without stateLock_ and may replace current_ along
        // the way.
        addresses = current_.mirrors;
    }
    // The default address goes last, as the fallback. When the mirrors already name it, the pass
    // below drops this second entry: mirrors A and B with default A give A, B.
    addresses.push_back(client_settings::domainsListUrl());
    std::vector<std::string> unique;
    for (std::string& address : addresses) {
        bool seen = false;
        for (const std::string& earlier : unique) {
            seen = seen || earlier == address;
        }
        if (!seen) {
            unique.push_back(std::move(address));
        }
    }

    for (const std::string& address : unique) {
        // Without a fetch hook nothing is downloaded, but the cache is still stamped and saved
        // below.
        if (!fetch_) {
            continue;
        }
        std::optional<std::string> body;
        try {
            // A hook that throws counts as a failed address, so the next one still gets its turn.
            body = fetch_(address);
        } catch (...) {
            body.reset();
        }
        if (!body) {
            continue;
        }
        std::optional<AllowedDomains> list = verify_ ? verify_(*body) : std::nullopt;
        if (!list) {
            continue;
        }
        std::lock_guard lock(stateLock_);
        // An older list still carries a valid signature, so only this comparison keeps it from
        // replacing a newer one. With version 5 current, an address serving 4 is passed over and
        // the next is tried; one serving 5 is adopted and ends the loop. List and text change
        // under one lock, so they stay a pair. The lock ends with the loop pass, before another
        // download starts.
        if (list->version >= current_.version) {
            current_ = std::move(*list);
            cache_.signedList = std::move(*body);
            break;
        }
    }

    Cache cache;
    AllowedDomains result;
    {
        std::lock_guard lock(stateLock_);
        // Stamping after a failure too means that domains() waits six hours before it tries the
        // network again; a direct call of refresh() does not wait. The copies taken here let the
        // save run without stateLock_.
        cache_.checkedAtMs = now_ ? now_() : currentTimeMs();
        cache = cache_;
        result = current_;
    }
    if (save_) {
        try {
            save_(cache);
        } catch (...) {
            // A cache that cannot be written only costs a download at the next start.
        }
    }
    return result;
}

AllowedDomains AllowedDomainsStore::current() const {
    std::lock_guard lock(stateLock_);
    return current_;
}

std::optional<AllowedDomains> parseAllowedDomains(std::string_view document,
                                                  std::string_view publicKeyPem) {
    // The signature is checked before the payload is read as JSON, so unverified content never
    // reaches allowedDomainsFromPayload from here.
    const std::optional<std::string> payload =
        verifySignedDocument(document, std::string(publicKeyPem));
    if (!payload) {
        return std::nullopt;
    }
    return allowedDomainsFromPayload(*payload);
}

std::optional<AllowedDomains> allowedDomainsFromPayload(std::string_view payload) {
    const Json root = parseJson(payload);
    if (!root.is_object()) {
        return std::nullopt;
    }
    AllowedDomains list;
    const std::optional<int64_t> version = readVersion(findJsonMember(root, "version"));
    if (!version) {
        return std::nullopt;
    }
    // Zero and negative versions get this far and are refused by the last check. Version 0 belongs
    // to the empty list.
    list.version = *version;

    const Json* domainsMember = findJsonMember(root, "domains");
    std::optional<std::vector<std::string>> domains =
        domainsMember ? readStringArray(*domainsMember) : std::nullopt;
    if (!domains) {
        return std::nullopt;
    }
    // A bad entry drops out alone: "Example.COM" is kept as "example.com", while "localhost",
    // which has no dot, is skipped. isHostAllowed relies on the stored names being lower-case and
    // without a trailing dot.
    for (const std::string& entry : *domains) {
        std::string domain = asciiLower(entry);
        if (isValidDomain(domain)) {
            list.domains.push_back(std::move(domain));
        }
    }

    const Json* mirrorsMember = findJsonMember(root, "mirrors");
    if (mirrorsMember != nullptr && !mirrorsMember->is_null()) {
        std::optional<std::vector<std::string>> mirrors = readStringArray(*mirrorsMember);
        if (!mirrors) {
            return std::nullopt;
        }
        for (std::string& mirror : *mirrors) {
            if (mirror.starts_with("https://")) {
                list.mirrors.push_back(std::move(mirror));
            }
        }
    }

    if (list.version < 1 || list.domains.empty()) {
        return std::nullopt;
    }
    return list;
}

std::optional<std::vector<std::string>> readStringArray(const Json& value) {
    if (!value.is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const Json& element : value) {
        // One element of another type discards the whole array: ["a", 1] gives no value, not
        // ["a"].
        if (!element.is_string()) {
            return std::nullopt;
        }
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

bool isHostAllowed(const AllowedDomains& list, std::string_view host) {
    host = trimHostBlanks(host);
    // Blanks go first, so that "example.com. " also loses its dot. A host made only of dots ends
    // up empty and is refused.
    while (!host.empty() && host.back() == '.') {
        host.remove_suffix(1);
    }
    if (host.empty()) {
        return false;
    }
    for (char c : host) {
        // char may be signed; without the cast a byte such as 0xC3 would be negative and pass this
        // test.
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    const std::string lower = asciiLower(host);
    for (const std::string& domain : list.domains) {
        if (lower == domain) {
            return true;
        }
        // The size test keeps the index below in range. For the domain "example.com" (11),
        // "a.example.com" (13) has a dot at index 1 and matches, while "evil-example.com" (16) has
        // "-" at index 4 and does not.
        if (lower.size() > domain.size() && lower.ends_with(domain) &&
            lower[lower.size() - domain.size() - 1] == '.') {
            return true;
        }
    }
    return false;
}

// The returned callable owns its copy of the proxy text but only points to the cancel flag, which
// must outlive it.
std::function<std::optional<std::string>(const std::string&)> allowedDomainsDownloader(
    std::string proxy, const std::atomic<bool>* cancel) {
    return [proxy = std::move(proxy),
            cancel](const std::string& url) -> std::optional<std::string> {
        net::HttpRequest request;
        request.url = url;
        request.headers = {{"Cache-Control", "no-cache"}};
        request.connectTimeoutMs = downloadConnectTimeoutMs;
        request.timeoutMs = downloadTimeoutMs;
        request.lowSpeedTimeSec = 0;
        request.maxBytes = downloadMaxBytes;
        request.maxRedirects = downloadMaxRedirects;
        request.proxy = proxy;
        request.cancel = cancel;
        net::HttpResponse response = net::fetch(request);
        // A redirect status left as the final answer counts as a failure too, and refresh() then
        // tries its next address.
        if (response.error != net::Error::none || response.status < 200 || response.status > 299) {
            return std::nullopt;
        }
        // A member is not moved implicitly on return, so std::move saves copying the body.
        return std::move(response.body);
    };
}

// This clock can be set back, which is how a stamp can come to lie in the future; domains() treats
// such a stamp as stale.
int64_t currentTimeMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string domainsCacheText(const AllowedDomainsStore::Cache& cache) {
    Json object = jsonObject(2);
    object["signedList"] = cache.signedList;
    object["checkedAtMs"] = cache.checkedAtMs;
    return dumpJson(object);
}

// Each member is read on its own, so a bad time still leaves the signed text usable. The member
// names must match those domainsCacheText writes.
AllowedDomainsStore::Cache domainsCacheFromText(std::string_view text) {
    AllowedDomainsStore::Cache cache;
    const Json root = parseJson(text);
    if (!root.is_object()) {
        return cache;
    }
    const Json* signedList = findJsonMember(root, "signedList");
    if (signedList != nullptr && signedList->is_string()) {
        cache.signedList = signedList->get<std::string>();
    }
    const Json* checkedAt = findJsonMember(root, "checkedAtMs");
    if (checkedAt != nullptr && checkedAt->is_number_integer()) {
        // A value above INT64_MAX wraps to a negative time: 18446744073709551615 becomes -1, which
        // domains() sees as long out of date.
        cache.checkedAtMs = checkedAt->is_number_unsigned()
                                ? static_cast<int64_t>(checkedAt->get<uint64_t>())
                                : checkedAt->get<int64_t>();
    }
    return cache;
}

}  // namespace orvanta
