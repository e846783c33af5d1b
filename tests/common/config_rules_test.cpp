/*
 * Checks how typed site names and JSON configurations for the core are normalised, edited and
 * refused. Several tests walk a table of cases, and configurations written as text go through one
 * parsing helper. The direct-site tests fold both results of an edit, the changed configuration or
 * the error code, into one string, so a row needs a single comparison. Those strings are compared
 * byte for byte, so the order of members counts as much as their values. The safety tests compare
 * a returned sentence, where an empty string means that nothing was refused.
 */
#include "common/config_rules.h"

#include "common/parse_error.h"
#include "tests/support/timing.h"

#include <gtest/gtest.h>

#include <optional>

namespace orvanta {
namespace {

// A function with a result cannot use gtest's ASSERT macros, so bad JSON in a case is reported by
// EXPECT and the discarded value still goes on to the caller. The text is part of the message
// because the failure is located here and not at the row that caused it.
Json parsed(const std::string& text) {
    Json value = parseJson(text);
    EXPECT_FALSE(value.is_discarded()) << text;
    return value;
}

TEST(NormalizeSiteTest, TurnsTypedSitesIntoDomainsOrRefusesThem) {
    const struct {
        const char* text;
        // No value means that the input is refused.
        std::optional<std::string> domain;
    } cases[] = {
        {"  HTTPS://us:er@WWW.Example.COM:8443/path?q=1#top \t", "example.com"},
        {"example.com?x", "example.com"},
        {"example.com#x", "example.com"},
        {"*.example.com.", "example.com"},
        {"www.www.example.com", "www.example.com"},
        {"a.com/x://b.org", "b.org"},
        {"a@b@sub.example.org", "sub.example.org"},
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD0\xA0\xD0\xA4",
         "xn--e1afmkfd.xn--p1ai"},  // Пример.РФ
        {"example.xn--p1", "example.xn--p1"},
        {"ab.cd", "ab.cd"},
        {"localhost", std::nullopt},
        {"a.b", std::nullopt},
        {"example.c", std::nullopt},
        {"example.123", std::nullopt},
        {"example.xn--p", std::nullopt},
        {"a_b.example.com", std::nullopt},
        {"-a.example.com", std::nullopt},
        {"a-.example.com", std::nullopt},
        {"a..example.com", std::nullopt},
        {"", std::nullopt},
        {"https://", std::nullopt},
        {"www.", std::nullopt},
        {"1.2.3.4", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeSite(c.text), c.domain) << c.text;
    }
    // A DNS label holds at most 63 bytes, so these two lines stand on either side of that limit.
    EXPECT_EQ(normalizeSite(std::string(63, 'a') + ".com"), std::string(63, 'a') + ".com");
    EXPECT_EQ(normalizeSite(std::string(64, 'a') + ".com"), std::nullopt);
}

// What applyDirectSites leaves, or the code of the error it throws.
std::string directSitesOutcome(const std::string& config, const std::vector<std::string>& sites) {
    // The edit is made in place on this local value, so each call starts from a fresh parse and
    // rows cannot affect one another.
    Json value = parsed(config);
    try {
        applyDirectSites(value, sites);
    } catch (const ProfileParseError& error) {
        // The sentence is the same for every refusal, so it is checked here once and the rows
        // compare only the code. An exception of another type is not caught and fails the test.
        EXPECT_STREQ(error.what(), "The configuration cannot take direct sites.");
        return error.code;
    }
    return dumpJson(value);
}

// The new rule goes ahead of the existing rules, while the new outbound goes behind the existing
// ones, so the first outbound keeps its place. The repeated a.com shows that sites are neither
// sorted nor made unique.
TEST(ApplyDirectSitesTest, PutsTheDirectRuleFirstAndKeepsTheRest) {
    EXPECT_EQ(
        directSitesOutcome(
            R"({"outbounds":[{"tag":"proxy","protocol":"vless"}],)"
            R"("routing":{"domainStrategy":"AsIs","rules":[{"type":"field","ip":["geoip:private"],"outboundTag":"direct"},)"
            R"({"type":"field","network":"udp","outboundTag":"block"}]},"log":{}})",
            {"a.com", "b.org", "a.com"}),
        R"({"outbounds":[{"tag":"proxy","protocol":"vless"},{"tag":"orvanta-direct","protocol":"freedom","settings":{}}],)"
        R"("routing":{"domainStrategy":"AsIs","rules":[)"
        R"({"type":"field","domain":["domain:a.com","domain:b.org","domain:a.com"],"outboundTag":"orvanta-direct"},)"
        R"({"type":"field","ip":["geoip:private"],"outboundTag":"direct"},)"
        R"({"type":"field","network":"udp","outboundTag":"block"}]},"log":{}})");
}

// A routing value of the wrong type is replaced by an object at the same position in the
// configuration. Rules of the wrong type are replaced alone, so the balancers beside them stay. A
// member spelt "Routing" is edited under that spelling, and no second "routing" is added next to
// it.
TEST(ApplyDirectSitesTest, ReshapesMissingOrMalformedRouting) {
    const std::string rule =
        R"({"type":"field","domain":["domain:a.com"],"outboundTag":"orvanta-direct"})";
    // The tag is already taken here, so the row that uses this text must get an outbound and a
    // rule with the a_ prefix. The object is left open for the row to append its routing member
    // and close it.
    const std::string outbounds = R"({"outbounds":[{"tag":"proxy"},{"tag":"orvanta-direct"}],)";
    const std::string added = R"({"tag":"a_orvanta-direct","protocol":"freedom","settings":{}})";
    const struct {
        const char* name;
        std::string config;
        std::string expected;
    } cases[] = {
        {"no routing", R"({"outbounds":[{"tag":"proxy"}]})",
         R"({"outbounds":[{"tag":"proxy"},{"tag":"orvanta-direct","protocol":"freedom","settings":{}}],"routing":{"rules":[)" +
             rule + "]}}"},
        {"routing null", R"({"routing":null,"outbounds":[{}]})",
         R"({"routing":{"rules":[)" + rule +
             R"(]},"outbounds":[{},{"tag":"orvanta-direct","protocol":"freedom","settings":{}}]})"},
        {"routing an array", R"({"routing":[1],"outbounds":["x"]})",
         R"({"routing":{"rules":[)" + rule +
             R"(]},"outbounds":["x",{"tag":"orvanta-direct","protocol":"freedom","settings":{}}]})"},
        {"rules a string", outbounds + R"("routing":{"rules":"all","balancers":{}}})",
         R"({"outbounds":[{"tag":"proxy"},{"tag":"orvanta-direct"},)" + added +
             R"(],"routing":{"rules":[{"type":"field","domain":["domain:a.com"],"outboundTag":"a_orvanta-direct"}],"balancers":{}}})"},
        {"routing spelt in another case", R"({"outbounds":[{}],"Routing":{"Rules":[{"x":1}]}})",
         R"({"outbounds":[{},{"tag":"orvanta-direct","protocol":"freedom","settings":{}}],"Routing":{"Rules":[)" +
             rule + R"(,{"x":1}]}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(directSitesOutcome(c.config, {"a.com"}), c.expected) << c.name;
    }
}

// The tag the direct outbound gets, for outbounds holding `tags` and one balancer with
// `selectors`.
std::string chosenTag(const std::vector<std::string>& tags,
                      const std::vector<std::string>& selectors,
                      const std::string& tagKey = "tag") {
    // The configuration is built as a value and not as text, so any tag or selector can be passed
    // without escaping.
    Json config = Json::object();
    config["outbounds"] = Json::array();
    for (const std::string& tag : tags) {
        config["outbounds"].push_back(Json{{tagKey, tag}});
    }
    // This outbound without a tag keeps the array from being empty when `tags` is, since an empty
    // array of outbounds is refused. It also shows that an outbound may lack a tag.
    config["outbounds"].push_back(Json{{"protocol", "vless"}});
    // Indexing the absent "routing" creates it as an object. The explicit Json::array makes a list
    // of one balancer, where bare braces would leave the library to choose between an array and an
    // object.
    config["routing"]["balancers"] = Json::array({Json{{"tag", "b"}, {"selector", selectors}}});
    applyDirectSites(config, {"a.com"});
    // The added outbound is the last one, so its tag is read from the back of the array. If the
    // call above throws, the exception goes through to the caller.
    return config["outbounds"].back()["tag"].get<std::string>();
}

// The candidates are the bare tag, then the prefixes a_ to z_, then 0_ to 9_, which makes 1 + 26 +
// 10 = 37. A selector claims every tag that begins with it: "a" claims a_orvanta-direct, while
// "orvanta" claims the bare tag and none of the prefixed ones. Existing tags collide only when
// they match exactly, including case.
TEST(ApplyDirectSitesTest, PicksATagNoOutboundOrBalancerCanClaim) {
    // The bare tag and its 26 letter forms are taken as outbound tags, which leaves only the ten
    // digit forms.
    std::vector<std::string> everyLetter{"orvanta-direct"};
    for (char c = 'a'; c <= 'z'; ++c) {
        everyLetter.push_back(std::string(1, c) + "_orvanta-direct");
    }
    const struct {
        const char* name;
        std::vector<std::string> tags;
        std::vector<std::string> selectors;
        const char* expected;
    } cases[] = {
        {"nothing taken", {"proxy"}, {"proxy"}, "orvanta-direct"},
        {"first tag taken", {"orvanta-direct"}, {"proxy"}, "a_orvanta-direct"},
        {"selector a as well", {"orvanta-direct"}, {"a"}, "b_orvanta-direct"},
        {"selector orvanta claims only the first", {}, {"orvanta"}, "a_orvanta-direct"},
        {"selector that is a whole candidate",
         {},
         {"orvanta-direct", "a_orvanta-direct"},
         "b_orvanta-direct"},
        {"tag in other case does not collide", {"Orvanta-Direct"}, {"x"}, "orvanta-direct"},
        {"every letter taken", everyLetter, {"x"}, "0_orvanta-direct"},
        {"every letter and 0 to 8 taken",
         everyLetter,
         {"0", "1", "2", "3", "4", "5", "6", "7", "8"},
         "9_orvanta-direct"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chosenTag(c.tags, c.selectors), c.expected) << c.name;
    }
    // The core reads "Tag" as the tag, so it collides too.
    EXPECT_EQ(chosenTag({"orvanta-direct"}, {"x"}, "Tag"), "a_orvanta-direct");
    // The letters are taken by tags and the digits by selectors, so all 37 candidates are gone.
    // The edit must then throw and not reuse a tag.
    EXPECT_THROW(chosenTag(everyLetter, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}),
                 ProfileParseError);
}

// Unlike rules of the wrong type, which are replaced, an array of rules holding something other
// than an object is refused. Selectors must be arrays of non-empty strings: they match as
// prefixes, so an empty one would claim every candidate tag.
TEST(ApplyDirectSitesTest, RefusesConfigurationsThatCannotTakeTheRule) {
    const struct {
        const char* name;
        const char* config;
    } cases[] = {
        {"not an object", R"([{"outbounds":[{}]}])"},
        {"no outbounds", R"({"routing":{}})"},
        {"outbounds empty", R"({"outbounds":[]})"},
        {"outbounds an object", R"({"outbounds":{"tag":"proxy"}})"},
        {"selector a string",
         R"({"outbounds":[{}],"routing":{"balancers":[{"selector":"proxy"}]}})"},
        {"selector holds a number",
         R"({"outbounds":[{}],"routing":{"balancers":[{"selector":["p",1]}]}})"},
        {"selector holds an empty string",
         R"({"outbounds":[{}],"routing":{"balancers":[{"selector":[""]}]}})"},
        {"balancer without selector",
         R"({"outbounds":[{}],"routing":{"balancers":[{"tag":"b"}]}})"},
        {"balancer not an object", R"({"outbounds":[{}],"routing":{"balancers":["b"]}})"},
        {"rules hold a string", R"({"outbounds":[{}],"routing":{"rules":[{"x":1},"y"]}})"},
        {"rules hold null", R"({"outbounds":[{}],"routing":{"rules":[null]}})"},
    };
    for (const auto& c : cases) {
        // The helper returns the edited JSON when nothing is thrown, so a row that is wrongly
        // accepted fails here and shows what was made of it.
        EXPECT_EQ(directSitesOutcome(c.config, {"a.com"}), "direct_sites_unsupported") << c.name;
    }
}

// With no sites the shape of the configuration is not judged. An array at the top and an empty
// list of outbounds, both refused when there is a site to add, come back unchanged.
TEST(ApplyDirectSitesTest, LeavesAnythingAloneWithoutSites) {
    for (const char* config : {R"({"log":{}})", R"({"outbounds":[]})", "[1]", "null"}) {
        // Both sides go through dumpJson, so only the values are compared and not the spacing of
        // the text.
        EXPECT_EQ(directSitesOutcome(config, {}), dumpJson(parsed(config))) << config;
    }
}

TEST(ConfigMemberTest, FindsTheMemberTheCoreReads) {
    const Json config = parsed(R"({"routing":1,"ROUTING":2,"api":3,"masterKeyLog":4,"tags":5})");
    // This has to be an ASSERT, because the next line dereferences the same result.
    ASSERT_NE(findConfigMember(config, "routing"), nullptr);
    EXPECT_EQ(*findConfigMember(config, "routing"), 2);  // a later duplicate overrides
    EXPECT_EQ(*findConfigMember(config, "masterkeylog"), 4);
    // The escapes are U+017F and U+212A, which fold to s and k, so the key matches "masterkeylog".
    // The pointer reaches into a temporary value, which lives until the comparison is finished.
    EXPECT_EQ(*findConfigMember(parsed("{\"mA\\u017Fter\\u212AeyLog\":7}"), "masterkeylog"), 7);
    // The whole key must match: "tags" is present but does not answer for "tag".
    EXPECT_EQ(findConfigMember(config, "tag"), nullptr);
    EXPECT_EQ(findConfigMember(parsed(R"(["routing"])"), "routing"), nullptr);
    // Beyond ASCII only the long s and the Kelvin sign are shown to fold. The capital É at the end
    // stays as it is, so this is not full Unicode lowercasing.
    EXPECT_EQ(foldConfigKey("Li\xC5\xBFten\xE2\x84\xAA\xC3\x89"), "listenk\xC3\x89");
}

// The api member is reported ahead of other findings, as the row with both "apI" and a bad log
// path shows. Otherwise the first finding in document order wins, so "a" is named and not "b".
// Keys are tested like string values, so a key C:\x is refused as a file path.
TEST(ConfigSafetyTest, RefusesWhatReachesOutsideTheCore) {
    // The text stops just before the value, and each row adds a value and closes the brackets. A
    // number, an array and false are refused here just as a file name is; only null and the empty
    // string pass, in the near misses below.
    const std::string tls =
        R"({"outbounds":[{"streamSettings":{"tlsSettings":{"certificates":[{"certificateFile":)";
    // A path joins member names with dots and gives array positions from zero in brackets. Names
    // keep the spelling used in the configuration.
    const std::string tlsPath =
        ".outbounds[0].streamSettings.tlsSettings.certificates[0].certificateFile";
    // The harmless geosite entry comes first, so the refused one has index 1 and the test shows
    // that the check goes on past an accepted element.
    const std::string domains = R"({"routing":{"rules":[{"domain":["geosite:cn",)";
    const std::string domainPath = ".routing.rules[0].domain[1]";
    const struct {
        std::string config;
        std::string refusal;
    } cases[] = {
        {"[]", "not an object"},
        {R"("api")", "not an object"},
        {R"({"log":{},"api":{"tag":"api"}})", "api is not allowed"},
        {R"({"API":{"tag":"api"}})", "api is not allowed"},
        {R"({"Api":null})", "api is not allowed"},
        {R"({"apI":{},"log":{"error":"C:\\x.log"}})", "api is not allowed"},
        {tls + R"("cert.pem"}]}}}]})", tlsPath + " points to a file"},
        {tls + "1}]}}}]}", tlsPath + " points to a file"},
        {tls + "[]}]}}}]}", tlsPath + " points to a file"},
        {tls + "false}]}}}]}", tlsPath + " points to a file"},
        {R"({"file":"x"})", ".file points to a file"},
        {R"({"KeyFile":"k.pem"})", ".KeyFile points to a file"},
        {R"({"tls":{"masterKeyLog":"k.log"}})", ".tls.masterKeyLog points to a file"},
        {"{\"tls\":{\"master\xE2\x84\xAA"
         "eyLog\":\"k.log\"}}",
         ".tls.master\xE2\x84\xAA"
         "eyLog points to a file"},
        {R"({"inbounds":[{"listen":"@xray.sock"}]})", ".inbounds[0].listen is a socket path"},
        {R"({"inbounds":[{"port":1},{"Listen":"/run/x.sock"}]})",
         ".inbounds[1].Listen is a socket path"},
        {R"({"outbounds":[{"settings":{"address":"C:\\pipe"}}]})",
         ".outbounds[0].settings.address is a socket path"},
        {"{\"inbounds\":[{\"li\xC5\xBFten\":\"@x\"}]}",
         ".inbounds[0].li\xC5\xBFten is a socket path"},
        {domains + R"("ext:../x.dat:cn"]}]}})",
         domainPath + " reads geodata outside the core folder"},
        {domains + R"("ext-ip:"]}]}})", domainPath + " reads geodata outside the core folder"},
        {domains + R"("Ext-Domain:a\\b.dat:x"]}]}})",
         domainPath + " reads geodata outside the core folder"},
        {domains + R"("ext:sub/x.dat:cn"]}]}})",
         domainPath + " reads geodata outside the core folder"},
        {domains + R"("ext::cn"]}]}})", domainPath + " reads geodata outside the core folder"},
        {R"({"log":{"error":"C:\\Windows\\x.log"}})", ".log.error is a file path"},
        {R"({"log":{"error":"d:/x.log"}})", ".log.error is a file path"},
        {R"({"a":[["ok",["\\\\server\\share\\x"]]]})", ".a[0][1][0] is a file path"},
        {R"({"a":"\\x"})", ".a is a file path"},
        {R"({"a":"//./pipe/x"})", ".a is a file path"},
        {R"({"a":"//?/C:/x"})", ".a is a file path"},
        {R"({"C:\\x":1})", ".C:\\x is a file path"},
        {R"({"ext:../g.dat":1})", ".ext:../g.dat reads geodata outside the core folder"},
        {R"({"a":"C:\\first","b":"C:\\second"})", ".a is a file path"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkConfigSafety(parsed(c.config)), c.refusal) << c.config;
    }
}

// The path of a refusal is built only for the refusal: a long key above many members
// must cost no more than the same key as a value beside them.
TEST(ConfigSafetyTest, ChecksManyMembersUnderALongKeyInLinearTime) {
    // Copying a 65,536-byte key into a path for each of the 50,000 elements would move about 3.3
    // billion bytes, enough to stand out clearly from the timing of the other document.
    const std::string longText(65536, 'k');
    std::string elements = "[";
    for (int index = 0; index < 50000; ++index) {
        elements += index == 0 ? "0" : ",0";
    }
    elements += "]";
    // Both documents are parsed before the clock starts, so only the check is measured. They hold
    // the same long text and the same elements and differ only in whether the text is a key above
    // the array or a value beside it.
    const Json underKey = parsed(R"({")" + longText + R"(":)" + elements + "}");
    const Json besideValue = parsed(R"({"k":")" + longText + R"(","l":)" + elements + "}");
    const double besideMs =
        test::millisecondsOf([&] { EXPECT_EQ(checkConfigSafety(besideValue), ""); });
    const double underMs =
        test::millisecondsOf([&] { EXPECT_EQ(checkConfigSafety(underKey), ""); });
    // The factor and the fixed 50 ms absorb timer noise, which matters when the first time is
    // close to zero.
    EXPECT_LT(underMs, 5 * besideMs + 50);

    // The refusal still names the whole path.
    const Json refused = parsed(R"({")" + longText + R"(":[0,{"file":"x"}]})");
    EXPECT_EQ(checkConfigSafety(refused), "." + longText + "[1].file points to a file");
}

// Each entry is one step away from a refusal. "api" counts only at the top level, and "profile"
// passes although it ends in "file". A drive letter needs a slash or backslash after its colon, so
// C:x passes, and 1:/x does because its drive is no letter. An ext: entry may name a plain file
// but not a path.
TEST(ConfigSafetyTest, PassesNearMisses) {
    const char* configs[] = {
        R"({})",
        R"({"apis":{},"log":{"loglevel":"warning"},"stats":{}})",
        R"({"routing":{"api":1}})",
        R"({"tls":{"certificateFile":null,"keyFile":""}})",
        R"({"profile":"C:x","Profile":"cert.pem","fil":"x","filex":"y"})",
        R"({"inbounds":[{"listen":"127.0.0.1","address":"","port":1080}]})",
        R"({"outbounds":[{"settings":{"servers":[{"address":"example.com"}]}}]})",
        R"({"listenAddress":"@x"})",
        R"({"log":{"error":"C:name","access":"/var/log/x"}})",
        R"({"a":"C:","b":"1:/x","c":"/x","d":"//x/y"})",
        R"({"routing":{"rules":[{"domain":["geosite:cn","EXT:my.dat:list","ext-ip:geo.dat"]}]}})",
        R"({"a":"ext","b":"external:../x"})",
    };
    for (const char* config : configs) {
        EXPECT_EQ(checkConfigSafety(parsed(config)), "") << config;
    }
}

}  // namespace
}  // namespace orvanta
