#include "common/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta::net {
namespace {

TEST(UrlOrigin, IsTheSameForEveryWayOfWritingOneHttpsServer) {
    struct Case {
        std::string url;
        std::string origin;
    };
    const std::vector<Case> cases = {
        {"https://Example.COM./path?q=1", "https://example.com:443"},
        {"https://example.com:443/other", "https://example.com:443"},
        {"https://example.com:8443/", "https://example.com:8443"},
        {"https://[::1]:8443/x", "https://::1:8443"},
        {"http://example.com/", ""},
        {"ftp://example.com/", ""},
        {"https://user@example.com/", ""},
        {"https://:secret@example.com/", ""},
        {"no url at all", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(urlOrigin(c.url), c.origin) << c.url;
    }
}

TEST(ParseUrl, ReportsSchemeHostPortAndCredentials) {
    struct Case {
        std::string url;
        bool parses;
        UrlParts parts;
    };
    const std::vector<Case> cases = {
        {"https://example.com:8443/a", true, {"https", "example.com", 8443, false}},
        {"HTTPS://EXAMPLE.com/", true, {"https", "example.com", 443, false}},
        {"https://host.example../", true, {"https", "host.example", 443, false}},
        {"ftp://files.example:2121/x", true, {"ftp", "files.example", 2121, false}},
        {"https://[2001:DB8::1]/", true, {"https", "2001:db8::1", 443, false}},
        {"https://u:p@example.com/", true, {"https", "example.com", 443, true}},
        {"xyz://thing.example/", true, {"xyz", "thing.example", 0, false}},
        {"https://", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        UrlParts parts;
        ASSERT_EQ(parseUrl(c.url, parts), c.parses) << c.url;
        if (c.parses) {
            EXPECT_EQ(parts.scheme, c.parts.scheme) << c.url;
            EXPECT_EQ(parts.host, c.parts.host) << c.url;
            EXPECT_EQ(parts.port, c.parts.port) << c.url;
            EXPECT_EQ(parts.hasCredentials, c.parts.hasCredentials) << c.url;
        }
    }
}

TEST(CheckParsedUrl, AllowsOnlyHttpsWithoutCredentialsOnHostsThePolicyAccepts) {
    std::vector<std::string> asked;
    HostPolicy policy = [&asked](const std::string& host) {
        asked.push_back(host);
        return host != "blocked.example";
    };
    struct Case {
        std::string url;
        Error error;
    };
    const std::vector<Case> cases = {
        {"https://ok.example/", Error::none},
        {"https://ok.example:1/", Error::none},
        {"https://BLOCKED.example./", Error::blocked_host},
        {"http://ok.example/", Error::invalid_url},
        {"ftp://ok.example/", Error::invalid_url},
        {"https://user@ok.example/", Error::invalid_url},
        {"https://[::1]:8443/", Error::none},
    };
    for (const auto& c : cases) {
        auto handle = makeUrlHandle(c.url);
        ASSERT_TRUE(handle) << c.url;
        EXPECT_EQ(checkParsedUrl(handle.get(), policy), c.error) << c.url;
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"ok.example", "ok.example", "blocked.example",
                                               "::1"}));

    auto handle = makeUrlHandle("https://blocked.example/");
    EXPECT_EQ(checkParsedUrl(handle.get(), HostPolicy{}), Error::none);
}

TEST(TrimHeaderBlanks, RemovesOnlyTabsLineBreaksAndSpacesAtTheEnds) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" \t\r\n", ""},
        {"", ""},
        {"\t a b \r\n", "a b"},
        {"\va\f", "\va\f"},
        {std::string("\0a ", 3), std::string("\0a", 2)},
    };
    for (const auto& [text, trimmed] : cases) {
        EXPECT_EQ(trimHeaderBlanks(text), trimmed) << text;
    }
}

TEST(ResolveRedirect, ResolvesAgainstTheCurrentUrlAndAppliesThePolicy) {
    HostPolicy policy = [](const std::string& host) { return host != "blocked.example"; };
    const std::string current = "https://a.example:8443/dir/page?q=1";
    struct Case {
        std::string location;
        Error error;
        std::string next;
    };
    const std::vector<Case> cases = {
        {"/top?x=2", Error::none, "https://a.example:8443/top?x=2"},
        {" \t next \r\n", Error::none, "https://a.example:8443/dir/next"},
        {"https://b.example/path", Error::none, "https://b.example/path"},
        {"//b.example/p", Error::none, "https://b.example/p"},
        {"http://b.example/", Error::bad_redirect, ""},
        {"https://user:pw@b.example/", Error::bad_redirect, ""},
        {"https://blocked.example/", Error::blocked_host, ""},
        {"", Error::bad_redirect, ""},
        {" \t\r\n ", Error::bad_redirect, ""},
    };
    for (const auto& c : cases) {
        std::string next = "unchanged";
        EXPECT_EQ(resolveRedirect(current, c.location, policy, next), c.error) << c.location;
        EXPECT_EQ(next, c.error == Error::none ? c.next : "unchanged") << c.location;
    }

    std::string next;
    EXPECT_EQ(resolveRedirect("not a url", "/x", policy, next), Error::bad_redirect);
}

}  // namespace
}  // namespace orvanta::net
