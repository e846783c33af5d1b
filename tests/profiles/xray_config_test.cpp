/*
 * Checks how an Xray JSON configuration becomes a profile, together with the readers that work
 * builds on: lenient integer and text access, endpoint lookup, strict parsing with a depth limit,
 * and server fingerprints. Small helpers assemble configurations from outbound texts and turn a
 * refusal into a string, so most tests are tables of input and expected result. Importing keeps
 * the original text as the source and stores a migrated copy as the config. Fingerprints are
 * computed from a profile's name and stored config, and one test bounds their cost for very many
 * servers.
 */
#include "profiles/xray_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/crypto.h"
#include "common/json.h"
#include "common/parse_error.h"
#include "tests/support/timing.h"

namespace orvanta {
namespace {

// The line break inside this raw string is plain JSON whitespace. Its port and id reappear in the
// fingerprint test as "vless|443|uuid-1", so change them together.
const char* const vless =
    R"({"protocol":"vless","settings":{"vnext":[{"address":"v.example","port":443,
    "users":[{"id":"uuid-1"}]}]}})";

// The entries are joined as raw text without any check, so a case can pass "[]" to put something
// other than an object into the list.
std::string configWith(const std::vector<std::string>& outbounds) {
    std::string text = R"({"outbounds":[)";
    for (std::size_t i = 0; i < outbounds.size(); ++i) {
        text += (i > 0 ? "," : "") + outbounds[i];
    }
    return text + "]}";
}

// Gives "code: message" for a refusal, so one comparison covers both. Another kind of exception,
// such as one from malformed test JSON, is not caught here and fails the test.
std::string refusalOf(const std::string& configText) {
    try {
        profileFromXrayConfig(Json::parse(configText), "name");
    } catch (const ProfileParseError& error) {
        return error.code + ": " + error.what();
    }
    return "accepted";
}

// Each check looks at the whole outbound list before the next one starts, so the result depends on
// the rule and not on the position of the bad outbound.
TEST(ProfileFromXrayConfig, RefusesInTheOrderOfItsChecks) {
    const std::string noOutbound = "invalid_config: The configuration has no outbound connection.";
    const std::string wireGuard =
        "invalid_config: WireGuard and AmneziaWG are not supported in this version.";
    const std::string singBox =
        "invalid_config: Sing-box configurations are not supported in this version.";
    const std::string noProtocol =
        "invalid_config: The configuration contains an invalid outbound format.";
    const std::string noServer = "invalid_config: The configuration does not contain a VPN server.";
    const std::string unsupported =
        "invalid_config: This configuration contains a protocol that this app does not support.";
    // WireGuard is recognised in "type" as well as in "protocol", but by the whole name:
    // "wireguardx" is merely unsupported. freedom and Blackhole are known protocols that do not
    // count as servers, so a list of just those two has no server. In the last case the outbound
    // passes without any settings, which lets the balancer check be reached.
    const struct {
        std::string config;
        std::string expected;
    } cases[] = {
        {"{}", noOutbound},
        {R"({"outbounds":[]})", noOutbound},
        {R"({"outbounds":{"protocol":"vless"}})", noOutbound},
        {configWith({vless, "[]"}), "invalid_config: Invalid outbound configuration."},
        // WireGuard anywhere comes before a "type" member anywhere, and that before a
        // missing protocol.
        {configWith(
             {R"({"tag":"x"})", R"({"type":"vless"})", vless, R"({"protocol":"WireGuard"})"}),
         wireGuard},
        {configWith({vless, R"({"type":"awg","protocol":"x"})"}), wireGuard},
        {configWith({R"({"tag":"x"})", R"({"protocol":"vless","type":"vless"})"}), singBox},
        {configWith({R"({"protocol":"vless","type":{"a":1}})"}), singBox},
        {configWith({vless, R"({"tag":"x"})"}), noProtocol},
        {configWith({vless, R"({"protocol":null})"}), noProtocol},
        {configWith({R"({"protocol":"freedom"})", R"({"protocol":"Blackhole"})"}), noServer},
        {configWith({vless, R"({"protocol":"wireguardx"})"}), unsupported},
        {configWith({R"({"protocol":"VLESS"})", R"({"protocol":"dns"})"}), "accepted"},
        {R"({"outbounds":[{"protocol":"vless"}],"routing":{"balancers":[{"fallbackTag":"d"}]}})",
         "missing_balancer_observer: The auto-select configuration is missing its required "
         "observer."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusalOf(c.config), c.expected) << c.config;
    }
}

// The main outbound is the first server tagged exactly "proxy", or else the first server in the
// list. A freedom outbound tagged "proxy" is passed over, and neither "Proxy" nor "proxy2"
// matches, so in that case a.example wins by position.
TEST(ProfileFromXrayConfig, TakesTheEndpointOfTheMainOutbound) {
    const auto server = [](const std::string& tag, const std::string& host) {
        return R"({"tag":")" + tag +
               R"(","protocol":"trojan","settings":{"servers":[{"address":")" + host +
               R"(","port":443}]}})";
    };
    const struct {
        std::string config;
        std::string host;
    } cases[] = {
        {configWith({R"({"tag":"proxy","protocol":"freedom"})", server("other", "a.example")}),
         "a.example"},
        {configWith({server("one", "a.example"), server("proxy", "b.example")}), "b.example"},
        {configWith({server("Proxy", "a.example"), server("proxy2", "b.example")}), "a.example"},
        {configWith({server("proxy", "a.example"), server("proxy", "b.example")}), "a.example"},
    };
    for (const auto& c : cases) {
        const Profile profile = profileFromXrayConfig(Json::parse(c.config), "n");
        EXPECT_EQ(profile.host, c.host) << c.config;
        EXPECT_EQ(profile.port, 443);
    }
}

// The input mixes several old forms: the hy2 protocol, a password in settings and allowInsecure.
TEST(ProfileFromXrayConfig, KeepsTheSourceAsImportedAndMigratesTheConfig) {
    const Json config = Json::parse(R"({"outbounds":[{"tag":"proxy","protocol":"hy2","settings":{
        "address":"h.example","port":"8443","password":"pw"},"streamSettings":{"tlsSettings":{
        "allowInsecure":true}}}]})");
    // A copy to prove that the import migrates its own object and leaves the caller's alone.
    const Json untouched = config;
    const Profile profile = profileFromXrayConfig(config, " My %20 server ");
    EXPECT_EQ(config, untouched);
    // The source is dumped from the configuration before migration, so it still says hy2 and
    // allowInsecure.
    EXPECT_EQ(profile.source, dumpJson(config));
    EXPECT_EQ(
        profile.config,
        R"({"outbounds":[{"tag":"proxy","protocol":"hysteria","settings":{"address":"h.example",)"
        R"("port":"8443","password":"pw","version":2},"streamSettings":{"tlsSettings":{},)"
        R"("network":"hysteria","method":"hysteria","security":"tls","hysteriaSettings":)"
        R"({"version":2,"auth":"pw"}}}]})");
    // The ends are trimmed and %20 is decoded, but inner blanks are not merged: the blank before
    // it, the decoded one and the blank after it make three.
    EXPECT_EQ(profile.name, "My   server");
    // The id hashes the cleaned name and the migrated config. A change to the migration output or
    // its member order therefore gives the same import a new id.
    EXPECT_EQ(profile.id, sha256Hex("XRAY\nMy   server\n" + profile.config));
    EXPECT_EQ(profile.host, "h.example");
    // The config keeps the port as the text "8443"; the conversion to a number happens for the
    // endpoint alone.
    EXPECT_EQ(profile.port, 8443);
}

// vnext is tried first, then servers, then the settings object itself. A list that is empty or
// starts with something other than an object is skipped, so "vnext":["x"] falls through to
// servers. Without an address the port is dropped as well, giving an empty endpoint.
TEST(OutboundEndpoint, ReadsVnextServersAndFlatSettings) {
    const struct {
        std::string outbound;
        ServerEndpoint expected;
    } cases[] = {
        {R"({"settings":{"vnext":[{"address":"v.example","port":443}],"address":"flat"}})",
         {"v.example", 443}},
        {R"({"settings":{"servers":[{"address":"s.example","port":"443"}]}})", {"s.example", 443}},
        {R"({"settings":{"vnext":[],"servers":[1],"address":"f.example","port":8080}})",
         {"f.example", 8080}},
        {R"({"settings":{"vnext":["x"],"servers":[{"address":"s.example","port":1}]}})",
         {"s.example", 1}},
        {R"({"settings":{"address":"f.example","port":0}})", {"f.example", 0}},
        {R"({"settings":{"address":"f.example","port":70000}})", {"f.example", 0}},
        {R"({"settings":{"address":"f.example","port":4294967739}})", {"f.example", 0}},
        {R"({"settings":{"address":"f.example","port":"4294967739"}})", {"f.example", 0}},
        {R"({"settings":{"address":"f.example","port":-65093}})", {"f.example", 0}},
        {R"({"settings":{"address":"f.example"}})", {"f.example", 0}},
        {R"({"settings":{"port":443}})", {"", 0}},
        {R"({"settings":{"address":null,"port":443}})", {"", 0}},
        {R"({"settings":"x"})", {"", 0}},
        {R"([1])", {"", 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outboundEndpoint(Json::parse(c.outbound)), c.expected) << c.outbound;
    }
}

// Fractions are cut toward zero, so -443.9 gives -443. Values outside the int range give 0,
// starting at 2147483648, one above the maximum. Numeric text may have leading blanks, a plus sign
// or an exponent, but trailing characters, even a blank, make it 0, as do hex, inf and nan.
TEST(JsonInt, ReadsIntegersNumbersAndNumericTextWithoutWrapping) {
    const struct {
        const char* member;  // the JSON value of member "v"
        int expected;
    } cases[] = {
        {"443", 443},
        {"-5", -5},
        {"443.9", 443},
        {"-443.9", -443},
        {"4.43e2", 443},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483648},
        {"2147483648", 0},
        {"4294967739", 0},
        {"18446744073709551615", 0},
        {"1e300", 0},
        {R"("443")", 443},
        {R"("  443")", 443},
        {R"("+443")", 443},
        {R"("443.5")", 443},
        {R"("1e3")", 1000},
        {R"("443 ")", 0},
        {R"("443abc")", 0},
        {R"("")", 0},
        {R"("0x1bb")", 0},
        {R"("inf")", 0},
        {R"("nan")", 0},
        {R"("4294967739")", 0},
        {"true", 0},
        {"null", 0},
        {"[443]", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonInt(Json::parse(std::string(R"({"v":)") + c.member + "}"), "v"), c.expected)
            << c.member;
    }
    // A missing member and a value that is not an object both read as 0, so callers cannot tell
    // them from a real 0.
    EXPECT_EQ(jsonInt(Json::parse(R"({"w":1})"), "v"), 0);
    EXPECT_EQ(jsonInt(Json::parse("[1]"), "v"), 0);
}

// null, a missing member and a non-object all give "". Strings keep their outer blanks, so
// trimming is left to the caller, and nested values are dumped again without the blanks of the
// input.
TEST(JsonText, GivesStringsUnchangedAndOtherValuesAsCompactJson) {
    const Json object = Json::parse(R"({"s":" a ","n":null,"i":5,"o":{"b":1, "a":[true]}})");
    EXPECT_EQ(jsonText(object, "s"), " a ");
    EXPECT_EQ(jsonText(object, "n"), "");
    EXPECT_EQ(jsonText(object, "i"), "5");
    EXPECT_EQ(jsonText(object, "o"), R"({"b":1,"a":[true]})");
    EXPECT_EQ(jsonText(object, "missing"), "");
    EXPECT_EQ(jsonText(Json::parse(R"(["s"])"), "s"), "");
}

TEST(IsWireGuardName, MatchesTheFourNamesInAnyCase) {
    for (const char* name : {"wg", "AWG", "WireGuard", "amneziawg"}) {
        EXPECT_TRUE(isWireGuardName(name)) << name;
    }
    // The whole name must match and nothing is trimmed, so "wg " with a blank is not WireGuard.
    for (const char* name : {"", "wg ", "wireguard2", "vless"}) {
        EXPECT_FALSE(isWireGuardName(name)) << name;
    }
}

// Two ways to fail: malformed text, including comments and trailing commas, gives an empty result,
// while too deep nesting throws.
TEST(ParseConfigJson, ReadsStrictJsonAndRefusesDeepNesting) {
    EXPECT_EQ(parseConfigJson(R"( {"a":1} )"), Json::parse(R"({"a":1})"));
    // 64 levels are the deepest accepted; the 65 further down are the first refused.
    EXPECT_EQ(parseConfigJson(std::string(64, '[') + std::string(64, ']')).has_value(), true);
    for (const char* bad : {"", "{", R"({"a":1} x)", "/* c */ {}", R"({"a":1,})"}) {
        EXPECT_FALSE(parseConfigJson(bad).has_value()) << bad;
    }
    try {
        parseConfigJson(std::string(65, '[') + std::string(65, ']'));
        // Without this line the test would pass when nothing is thrown.
        ADD_FAILURE() << "accepted";
    } catch (const ProfileParseError& error) {
        EXPECT_STREQ(error.what(), "The configuration is nested too deeply.");
        EXPECT_EQ(error.code, "invalid_config");
    }
}

// The other arguments are empty or 0, so the fingerprints can depend on nothing but the name and
// the configuration text.
std::vector<std::string> fingerprintsOf(const std::string& name,
                                        const std::vector<std::string>& outbounds) {
    return profileFingerprints(makeProfile(name, "", configWith(outbounds), "", 0));
}

TEST(ProfileFingerprints, KeysServersByNameProtocolPortAndCredential) {
    EXPECT_EQ(fingerprintsOf("My Server", {vless}),
              std::vector<std::string>{sha256Hex("my server|vless|443|uuid-1")});

    // The address, the letter case and the blanks around the name do not count.
    const std::string otherAddress =
        R"({"protocol":"VLESS","settings":{"vnext":[{"address":"w.example",
        "port":"443","users":[{"id":"uuid-1"}]}]}})";
    // Both outbounds reduce to one key, so the list must hold it once. The port given as the text
    // "443" matches the number too.
    EXPECT_EQ(fingerprintsOf("  MY SERVER ", {otherAddress, vless}),
              fingerprintsOf("My Server", {vless}));

    const std::string hy2 =
        R"({"protocol":"hy2","settings":{"address":"h","port":443,"password":"pw"}})";
    const std::string hysteria =
        R"({"protocol":"hysteria","settings":{"address":"h","port":443,"version":2},
        "streamSettings":{"hysteriaSettings":{"auth":"pw"}}})";
    EXPECT_EQ(fingerprintsOf("n", {hy2}), std::vector<std::string>{sha256Hex("n|hysteria|443|pw")});
    // The old form has its password in settings, the current one in streamSettings; both must give
    // the same key, "n|hysteria|443|pw".
    EXPECT_EQ(fingerprintsOf("n", {hysteria}), fingerprintsOf("n", {hy2}));

    // The credential depends on the protocol: id for vmess, method:password for shadowsocks,
    // user:pass for socks, and for hysteria2 auth before password. A numeric id is used as text,
    // so 7 gives "7". An outbound with no credential, with port 0 or that is no server gives no
    // key.
    const struct {
        std::string outbound;
        std::string keyText;  // "" when the outbound gives no fingerprint
    } cases[] = {
        {R"({"protocol":"vmess","settings":{"vnext":[{"port":1,"users":[{"id":7}]}]}})",
         "n|vmess|1|7"},
        {R"({"protocol":"trojan","settings":{"servers":[{"port":2,"password":"pw"}]}})",
         "n|trojan|2|pw"},
        {R"({"protocol":"shadowsocks","settings":{"servers":[{"port":3,"method":"m","password":"p"}]}})",
         "n|shadowsocks|3|m:p"},
        {R"({"protocol":"socks","settings":{"servers":[{"port":4,"users":[{"user":"u","pass":"p"}]}]}})",
         "n|socks|4|u:p"},
        {R"({"protocol":"hysteria2","settings":{"port":5,"auth":"a","password":"p"}})",
         "n|hysteria|5|a"},
        {R"({"protocol":"vless","settings":{"vnext":[{"port":443}]}})", ""},
        {R"({"protocol":"socks","settings":{"servers":[{"port":4}]}})", ""},
        {R"({"protocol":"trojan","settings":{"servers":[{"port":0,"password":"pw"}]}})", ""},
        {R"({"protocol":"freedom","settings":{"port":443}})", ""},
        {R"({"protocol":"trojan","settings":"x"})", ""},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> expected =
            c.keyText.empty() ? std::vector<std::string>{}
                              : std::vector<std::string>{sha256Hex(c.keyText)};
        // A readable configuration without usable servers gives an empty list, not the profile id.
        // The name "N" shows up as "n" in the key texts.
        EXPECT_EQ(fingerprintsOf("N", {c.outbound}), expected) << c.outbound;
    }
}

// A configuration may hold very many servers: each new key must not be compared with
// all before it. Distinct keys cost no more than one key repeated as often.
TEST(ProfileFingerprints, KeysManyDistinctServersAsFastAsOneRepeated) {
    constexpr int serverCount = 20000;
    std::vector<std::string> distinct;
    std::vector<std::string> repeated;
    for (int index = 0; index < serverCount; ++index) {
        // Starting at 100000 keeps each password six digits long, so both configurations have
        // texts of the same length and differ just in how many keys are distinct.
        const std::string password = std::to_string(100000 + index);
        distinct.push_back(R"({"protocol":"trojan","settings":{"port":2,"password":")" + password +
                           R"("}})");
        repeated.push_back(R"({"protocol":"trojan","settings":{"port":2,"password":"100000"}})");
    }
    // Both profiles are built before the clock starts, so the times cover fingerprinting alone.
    const Profile many = makeProfile("n", "", configWith(distinct), "", 0);
    const Profile one = makeProfile("n", "", configWith(repeated), "", 0);
    const double repeatedMs =
        test::millisecondsOf([&] { EXPECT_EQ(profileFingerprints(one).size(), 1u); });
    const double distinctMs = test::millisecondsOf(
        [&] { EXPECT_EQ(profileFingerprints(many).size(), std::size_t{serverCount}); });
    // Comparing each key with all earlier ones would take about 200 million comparisons for 20000
    // servers. The factor and the fixed 100 ms absorb timer noise when the times are short.
    EXPECT_LT(distinctMs, 3 * repeatedMs + 100);
}

// The single entry is the profile's own id, so such a profile still has something to be matched
// by. Valid JSON of the wrong shape, such as an object for outbounds, counts as unreadable here.
TEST(ProfileFingerprints, FallsBackToTheIdForAnUnreadableConfiguration) {
    for (const char* config : {"not json", "[]", R"({"outbounds":{}})"}) {
        const Profile profile = makeProfile("n", "", config, "", 0);
        EXPECT_EQ(profileFingerprints(profile), std::vector<std::string>{profile.id}) << config;
    }
}

}  // namespace
}  // namespace orvanta
