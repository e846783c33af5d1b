/*
 * Checks the signed list of allowed domains from its text up to the store that keeps it current.
 * Lists are built as JSON, signed with a test key and read back through parse, so a refusal of a
 * signed list comes from its content and not from its signature. The store tests replace network,
 * clock, saving and parsing with callbacks, which lets them count downloads and saves and move
 * time by hand. The last tests cover the text form of the cache and the real downloader against a
 * local HTTPS server.
 */
#include "subscriptions/allowed_domains.h"

#include "subscriptions/client_settings.h"
#include "tests/support/eventually.h"
#include "tests/support/local_https_server.h"
#include "tests/support/signed_documents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvanta {
namespace {

using test::DocumentSigner;

// signedList and parse have to share this one instance: a list verifies only against the public
// key of the signer that signed it.
DocumentSigner& signer() {
    static DocumentSigner instance;
    return instance;
}

std::string signedList(const std::string& payload) {
    return signer().sign(payload);
}

// Both lists are raw JSON fragments, so callers pass the quotes and commas themselves: listOf(2,
// "\"a.com\"") signs {"version":2,"domains":["a.com"]}. Empty mirrors leave the key out altogether
// instead of writing an empty array.
std::string listOf(int64_t version, const std::string& domains, const std::string& mirrors = "") {
    std::string payload =
        "{\"version\":" + std::to_string(version) + ",\"domains\":[" + domains + "]";
    if (!mirrors.empty()) {
        payload += ",\"mirrors\":[" + mirrors + "]";
    }
    return signedList(payload + "}");
}

std::optional<AllowedDomains> parse(const std::string& document) {
    return parseAllowedDomains(document, signer().publicKeyPem());
}

TEST(BuiltinList, VerifiesWithTheBuiltinKeyAndNamesTheDefaultAddress) {
    const std::optional<AllowedDomains> list = parseAllowedDomains(
        client_settings::builtinDomainsList, client_settings::domainsListPublicKey);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->version, 1);
    EXPECT_EQ(list->domains, (std::vector<std::string>{"example.com", "example.net"}));
    EXPECT_EQ(list->mirrors, std::vector<std::string>{client_settings::domainsListUrl()});
    EXPECT_FALSE(parse(std::string(client_settings::builtinDomainsList)));  // another key
}

TEST(ParseAllowedDomains, RefusesMalformedPayloadsAsAWhole) {
    // Each payload is validly signed and breaks one rule. The version must be a positive integer,
    // so 1.0 and "1" fail as well as 0. An element of the wrong type, such as 7 among the domains
    // or 1 among the mirrors, sinks the whole list even beside good entries. Strings that are no
    // usable domain are merely dropped, but "bad_name" and "com" leave nothing over, and a list
    // without domains is refused too.
    const std::vector<std::string> refused = {
        "{\"version\":1.0,\"domains\":[\"example.com\"]}",
        "{\"version\":0,\"domains\":[\"example.com\"]}",
        "{\"version\":\"1\",\"domains\":[\"example.com\"]}",
        "{\"domains\":[\"example.com\"]}",
        "{\"version\":1}",
        "{\"version\":1,\"domains\":\"example.com\"}",
        "{\"version\":1,\"domains\":[\"example.com\",7]}",
        "{\"version\":1,\"domains\":[\"bad_name\",\"com\"]}",
        "{\"version\":1,\"domains\":[\"example.com\"],\"mirrors\":\"https://m.example.com/\"}",
        "{\"version\":1,\"domains\":[\"example.com\"],\"mirrors\":[\"https://m.example.com/\",1]}",
        "[1,2]",
        "not json",
    };
    for (const std::string& payload : refused) {
        EXPECT_FALSE(parse(signedList(payload))) << payload;
    }
    // The one document here that does not come from signedList: it has the outer shape of a signed
    // list, but the test signer did not make its signature.
    EXPECT_FALSE(parse("{\"payload\":\"e30=\",\"signature\":\"MEUCIQ==\"}"));
}

TEST(ParseAllowedDomains, FiltersEntriesAndMirrors) {
    const std::optional<AllowedDomains> list = parse(signedList(
        "{\"version\":3,\"domains\":[\"Example.COM\",\"trailing.example.com.\",\"numeric.123\","
        "\"hyphen.ex-am\",\"-lead.example.com\",\"a..b.com\",\"sub.example.org\",\"" +
        std::string(250, 'a') +
        ".com\",\"\xd0\xbf.com\",\"example.com\"],"
        "\"mirrors\":[\"https://m1.example.com/app/domains.json\",\"HTTPS://m2.example.com/\","
        "\"http://m3.example.com/\",\"https://m4.example.com/\"]}"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->version, 3);
    EXPECT_EQ(list->domains,
              (std::vector<std::string>{"example.com", "sub.example.org", "example.com"}));
    EXPECT_EQ(list->mirrors, (std::vector<std::string>{"https://m1.example.com/app/domains.json",
                                                       "https://m4.example.com/"}));
    // A null "mirrors" counts as absent, unlike the string value that makes the parser refuse the
    // list.
    const std::optional<AllowedDomains> noMirrors =
        parse(signedList("{\"version\":1,\"domains\":[\"example.com\"],\"mirrors\":null}"));
    ASSERT_TRUE(noMirrors);
    EXPECT_TRUE(noMirrors->mirrors.empty());
}

TEST(IsHostAllowed, MatchesDomainsAndTheirSubdomainsOnly) {
    AllowedDomains list;
    list.version = 1;
    list.domains = {"example.com", "provider.example.org"};
    struct Case {
        std::string host;
        bool allowed;
    };
    // The host is trimmed, lowered and freed of trailing dots before matching, so "
    // \tSUB.Example.Com.. \r\n" is compared as "sub.example.com". A suffix counts only after a
    // dot, which keeps "evil-example.com" out, and listing "provider.example.org" does not open
    // its parent "example.org". A vertical tab is not among the trimmed characters, so that host
    // fails.
    const std::vector<Case> cases = {
        {"example.com", true},
        {"sub.example.com", true},
        {"a.b.example.com", true},
        {" \tSUB.Example.Com.. \r\n", true},
        {"evil-example.com", false},
        {"evilexample.com", false},
        {"example.com.evil.net", false},
        {"provider.example.org", true},
        {"example.org", false},
        {"xn--e1afmkfd.example.com", true},
        {"\xd0\xbf.example.com", false},
        {"127.0.0.1", false},
        {"", false},
        {" . ", false},
        {"\vexample.com", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isHostAllowed(list, c.host), c.allowed) << c.host;
    }
    // An empty list allows no host at all; it does not mean "no restriction".
    EXPECT_FALSE(isHostAllowed(AllowedDomains{}, "example.com"));
}

// A store whose network is a table of bodies, whose clock is moved by hand and whose
// saves are recorded.
struct StoreRig {
    // Keyed by address. An address missing here answers like a failed download, and the body
    // "throw" makes the fetch throw instead.
    std::map<std::string, std::string> bodies;
    std::vector<std::string> fetched;
    std::vector<AllowedDomainsStore::Cache> saved;
    int64_t nowMs = 1'000'000'000'000;

    // The callbacks hold a pointer to this rig, so the rig must outlive the store and stay where
    // it is. Tests may change bodies and nowMs after the store is built, and the next call sees
    // the change.
    AllowedDomainsStore make(const std::string& builtin, AllowedDomainsStore::Cache cache = {}) {
        return AllowedDomainsStore(
            builtin, std::move(cache),
            [this](const std::string& url) -> std::optional<std::string> {
                fetched.push_back(url);
                const auto found = bodies.find(url);
                if (found == bodies.end()) {
                    return std::nullopt;
                }
                if (found->second == "throw") {
                    throw std::runtime_error("network");
                }
                return found->second;
            },
            [this](const AllowedDomainsStore::Cache& cache) { saved.push_back(cache); },
            [this] { return nowMs; },
            [](std::string_view text) { return parse(std::string(text)); });
    }
};

TEST(AllowedDomainsStore, PicksTheHigherVersionOfBuiltinAndCacheWithTheBuiltinWinningTies) {
    StoreRig rig;
    const std::string builtin = listOf(2, "\"builtin.example.com\"");
    EXPECT_EQ(rig.make(builtin, {listOf(2, "\"cached.example.com\""), 5}).current().domains,
              std::vector<std::string>{"builtin.example.com"});
    EXPECT_EQ(rig.make(builtin, {listOf(3, "\"cached.example.com\""), 5}).current().domains,
              std::vector<std::string>{"cached.example.com"});
    EXPECT_EQ(rig.make(builtin, {"garbage", 5}).current().version, 2);
    // With neither text usable the store still works and holds the default, empty list.
    EXPECT_EQ(rig.make("", {"garbage", 5}).current(), AllowedDomains{});
}

TEST(AllowedDomainsStore, RefreshesWhenNeverCheckedStaleOrStampedInTheFuture) {
    StoreRig rig;
    // No bodies are set, so each refresh here fails to download. It is stamped and saved all the
    // same, which makes the number of saves the number of refreshes.
    AllowedDomainsStore store = rig.make(listOf(1, "\"example.com\""));
    store.domains();  // checkedAtMs 0
    EXPECT_EQ(rig.saved.size(), 1u);
    EXPECT_EQ(rig.saved.back().checkedAtMs, rig.nowMs);

    // The limit is inclusive: one millisecond short of domainsRefreshAfterMs the list is still
    // fresh, and at exactly that age it is refreshed.
    rig.nowMs += domainsRefreshAfterMs - 1;
    store.domains();
    EXPECT_EQ(rig.saved.size(), 1u);
    rig.nowMs += 1;
    store.domains();
    EXPECT_EQ(rig.saved.size(), 2u);

    rig.nowMs -= 1000;  // the clock went back: the stamp lies in the future
    store.domains();
    EXPECT_EQ(rig.saved.size(), 3u);
}

TEST(AllowedDomainsStore, TriesMirrorsThenTheDefaultAddressAndAdoptsEqualOrNewerVersions) {
    StoreRig rig;
    const std::string defaultUrl = client_settings::domainsListUrl();
    // The mirrors name m1 twice and also hold the default address, yet each address is expected to
    // be fetched once, in order of first appearance. Version 4 from m1 is below the current 5 and
    // m2 throws; neither ends the round, so the default address is reached and its version 5
    // replaces the builtin 5.
    const std::string builtin = listOf(5, "\"example.com\"",
                                       "\"https://m1.example.com/l\",\"https://m2.example.com/"
                                       "l\",\"https://m1.example.com/l\",\"" +
                                           defaultUrl + "\"");
    rig.bodies["https://m1.example.com/l"] = listOf(4, "\"older.example.com\"");  // skipped
    rig.bodies["https://m2.example.com/l"] = "throw";
    const std::string equal = listOf(5, "\"equal.example.com\"");
    rig.bodies[defaultUrl] = equal;
    AllowedDomainsStore store = rig.make(builtin);
    const AllowedDomains list = store.refresh();
    EXPECT_EQ(rig.fetched, (std::vector<std::string>{"https://m1.example.com/l",
                                                     "https://m2.example.com/l", defaultUrl}));
    EXPECT_EQ(list.domains, std::vector<std::string>{"equal.example.com"});
    ASSERT_EQ(rig.saved.size(), 1u);
    // The signed text is saved exactly as received, so that its signature can be checked again
    // when the cache is next read.
    EXPECT_EQ(rig.saved[0].signedList, equal);

    // The adopted list has no mirrors: only the default address is left to try, and it
    // now fails; the stamp and the save still happen with the old text.
    rig.fetched.clear();
    rig.bodies.clear();
    rig.nowMs += 10;
    EXPECT_EQ(store.refresh().domains, std::vector<std::string>{"equal.example.com"});
    EXPECT_EQ(rig.fetched, std::vector<std::string>{defaultUrl});
    ASSERT_EQ(rig.saved.size(), 2u);
    EXPECT_EQ(rig.saved[1].signedList, equal);
    EXPECT_EQ(rig.saved[1].checkedAtMs, rig.nowMs);
}

TEST(AllowedDomainsStore, NeverOverlapsRefreshesAndAnswersReadersDuringADownload) {
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool open = false;
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::atomic<int> downloads{0};
    std::atomic<int> saves{0};
    const int64_t nowMs = 1'000'000'000'000;
    // The cache is stamped with the current time, so the store.domains() call below finds the list
    // fresh and starts no refresh of its own. The list names no mirrors, which leaves one
    // download, of the default address, for each refresh.
    AllowedDomainsStore store(
        listOf(1, "\"example.com\""), {"", nowMs},
        [&](const std::string&) -> std::optional<std::string> {
            // The count stays raised while the download waits at the gate, so a second download
            // entering meanwhile would push mostInside to 2.
            const int now = ++inside;
            mostInside = std::max(mostInside.load(), now);
            ++downloads;
            std::unique_lock lock(gateLock);
            // The time limit lets a download end even if the gate is never opened.
            gateChanged.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
            --inside;
            return std::nullopt;
        },
        [&](const AllowedDomainsStore::Cache&) { ++saves; }, [&] { return nowMs; },
        [](std::string_view text) { return parse(std::string(text)); });

    std::thread first([&] { store.refresh(); });
    std::thread second([&] { store.refresh(); });
    ASSERT_TRUE(test::eventually([&] { return downloads.load() >= 1; }, std::chrono::seconds(5)));
    // A reader is answered while a download is under way.
    EXPECT_EQ(store.domains().domains, std::vector<std::string>{"example.com"});
    {
        // The flag changes under the lock because a download that has just found it false, but is
        // not yet waiting, would otherwise miss the notification and sit out its ten seconds.
        std::lock_guard lock(gateLock);
        open = true;
    }
    gateChanged.notify_all();
    first.join();
    second.join();
    EXPECT_EQ(mostInside.load(), 1);
    // The second refresh waits for the first and then does its own download and save; the two are
    // not merged into one.
    EXPECT_EQ(downloads.load(), 2);
    EXPECT_EQ(saves.load(), 2);
}

TEST(DomainsCache, RoundTripsAndReadsBrokenTextAsEmpty) {
    const AllowedDomainsStore::Cache cache{"{\"payload\":\"x\"}", 1234};
    // The signed list is stored as a string inside the JSON, not as a nested object, hence the
    // escaped quotes. This keeps its text unchanged byte for byte.
    EXPECT_EQ(domainsCacheText(cache),
              "{\"signedList\":\"{\\\"payload\\\":\\\"x\\\"}\",\"checkedAtMs\":1234}");
    const AllowedDomainsStore::Cache back = domainsCacheFromText(domainsCacheText(cache));
    EXPECT_EQ(back.signedList, cache.signedList);
    EXPECT_EQ(back.checkedAtMs, 1234);
    // A field of the wrong type reads as its empty value: the number 5 gives an empty signedList,
    // and the fraction 1.5 gives a stamp of 0, which makes the store refresh at its next use.
    for (const char* text : {"", "[]", "{\"signedList\":5,\"checkedAtMs\":1.5}", "{broken"}) {
        const AllowedDomainsStore::Cache empty = domainsCacheFromText(text);
        EXPECT_EQ(empty.signedList, "") << text;
        EXPECT_EQ(empty.checkedAtMs, 0) << text;
    }
}

TEST(AllowedDomainsDownloader, SendsNoCacheAndTakesOnlySmall2xxBodies) {
    const auto server = test::LocalHttpsServer::open(DOMAINS_TEST_SERVER_DIR);
    const auto download = allowedDomainsDownloader("", nullptr);
    const std::optional<std::string> echo = download(server.url(server.main, "/echo"));
    ASSERT_TRUE(echo);
    EXPECT_NE(echo->find("cache-control: no-cache\n"), std::string::npos) << *echo;
    EXPECT_EQ(echo->find("user-agent:"), std::string::npos) << *echo;
    EXPECT_FALSE(download(server.url(server.main, "/status?code=304")));
    EXPECT_FALSE(download(server.url(server.main, "/status?code=404")));
    // The largest body taken is 65536 bytes; one byte more and the download yields nothing, not a
    // shortened text.
    EXPECT_TRUE(download(server.url(server.main, "/bytes?n=65536")));
    EXPECT_FALSE(download(server.url(server.main, "/bytes?n=65537")));
    // The flag is set before the request starts. The same address answered above, so the empty
    // result comes from the cancellation.
    const std::atomic<bool> cancelled{true};
    EXPECT_FALSE(allowedDomainsDownloader("", &cancelled)(server.url(server.main, "/echo")));
}

}  // namespace
}  // namespace orvanta
