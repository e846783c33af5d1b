#include "profiles/stream_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.h"
#include "common/parse_error.h"

namespace orvanta {
namespace {

// Parameters as a link carries them, split by the link parser.
LinkParams paramsOf(const std::string& query) {
    return parseLink("vless://id@default.example:443?" + query).params;
}

struct StreamCase {
    std::string query;
    std::string defaultSecurity;
    std::string expected;  // JSON; member order is compared too
};

const std::string pin(64, 'a');
const std::string colonPin =
    "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:"
    "EF";
const std::string colonPinNormal =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(BuildStreamSettings, WritesEveryTransportAndSecurityModeInCoreOrder) {
    const std::vector<StreamCase> cases = {
        // Transports.
        {"", "none",
         R"({"network":"tcp","tcpSettings":{"header":{"type":"none"}},"security":"none"})"},
        {"type=TCP", "none",
         R"({"network":"tcp","tcpSettings":{"header":{"type":"none"}},"security":"none"})"},
        {"type=raw", "none",
         R"({"network":"raw","rawSettings":{"header":{"type":"none"}},"security":"none"})"},
        {"type=tcp&headerType=http&host=a.example,%20b.example&path=/a,,/b", "none",
         R"({"network":"tcp","tcpSettings":{"header":{"type":"http","request":{
              "path":["/a","/b"],"headers":{"Host":["a.example","b.example"]}}}},
            "security":"none"})"},
        {"type=raw&headerType=http", "none",
         R"({"network":"raw","rawSettings":{"header":{"type":"http","request":{
              "path":["/"],"headers":{"Host":[]}}}},"security":"none"})"},
        {"type=tcp&headerType=HTTP&host=a.example", "none",
         R"({"network":"tcp","tcpSettings":{"header":{"type":"HTTP"}},"security":"none"})"},
        {"type=WebSocket", "none",
         R"({"network":"ws","wsSettings":{"path":"/","headers":{"Host":""}},"security":"none"})"},
        {"type=ws&host=cdn.example&path=/ws&ed=+2048&eh=Sec-WebSocket-Protocol", "none",
         R"({"network":"ws","wsSettings":{"path":"/ws","headers":{"Host":"cdn.example"},
              "maxEarlyData":2048,"earlyDataHeaderName":"Sec-WebSocket-Protocol"},"security":"none"})"},
        {"type=ws&ed=-1", "none",
         R"({"network":"ws","wsSettings":{"path":"/","headers":{"Host":""},"maxEarlyData":-1},
            "security":"none"})"},
        {"type=ws&ed=2048x&earlyDataHeaderName=", "none",
         R"({"network":"ws","wsSettings":{"path":"/","headers":{"Host":""}},"security":"none"})"},
        {"type=ws&ed=+", "none",
         R"({"network":"ws","wsSettings":{"path":"/","headers":{"Host":""}},"security":"none"})"},
        {"type=ws&ed=123456789012345678901234567890", "none",
         R"({"network":"ws","wsSettings":{"path":"/","headers":{"Host":""},
              "maxEarlyData":9223372036854775807},"security":"none"})"},
        {"type=ws&ed=-123456789012345678901234567890", "none",
         R"({"network":"ws","wsSettings":{"path":"/","headers":{"Host":""},
              "maxEarlyData":-9223372036854775808},"security":"none"})"},
        {"type=ws&ed=&maxEarlyData=64", "none",
         R"({"network":"ws","wsSettings":{"path":"/","headers":{"Host":""},"maxEarlyData":64},
            "security":"none"})"},
        {"type=grpc&serviceName=svc&mode=multi", "none",
         R"({"network":"grpc","grpcSettings":{"serviceName":"svc","multiMode":true},"security":"none"})"},
        {"type=grpc&mode=MULTI", "none",
         R"({"network":"grpc","grpcSettings":{"serviceName":"","multiMode":false},"security":"none"})"},
        {R"(type=xhttp&host=x.example&path=/x&mode=packet-up&extra={"z":1,"a":{"c":"d"}})", "none",
         R"({"network":"xhttp","xhttpSettings":{"host":"x.example","path":"/x","mode":"packet-up",
              "extra":{"z":1,"a":{"c":"d"}}},"security":"none"})"},
        // "extra" reaches the core as it is, but never with the switch that turns
        // certificate checks off, not even inside the download settings.
        {R"(type=xhttp&extra={"allowInsecure":true,"downloadSettings":{"security":"tls",)"
         R"("tlsSettings":{"serverName":"d.example","allowInsecure":true}}})",
         "none",
         R"({"network":"xhttp","xhttpSettings":{"host":"","path":"/","extra":{"downloadSettings":{
              "security":"tls","tlsSettings":{"serverName":"d.example"}}}},"security":"none"})"},
        {"type=xhttp", "none",
         R"({"network":"xhttp","xhttpSettings":{"host":"","path":"/"},"security":"none"})"},
        {"type=splithttp&mode=packet-up", "none",
         R"({"network":"xhttp","xhttpSettings":{"host":"","path":"/","mode":"packet-up"},
            "security":"none"})"},
        {"type=h2&mode=packet-up", "none",
         R"({"network":"xhttp","xhttpSettings":{"host":"","path":"/","mode":"stream-up"},
            "security":"none"})"},
        {"type=H3&host=h.example", "none",
         R"({"network":"xhttp","xhttpSettings":{"host":"h.example","path":"/","mode":"stream-up"},
            "security":"none"})"},
        {"type=http&path=/p", "none",
         R"({"network":"xhttp","xhttpSettings":{"host":"","path":"/p","mode":"stream-up"},
            "security":"none"})"},
        {"type=httpupgrade&host=hu.example&path=/up", "none",
         R"({"network":"httpupgrade","httpupgradeSettings":{"host":"hu.example","path":"/up"},
            "security":"none"})"},
        {"type=kcp", "none",
         R"({"network":"kcp","kcpSettings":{"mtu":1350,"tti":50,"uplinkCapacity":12,
              "downlinkCapacity":100,"congestion":false,"readBufferSize":1,"writeBufferSize":1,
              "header":{"type":"none"}},"security":"none"})"},
        {"type=mKCP&headerType=wechat-video&seed=s3", "none",
         R"({"network":"kcp","kcpSettings":{"mtu":1350,"tti":50,"uplinkCapacity":12,
              "downlinkCapacity":100,"congestion":false,"readBufferSize":1,"writeBufferSize":1,
              "header":{"type":"wechat-video"},"seed":"s3"},"security":"none"})"},
        {"type=quic", "none",
         R"({"network":"quic","quicSettings":{"security":"none","key":"","header":{"type":"none"}},
            "security":"none"})"},
        {"type=quic&quicSecurity=aes-128-gcm&key=k&headerType=srtp", "none",
         R"({"network":"quic","quicSettings":{"security":"aes-128-gcm","key":"k",
              "header":{"type":"srtp"}},"security":"none"})"},

        // Security modes.
        {"", "tls",
         R"({"network":"tcp","tcpSettings":{"header":{"type":"none"}},"security":"tls",
            "tlsSettings":{"serverName":"default.example"}})"},
        {"security=NONE", "tls",
         R"({"network":"tcp","tcpSettings":{"header":{"type":"none"}},"security":"none"})"},
        {"security=tls&allowInsecure=1&insecure=1&host=a.example,b.example", "none",
         R"({"network":"tcp","tcpSettings":{"header":{"type":"none"}},"security":"tls",
            "tlsSettings":{"serverName":"a.example"}})"},
        {"type=ws&security=TLS&host=cdn.example&peer=p.example&alpn=,", "none",
         R"({"network":"ws","wsSettings":{"path":"/","headers":{"Host":"cdn.example"}},"security":"tls",
            "tlsSettings":{"serverName":"p.example","alpn":[]}})"},
        {"type=grpc&serviceName=g&security=tls&ech=AEX&vcn=v.example&pcs=" + colonPin +
             "&alpn=h2,%20http/1.1&fp=firefox&sni=s.example",
         "none",
         R"({"network":"grpc","grpcSettings":{"serviceName":"g","multiMode":false},"security":"tls",
            "tlsSettings":{"serverName":"s.example","fingerprint":"firefox","alpn":["h2","http/1.1"],
              "pinnedPeerCertSha256":")" +
             colonPinNormal + R"(","verifyPeerCertByName":"v.example",
              "echConfigList":"AEX"}})"},
        {"security=reality&pbk=KEY", "none",
         R"({"network":"tcp","tcpSettings":{"header":{"type":"none"}},"security":"reality",
            "realitySettings":{"serverName":"default.example","publicKey":"KEY","shortId":"",
              "spiderX":"","fingerprint":"chrome"}})"},
        {"type=xhttp&path=/x&security=reality&publicKey=KEY&fingerprint=safari&shortId=ab&spiderX=/"
         "s"
         "&serverName=r.example",
         "none",
         R"({"network":"xhttp","xhttpSettings":{"host":"","path":"/x"},"security":"reality",
            "realitySettings":{"serverName":"r.example","fingerprint":"safari","publicKey":"KEY",
              "shortId":"ab","spiderX":"/s"}})"},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.query);
        const Json actual =
            buildStreamSettings(paramsOf(c.query), "default.example", c.defaultSecurity);
        EXPECT_EQ(dumpJson(actual), dumpJson(Json::parse(c.expected)));
    }
}

TEST(BuildStreamSettings, RefusesUnsupportedTransportsSecurityModesAndBadValues) {
    const std::string transport =
        "This transport is not supported. Request a compatible configuration from your provider.";
    const std::string reality = "The REALITY configuration is missing its public key.";
    const struct {
        std::string query;
        std::string message;
    } cases[] = {
        {"type=gun", transport},
        {"type=quic2", transport},
        {"type=hysteria", transport},
        {"type=gun&security=xtls", transport},  // the transport is judged first
        {"type=xhttp&extra=[1]", "Invalid XHTTP transport options."},
        {"type=xhttp&extra=not-json", "Invalid XHTTP transport options."},
        {"type=xhttp&extra=" + std::string(65, '['), "The configuration is nested too deeply."},
        {"security=xtls", "The transport security mode is not supported."},
        {"security=reality", reality},
        {"security=reality&pbk=%20%20", reality},
        {"security=reality&pbk=ab%0Acd", reality},
        {"security=reality&pbk=abcd%0D", reality},
        {"security=reality&pcs=abc", "Invalid certificate SHA-256 pin."},  // before the key
        {"security=tls&pinSHA256=" + pin + ",", "Invalid certificate SHA-256 pin."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        try {
            buildStreamSettings(paramsOf(c.query), "default.example", "none");
            ADD_FAILURE() << "accepted";
        } catch (const ProfileParseError& error) {
            EXPECT_EQ(error.what(), c.message);
            EXPECT_EQ(error.code, "invalid_config");
        }
    }
}

TEST(JsonStringList, KeepsTrimmedNonEmptyPiecesInOrder) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", "[]"},
        {",", "[]"},
        {" , ,", "[]"},
        {"h2, http/1.1", R"(["h2","http/1.1"])"},
        {"a,,a , b", R"(["a","a","b"])"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dumpJson(jsonStringList(c.text)), c.expected) << c.text;
    }
}

TEST(ParseCertPins, NormalisesPinsAndRefusesAnythingButSixtyFourHexDigits) {
    EXPECT_EQ(parseCertPins(colonPin), colonPinNormal);
    EXPECT_EQ(parseCertPins(pin + ", " + colonPin), pin + "," + colonPinNormal);
    EXPECT_EQ(parseCertPins(" 0123-4567 89ab\tcdef" + std::string(48, 'F')),
              "0123456789abcdef" + std::string(48, 'f'));
    for (const std::string& bad :
         {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g", pin + ",," + pin,
          "," + pin, pin + ",", std::string()}) {
        EXPECT_THROW(parseCertPins(bad), ProfileParseError) << bad;
    }
}

}  // namespace
}  // namespace orvanta
