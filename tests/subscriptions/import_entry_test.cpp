/*
 * Follows a link or pasted text through cleaning, the host gate and the fetch to a finished
 * Subscription, or to the failure code it ends with. Tables drive the text functions first; the
 * gate is then tried with a signed domain list and a fake fetch that counts its calls, and last a
 * loopback HTTPS server plays the provider. Refusals arrive as ImportFailure, which codeOf turns
 * into strings the tables can compare. The loopback tests share one server, so a file must be put
 * there before the import that asks for it, and request tags keep the recorded requests apart.
 */
#include "subscriptions/import_entry.h"

#include "subscriptions/client_settings.h"
#include "subscriptions/local_files.h"
#include "subscriptions/subscription_list.h"
#include "tests/support/local_https_server.h"
#include "tests/support/signed_documents.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace orvanta {
namespace {

// The name goes into the fragment as it stands, so a caller encodes it first: "Server%201" is read
// back as the profile name "Server 1".
std::string vlessLink(const std::string& host, int port, const std::string& name) {
    return "vless://11111111-2222-3333-4444-555555555555@" + host + ":" + std::to_string(port) +
           "?encryption=none&security=tls&type=tcp#" + name;
}

// Serves both as pasted text and as the body a provider returns. It is not a web link, so linkHost
// has no host to give for it.
const std::string twoServers = vlessLink("a.example.com", 443, "Alpha") + "\n" +
                               vlessLink("b.example.com", 443, "Beta") + "\n";

// Only ImportFailure is caught; another exception type leaves through here and fails the test. The
// text returned when nothing is thrown equals no code a test expects.
std::string codeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ImportFailure& failure) {
        return failure.code;
    }
    return "<no failure>";
}

// The sources are fixed, so two calls describe the same device and a test can compute the hardware
// id that an import must have sent. The line break in the product name would start a header of its
// own if it reached the request unchanged.
DeviceInfo testDevice() {
    DeviceSources sources;
    sources.osVersion = "10.0.19045";
    sources.manufacturer = "Contoso";
    sources.productName = "Contoso Box\r\nX-Injected: yes";
    sources.machineGuid = "6f1c2b0e-9d3a-4c55-8e21-0a7b3c4d5e6f";
    return describeDevice(sources);
}

TEST(NormalizeLink, CleansTextAndUnwrapsTheClientsOwnLinks) {
    struct Case {
        std::string text;
        std::string result;  // or the failure code after "!"
    };
    // Trimming comes before the byte order mark is removed and is not repeated, so spaces that
    // follow the mark survive, as the third case shows.
    const std::string bom = "\xEF\xBB\xBF";
    // The scheme and the word after it match in any letter case, but parameter names do not: LINK
    // is refused. An unencoded link in a parameter ends at the next "&", so "?k=v&x=1#frag" keeps
    // only "?k=v". Unwrapping happens once, and a client link inside a client link is refused.
    // Decoded white space at the ends is trimmed, while a control byte inside is an error. The
    // size limit is inclusive: maxImportTextBytes passes and one byte more fails.
    const std::vector<Case> cases = {
        {"  https://sub.example.com/a \r\n", "https://sub.example.com/a"},
        {bom + "https://sub.example.com/a", "https://sub.example.com/a"},
        {bom + "  https://sub.example.com/a", "  https://sub.example.com/a"},
        {" \t\n", "!empty_link"},
        {bom, "!empty_link"},
        {"ab", "ab"},
        {"vless://u@a.example#A", "vless://u@a.example#A"},
        {"ORVANTA://IMPORT/https%3A%2F%2Fsub.example.com%2Fs", "https://sub.example.com/s"},
        {"orvanta://import-sub/https%3A%2F%2Fsub.example.com%2Fs", "https://sub.example.com/s"},
        {"orvanta://import?x=1&url=https%3A%2F%2Fa.example.com&link=https%3A%2F%2Fb.example.com",
         "https://a.example.com"},
        {"orvanta://import?LINK=https%3A%2F%2Fa.example.com", "!invalid_link"},
        {"orvanta://import?link=https://a.example.com/?k=v&x=1#frag", "https://a.example.com/?k=v"},
        {"orvanta://import", "!invalid_link"},
        {"orvanta://import/", "!invalid_link"},
        {"orvanta://other/https%3A%2F%2Fa.example.com", "!invalid_link"},
        {"orvanta://import/https%3A%2", "!invalid_link"},
        {"orvanta://import?link=%zz", "!invalid_link"},
        {"orvanta://import?link=orvanta%3A%2F%2Fimport%2Fx", "!invalid_link"},
        {"orvanta://import?link=%20%20", "!invalid_link"},
        {"orvanta://import?link=%EF%BB%BF%20orvanta%3A%2F%2Fimport%2Fx", "!invalid_link"},
        {"orvanta://import/%EF%BB%BFhttps%3A%2F%2Fa.example.com", "!invalid_link"},
        // Decoded control bytes would make the fetched link differ from the stored one.
        {"orvanta://import?link=https%3A%2F%2Fa.example.com%00.evil.net", "!invalid_link"},
        {"orvanta://import?link=https%3A%2F%2Fa.example.com%0D%0AX%3A1", "!invalid_link"},
        {"orvanta://import?link=https%3A%2F%2Fa.example.com%7F", "!invalid_link"},
        {"orvanta://import?link=%20https%3A%2F%2Fa.example.com%0A", "https://a.example.com"},
        {std::string(maxImportTextBytes, 'x'), std::string(maxImportTextBytes, 'x')},
        {std::string(maxImportTextBytes + 1, 'x'), "!response_too_large"},
    };
    for (const auto& c : cases) {
        // The two size cases are as long as the import limit, so a failure message shows only the
        // start of the text.
        const std::string label = c.text.substr(0, 80);
        if (c.result.starts_with("!")) {
            EXPECT_EQ(codeOf([&] { normalizeLink(c.text); }), c.result.substr(1)) << label;
        } else {
            std::string result;
            // A case that throws is reported here and the loop goes on to the next one.
            EXPECT_NO_THROW(result = normalizeLink(c.text)) << label;
            EXPECT_EQ(result, c.result) << label;
            // Cleaning a cleaned link must change nothing, so a stored link can go through again.
            // Results with leading spaces are left out, because a second pass would trim them.
            if (!result.starts_with(' ')) {
                EXPECT_EQ(normalizeLink(result), result) << label;
            }
        }
    }
}

TEST(LinkHost, GivesTheAsciiHostOfWebLinksOnly) {
    struct Case {
        std::string link;
        // nullopt stands for text that has no http or https host.
        std::optional<std::string> host;
    };
    // The host comes back in lower case, without user info, port, brackets or final dot, and
    // non-ASCII labels become punycode. A client link is unwrapped first, so the host is that of
    // the link inside it.
    const std::vector<Case> cases = {
        {"https://Sub.Example.COM./s", "sub.example.com"},
        {"http://sub.example.com:8080/s", "sub.example.com"},
        {"https://user:pw@sub.example.com/s", "sub.example.com"},
        {"https://[::1]:8443/s", "::1"},
        {"https://\xd0\xbf\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80.example.com/s",
         "xn--e1afmkfd.example.com"},
        {"https://\xd0\x9f\xd0\xa0\xd0\x98\xd0\x9c\xd0\x95\xd0\xa0.\xd1\x80\xd1\x84:444/",
         "xn--e1afmkfd.xn--p1ai"},
        {"orvanta://import/https%3A%2F%2Fsub.example.com%2Fs", "sub.example.com"},
        {"vless://u@a.example.com:443", std::nullopt},
        {"ftp://sub.example.com/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linkHost(c.link), c.host) << c.link;
    }
    // Only the host is rewritten; user info, port, path, query and fragment stay as they were.
    EXPECT_EQ(
        asciiHostLink(
            "https://u@\xd0\xbf\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80.example.com:8443/p?q#f"),
        "https://u@xn--e1afmkfd.example.com:8443/p?q#f");
    // Non-ASCII bytes in the path are no reason to change a link whose host is already ASCII.
    EXPECT_EQ(asciiHostLink("https://sub.example.com/\xd0\xbf"),
              "https://sub.example.com/\xd0\xbf");
    // A DNS label holds at most 63 bytes. This one is longer and not ASCII, so it has no valid
    // punycode form and the link is refused.
    EXPECT_EQ(codeOf([] { asciiHostLink("https://" + std::string(70, 'a') + "\xc3\xa9.com/"); }),
              "invalid_link");
}

TEST(ImportFailureCode, MapsEveryFetchError) {
    // blocked_host shares "foreign_link" with the gate's own refusal, so a host refused during a
    // redirect reads the same as one refused at the start. The value 99 matches none of the named
    // errors and must still give a usable code.
    const std::map<net::Error, std::string> expected = {
        {net::Error::none, ""},
        {net::Error::invalid_url, "invalid_link"},
        {net::Error::blocked_host, "foreign_link"},
        {net::Error::dns, "dns"},
        {net::Error::connect, "network"},
        {net::Error::tls, "tls"},
        {net::Error::timeout, "timeout"},
        {net::Error::too_large, "response_too_large"},
        {net::Error::cancelled, "cancelled"},
        {net::Error::bad_redirect, "redirect"},
        {net::Error::write_failed, "network"},
        {net::Error::other, "network"},
        {static_cast<net::Error>(99), "network"},
    };
    for (const auto& [error, code] : expected) {
        EXPECT_EQ(importFailureCode(error), code) << static_cast<int>(error);
    }
}

// A store over a hand-made network: the test signs the lists it serves.
struct GateRig {
    // One key pair both signs the lists and checks them in the store's parser, so a list made by
    // listOf passes verification.
    test::DocumentSigner signer;
    int downloads = 0;
    // While this is empty a download fails; otherwise it is the signed text that a download
    // returns.
    std::string served;

    // The domains are pasted in as raw JSON, so the caller supplies the quotes and commas:
    // "\"a.com\",\"b.com\"" becomes ["a.com","b.com"].
    std::string listOf(int64_t version, const std::string& domains) {
        return signer.sign("{\"version\":" + std::to_string(version) + ",\"domains\":[" + domains +
                           "]}");
    }
    // The store's callbacks hold a pointer to this rig, so the rig must outlive the store and stay
    // where it is.
    AllowedDomainsStore store(const std::string& builtin) {
        return AllowedDomainsStore(
            builtin, {"", 1},
            [this](const std::string&) -> std::optional<std::string> {
                // Counted before the outcome is known, so failed downloads count too.
                ++downloads;
                if (served.empty()) {
                    return std::nullopt;
                }
                return served;
            },
            {}, [] { return int64_t{2}; },
            [this](std::string_view text) {
                return parseAllowedDomains(text, signer.publicKeyPem());
            });
    }
};

TEST(ImportGate, RefreshesOnceForAMissingHostAndDecidesBeforeAnyFetch) {
    GateRig rig;
    AllowedDomainsStore store = rig.store(rig.listOf(1, "\"example.com\""));
    int fetches = 0;
    net::HttpRequest lastRequest;
    // Every request ends in a connection error, so the code "network" means that the gate let the
    // link through and a fetch was tried.
    const FetchFunction countingFetch = [&](const net::HttpRequest& request) {
        ++fetches;
        lastRequest = request;
        net::HttpResponse response;
        response.error = net::Error::connect;
        return response;
    };
    const DeviceInfo device = testDevice();
    // The options are built inside codeOf as well, so a refusal raised while preparing them is
    // also seen as a code. The empty id marks a new import, which is the kind that gets a host
    // filter.
    const auto importWith = [&](const std::string& link) {
        return codeOf([&] {
            importSubscription(link, device, clientVersion, importOptionsFor(link, "", &store),
                               countingFetch);
        });
    };
    struct Case {
        std::string link;
        std::string code;
        int downloads;  // list refreshes this import caused
    };
    const std::vector<Case> cases = {
        {"https://example.com/s", "network", 0},
        {"https://sub.example.com:8443/s", "network", 0},
        {"https://\xd0\xbf\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80.example.com/s", "network", 0},
        {"https://evil-example.com/s", "foreign_link", 1},
        {"https://example.com.evil.net/s", "foreign_link", 1},
        {"https://93.184.216.34/s", "foreign_link", 1},
        {"https://[2001:db8::1]/s", "foreign_link", 1},
        {"https://example.com@evil.net/s", "invalid_link", 1},
        {"https://user:pw@example.com/s", "invalid_link", 0},
        {"http://example.com/s", "https_required", 0},
        {twoServers, "foreign_link", 0},
    };
    for (const auto& c : cases) {
        // Both counters run on through the whole table, so each case is judged by the difference.
        const int fetchesBefore = fetches;
        const int downloadsBefore = rig.downloads;
        EXPECT_EQ(importWith(c.link), c.code) << c.link;
        EXPECT_EQ(rig.downloads - downloadsBefore, c.downloads) << c.link;
        EXPECT_EQ(fetches - fetchesBefore, c.code == "network" ? 1 : 0) << c.link;
    }

    // A Unicode host is gated and fetched in its punycode form, device headers included.
    EXPECT_EQ(
        importWith(
            "https://\xd0\xbf\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80.EXAMPLE.com/s?\xd0\xbf"),
        "network");
    // The host is lower-cased and converted, while the non-ASCII byte pair in the query is sent as
    // typed.
    EXPECT_EQ(lastRequest.url, "https://xn--e1afmkfd.example.com/s?\xd0\xbf");
    // Guards the call to back(), which is undefined on an empty list.
    ASSERT_FALSE(lastRequest.originHeaders.empty());
    // The id sent for "/s" equals the one computed for the bare origin, so path and query play no
    // part in it.
    EXPECT_EQ(lastRequest.originHeaders.back(),
              (std::pair<std::string, std::string>{
                  "x-hwid", originHardwareId(device.hwid, "https://xn--e1afmkfd.example.com/")}));

    // A refreshed list that names the host admits it; a refresh of an existing
    // subscription never asks the store.
    rig.served = rig.listOf(2, "\"example.com\",\"provider.example.org\"");
    EXPECT_EQ(importWith("https://provider.example.org/s"), "network");
    const int downloads = rig.downloads;
    // An empty std::function converts to false: with a non-empty id there is no filter at all,
    // rather than one that accepts everything.
    EXPECT_FALSE(importOptionsFor("https://anything.example.net/", "existing", nullptr).hostFilter);
    EXPECT_EQ(rig.downloads, downloads);
    // Without a store a new import is refused, not let through.
    EXPECT_FALSE(importOptionsFor("https://example.com/", "", nullptr).hostFilter("example.com"));
}

TEST(ImportConfigText, NamesThePastedTextAfterItsFirstProfile) {
    // The second argument is the import time and comes back as fetchedAt.
    const Subscription pasted = importConfigText(twoServers, 77);
    ASSERT_EQ(pasted.profiles.size(), 2u);
    EXPECT_EQ(pasted.id.size(), 32u);
    // The id does not depend on the time, so pasting the same text again gives the same id.
    EXPECT_EQ(pasted.id, importConfigText(twoServers, 99).id);
    EXPECT_EQ(pasted.name, "Alpha");
    // The whole text takes the place of the address, final newline included: importConfigText does
    // not trim, so cleaning is left to the caller.
    EXPECT_EQ(pasted.url, twoServers);
    EXPECT_EQ(pasted.fetchedAt, 77);
    EXPECT_EQ(pasted.status, "");
    EXPECT_FALSE(pasted.expiresAt || pasted.totalBytes || pasted.updateIntervalSeconds);
    // Without a host filter, text given to the import road takes the same way.
    ImportOptions options;
    options.now = [] { return int64_t{77}; };
    // The fixed clock makes fetchedAt equal on both sides, and normalizeLink removes the same
    // spaces and final newline that the import removes.
    EXPECT_EQ(importSubscription("  " + twoServers, testDevice(), clientVersion, options),
              importConfigText(normalizeLink(twoServers), 77));
}

// The whole road against the loopback provider.
class ImportRoad : public ::testing::Test {
protected:
    // Runs once for the whole suite, so files put by one test are still there for the next.
    static void SetUpTestSuite() { server_ = test::LocalHttpsServer::open(IMPORT_TEST_SERVER_DIR); }

    static std::string providerUrl(int port, const std::string& name, const std::string& tag = "") {
        return server_.url(port, "/provider?name=" + name + (tag.empty() ? "" : "&tag=" + tag));
    }
    static ImportOptions loopbackOptions() {
        ImportOptions options;
        options.hostFilter = [](const std::string& host) { return host == "127.0.0.1"; };
        options.now = [] { return int64_t{1'800'000'000}; };
        return options;
    }
    // No fetch function is passed, so the default one makes real requests to the loopback server.
    static Subscription import(const std::string& link, ImportOptions options = loopbackOptions()) {
        return importSubscription(link, testDevice(), clientVersion, options);
    }
    static std::string importCode(const std::string& link,
                                  ImportOptions options = loopbackOptions()) {
        return codeOf([&] { import(link, std::move(options)); });
    }
    // The headers of each request the server recorded under `tag`, by port.
    static std::vector<std::pair<int, std::map<std::string, std::string>>> seen(
        const std::string& tag) {
        // The main port reports requests recorded on the other ports too, which is how both hops
        // of a redirect can be read with one call.
        net::HttpRequest request;
        request.url = server_.url(server_.main, "/seen?tag=" + tag);
        const net::HttpResponse response = net::fetch(request);
        EXPECT_EQ(response.error, net::Error::none);
        std::vector<std::pair<int, std::map<std::string, std::string>>> requests;
        std::istringstream lines(response.body);
        for (std::string line; std::getline(lines, line);) {
            // A "port N" line opens a new request and the "name: value" lines after it belong to
            // that request. For "port 8443" the number starts at index 5.
            if (line.starts_with("port ")) {
                requests.push_back({std::stoi(line.substr(5)), {}});
            } else if (!line.empty() && !requests.empty()) {
                const std::size_t colon = line.find(": ");
                requests.back().second[line.substr(0, colon)] = line.substr(colon + 2);
            }
        }
        return requests;
    }
    static test::LocalHttpsServer server_;
};

test::LocalHttpsServer ImportRoad::server_;

TEST_F(ImportRoad, SendsDeviceHeadersOnTheLinksOriginOnly) {
    server_.putFile("servers", twoServers);
    const std::string direct = providerUrl(server_.main, "servers", "direct");
    ASSERT_EQ(import(direct).profiles.size(), 2u);
    const auto requests = seen("direct");
    // Also guards the access to requests[0] below.
    ASSERT_EQ(requests.size(), 1u);
    const DeviceInfo device = testDevice();
    const auto& headers = requests[0].second;
    EXPECT_EQ(headers.at("user-agent"), "OrvantaVPN/" + std::string(clientVersion) + "/Windows");
    EXPECT_EQ(headers.at("accept"), "application/json, text/plain, */*");
    EXPECT_EQ(headers.at("x-device-os"), "Windows");
    EXPECT_EQ(headers.at("x-ver-os"), "10.0.19045");
    // The line break in the product name has become a single space, so the rest stays inside this
    // value and no x-injected header appears.
    EXPECT_EQ(headers.at("x-device-model"), "Contoso Box X-Injected: yes");
    EXPECT_EQ(headers.count("x-injected"), 0u);
    EXPECT_EQ(headers.at("x-hwid"), originHardwareId(device.hwid, direct));

    // Through a redirect to another origin the device headers stay behind.
    const std::string target = providerUrl(server_.other, "servers", "moved");
    // The target has its own "?" and "&", so it is encoded to stay one parameter. Both links carry
    // the tag "moved", which puts both hops in the same record.
    ASSERT_EQ(import(server_.url(server_.main,
                                 "/redirect?tag=moved&to=" + server_.percentEncoded(target)))
                  .profiles.size(),
              2u);
    const auto hops = seen("moved");
    ASSERT_EQ(hops.size(), 2u);
    EXPECT_EQ(hops[0].first, server_.main);
    EXPECT_EQ(hops[0].second.count("x-hwid"), 1u);
    EXPECT_EQ(hops[1].first, server_.other);
    EXPECT_EQ(hops[1].second.at("user-agent"), headers.at("user-agent"));
    for (const char* name : {"x-hwid", "x-device-os", "x-ver-os", "x-device-model"}) {
        EXPECT_EQ(hops[1].second.count(name), 0u) << name;
    }
}

TEST_F(ImportRoad, RefusesAHostBeforeFetchingAnyByte) {
    server_.putFile("servers", twoServers);
    ImportOptions refusing = loopbackOptions();
    refusing.hostFilter = [](const std::string&) { return false; };
    EXPECT_EQ(importCode(providerUrl(server_.main, "servers", "refused"), refusing),
              "foreign_link");
    // A redirect to a host outside the filter is refused as well, before it is followed.
    const std::string elsewhere =
        "https://localhost:" + std::to_string(server_.other) + "/provider?name=servers&tag=refused";
    EXPECT_EQ(
        importCode(server_.url(server_.main, "/redirect?to=" + server_.percentEncoded(elsewhere))),
        "foreign_link");
    EXPECT_TRUE(seen("refused").empty());
}

TEST_F(ImportRoad, TurnsProviderHeadersIntoTheSubscription) {
    server_.putFile("account", twoServers);
    // The ".headers" companion sets the response headers for the file of the same name.
    server_.putFile("account.headers",
                    "Profile-Title: Contoso Premium\n"
                    "Subscription-Userinfo: upload=10; download=20; total=1000; expire=1900000000\n"
                    "Profile-Update-Interval: 12\n"
                    "Subscription-Status: active\n"
                    "Content-Type: text/plain; charset=utf-8\n");
    const std::string link = providerUrl(server_.main, "account");
    const Subscription subscription = import("  " + link + "\n");
    // The stored link is the cleaned one, without the spaces and newline around it.
    EXPECT_EQ(subscription.url, link);
    EXPECT_EQ(subscription.id.size(), 32u);
    // The title header wins over the first profile's name, which would have given "Alpha".
    EXPECT_EQ(subscription.name, "Contoso Premium");
    EXPECT_EQ(subscription.uploadBytes, 10);
    EXPECT_EQ(subscription.downloadBytes, 20);
    EXPECT_EQ(subscription.totalBytes, 1000);
    EXPECT_EQ(subscription.expiresAt, 1'900'000'000);
    // The header counts hours: 12 * 3600 = 43200 seconds.
    EXPECT_EQ(subscription.updateIntervalSeconds, 43'200);
    EXPECT_EQ(subscription.status, "ACTIVE");
    EXPECT_EQ(subscription.fetchedAt, 1'800'000'000);
    ASSERT_EQ(subscription.profiles.size(), 2u);
    EXPECT_EQ(subscription.profiles[1].name, "Beta");
}

TEST_F(ImportRoad, ReportsEveryFailureWithItsCode) {
    server_.putFile("empty", "  \n");
    server_.putFile("page", "<!doctype html><html><body>Log in</body></html>");
    server_.putFile("limit", twoServers);
    server_.putFile("limit.headers", "X-Hwid-Limit: true\nAnnounce: Too many devices\n");
    server_.putFile("busy", "slow down");
    // A ":status" line in the companion file replaces the response status.
    server_.putFile("busy.headers", ":status 429\nRetry-After: 120\n");
    server_.putFile("expired", "");
    server_.putFile("expired.headers", "Subscription-Status: expired\nAnnounce: Renew now\n");

    ImportOptions quick = loopbackOptions();
    quick.timeoutMs = 1500;
    ImportOptions small = loopbackOptions();
    small.maxBytes = 1000;
    // Already set before the import starts. The options keep only a pointer to it, so it must
    // outlive them.
    const std::atomic<bool> quitting{true};
    ImportOptions cancelled = loopbackOptions();
    cancelled.cancel = &quitting;

    struct Case {
        std::string link;
        ImportOptions options;
        std::string code;
    };
    // Some answers could fit two codes, and the table fixes which one wins. The body of "limit"
    // lists good servers, yet the limit header decides; on the untrusted port the same file gives
    // "tls", as the connection fails first. The body of "expired" is empty, but its status header
    // makes it "key_expired" rather than "empty_response". Plain http is "redirect" as a redirect
    // target and "https_required" as the link itself.
    const std::vector<Case> cases = {
        {providerUrl(server_.untrusted, "limit"), loopbackOptions(), "tls"},
        {server_.url(server_.main, "/bytes?n=200000&delay_ms=400"), quick, "timeout"},
        {server_.url(server_.main, "/bytes?n=5000"), small, "response_too_large"},
        {server_.url(server_.main, "/status?code=403"), loopbackOptions(), "access_denied"},
        {server_.url(server_.main, "/status?code=404"), loopbackOptions(), "key_unavailable"},
        {server_.url(server_.main, "/status?code=503"), loopbackOptions(), "server_error"},
        {server_.url(server_.main, "/redirect?to=http%3A%2F%2F127.0.0.1%2F"), loopbackOptions(),
         "redirect"},
        {providerUrl(server_.main, "limit"), loopbackOptions(), "hwid_limit"},
        {providerUrl(server_.main, "page"), loopbackOptions(), "web_page"},
        {providerUrl(server_.main, "empty"), loopbackOptions(), "empty_response"},
        {providerUrl(server_.main, "expired"), loopbackOptions(), "key_expired"},
        {providerUrl(server_.main, "servers"), cancelled, "cancelled"},
        {"http://127.0.0.1:" + std::to_string(server_.plain) + "/", loopbackOptions(),
         "https_required"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(importCode(c.link, c.options), c.code) << c.link;
    }

    // importCode would return only the code, and these three checks need the other fields of the
    // failure.
    try {
        import(providerUrl(server_.main, "busy"));
        ADD_FAILURE() << "a 429 answer was accepted";
    } catch (const ImportFailure& failure) {
        EXPECT_EQ(failure.code, "rate_limit");
        EXPECT_EQ(failure.retryAfter, 120);
    }
    try {
        import(providerUrl(server_.main, "limit"));
        ADD_FAILURE() << "a device limit was accepted";
    } catch (const ImportFailure& failure) {
        EXPECT_EQ(failure.message, "Too many devices");
    }
    try {
        import(providerUrl(server_.main, "expired"));
        ADD_FAILURE() << "an expired account without servers was accepted";
    } catch (const ImportFailure& failure) {
        EXPECT_EQ(failure.message, "Renew now");
        // Guards the access below. The failure carries the provider's parsed details, so the
        // status is known even though nothing was imported.
        ASSERT_TRUE(failure.provider);
        EXPECT_EQ(failure.provider->status, "EXPIRED");
    }
}

TEST_F(ImportRoad, ImportsAndStoresASubscriptionOf4096Servers) {
    std::string body;
    for (int i = 0; i < 4096; ++i) {
        // Entry 4095 gets host s4095.example.com, port 5095 and the name "Server%204095", which is
        // read back as "Server 4095".
        body += vlessLink("s" + std::to_string(i) + ".example.com", 1000 + i % 60000,
                          "Server%20" + std::to_string(i)) +
                "\n";
    }
    // Makes sure the import tests the number of servers and does not fail on the size limit
    // instead.
    ASSERT_LT(body.size(), subscriptionMaxBytes);
    server_.putFile("large", body);
    const Subscription subscription = import(providerUrl(server_.main, "large"));
    ASSERT_EQ(subscription.profiles.size(), 4096u);
    EXPECT_EQ(subscription.profiles[4095].name, "Server 4095");
    const std::vector<Subscription> list = upsertSubscription({}, subscription, "");
    EXPECT_TRUE(fitsStoredList(list));
    std::vector<Subscription> stored;
    // Writing the list as text and reading it back must lose nothing, so the lists are compared
    // whole.
    ASSERT_TRUE(readStoredList(storedListText(list), stored));
    EXPECT_EQ(stored, list);
}

}  // namespace
}  // namespace orvanta
