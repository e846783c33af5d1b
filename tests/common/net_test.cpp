/*
 * Runs fetch and fetchToFile against a local HTTPS server and checks the error, status, final URL,
 * redirect count, headers, body and timing they report. The fixture opens the server once, and the
 * tests share it together with its request log. A test that must prove what was or was not sent
 * puts its own name into the URL as a tag, then reads the log entries for that tag. The URL
 * helpers nest: a redirect target is itself a URL built by them, so chains are put together from
 * the last hop back to the first.
 */
#include "common/net.h"

#include "tests/support/local_https_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orvanta::net {
namespace {

class Fetch : public ::testing::Test {
protected:
    // GoogleTest calls this once, before the first test of the suite. The ports in server_ mean
    // nothing until then, so URLs have to be built inside tests and not in static initialisers.
    static void SetUpTestSuite() { server_ = test::LocalHttpsServer::open(NET_TEST_SERVER_DIR); }

    static std::string url(int port, const std::string& pathAndQuery) {
        return server_.url(port, pathAndQuery);
    }
    static std::string mainUrl(const std::string& pathAndQuery) {
        return url(server_.main, pathAndQuery);
    }
    // The target is percent-encoded so that its own ? and & stay inside the `to` value; a tag in
    // the target is then not a parameter of the redirect itself. extra is appended as it is and
    // has to begin with &, as in "&code=307".
    static std::string redirectTo(int port, const std::string& target,
                                  const std::string& extra = "") {
        return url(port, "/redirect?to=" + test::LocalHttpsServer::percentEncoded(target) + extra);
    }

    // What the server recorded for requests carrying tag=`tag`: "port x-always x-origin-only".
    static std::vector<std::string> requestsTagged(const std::string& tag) {
        // This goes through the same fetch that is under test. The /log URL carries the tag too,
        // and callers expect an empty list when nothing else was sent, so the server has to leave
        // /log out of its record.
        HttpRequest request;
        request.url = mainUrl("/log?tag=" + tag);
        HttpResponse response = fetch(request);
        // ASSERT_* cannot be used in a function that returns a value. After a failed fetch the
        // list may well be empty, but this expectation has already failed the test, so an "is
        // empty" check in the caller cannot hide it.
        EXPECT_EQ(response.error, Error::none);
        std::vector<std::string> lines;
        std::istringstream body(response.body);
        // An empty body yields no line at all, so "nothing recorded" becomes an empty vector and
        // not one empty string.
        for (std::string line; std::getline(body, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Works only while a test is running, because current_test_info() is null otherwise. Test
    // names are unique within the suite and are C++ identifiers, so they need no escaping in a
    // URL.
    static std::string tagOfThisTest() {
        return ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // Static because GoogleTest makes a new fixture object for each test, while the server has to
    // last for the whole suite.
    static test::LocalHttpsServer server_;
};

test::LocalHttpsServer Fetch::server_;

TEST_F(Fetch, FollowsExactlyMaxRedirectsAndRefusesOneMore) {
    struct Case {
        int chain;
        int maxRedirects;
        Error error;
        int status;
        int redirects;
    };
    // Second row: from n=6 five redirects are followed, to n=5, 4, 3, 2 and 1. The answer for n=1
    // is again a 302, which would be the sixth, so the fetch ends there with that status and a
    // count of 5. With a limit of 0 a first redirect is already one too many, but a direct answer
    // is fine.
    const std::vector<Case> cases = {
        {5, 5, Error::none, 200, 5},
        {6, 5, Error::bad_redirect, 302, 5},
        {1, 0, Error::bad_redirect, 302, 0},
        {0, 0, Error::none, 200, 0},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.url = mainUrl("/chain?n=" + std::to_string(c.chain));
        request.maxRedirects = c.maxRedirects;
        HttpResponse response = fetch(request);
        EXPECT_EQ(response.error, c.error) << c.chain;
        EXPECT_EQ(response.status, c.status) << c.chain;
        EXPECT_EQ(response.redirects, c.redirects) << c.chain;
        // The body of the redirect that was refused is not handed out.
        EXPECT_EQ(response.body, c.error == Error::none ? "end of chain" : "") << c.chain;
        // The URL is that of the last hop requested, not the one it pointed to: 6 - 5 gives
        // /chain?n=1.
        EXPECT_EQ(response.url, mainUrl("/chain?n=" + std::to_string(c.chain - c.redirects)))
            << c.chain;
    }
}

TEST_F(Fetch, FollowsOnlyRedirectsToHttpsTargetsThePolicyAllows) {
    const std::string tag = tagOfThisTest();
    // The tag sits inside the encoded target, so the first hop on the main port does not carry it.
    // A log entry for this tag would mean the http URL was really requested.
    const std::string plainTarget =
        "http://127.0.0.1:" + std::to_string(server_.plain) + "/x?tag=" + tag;
    const std::string otherTarget = url(server_.other, "/status?code=200");
    struct Case {
        const char* name;
        std::string url;
        Error error;
        int status;
        // Empty means that the fetch stays at the starting URL.
        std::string finalUrl;
    };
    // The relative target "status?code=202" is resolved against /redirect and so becomes /status
    // on the same port. When a target is refused, the status is still the 302 of the hop that
    // named it. A 304 carrying a Location is an ordinary final answer.
    const std::vector<Case> cases = {
        {"absolute", redirectTo(server_.main, otherTarget), Error::none, 200, otherTarget},
        {"absolute path, 307", redirectTo(server_.main, "/status?code=201", "&code=307"),
         Error::none, 201, mainUrl("/status?code=201")},
        {"relative, 308", redirectTo(server_.main, "status?code=202", "&code=308"), Error::none,
         202, mainUrl("/status?code=202")},
        {"303", redirectTo(server_.main, "/status?code=200", "&code=303"), Error::none, 200,
         mainUrl("/status?code=200")},
        {"http target", redirectTo(server_.main, plainTarget), Error::bad_redirect, 302, ""},
        {"no location", mainUrl("/redirect"), Error::bad_redirect, 302, ""},
        {"blank location", redirectTo(server_.main, "  "), Error::bad_redirect, 302, ""},
        {"refused host",
         redirectTo(server_.main, "https://localhost:" + std::to_string(server_.other) + "/"),
         Error::blocked_host, 302, ""},
        {"304 is not followed", redirectTo(server_.main, "/status?code=200", "&code=304"),
         Error::none, 304, ""},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.url = c.url;
        // The policy has to cover redirect targets as well as the starting URL: the "refused host"
        // row starts at a permitted host and is stopped at the second one.
        request.hostPolicy = [](const std::string& host) { return host != "localhost"; };
        HttpResponse response = fetch(request);
        EXPECT_EQ(response.error, c.error) << c.name;
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_EQ(response.url, c.finalUrl.empty() ? c.url : c.finalUrl) << c.name;
    }
    EXPECT_TRUE(requestsTagged(tag).empty());
}

TEST_F(Fetch, SendsOriginHeadersOnlyOnTheStartingOrigin) {
    // Built from the last hop back: main redirects to other, which redirects to main again. Each
    // of the three URLs has the tag as a parameter of its own, so the log shows the whole path in
    // order.
    const std::string tag = tagOfThisTest();
    const std::string back = mainUrl("/status?code=200&tag=" + tag);
    const std::string away = redirectTo(server_.other, back, "&tag=" + tag);
    HttpRequest request;
    request.url = redirectTo(server_.main, away, "&tag=" + tag);
    request.headers = {{"X-Always", "everywhere"}};
    request.originHeaders = {{"X-Origin-Only", "device"}};
    HttpResponse response = fetch(request);
    ASSERT_EQ(response.error, Error::none);
    EXPECT_EQ(response.redirects, 2);
    const std::string main = std::to_string(server_.main);
    const std::string other = std::to_string(server_.other);
    // The two origins differ here in their port alone, and that is enough to hold the header back;
    // the log writes "-" for a header that did not come. On the return to the starting port the
    // header is sent again.
    EXPECT_EQ(requestsTagged(tag),
              (std::vector<std::string>{main + " everywhere device", other + " everywhere -",
                                        main + " everywhere device"}));
}

TEST_F(Fetch, SendsOnlyWellFormedRequestHeaders) {
    HttpRequest request;
    request.url = mainUrl("/echo");
    // X-Empty must reach the server although libcurl takes a plain "Name:" line as an order to
    // drop that header. The length 6 keeps the NUL byte in the last name, which a plain literal
    // would cut off. A malformed entry is left out by itself: the request still succeeds with the
    // good ones.
    request.headers = {{"X-Good", "yes"},   {"X-Empty", ""},
                       {"X-Bad:Name", "v"}, {"X-Split", "a\r\nX-Injected: 1"},
                       {"", "nameless"},    {std::string("X-Nul\0", 6), "v"}};
    HttpResponse response = fetch(request);
    ASSERT_EQ(response.error, Error::none);
    EXPECT_NE(response.body.find("x-good: yes\n"), std::string::npos) << response.body;
    EXPECT_NE(response.body.find("x-empty: \n"), std::string::npos) << response.body;
    // The echo shows names in lower case. "nameless" is a value, so it catches a header sent
    // without a name.
    for (const char* absent : {"x-bad", "x-split", "x-injected", "nameless", "x-nul"}) {
        EXPECT_EQ(response.body.find(absent), std::string::npos) << absent;
    }
}

TEST_F(Fetch, SpendsOneTimeBudgetAcrossAllHops) {
    // Four hops of 600 ms each: every hop fits the budget, the chain does not. A budget
    // per hop would follow them all; one redirect followed before the time-out shows the
    // hops share it (on a loaded machine the handshakes leave time for only one).
    std::string target = mainUrl("/status?code=200");
    // Each pass wraps the target in one more redirect that asks for a 600 ms sleep. Three of them
    // need 1800 ms, more than the 1500 ms allowed, though two would fit with 1200 ms.
    for (int hop = 0; hop < 3; ++hop) {
        target = redirectTo(server_.main, target, "&sleep_ms=600");
    }
    HttpRequest request;
    request.url = target;
    request.timeoutMs = 1500;
    const auto start = std::chrono::steady_clock::now();
    HttpResponse response = fetch(request);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(response.error, Error::timeout);
    EXPECT_GE(response.redirects, 1);
    // The second above the budget is slack for a busy machine; the fetch still has to end near its
    // limit.
    EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
}

TEST_F(Fetch, RefusesBodiesLargerThanMaxBytesWithOrWithoutContentLength) {
    struct Case {
        int size;
        bool chunked;
        Error error;
    };
    // The limit is inclusive: 65,536 bytes pass and one more fails. A chunked answer announces no
    // length, so there the excess can be noticed only by counting the bytes as they arrive.
    const std::vector<Case> cases = {
        {65536, false, Error::none},
        {65537, false, Error::too_large},
        {65536, true, Error::none},
        {65537, true, Error::too_large},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.url =
            mainUrl("/bytes?n=" + std::to_string(c.size) + (c.chunked ? "&chunked=1" : ""));
        request.maxBytes = 65536;
        HttpResponse response = fetch(request);
        EXPECT_EQ(response.error, c.error) << c.size << (c.chunked ? " chunked" : "");
        // A refused body comes back empty, not cut to the first 65,536 bytes.
        EXPECT_EQ(response.body.size(), c.error == Error::none ? size_t(c.size) : 0)
            << c.size << (c.chunked ? " chunked" : "");
    }
}

TEST_F(Fetch, StopsWhenCancelledBeforeOrDuringATransfer) {
    const std::string tag = tagOfThisTest();
    // The request keeps a pointer to this flag, so the flag has to outlive both fetches. It starts
    // as true to cover the cancel that comes before any transfer.
    std::atomic<bool> cancel{true};
    HttpRequest request;
    // About four seconds of data when nobody stops it.
    request.url = mainUrl("/bytes?n=800000&chunked=1&delay_ms=20&tag=" + tag);
    request.cancel = &cancel;
    HttpResponse before = fetch(request);
    EXPECT_EQ(before.error, Error::cancelled);
    // No libcurl error code and an empty log together show that the fetch gave up before sending
    // anything.
    EXPECT_EQ(before.curlCode, 0);
    EXPECT_TRUE(requestsTagged(tag).empty());

    cancel = false;
    request.progress = [&cancel](uint64_t received, uint64_t) {
        // Waiting for body bytes makes sure the status line has arrived; a cancel on an earlier
        // report could leave the status below unset.
        if (received > 0) {
            cancel = true;
        }
    };
    const auto start = std::chrono::steady_clock::now();
    HttpResponse during = fetch(request);
    EXPECT_EQ(during.error, Error::cancelled);
    EXPECT_EQ(during.status, 200);
    // The bytes received before the cancel are dropped.
    EXPECT_TRUE(during.body.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(Fetch, ReportsProgressOfTheFinalHopOnly) {
    std::vector<std::pair<uint64_t, uint64_t>> reports;
    HttpRequest request;
    request.url = redirectTo(server_.main, "/bytes?n=100000&delay_ms=5");
    request.progress = [&reports](uint64_t received, uint64_t total) {
        reports.emplace_back(received, total);
        // Thrown on every report, yet the fetch has to finish normally: a C++ exception must not
        // unwind through libcurl's C code, so it has to be caught inside the callback. The report
        // is stored first, which keeps it for the checks.
        throw std::runtime_error("ignored by the fetch");
    };
    HttpResponse response = fetch(request);
    ASSERT_EQ(response.error, Error::none);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), std::make_pair(uint64_t{100000}, uint64_t{100000}));
    for (size_t i = 1; i < reports.size(); ++i) {
        // The received count may repeat but never falls, as it would if a new hop started again
        // from zero. A total of 0 is accepted for reports made before the length is known.
        EXPECT_GE(reports[i].first, reports[i - 1].first);
        // "redirect body" of the first hop is never counted.
        EXPECT_TRUE(reports[i].second == 0 || reports[i].second == 100000);
    }
}

TEST_F(Fetch, JoinsRepeatedAndFoldedResponseHeaders) {
    HttpRequest request;
    request.url = mainUrl("/headers");
    HttpResponse response = fetch(request);
    ASSERT_EQ(response.error, Error::none);
    EXPECT_EQ(response.status, 200);
    // Repeated headers are joined with ", " in the order they came, and a folded line continues
    // the value after a single space. Names are looked up in lower case.
    EXPECT_EQ(response.headers["set-cookie"], "a=1, b=2");
    EXPECT_EQ(response.headers["x-folded"], "first second");
    // Checked before the lookup below, because operator[] adds an empty value for a missing key
    // and the comparison with "" would then pass for a header that was lost.
    ASSERT_EQ(response.headers.count("x-empty"), 1u);
    EXPECT_EQ(response.headers["x-empty"], "");
    EXPECT_EQ(response.headers["content-length"], "2");
}

// unique_ptr does not call its deleter for a null pointer, so a failed open never reaches fclose.
struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileClose>;

// Reads the whole stream from its start. C requires a flush or a repositioning between writing to
// a stream and reading from it, so the order flush, rewind, read matters. The position is left at
// the end.
std::string contents(FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, n);
    }
    return text;
}

TEST_F(Fetch, WritesOnlySuccessfulBodiesToTheFile) {
    struct Case {
        std::string path;
        int status;
        std::string file;
        std::string body;
    };
    // A 404 is a completed fetch, with Error::none. Its page goes to response.body and the file
    // stays empty, so an error page can never be taken for the download.
    const std::vector<Case> cases = {
        {"/bytes?n=70000&chunked=1", 200, std::string(70000, 'x'), ""},
        {"/status?code=404", 404, "", "status 404"},
    };
    for (const auto& c : cases) {
        // A new temporary file for each case, so the bytes of the first cannot show up in the
        // second.
        File file(std::tmpfile());
        ASSERT_TRUE(file);
        HttpRequest request;
        request.url = mainUrl(c.path);
        HttpResponse response = fetchToFile(request, file.get());
        EXPECT_EQ(response.error, Error::none) << c.path;
        EXPECT_EQ(response.status, c.status) << c.path;
        EXPECT_EQ(response.body, c.body) << c.path;
        EXPECT_EQ(contents(file.get()), c.file) << c.path;
    }
}

TEST_F(Fetch, KeepsOnlyTheHeadOfALargeErrorPageBesideAFile) {
    File file(std::tmpfile());
    ASSERT_TRUE(file);
    HttpRequest request;
    request.url = mainUrl("/bytes?n=300000&code=404");
    HttpResponse response = fetchToFile(request, file.get());
    // Dropping the rest of the page is not an error: neither too_large nor write_failed is
    // reported.
    EXPECT_EQ(response.error, Error::none);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(contents(file.get()), "");
    // Pieces are kept while the page holds at most 65,535 bytes; libcurl hands over at
    // most 16 KiB at a time.
    EXPECT_GT(response.body.size(), 65535u);
    // The piece that crosses the limit is kept whole. A page holding exactly 65,535 bytes can
    // still take one of 16,384, which makes 81,919 the largest result.
    EXPECT_LE(response.body.size(), 65535u + 16384u);
    EXPECT_EQ(response.body.find_first_not_of('x'), std::string::npos);
}

TEST_F(Fetch, ReportsAFileThatCannotBeWritten) {
    const std::string tag = tagOfThisTest();
    HttpRequest request;
    request.url = mainUrl("/bytes?n=1000&tag=" + tag);
    // A null file is refused before any request goes out, which is why the URL is empty and the
    // log shows nothing.
    HttpResponse none = fetchToFile(request, nullptr);
    EXPECT_EQ(none.error, Error::write_failed);
    EXPECT_EQ(none.url, "");
    EXPECT_TRUE(requestsTagged(tag).empty());

    // A file open for reading takes no data.
    const std::string path = std::string(NET_TEST_SERVER_DIR) + "/ca.pem";
    File readOnly(std::fopen(path.c_str(), "rb"));
    ASSERT_TRUE(readOnly);
    HttpResponse refused = fetchToFile(request, readOnly.get());
    EXPECT_EQ(refused.error, Error::write_failed);
    // The headers arrive before the first body bytes are written, so the status is known by the
    // time the write fails.
    EXPECT_EQ(refused.status, 200);
    EXPECT_TRUE(refused.body.empty());
}

TEST_F(Fetch, RefusesAServerWhoseCertificateNoTrustedRootSigned) {
    HttpRequest request;
    request.url = url(server_.untrusted, "/status?code=200");
    HttpResponse response = fetch(request);
    // The handshake fails before HTTP begins, so there is no status to report.
    EXPECT_EQ(response.error, Error::tls);
    EXPECT_EQ(response.status, 0);
}

TEST_F(Fetch, RefusesStartingUrlsOutsideThePolicyWithoutNetworkActivity) {
    const std::string tag = tagOfThisTest();
    const std::string plain = "127.0.0.1:" + std::to_string(server_.plain) + "/x?tag=" + tag;
    struct Case {
        std::string url;
        Error error;
    };
    // Only https is accepted, and a user name in the URL is refused even with https. The last row
    // is a well-formed URL, so it gets as far as the host policy and reports a different error.
    const std::vector<Case> cases = {
        {"http://" + plain, Error::invalid_url},
        {"https://user@" + plain, Error::invalid_url},
        {"ftp://" + plain, Error::invalid_url},
        {"not a url", Error::invalid_url},
        {"https://refused.example/", Error::blocked_host},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.url = c.url;
        request.hostPolicy = [](const std::string& host) { return host != "refused.example"; };
        HttpResponse response = fetch(request);
        EXPECT_EQ(response.error, c.error) << c.url;
        EXPECT_EQ(response.curlCode, 0) << c.url;
        EXPECT_EQ(response.status, 0) << c.url;
        // The URL is returned as given, even when it could not be parsed.
        EXPECT_EQ(response.url, c.url);
    }
    EXPECT_TRUE(requestsTagged(tag).empty());
}

TEST_F(Fetch, ReachesANamedHostAtTheAddressTheTestsMapItTo) {
    const std::string tag = tagOfThisTest();
    const std::string port = std::to_string(server_.main);
    // The form is host:port:address, as in libcurl's CURLOPT_RESOLVE. The port is part of the
    // match, so it has to be the one in the URL.
    resolveForTests({"example.com:" + port + ":127.0.0.1"});
    HttpRequest request;
    request.url = "https://example.com:" + port + "/status?code=200&tag=" + tag;
    const HttpResponse response = fetch(request);
    // Cleared before the checks, so the mapping is gone when requestsTagged fetches the log and
    // when later tests run.
    resolveForTests({});
    EXPECT_EQ(response.error, Error::none);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(requestsTagged(tag).size(), 1u);
}

// Every handshake draws on the TLS library's process-wide random generator and key
// store; without its locks, concurrent fetches raced and now and then failed with tls.
TEST_F(Fetch, ManyConcurrentFetchesAllSucceed) {
    constexpr int threadCount = 16;
    constexpr int rounds = 12;
    for (int round = 0; round < rounds; ++round) {
        // Sized before the threads start and never resized, so each thread can write to its own
        // element without a lock.
        std::vector<HttpResponse> responses(threadCount);
        std::vector<std::thread> threads;
        for (int index = 0; index < threadCount; ++index) {
            // index is captured by value because the loop goes on changing it while the threads
            // run.
            threads.emplace_back([&responses, index] {
                HttpRequest request;
                // Each thread asks for a different length, 1000 to 1015 bytes, so an answer
                // delivered to the wrong fetch fails the body check.
                request.url = mainUrl("/bytes?n=" + std::to_string(1000 + index));
                responses[index] = fetch(request);
            });
        }
        // Every thread is joined before any result is checked. An ASSERT that returned earlier
        // would destroy joinable threads, which ends the process.
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (int index = 0; index < threadCount; ++index) {
            const HttpResponse& response = responses[index];
            ASSERT_EQ(response.error, Error::none) << "round " << round << ", fetch " << index;
            EXPECT_EQ(response.status, 200);
            EXPECT_EQ(response.body, std::string(1000 + index, 'x'));
        }
    }
}

}  // namespace
}  // namespace orvanta::net
