#include "profiles/proxy_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/base64.h"
#include "tests/support/import_checks.h"

namespace orvanta {
namespace {

using test::base64Encode;
using test::expectLinkRefusals;
using test::proxyOutboundJson;

const std::string mux = R"(,"mux":{"enabled":false,"concurrency":8})";
const std::string plainTcp =
    R"({"network":"tcp","tcpSettings":{"header":{"type":"none"}},"security":"none"})";

struct GoldenCase {
    std::string link;
    std::string expected;
};

void expectOutbounds(const std::vector<GoldenCase>& cases) {
    for (const GoldenCase& c : cases) {
        EXPECT_EQ(proxyOutboundJson(profileFromLink(c.link, "Default")), c.expected) << c.link;
    }
}

TEST(ProxyLink, wrapsTheOutboundInTheBaseConfiguration) {
    const Profile profile = profileFromLink("socks5://s.example:1080#Sock", "Default");
    EXPECT_EQ(
        profile.config,
        R"({"log":{"loglevel":"warning"},"inbounds":[],"outbounds":[)"
        R"({"tag":"proxy","protocol":"socks","settings":{"servers":[{"address":"s.example","port":1080}]},"streamSettings":)" +
            plainTcp + mux +
            R"(},{"tag":"direct","protocol":"freedom"},{"tag":"block","protocol":"blackhole"}],)"
            R"("dns":{"servers":["1.1.1.1","8.8.8.8"]},"routing":{"domainStrategy":"AsIs","rules":[]}})");
    EXPECT_EQ(profile.name, "Sock");
    EXPECT_EQ(profile.source, "socks5://s.example:1080#Sock");
    EXPECT_EQ(profile.host, "s.example");
    EXPECT_EQ(profile.port, 1080);
}

TEST(ProxyLink, buildsVlessOutbounds) {
    expectOutbounds({
        {"vless://"
         "uuid-1@v.example?type=ws&path=%2Fws&host=cdn.example&security=tls&sni=v.example#Name",
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"v.example","port":443,"users":[{"id":"uuid-1","encryption":"none","level":8}]}]},)"
         R"("streamSettings":{"network":"ws","wsSettings":{"path":"/ws","headers":{"Host":"cdn.example"}},"security":"tls","tlsSettings":{"serverName":"v.example"}})" +
             mux + "}"},
        {"VLESS://"
         "uuid%2D2@V.Example:8443?flow=xtls-rprx-vision&security=reality&pbk=PUBKEY&sid=ab&"
         "encryption=%20",
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"V.Example","port":8443,"users":[{"id":"uuid-2","encryption":"none","level":8,"flow":"xtls-rprx-vision"}]}]},)"
         R"("streamSettings":{"network":"tcp","tcpSettings":{"header":{"type":"none"}},"security":"reality","realitySettings":{"serverName":"V.Example","publicKey":"PUBKEY","shortId":"ab","spiderX":"","fingerprint":"chrome"}})" +
             mux + "}"},
        {"vless://u@[2001:db8::1]:0443/?encryption=aes&flow=%20",
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"2001:db8::1","port":443,"users":[{"id":"u","encryption":"aes","level":8}]}]},"streamSettings":)" +
             plainTcp + mux + "}"},
    });
}

TEST(ProxyLink, buildsTrojanOutboundsWithTlsByDefault) {
    expectOutbounds({
        {"trojan://pw@t.example:4443?sni=s.example#T",
         R"({"tag":"proxy","protocol":"trojan","settings":{"servers":[{"address":"t.example","port":4443,"password":"pw","level":8}]},)"
         R"("streamSettings":{"network":"tcp","tcpSettings":{"header":{"type":"none"}},"security":"tls","tlsSettings":{"serverName":"s.example"}})" +
             mux + "}"},
        {"Trojan://p%40w@t.example?security=NONE&flow=x",
         R"({"tag":"proxy","protocol":"trojan","settings":{"servers":[{"address":"t.example","port":443,"password":"p@w","level":8,"flow":"x"}]},"streamSettings":)" +
             plainTcp + mux + "}"},
    });
}

TEST(ProxyLink, buildsSocksOutboundsWithAndWithoutCredentials) {
    const std::string head =
        R"({"tag":"proxy","protocol":"socks","settings":{"servers":[{"address":"s.example","port":1080)";
    const std::string tail = R"(}]},"streamSettings":)" + plainTcp + mux + "}";
    expectOutbounds({
        {"socks5://s.example:1080", head + tail},
        {"socks://" + base64Encode("user:pass") + "@s.example:1080",
         head + R"(,"users":[{"user":"user","pass":"pass","level":8}])" + tail},
        {"SOCKS://Ym9iOnNlY3JldA%3D%3D@s.example:1080#SOCKS#Remark",
         head + R"(,"users":[{"user":"bob","pass":"secret","level":8}])" + tail},
        {"socks://user:pa%3Ass@s.example:1080",
         head + R"(,"users":[{"user":"user","pass":"pa:ss","level":8}])" + tail},
        // No user name and no password, plainly or as base64 with or without its padding:
        // no authentication.
        {"socks5://:@s.example:1080", head + tail},
        {"socks://Og@s.example:1080", head + tail},
        {"socks://Og=@s.example:1080", head + tail},
        {"socks://Og==@s.example:1080", head + tail},
        {"socks://Og%3D%3D@s.example:1080", head + tail},
        {"socks://OnA@s.example:1080",
         head + R"(,"users":[{"user":"","pass":"p","level":8}])" + tail},
        {"socks://" + base64Encode("only-user:") + "@s.example:1080",
         head + R"(,"users":[{"user":"only-user","pass":"","level":8}])" + tail},
    });
}

TEST(ProxyLink, readsLegacyAndSip002ShadowsocksAlike) {
    const std::string expected =
        R"({"tag":"proxy","protocol":"shadowsocks","settings":{"servers":[{"address":"ss.example","port":8388,"method":"aes-256-gcm","password":"pa:ss","level":8}]},"streamSettings":)" +
        plainTcp + "}";
    const std::vector<std::string> links = {
        "ss://" + base64Encode("aes-256-gcm:pa:ss@ss.example:8388") + "#Same",
        "ss://" + base64Encode("aes-256-gcm:pa:ss") + "@ss.example:8388#Same",
        "SS://aes-256-gcm:pa%3Ass@ss.example:8388/#Same",
        "ss://YWVzLTI1Ni1nY206cGE6c3M@ss.example:8388?plugin=%20%20#Same",
    };
    const Profile first = profileFromLink(links.front(), "Default");
    for (const std::string& link : links) {
        const Profile profile = profileFromLink(link, "Default");
        EXPECT_EQ(proxyOutboundJson(profile), expected) << link;
        EXPECT_EQ(profile.id, first.id) << link;
        EXPECT_EQ(profile.name, "Same") << link;
        EXPECT_EQ(profile.source, link);
    }

    // A legacy body keeps its query for the stream settings.
    EXPECT_EQ(
        proxyOutboundJson(
            profileFromLink("ss://" + base64Encode("chacha20-ietf-poly1305:pw@ss.example:443") +
                                "?type=ws&host=cdn.example#W",
                            "N")),
        R"({"tag":"proxy","protocol":"shadowsocks","settings":{"servers":[{"address":"ss.example","port":443,"method":"chacha20-ietf-poly1305","password":"pw","level":8}]},)"
        R"("streamSettings":{"network":"ws","wsSettings":{"path":"/","headers":{"Host":"cdn.example"}},"security":"none"}})");
}

// The decoded legacy body is no URL: the password stands as decoded, the server follows
// its last "@", and the received link's query and name still count.
TEST(ProxyLink, takesTheLegacyShadowsocksPasswordAsDecoded) {
    const struct {
        std::string body;
        std::string address;
        std::string port;
        std::string password;
    } cases[] = {
        {"aes-256-gcm:a%41b@ss.example:8388", "ss.example", "8388", "a%41b"},
        {"aes-256-gcm:p#w?x=1&y@ss.example:8388", "ss.example", "8388", "p#w?x=1&y"},
        {"aes-256-gcm:p@w:x/y@ss.example:8388/", "ss.example", "8388", "p@w:x/y"},
        {"aes-256-gcm:%3A@[::1]:8388", "::1", "8388", "%3A"},
        {"aes-256-gcm:#@[2001:db8::1]", "2001:db8::1", "443", "#"},
    };
    for (const auto& c : cases) {
        const std::string link =
            "ss://" + base64Encode(c.body) + "?type=ws&host=cdn.example#Name%20A";
        const Profile profile = profileFromLink(link, "Default");
        EXPECT_EQ(proxyOutboundJson(profile),
                  R"({"tag":"proxy","protocol":"shadowsocks","settings":{"servers":[{"address":")" +
                      c.address + R"(","port":)" + c.port +
                      R"(,"method":"aes-256-gcm","password":")" + c.password +
                      R"(","level":8}]},"streamSettings":{"network":"ws","wsSettings":)"
                      R"({"path":"/","headers":{"Host":"cdn.example"}},"security":"none"}})")
            << c.body;
        EXPECT_EQ(profile.name, "Name A") << c.body;
        EXPECT_EQ(profile.source, link);
    }
}

TEST(ProxyLink, namesLinksFromFragmentThenParametersThenDefault) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"trojan://pw@t.example#Frag%20Name", "Frag Name"},
        {"trojan://pw@t.example?remarks=From%20remarks", "From remarks"},
        {"trojan://pw@t.example?ps=%20&name=Named", "Named"},
        {"trojan://pw@t.example", "Default"},
    };
    for (const auto& [link, name] : cases) {
        EXPECT_EQ(profileFromLink(link, "Default").name, name) << link;
    }
}

TEST(ProxyLink, refusesEachFaultWithItsMessageInOrder) {
    const std::string address = "The configuration has an invalid server address.";
    const std::string port = "The configuration has an invalid port.";
    const std::string wireGuard = "WireGuard and AmneziaWG are not supported in this version.";
    const std::string unsupported = "This connection protocol is not supported.";
    const std::string vlessId = "The VLESS configuration is missing its identifier.";
    const std::string ssAuth = "Invalid Shadowsocks authentication.";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"wg://", wireGuard},
        {"AWG://anything at all", wireGuard},
        {"wireguard://key@h.example:51820", wireGuard},
        {"amneziawg://", wireGuard},
        {"http://", "Invalid connection link."},
        {"noscheme", "Invalid connection link."},
        {"http://h.example:80", unsupported},
        {"://h.example", unsupported},
        {"http://h.example:70000", port},
        {"vless://u@[::1", "Invalid IPv6 endpoint."},
        {"vless://u@[::1]x", "Invalid endpoint port."},
        {"vless://u@bad%20host:443", address},
        {"vless://u@[fe80::1%25eth0]:443", "The configuration has an invalid IPv6 address."},
        {"vless://@bad%20host:70000", address},
        {"vless://@h.example:70000", port},
        {"vless://@h.example:+443", port},
        {"vless://h.example?type=gun", vlessId},
        {"vless://%20@h.example", vlessId},
        {"vless://u@h.example?type=gun&security=xtls",
         "This transport is not supported. Request a compatible configuration from your provider."},
        {"vless://u@h.example?security=xtls", "The transport security mode is not supported."},
        {"vless://u@h.example?security=reality&pcs=bad", "Invalid certificate SHA-256 pin."},
        {"vless://u@h.example?security=reality",
         "The REALITY configuration is missing its public key."},
        {"vless://u@h.example?type=xhttp&extra=%5B%5D", "Invalid XHTTP transport options."},
        {"trojan://t.example", "The Trojan configuration is missing its password."},
        {"trojan://a%0Ab@t.example", "The Trojan configuration is missing its password."},
        {"socks://no-colon!@s.example:1080", "Invalid SOCKS authentication."},
        {"socks://" + base64Encode("justuser") + "@s.example:1080",
         "Invalid SOCKS authentication."},
        {"socks://Zm8@s.example:1080", "Invalid SOCKS authentication."},
        {"socks://O%3D%3D@s.example:1080", "Invalid SOCKS authentication."},
        {"ss://notbase64!#x", "Invalid Shadowsocks configuration."},
        {"ss://" + base64Encode("aes-256-gcm:pw-but-no-at"), "Invalid Shadowsocks configuration."},
        {"ss://" + base64Encode("m:p@[::1") + "#x", "Invalid IPv6 endpoint."},
        {"ss://" + base64Encode("m:p@h.example:1") + "?plugin=obfs-local",
         "Shadowsocks plugins are not supported. Use a compatible configuration from your "
         "provider."},
        {"ss://nocolon@h.example:1?plugin=v2ray-plugin",
         "Shadowsocks plugins are not supported. Use a compatible configuration from your "
         "provider."},
        {"ss://" + base64Encode("aes-256-gcm") + "@h.example:1", ssAuth},
        {"ss://no-colon!@h.example:1", ssAuth},
        {"ss://:pw@bad%20host:70000", "The Shadowsocks configuration is missing its cipher."},
        {"ss://%20:pw@h.example:1", "The Shadowsocks configuration is missing its cipher."},
        {"ss://aes-256-gcm:@bad%20host:1",
         "The Shadowsocks configuration is missing its password."},
        {"ss://aes-256-gcm:pw@bad%20host:70000", address},
        {"ss://aes-256-gcm:pw@h.example:-1", port},
        {"ss://aes-256-gcm:pw@:8388", address},
        {"ss://aes-256-gcm:pw@h.example:1?type=gun",
         "This transport is not supported. Request a compatible configuration from your provider."},
    };
    expectLinkRefusals(cases, profileFromLink);
}

}  // namespace
}  // namespace orvanta
