/*
 * Checks the in-place rewriting of old Xray configuration forms into current ones, and the import
 * step that first refuses certain balancers and then migrates. Each rewrite case compares the
 * compact dump with the expected text and checks that the returned flag matches whether the value
 * really changed. The balancer cases show which fallback setups need an observer and that a
 * refusal leaves the object as it was. A timing test guards against migration cost growing with
 * the square of the member count.
 */
#include "profiles/xray_migration.h"

#include <gtest/gtest.h>

#include <string>

#include "common/json.h"
#include "common/parse_error.h"
#include "tests/support/timing.h"

namespace orvanta {
namespace {

// Expected texts are compared after one compact dump each, so member order counts.
std::string compact(const std::string& jsonText) {
    // Parsing and dumping removes the line breaks and indentation of the raw strings, so the cases
    // can be laid out freely.
    return dumpJson(Json::parse(jsonText));
}

// Rewrites apply at each nesting level, so most cases use a bare fragment instead of a whole
// configuration.
TEST(MigrateXrayJson, RewritesEachOldFormIntoTheCurrentOne) {
    // Positions matter: a renamed verifyPeerCert member stays in its place, while newly made
    // settings go to the end, as with xhttpSettings after security. For h2, h3 and http,
    // h2Settings is preferred even when h2Setting comes earlier, and all the old settings objects
    // are removed. Host and path lists keep their first entry, so "/p,/q" gives "/p". For hy2, the
    // auth is copied from the settings unless hysteriaSettings already has one, and no auth member
    // is written when there is no credential.
    const struct {
        const char* rule;
        std::string input;
        std::string expected;
    } cases[] = {
        {"allowInsecure is dropped at every depth",
         R"({"allowInsecure":true,"outbounds":[{"streamSettings":{"tlsSettings":{"serverName":"a",
            "allowInsecure":false}}}]})",
         R"({"outbounds":[{"streamSettings":{"tlsSettings":{"serverName":"a"}}}]})"},
        {"verifyPeerCertInNames becomes verifyPeerCertByName in place",
         R"({"serverName":"a","verifyPeerCertInNames":[" x.example ","",null,"y.example"],"fp":"c"})",
         R"({"serverName":"a","verifyPeerCertByName":"x.example,y.example","fp":"c"})"},
        {"an empty verifyPeerCertInNames leaves nothing",
         R"({"verifyPeerCertInNames":[" "],"a":1})", R"({"a":1})"},
        {"verifyPeerCertByName wins over verifyPeerCertInNames and becomes a string",
         R"({"verifyPeerCertInNames":["old"],"verifyPeerCertByName":["a","b"]})",
         R"({"verifyPeerCertByName":"a,b"})"},
        {"verifyPeerCertByName is always a string",
         R"({"verifyPeerCertByName":null,"x":{"verifyPeerCertByName":5}})",
         R"({"verifyPeerCertByName":"","x":{"verifyPeerCertByName":"5"}})"},
        {"splithttp becomes xhttp with the same settings",
         R"({"network":"splithttp","splithttpSettings":{"path":"/s"},"security":"tls"})",
         R"({"network":"xhttp","security":"tls","xhttpSettings":{"path":"/s"}})"},
        {"existing xhttpSettings win over splithttpSettings",
         R"({"network":"splithttp","xhttpSettings":{"path":"/x"},"splithttpSettings":{"path":"/s"}})",
         R"({"network":"xhttp","xhttpSettings":{"path":"/x"}})"},
        {"xhttp in capitals is lower-cased and gains settings",
         R"({"network":"XHTTP","security":"none"})",
         R"({"network":"xhttp","security":"none","xhttpSettings":{}})"},
        {"h2 becomes xhttp in stream-up mode",
         R"({"network":"h2","httpSettings":{"host":[" a.example ","b.example"],"path":"/p,/q"},
            "security":"tls"})",
         R"({"network":"xhttp","security":"tls","xhttpSettings":{"host":"a.example","path":"/p",
            "mode":"stream-up"}})"},
        {"h3 with its first settings object, the others removed",
         R"({"network":"H3","h2Setting":{"host":"h.example, i.example"},"h2Settings":{"path":"/first"},
            "httpSettings":{"path":"/third"}})",
         R"({"network":"xhttp","xhttpSettings":{"host":"","path":"/first","mode":"stream-up"}})"},
        {"http without settings", R"({"network":"http"})",
         R"({"network":"xhttp","xhttpSettings":{"host":"","path":"/","mode":"stream-up"}})"},
        {"a hysteria network sets the method", R"({"network":"Hysteria","method":"other"})",
         R"({"network":"Hysteria","method":"hysteria"})"},
        {"a hysteria method without network gains the network at the end",
         R"({"method":"hysteria","x":1})", R"({"method":"hysteria","x":1,"network":"hysteria"})"},
        {"a method in other letter case is left alone", R"({"method":"Hysteria"})",
         R"({"method":"Hysteria"})"},
        {"a hy2 outbound becomes hysteria version 2 over TLS",
         R"({"tag":"proxy","protocol":"hy2","settings":{"address":"h","port":443,"password":"pw"}})",
         R"({"tag":"proxy","protocol":"hysteria","settings":{"address":"h","port":443,"password":"pw",
            "version":2},"streamSettings":{"network":"hysteria","method":"hysteria","security":"tls",
            "hysteriaSettings":{"version":2,"auth":"pw"}}})"},
        {"a hysteria2 outbound keeps its own security and auth",
         R"({"protocol":"HYSTERIA2","settings":{"auth":"a1","password":"p1"},"streamSettings":
            {"network":"ws","security":"none","hysteriaSettings":{"auth":"keep"}}})",
         R"({"protocol":"hysteria","settings":{"auth":"a1","password":"p1","version":2},
            "streamSettings":{"network":"hysteria","security":"none","hysteriaSettings":{"auth":"keep",
            "version":2},"method":"hysteria"}})"},
        {"a hy2 outbound with settings of the wrong type",
         R"({"protocol":"hy2","settings":"x","streamSettings":[1]})",
         R"({"protocol":"hysteria","settings":{"version":2},"streamSettings":{"network":"hysteria",
            "method":"hysteria","security":"tls","hysteriaSettings":{"version":2}}})"},
        {"arrays are migrated element by element, scalars unchanged",
         R"([{"allowInsecure":1,"a":[{"allowInsecure":1}]},"s",5,true,null])",
         R"([{"a":[{}]},"s",5,true,null])"},
        {"current forms are left as they are",
         R"({"network":"xhttp","xhttpSettings":{"path":"/x"},"verifyPeerCertByName":"a,b",
            "b":{"network":"hysteria","method":"hysteria"},"c":[{"protocol":"hysteria"}]})",
         R"({"network":"xhttp","xhttpSettings":{"path":"/x"},"verifyPeerCertByName":"a,b",
            "b":{"network":"hysteria","method":"hysteria"},"c":[{"protocol":"hysteria"}]})"},
        {"a member set to a value equal to its own",
         R"({"verifyPeerCertByName":" a "})", R"({"verifyPeerCertByName":"a"})"},
    };
    for (const auto& c : cases) {
        // Names the rule in the failure output, since all cases share the same assertions.
        SCOPED_TRACE(c.rule);
        const Json input = Json::parse(c.input);
        // Migration works in place, so the input is kept apart for the comparison below.
        Json migrated = input;
        const bool changed = migrateXrayJson(migrated);
        EXPECT_EQ(dumpJson(migrated), compact(c.expected));
        // The flag must be true exactly when the value differs: current forms report false, and
        // trimming " a " to "a" reports true.
        EXPECT_EQ(changed, migrated != input);
    }
}

// A balancer is refused when it has a non-blank text fallbackTag, its strategy is random,
// roundRobin or not given, and no observer object exists. An observer of another type, such as []
// or "yes", does not count. A strategy that is plain text is treated as not given, so it is
// refused.
TEST(NormalizeXrayConfig, RefusesABalancerWithFallbackButNoObserver) {
    // The strategy type is compared in any letter case but not trimmed, so " random" is some other
    // strategy and passes. Entries that are not objects or have no fallback are skipped without
    // ending the search: in the list starting with 1, the third balancer causes the refusal.
    const struct {
        std::string config;
        bool refused;
    } cases[] = {
        {R"({"routing":{"balancers":[{"tag":"b","fallbackTag":"direct"}]}})", true},
        {R"({"routing":{"balancers":[{"fallbackTag":"d"}]},"observatory":{}})", false},
        {R"({"routing":{"balancers":[{"fallbackTag":"d"}]},"burstObservatory":{}})", false},
        {R"({"routing":{"balancers":[{"fallbackTag":"d"}]},"observatory":[]})", true},
        {R"({"routing":{"balancers":[{"fallbackTag":"d"}]},"observatory":"yes"})", true},
        {R"({"routing":{"balancers":[{"fallbackTag":"d","strategy":{"type":"RoundRobin"}}]}})",
         true},
        {R"({"routing":{"balancers":[{"fallbackTag":"d","strategy":{"type":"random"}}]}})", true},
        {R"({"routing":{"balancers":[{"fallbackTag":"d","strategy":{"type":" random"}}]}})", false},
        {R"({"routing":{"balancers":[{"fallbackTag":"d","strategy":{"type":"leastPing"}}]}})",
         false},
        {R"({"routing":{"balancers":[{"fallbackTag":"d","strategy":"random"}]}})", true},
        {R"({"routing":{"balancers":[{"fallbackTag":"  "}]}})", false},
        {R"({"routing":{"balancers":[{"fallbackTag":5}]}})", false},
        {R"({"routing":{"balancers":[1,{"selector":["a"]},{"fallbackTag":"d"}]}})", true},
        {R"({"routing":{"balancers":{"fallbackTag":"d"}}})", false},
        {R"({"outbounds":[]})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        Json config = Json::parse(c.config);
        const Json untouched = config;
        try {
            normalizeXrayConfig(config);
            // Reached just when nothing was thrown, so it catches a configuration that should have
            // been refused.
            EXPECT_FALSE(c.refused);
        } catch (const ProfileParseError& error) {
            EXPECT_TRUE(c.refused);
            EXPECT_STREQ(error.what(),
                         "The auto-select configuration is missing its required observer.");
            // This refusal has a code of its own, unlike the invalid_config used for other faults,
            // so callers can tell it apart.
            EXPECT_EQ(error.code, "missing_balancer_observer");
            EXPECT_EQ(config, untouched);
        }
    }
}

TEST(NormalizeXrayConfig, ReturnsTheMigratedConfiguration) {
    Json config = Json::parse(
        R"({"routing":{"balancers":[{"fallbackTag":"d"}]},"observatory":{},"allowInsecure":true})");
    // The empty observatory object is enough to satisfy the balancer check. The result is true
    // because allowInsecure was removed.
    EXPECT_TRUE(normalizeXrayConfig(config));
    EXPECT_EQ(dumpJson(config), R"({"routing":{"balancers":[{"fallbackTag":"d"}]},"observatory":{}})");
}

// A hostile configuration may hold one object of very many members: migrating it must
// cost no more than migrating as many one-member objects.
TEST(MigrateXrayJson, MigratesAnObjectOfManyMembersAsFastAsManySmallObjects) {
    // With 80000 members, a scan of the earlier members for each one would take about 3.2 billion
    // steps, far beyond the bound at the end.
    constexpr int memberCount = 80000;
    std::string wideText = "{";
    std::string narrowText = "[";
    for (int index = 0; index < memberCount; ++index) {
        const std::string separator = index == 0 ? "" : ",";
        // Both texts get the same keys and values, so the shape is the one difference: a single
        // wide object against an array of one-member objects.
        const std::string member = "\"k" + std::to_string(index) + "\":" + std::to_string(index);
        wideText += separator + member;
        narrowText += separator + "{" + member + "}";
    }
    // Parsing stays outside the measured calls, so its cost does not blur the comparison.
    const Json wide = parseJson(wideText + "}");
    Json narrow = parseJson(narrowText + "]");
    const double narrowMs = test::millisecondsOf([&] { migrateXrayJson(narrow); });
    // The baseline means something only if the array really held all the small objects.
    EXPECT_EQ(narrow.size(), static_cast<std::size_t>(memberCount));
    // The copy is made before the clock starts and leaves wide unchanged for the check after it.
    Json migrated = wide;
    const double wideMs = test::millisecondsOf([&] { migrateXrayJson(migrated); });
    // No key here is an old form, so migration must visit each member and change nothing.
    EXPECT_EQ(migrated, wide);
    // The bound is relative to the narrow run, so it adapts to the speed of the machine; the fixed
    // 100 ms covers runs too short to time well.
    EXPECT_LT(wideMs, 5 * narrowMs + 100);
}

}  // namespace
}  // namespace orvanta
