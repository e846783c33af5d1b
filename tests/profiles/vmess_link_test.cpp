#include "profiles/vmess_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profiles/proxy_link.h"
#include "tests/support/base64.h"
#include "tests/support/import_checks.h"

namespace orvanta {
namespace {

using test::base64Encode;
using test::expectLinkRefusals;
using test::proxyOutboundJson;

// The tail is added after the encoded body and is not encoded itself, so it can carry a raw
// "#fragment".
std::string vmessLink(const std::string& json, const std::string& tail = "") {
    return "vmess://" + base64Encode(json) + tail;
}

// A fragment without outer braces: outbound() puts it in as the last member, after streamSettings.
const std::string mux = R"("mux":{"enabled":false,"concurrency":8})";

// user and stream are JSON text and go in unquoted, while address gets its quotes here and is not
// escaped. The members must stay in the order the parser writes them, since the result is compared
// as a string.
std::string outbound(const std::string& address, int port, const std::string& user,
                     const std::string& stream) {
    return R"({"tag":"proxy","protocol":"vmess","settings":{"vnext":[{"address":")" + address +
           R"(","port":)" + std::to_string(port) + R"(,"users":[)" + user +
           R"(]}]},"streamSettings":)" + stream + "," + mux + "}";
}

// json is the link body before encoding, and what is the label printed when a case fails.
struct GoldenCase {
    std::string what;
    std::string json;
    std::string expected;
};

TEST(VmessLink, buildsTheOutboundForEachTransport) {
    // Expected both when the link has no aid and when it has "aid":"0"; a missing scy gives
    // "auto".
    const std::string user0 = R"({"id":"uuid-1","alterId":0,"security":"auto","level":8})";
    const std::string wsTls =
        R"({"network":"ws","wsSettings":{"path":"/w","headers":{"Host":"cdn.example"}},"security":"tls","tlsSettings":{"serverName":"tls.example"}})";
    // The same link member lands in different places depending on net. path is a URL path for ws,
    // the service name for grpc, the key for quic and the seed for kcp. A host list is split and
    // trimmed for a tcp http header ("h1, h2" gives two entries) but stays whole in the ws Host
    // header, where just the TLS server name takes its first entry.
    const std::vector<GoldenCase> cases = {
        {"numeric port",
         R"({"add":"vm.example","port":8443,"id":"uuid-1","net":"ws","host":"cdn.example","path":"/w","tls":"tls","sni":"tls.example"})",
         outbound("vm.example", 8443, user0, wsTls)},
        {"text port gives the same outbound",
         R"({"add":"vm.example","port":"8443","id":"uuid-1","aid":"0","net":"ws","host":"cdn.example","path":"/w","tls":"tls","sni":"tls.example"})",
         outbound("vm.example", 8443, user0, wsTls)},
        {"no net is tcp with the header type from type; no port is 443",
         R"({"add":"tcp.example","id":"u2","aid":"64","scy":"none","type":"http","host":"h1, h2","path":"/a"})",
         outbound(
             "tcp.example", 443, R"({"id":"u2","alterId":64,"security":"none","level":8})",
             R"({"network":"tcp","tcpSettings":{"header":{"type":"http","request":{"path":["/a"],"headers":{"Host":["h1","h2"]}}}},"security":"none"})")},
        {"grpc takes the service name from path and multi mode from type",
         R"({"add":"g.example","port":443,"id":"u3","net":"grpc","path":"svc","type":"multi"})",
         outbound(
             "g.example", 443, R"({"id":"u3","alterId":0,"security":"auto","level":8})",
             R"({"network":"grpc","grpcSettings":{"serviceName":"svc","multiMode":true},"security":"none"})")},
        {"quic takes its security from host and its key from path",
         R"({"add":"q.example","port":443,"id":"u4","net":"quic","host":"aes-128-gcm","path":"qkey","type":"srtp"})",
         outbound(
             "q.example", 443, R"({"id":"u4","alterId":0,"security":"auto","level":8})",
             R"({"network":"quic","quicSettings":{"security":"aes-128-gcm","key":"qkey","header":{"type":"srtp"}},"security":"none"})")},
        {"kcp takes its seed from path",
         R"({"add":"k.example","port":443,"id":"u5","net":"kcp","path":"seedval","type":"wechat-video"})",
         outbound(
             "k.example", 443, R"({"id":"u5","alterId":0,"security":"auto","level":8})",
             R"({"network":"kcp","kcpSettings":{"mtu":1350,"tti":50,"uplinkCapacity":12,"downlinkCapacity":100,"congestion":false,"readBufferSize":1,"writeBufferSize":1,"header":{"type":"wechat-video"},"seed":"seedval"},"security":"none"})")},
        {"tls without sni names the first host; alpn and fingerprint pass",
         R"({"add":"t.example","port":443,"id":"u6","net":"ws","host":"a.example,b.example","tls":"tls","fp":"safari","alpn":"h2,h3"})",
         outbound(
             "t.example", 443, R"({"id":"u6","alterId":0,"security":"auto","level":8})",
             R"({"network":"ws","wsSettings":{"path":"/","headers":{"Host":"a.example,b.example"}},"security":"tls","tlsSettings":{"serverName":"a.example","fingerprint":"safari","alpn":["h2","h3"]}})")},
        {"an identifier keeps its blanks; the address is trimmed",
         R"({"add":" sp.example ","port":443,"id":" id ","net":""})",
         outbound(
             "sp.example", 443, R"({"id":" id ","alterId":0,"security":"auto","level":8})",
             R"({"network":"tcp","tcpSettings":{"header":{"type":"none"}},"security":"none"})")},
    };
    for (const GoldenCase& c : cases) {
        const Profile profile = profileFromVmessLink(vmessLink(c.json), "Default");
        // A text comparison, so a change in member order or spacing fails even if the JSON means
        // the same.
        EXPECT_EQ(proxyOutboundJson(profile), c.expected) << c.what;
    }
}

// Text must be numeric as a whole, so "1x" gives 0 and not 1, while the number 2.9 is cut to 2. A
// bad or missing value falls back to 0 and does not refuse the link.
TEST(VmessLink, readsAlterIdAsAnIntegerOrZero) {
    const std::vector<std::pair<std::string, int>> cases = {
        {R"("aid":0)", 0},   {R"("aid":"0")", 0},  {R"("x":1)", 0},     {R"("aid":"64")", 64},
        {R"("aid":64)", 64}, {R"("aid":"1x")", 0}, {R"("aid":2.9)", 2}, {R"("aid":null)", 0},
    };
    // Each member is spliced in as the last one of the object; "x":1 stands for a link with no aid
    // at all.
    for (const auto& [member, alterId] : cases) {
        const Profile profile = profileFromVmessLink(
            vmessLink(R"({"add":"a.example","id":"u",)" + member + "}"), "Default");
        const Json config = parseJson(profile.config);
        EXPECT_EQ(config["outbounds"][0]["settings"]["vnext"][0]["users"][0]["alterId"], alterId)
            << member;
    }
}

// The fragment is percent-decoded and cut at "?", so "#Cut?serverDescription=xyz" names the
// profile "Cut". An empty fragment counts as none and lets ps decide.
TEST(VmessLink, namesTheProfileFromFragmentThenPsThenDefault) {
    const std::string json = R"({"ps":"From ps","add":"a.example","port":443,"id":"u"})";
    const std::string bare = R"({"add":"a.example","port":443,"id":"u"})";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {vmessLink(json, "#From%20fragment"), "From fragment"},
        {vmessLink(json, "#Cut?serverDescription=xyz"), "Cut"},
        {vmessLink(json), "From ps"},
        {vmessLink(json, "#"), "From ps"},
        {vmessLink(bare), "Default"},
    };
    for (const auto& [link, name] : cases) {
        const Profile profile = profileFromVmessLink(link, "Default");
        EXPECT_EQ(profile.name, name) << link;
        // The source is the link as given, with its fragment, even when part of that fragment is
        // dropped from the name.
        EXPECT_EQ(profile.source, link);
        EXPECT_EQ(profile.host, "a.example");
        EXPECT_EQ(profile.port, 443);
    }
    // With no fragment, no ps and an empty default, the server address is the last resort.
    EXPECT_EQ(profileFromVmessLink(vmessLink(bare), "").name, "a.example");
}

TEST(VmessLink, isReachedThroughTheDispatchInAnyLetterCase) {
    const std::string json = R"({"add":"a.example","port":443,"id":"u"})";
    const Profile lower = profileFromLink(vmessLink(json), "N");
    const Profile upper = profileFromLink("VMess://" + base64Encode(json), "N");
    EXPECT_EQ(lower.config, upper.config);
    // The scheme matches in any letter case, but the source keeps the spelling that was imported.
    EXPECT_EQ(upper.source, "VMess://" + base64Encode(json));
}

// The order is body, address, port, identifier, transport, security mode. Links with two faults
// pin it down: port 70000 with an empty id reports the port, and net "gun" with tls "xtls" reports
// the transport.
TEST(VmessLink, refusesBrokenLinksInOrder) {
    // 65 nested arrays. The depth message must win over the general one, although an array would
    // be refused as a body anyway.
    std::string deep(65, '[');
    deep += std::string(65, ']');
    const std::string invalid = "Invalid VMess configuration.";
    // Port 8443.0 is refused although its value is whole, so the port is read more strictly than
    // the alter id. An id of blanks alone counts as missing. In the raw string, a\nb is a JSON
    // escape, so the decoded id holds a real line break and is refused too.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"vmess://!!!not-base64!!!", invalid},
        {"vmess://", invalid},
        {vmessLink("[1,2]"), invalid},
        {vmessLink("not json at all"), invalid},
        {vmessLink("\"a string\""), invalid},
        {vmessLink(deep), "The configuration is nested too deeply."},
        {vmessLink(R"({"port":443,"id":"u"})"), "The configuration has an invalid server address."},
        {vmessLink(R"({"add":"bad host","port":"x","id":""})"),
         "The configuration has an invalid server address."},
        {vmessLink(R"({"add":"a.example","port":8443.0,"id":"u"})"),
         "The configuration has an invalid port."},
        {vmessLink(R"({"add":"a.example","port":70000,"id":""})"),
         "The configuration has an invalid port."},
        {vmessLink(R"({"add":"a.example","port":443})"),
         "The VMess configuration is missing its identifier."},
        {vmessLink(R"({"add":"a.example","id":"   ","net":"gun"})"),
         "The VMess configuration is missing its identifier."},
        {vmessLink(R"({"add":"a.example","id":"a\nb"})"),
         "The VMess configuration is missing its identifier."},
        {vmessLink(R"({"add":"a.example","id":"u","net":"gun","tls":"xtls"})"),
         "This transport is not supported. Request a compatible configuration from your provider."},
        {vmessLink(R"({"add":"a.example","id":"u","tls":"xtls"})"),
         "The transport security mode is not supported."},
    };
    expectLinkRefusals(cases, profileFromVmessLink);
}

}  // namespace
}  // namespace orvanta
