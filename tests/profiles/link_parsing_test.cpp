#include "profiles/link_parsing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/parse_error.h"
#include "tests/support/timing.h"

namespace orvanta {
namespace {

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ProfileParseError& error) {
        EXPECT_EQ(error.code, "invalid_config");
        return error.what();
    }
    return "accepted";
}

TEST(ParseLink, SplitsAwkwardLinksIntoTheirParts) {
    const struct {
        std::string link;
        std::string host, port, userInfo, fragment;
        LinkParams params;
    } cases[] = {
        {"vless://user-id@host.example:443/?type=ws&sni=a#Name",
         "host.example",
         "443",
         "user-id",
         "Name",
         {{"type", "ws"}, {"sni", "a"}}},
        {"trojan://p@ss@word@host.example:8443///", "host.example", "8443", "p@ss@word", "", {}},
        {"vless://u@[2001:db8::1]:8443?a=1", "2001:db8::1", "8443", "u", "", {{"a", "1"}}},
        {"vless://u@[2001:db8::1]", "2001:db8::1", "", "u", "", {}},
        {"vless://u@[2001:db8::1]:", "2001:db8::1", "", "u", "", {}},
        {"vless://u@[fe80::1%25eth0]:443", "fe80::1%eth0", "443", "u", "", {}},
        // Without brackets an IPv6 literal is cut at its first colon.
        {"vless://u@2001:db8::1:443", "2001", "db8::1:443", "u", "", {}},
        {"vless://u@host?a=1&&A=2&a=3& &b",
         "host",
         "",
         "u",
         "",
         {{"a", "1"}, {"A", "2"}, {"b", ""}}},
        {"vless://u@host?x=%3D%26&y==2&%7A=z",
         "host",
         "",
         "u",
         "",
         {{"x", "=&"}, {"y", "=2"}, {"z", "z"}}},
        {"vless://u@host?a=1#x#y?b=2", "host", "", "u", "x#y?b=2", {{"a", "1"}}},
        {"vless://u@host#%F0%9F%87%A9%F0%9F%87%AA%20Berlin",
         "host",
         "",
         "u",
         "%F0%9F%87%A9%F0%9F%87%AA%20Berlin",
         {}},
        {"vless://u@host:1#🇫🇷 Paris ✈", "host", "1", "u", "🇫🇷 Paris ✈", {}},
        {"vless://%75@b%C3%BCcher.example:%34%34%33", "bücher.example", "%34%34%33", "%75", "", {}},
        {"vless://u@пример.рф:443", "пример.рф", "443", "u", "", {}},
        {"vless://%41host", "Ahost", "", "", "", {}},
        {"ss://host:80/?plugin=v2ray-plugin%3Bpath%3D%2F",
         "host",
         "80",
         "",
         "",
         {{"plugin", "v2ray-plugin;path=/"}}},
        {"vless://u@host?sp%20ace=%20v%20", "host", "", "u", "", {{"sp ace", " v "}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const ParsedLink link = parseLink(c.link);
        EXPECT_EQ(link.host, c.host);
        EXPECT_EQ(link.port, c.port);
        EXPECT_EQ(link.userInfo, c.userInfo);
        EXPECT_EQ(link.fragment, c.fragment);
        EXPECT_EQ(link.params, c.params);
    }
}

// A hostile link may carry very many parameters; keeping the first of each name must not
// compare every one with all before it.
TEST(ParseLink, ReadsManyDistinctParametersAsFastAsManyRepeats) {
    std::string distinct = "vless://u@h.example?";
    std::string repeated = distinct;
    for (int i = 0; i < 100000; ++i) {
        distinct += "p" + std::to_string(i) + "=1&";
        repeated += "p=1&";
    }
    // A repeat after the list has grown is still known.
    distinct += "p0=2";
    const auto parseMs = [](const std::string& link, std::size_t count) {
        return test::millisecondsOf([&] { EXPECT_EQ(parseLink(link).params.size(), count); });
    };
    const double repeatedMs = parseMs(repeated, 1);
    EXPECT_LT(parseMs(distinct, 100000), 5 * repeatedMs + 100);
}

// Nor may a query of empty pieces make room for parameters it never keeps: 8 MiB of "&"
// would otherwise hold hundreds of MiB.
TEST(ParseLink, KeepsNoMoreRoomForParametersThanTheLinkTakes) {
    const std::string link = "vless://u@h.example?" + std::string(8 << 20, '&') + "a=1";
    const ParsedLink parsed = parseLink(link);
    EXPECT_EQ(parsed.params.size(), 1u);
    EXPECT_LT(parsed.params.capacity() * sizeof(LinkParams::value_type), link.size());
}

TEST(ParseLink, RefusesLinksWithoutABodyOrWithBrokenBrackets) {
    const struct {
        std::string link;
        std::string message;
    } cases[] = {
        {"host.example:443", "Invalid connection link."},
        {"vless://", "Invalid connection link."},
        {"vless://u@[2001:db8::1", "Invalid IPv6 endpoint."},
        {"vless://u@[2001:db8::1]8443", "Invalid endpoint port."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf([&] { parseLink(c.link); }), c.message) << c.link;
    }
}

TEST(NormalizeServerAddress, KeepsLiteralsPunycodesNamesAndRefusesUnsafeBytes) {
    const std::string invalid = "The configuration has an invalid server address.";
    const std::string invalidV6 = "The configuration has an invalid IPv6 address.";
    const struct {
        std::string address;
        std::string expected;  // the result, or the refusal message
    } cases[] = {
        {"  example.com\t", "example.com"},
        {"[::1]", "::1"},
        {"2001:DB8::1", "2001:DB8::1"},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
        {"192.0.2.1", "192.0.2.1"},
        {"bücher.example", "xn--bcher-kva.example"},
        {"Пример.test", "xn--e1afmkfd.test"},
        {"", invalid},
        {"[]", invalid},
        {"a b.example", invalid},
        {"a/b.example", invalid},
        {"user@example.com", invalid},
        {"a\\b", invalid},
        {"a#b", invalid},
        {"a?b", invalid},
        {"a\001b", invalid},
        {"a..b", invalid},
        {"fe80::1%eth0", invalidV6},
        {"[fe80::1%eth0]", invalidV6},
        {"2001:db8::g", invalidV6},
    };
    for (const auto& c : cases) {
        std::string result;
        const std::string message = messageOf([&] { result = normalizeServerAddress(c.address); });
        EXPECT_EQ(message == "accepted" ? result : message, c.expected) << c.address;
    }
}

TEST(ParsePort, AcceptsOneToFiveDigitsInRangeOnly) {
    const struct {
        std::string text;
        int expected;  // 0: refused
    } cases[] = {
        {"1", 1},  {"65535", 65535}, {"00080", 80},     {"0443", 443},    {"", 0},
        {"0", 0},  {"65536", 0},     {"123456", 0},     {"+80", 0},       {" 80", 0},
        {"8a", 0}, {"-1", 0},        {"4294967739", 0}, {"%34%34%33", 0},
    };
    for (const auto& c : cases) {
        int port = 0;
        const std::string message = messageOf([&] { port = parsePort(c.text); });
        if (c.expected == 0) {
            EXPECT_EQ(message, "The configuration has an invalid port.") << c.text;
        } else {
            EXPECT_EQ(port, c.expected) << c.text;
        }
    }
}

TEST(LinkProfileName, PrefersFragmentThenNameParametersThenFallbacks) {
    const struct {
        std::string link;
        std::string defaultName;
        std::string expected;
    } cases[] = {
        {"vless://u@h#Server%20A?serverDescription=xyz", "", "Server A"},
        {"vless://u@h#Server%20A?SERVERDESCRIPTION=xyz", "", "Server A"},
        {"vless://u@h#A?b?ServerDescription=xyz", "", "A?b"},
        {"vless://u@h#%F0%9F%87%A9%F0%9F%87%AA%20Berlin", "", "🇩🇪 Berlin"},
        {"vless://u@h?remark=%20&name=N2&remarks=#?serverDescription=xyz", "", "N2"},
        {"vless://u@h?ps=P#%20%20", "", "P"},
        {"vless://u@h#?serverDescription=xyz", "Default", "Default"},
        {"vless://u@h", "", "server.example"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linkProfileName(parseLink(c.link), c.defaultName, "server.example"), c.expected)
            << c.link;
    }
}

TEST(LinkParam, TriesAliasesInOrderAndOnlyTheFirstParameterOfEachName) {
    static constexpr const char* sni[] = {"sni", "peer"};
    const LinkParams shadowed = {{"SNI", ""}, {"sni", "hidden.example"}, {"Peer", "p.example"}};
    EXPECT_EQ(linkParam(shadowed, sni, false), "p.example");

    static constexpr const char* auth[] = {"auth", "password"};
    const LinkParams blank = {{"auth", "  "}, {"password", "secret"}};
    EXPECT_EQ(linkParam(blank, auth, true), "secret");
    EXPECT_EQ(linkParam(blank, auth, false), "  ");
    EXPECT_EQ(linkParam({}, auth, false), "");
    EXPECT_EQ(linkParam({{"auth", " pass "}}, auth, true), " pass ");
}

TEST(RequireSingleLine, RefusesBlankAndMultiLineValues) {
    for (const char* bad : {"", "   ", "a\nb", "key\r", "\n"}) {
        EXPECT_EQ(messageOf([&] { requireSingleLine(bad, "Missing key."); }), "Missing key.");
    }
    EXPECT_NO_THROW(requireSingleLine("  word  ", "Missing key."));
}

TEST(Substrings, SplitAtTheFirstDelimiter) {
    EXPECT_EQ(substringAfter("a=b=c", "=", "none"), "b=c");
    EXPECT_EQ(substringAfter("abc", "://", "none"), "none");
    EXPECT_EQ(substringBefore("a-b-c", "-"), "a");
    EXPECT_EQ(substringBefore("abc", "#"), "abc");
}

TEST(BuildClientConfig, WrapsTheOutboundInTheBaseConfiguration) {
    const Json outbound = Json::parse(R"({"tag":"proxy","protocol":"vless","settings":{}})");
    EXPECT_EQ(
        dumpJson(buildClientConfig(outbound)),
        R"({"log":{"loglevel":"warning"},"inbounds":[],"outbounds":[)"
        R"({"tag":"proxy","protocol":"vless","settings":{}},)"
        R"({"tag":"direct","protocol":"freedom"},{"tag":"block","protocol":"blackhole"}],)"
        R"("dns":{"servers":["1.1.1.1","8.8.8.8"]},"routing":{"domainStrategy":"AsIs","rules":[]}})");
}

TEST(LinkProfile, WritesTheConfigurationAsDumpingTheWholeTreeWould) {
    // Escapes, non-ASCII text, invalid UTF-8 and nested values all go through the splice.
    const std::vector<std::string> outbounds = {
        R"({"tag":"proxy","protocol":"vless","settings":{}})",
        R"({"tag":"proxy","protocol":"trojan","settings":{"servers":[{"address":"a.example",)"
        R"("port":443,"password":"p\"q\\r\u0001 \u00e9\ud83c\udde9"}]},"mux":{"enabled":false}})",
    };
    for (const std::string& text : outbounds) {
        const Json outbound = Json::parse(text);
        const Profile profile = linkProfile("Name", "trojan://x", outbound, "a.example", 443);
        EXPECT_EQ(profile.config, dumpJson(buildClientConfig(outbound))) << text;
        EXPECT_EQ(profile.source, "trojan://x");
    }
    Json broken = Json::parse(outbounds[0]);
    broken["settings"]["password"] = std::string("\xFF\xC3");
    EXPECT_EQ(linkProfile("Name", "", broken, "", 0).config, dumpJson(buildClientConfig(broken)));
}

}  // namespace
}  // namespace orvanta
