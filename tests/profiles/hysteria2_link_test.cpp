/*
 * Feeds Hysteria2 links to profileFromLink and compares the outbound it builds, as text, with JSON
 * put together by two small builders, so key order and number spelling count as much as values.
 * The first case pins a complete configuration, the next two vary the outbound and the hop
 * interval, and the last pairs broken links with the message that refuses them.
 */
#include "profiles/hysteria2_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profiles/proxy_link.h"
#include "tests/support/import_checks.h"

namespace orvanta {
namespace {

using test::expectLinkRefusals;
using test::proxyOutboundJson;

// Expected when a link gives neither a server name nor an ALPN list: the name falls back to the
// link's host, the list to h3.
const std::string defaultTls = R"({"serverName":"h.example","alpn":["h3"]})";

// finalmask and tls are raw JSON, and auth is pasted in unescaped, so it must hold no quote or
// backslash. An empty finalmask leaves the key out altogether instead of writing an empty object.
std::string outbound(int port, const std::string& auth, const std::string& finalmask = "",
                     const std::string& tls = defaultTls) {
    return R"({"tag":"proxy","protocol":"hysteria","settings":{"version":2,"address":"h.example","port":)" +
           std::to_string(port) +
           R"(},"streamSettings":{"network":"hysteria","method":"hysteria","security":"tls","tlsSettings":)" +
           tls + R"(,"hysteriaSettings":{"version":2,"auth":")" + auth + R"("})" +
           (finalmask.empty() ? "" : R"(,"finalmask":)" + finalmask) + "}}";
}

std::string hop(const std::string& ports, const std::string& interval = "30") {
    // The interval gets no quotes here: 30 becomes a JSON number, while a range has to bring its
    // own quotes. The default of 30 is what a link with hop ports but no interval gets.
    return R"({"quicParams":{"udpHop":{"ports":")" + ports + R"(","interval":)" + interval + "}}}";
}

TEST(Hysteria2Link, writesTheWholeConfigurationWithItsOwnDns) {
    // The sni differs from the host so that a mix-up shows: the address must stay h.example. The
    // fragment "Hy" must win over the fallback name "Default".
    const Profile profile =
        profileFromLink("hy2://secret@h.example:443?sni=sni.example#Hy", "Default");
    // The order of the routing rules matters: Xray applies the first one that matches, so port 53
    // must stand before the rule that sends everything to the proxy, or DNS queries would never
    // reach orvanta-dns.
    EXPECT_EQ(
        profile.config,
        R"({"log":{"loglevel":"warning"},"inbounds":[],"outbounds":[)"
        R"({"tag":"proxy","protocol":"hysteria","settings":{"version":2,"address":"h.example","port":443},)"
        R"("streamSettings":{"network":"hysteria","method":"hysteria","security":"tls",)"
        R"("tlsSettings":{"serverName":"sni.example","alpn":["h3"]},"hysteriaSettings":{"version":2,"auth":"secret"}}},)"
        R"({"tag":"direct","protocol":"freedom"},{"tag":"block","protocol":"blackhole"},)"
        R"({"tag":"orvanta-dns","protocol":"dns","settings":{}}],)"
        R"("dns":{"servers":["https+local://1.1.1.1/dns-query","https+local://8.8.8.8/dns-query"],"queryStrategy":"UseIPv4"},)"
        R"("routing":{"domainStrategy":"AsIs","rules":[)"
        R"({"type":"field","network":"tcp,udp","port":53,"outboundTag":"orvanta-dns"},)"
        R"({"type":"field","network":"tcp,udp","outboundTag":"proxy"}]}})");
    EXPECT_EQ(profile.name, "Hy");
    EXPECT_EQ(profile.host, "h.example");
    EXPECT_EQ(profile.port, 443);
    EXPECT_EQ(profile.source, "hy2://secret@h.example:443?sni=sni.example#Hy");
}

TEST(Hysteria2Link, buildsTheOutboundForEachAwkwardForm) {
    // 32 bytes in upper case with colons; the outbound must hold them as 64 lower-case digits
    // without colons.
    const std::string pin =
        "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:"
        "67:89";
    const std::string pinHex = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";
    // A password in the query beats the one before the @, and blank ones are passed over:
    // auth=%20&password=&pass=p3 gives p3. A range in the port's place gives its first port as the
    // server port, so 20000-30000 gives 20000. A separate port list leaves a usable port alone but
    // replaces one that is no number: abc with server_ports=5000:5010 gives 5000. Rates that are
    // zero, negative or carry a unit are left out without refusing the link.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"hysteria2://us%3Aer@h.example:443", outbound(443, "us:er")},
        {"HY2://ignored@h.example:443?auth=real", outbound(443, "real")},
        {"hy2://fromuser@h.example:443?auth=%20&password=&pass=p3", outbound(443, "p3")},
        {"hy2://fromuser@h.example:443?auth=%20", outbound(443, "fromuser")},
        {"hy2://s@h.example:443?insecure=1&congestion=bbr", outbound(443, "s")},
        {"hy2://s@h.example:20000-30000", outbound(20000, "s", hop("20000-30000"))},
        {"hy2://s@h.example:443:444", outbound(443, "s", hop("443-444"))},
        {"hysteria2://s@h.example:443,5000-6000/?peer=h.example",
         outbound(443, "s", hop("443,5000-6000"))},
        {"hy2://s@h.example:443?mport=1000-2000,%203000",
         outbound(443, "s", hop("1000-2000,3000"))},
        {"hy2://s@h.example:443?ports=443", outbound(443, "s", hop("443"))},
        {"hy2://s@h.example:abc?server_ports=5000:5010", outbound(5000, "s", hop("5000-5010"))},
        {"hy2://s@h.example:8443?port_range=7000-7000", outbound(8443, "s", hop("7000-7000"))},
        {"hy2://s@h.example:443?up=100&down=12.5",
         outbound(443, "s", R"({"quicParams":{"brutalUp":"100 mbps","brutalDown":"12.5 mbps"}})")},
        {"hy2://s@h.example:443?upmbps=1e3&down=0",
         outbound(443, "s", R"({"quicParams":{"brutalUp":"1000 mbps"}})")},
        {"hy2://s@h.example:443?up=100mbps&down=100+mbps&upload=-5", outbound(443, "s")},
        // Whole numbers below 2^63 print as integers; from 2^63 on as %.15g.
        {"hy2://s@h.example:443?up=9.22e18&down=9.3e18",
         outbound(
             443, "s",
             R"({"quicParams":{"brutalUp":"9220000000000000000 mbps","brutalDown":"9.3e+18 mbps"}})")},
        {"hy2://s@h.example:443?obfs=salamander&obfs-password=pw",
         outbound(443, "s", R"({"udp":[{"type":"salamander","settings":{"password":"pw"}}]})")},
        {"hy2://s@h.example:443?obfs_password=ignored-without-a-type", outbound(443, "s")},
        {"hy2://s@h.example:443,5000?obfs=salamander&obfsParam=pw&up=50&hop=15s",
         outbound(
             443, "s",
             R"({"udp":[{"type":"salamander","settings":{"password":"pw"}}],"quicParams":{"brutalUp":"50 mbps","udpHop":{"ports":"443,5000","interval":15}}})")},
        {"hy2://s@h.example:443?sni=s.example&alpn=h3,%20h2&fp=chrome&pcs=" + pin +
             "&vcn=v.example&ech=ECH",
         outbound(
             443, "s", "",
             R"({"serverName":"s.example","alpn":["h3","h2"],"fingerprint":"chrome","pinnedPeerCertSha256":")" +
                 pinHex + R"(","verifyPeerCertByName":"v.example","echConfigList":"ECH"})")},
        {"hy2://s@h.example:443?servername=n.example&utls=firefox",
         outbound(443, "s", "",
                  R"({"serverName":"n.example","alpn":["h3"],"fingerprint":"firefox"})")},
    };
    for (const auto& [link, expected] : cases) {
        EXPECT_EQ(proxyOutboundJson(profileFromLink(link, "N")), expected) << link;
    }
}

// A single number, with or without a trailing s, is clamped to 5..3600 seconds. Two numbers joined
// by a dash are kept as a quoted string, neither clamped nor put in order, so 20-10 stays. What
// fits neither form becomes 30.
TEST(Hysteria2Link, clampsOrKeepsHopIntervals) {
    // -5 is a negative number, not a range without a start, and so clamps to 5. The twenty-digit
    // row exceeds 64 bits and must still end at 3600 instead of wrapping round.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"15s", "15"},
        {"2", "5"},
        {"-5", "5"},
        {"+60", "60"},
        {"7200", "3600"},
        {"99999999999999999999", "3600"},
        {"10-20", R"("10-20")"},
        {"20-10", R"("20-10")"},
        {"5-", "30"},
        {"abc", "30"},
        {"notint", "30"},
        {"1-2-3", "30"},
        {"15ss", "30"},
    };
    for (const auto& [interval, expected] : cases) {
        EXPECT_EQ(proxyOutboundJson(profileFromLink(
                      "hy2://s@h.example:443?mport=443&hop_interval=" + interval, "N")),
                  outbound(443, "s", hop("443", expected)))
            << interval;
    }
    // Without port ranges no interval is written.
    EXPECT_EQ(proxyOutboundJson(profileFromLink("hy2://s@h.example:443?hop-interval=15", "N")),
              outbound(443, "s"));
}

TEST(Hysteria2Link, refusesInOrder) {
    // A range that is malformed or runs backwards gets the range message, while well-formed
    // numbers outside 1..65535 get the port message, as in 0-5. The text -443 reads as a range
    // without a start, hence the range message.
    const std::string range = "Invalid Hysteria2 port range.";
    const std::string port = "The configuration has an invalid port.";
    const std::string password = "The Hysteria2 configuration is missing its password.";
    // Rows with two faults fix the order of the checks: 2000-1000 without a password names the
    // password, and pcs=abc&obfs=other names the pin. Port 123456 is refused even though mport
    // offers a usable one, whereas the word abc merely counts as a missing port.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"hy2://@h.example:443", password},
        {"hy2://%20@h.example:443?auth=%20%20", password},
        {"hy2://h.example", password},
        {"hy2://@h.example:2000-1000", password},
        {"hy2://s@h.example:2000-1000", range},
        {"hy2://s@h.example:1-2-3", range},
        {"hy2://s@h.example:a-5", range},
        {"hy2://s@h.example:443?mport=1000%20-%202000", range},
        {"hy2://s@h.example:443?mport=443,", range},
        {"hy2://s@h.example:443?mport=,443", range},
        {"hy2://s@h.example:-443", range},
        {"hy2://s@h.example:0-5", port},
        {"hy2://s@h.example:5-70000", port},
        {"hy2://s@h.example:+443", port},
        {"hy2://s@h.example:70000", port},
        {"hy2://s@h.example:123456?mport=443", port},
        {"hy2://s@h.example", "The Hysteria2 configuration is missing its port."},
        {"hy2://s@h.example:abc", "The Hysteria2 configuration is missing its port."},
        {"hy2://s@h.example:443?pcs=abc&obfs=other", "Invalid certificate SHA-256 pin."},
        {"hy2://s@h.example:443?obfs=Salamander&obfs-password=pw",
         "This Hysteria2 obfuscation mode is not supported."},
        {"hy2://s@h.example:443?obfs=salamander",
         "The Hysteria2 configuration is missing its obfuscation password."},
        {"hy2://s@h.example:443?obfs=salamander&obfs-password=%20",
         "The Hysteria2 configuration is missing its obfuscation password."},
        {"hy2://s@bad%20host:443", "The configuration has an invalid server address."},
    };
    expectLinkRefusals(cases, profileFromLink);
}

}  // namespace
}  // namespace orvanta
