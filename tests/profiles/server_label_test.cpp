#include "profiles/server_label.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/timing.h"

namespace orvanta {
namespace {

// Regional indicator letters, so that flags read in the tables below.
const std::string flagDE = "\U0001F1E9\U0001F1EA";
const std::string flagFR = "\U0001F1EB\U0001F1F7";
const std::string flagEU = "\U0001F1EA\U0001F1FA";
const std::string flagUN = "\U0001F1FA\U0001F1F3";

Profile profileNamed(const std::string& name, const std::string& countryCode = "",
                     const std::string& config = "{}") {
    Profile profile;
    profile.name = name;
    profile.countryCode = countryCode;
    profile.config = config;
    return profile;
}

struct LabelCase {
    std::string name;
    std::string profileCode;
    std::string title;
    std::string code;
};

TEST(ServerLabel, takesFlagsOutOfTheTitleAndKeepsTheFirstFlagAsCode) {
    const std::vector<LabelCase> cases = {
        {flagDE + " Germany", "", "Germany", "DE"},
        {"Germany" + flagDE + "Berlin", "", "Germany Berlin", "DE"},
        {"Germany" + flagDE, "", "Germany", "DE"},
        {"Germany " + flagDE + " Berlin", "", "Germany Berlin", "DE"},
        {"Paris" + flagFR + flagDE + "Berlin", "", "Paris Berlin", "FR"},
        {"A" + flagDE + "\U0001F680B", "", "AB", "DE"},
        {"\U0001F1E9 lone indicator", "", "lone indicator", ""},
        {"Plain name", "NL", "Plain name", "NL"},
        {"Plain name", "", "Plain name", ""},
        {flagEU + " Europe", "NL", "Europe", "NL"},
        {flagEU + " Europe", "", "Europe", "EU"},
        {flagUN + " World", "SE", "World", "SE"},
        {flagUN + " World", "S", "World", "UN"},
        {flagDE + " Germany", "FR", "Germany", "DE"},
    };
    for (const LabelCase& c : cases) {
        const ServerLabel label = serverLabel(profileNamed(c.name, c.profileCode));
        EXPECT_EQ(label.title, c.title) << c.name;
        EXPECT_EQ(label.countryCode, c.code) << c.name;
        EXPECT_FALSE(label.autoSelect) << c.name;
    }
}

TEST(ServerLabel, collapsesBlanksAndTrimsEdgeMarksOnlyAtTheEnds) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  -| Fast | Server - 1 |-  ", "Fast | Server - 1"},
        {"a\tb\xC2\xA0"
         "c\xE2\x80\x82"
         "d",
         "a b c d"},
        {"one     two", "one two"},
        {"--Name--", "Name"},
        {"\xE2\x9C\x88\xEF\xB8\x8F Fly \xE2\xAD\x90", "Fly"},
        {"0\xEF\xB8\x8F\xE2\x83\xA3"
         "1",
         "01"},
        {"\xD8\xB1\xD8\xA7 | SS", "\xD8\xB1\xD8\xA7 | SS"},
    };
    for (const auto& [name, title] : cases) {
        EXPECT_EQ(serverLabel(profileNamed(name)).title, title) << name;
    }
}

TEST(ServerLabel, namesAnEmptyTitleServerUnlessTheProfileSelectsAutomatically) {
    const std::string emojiOnly = flagDE + "\U0001F680 \xE2\x9C\x85";
    EXPECT_EQ(serverLabel(profileNamed(emojiOnly)).title, "Server");

    const ServerLabel automatic =
        serverLabel(profileNamed(emojiOnly, "", R"({"routing":{"balancers":[]}})"));
    EXPECT_TRUE(automatic.autoSelect);
    EXPECT_EQ(automatic.title, "");
    EXPECT_EQ(automatic.countryCode, "DE");

    // A plain text search: the quoted word counts wherever it stands, an unquoted one not.
    EXPECT_TRUE(serverLabel(profileNamed("x", "", R"({"a":"balancers"})")).autoSelect);
    EXPECT_FALSE(serverLabel(profileNamed("x", "", R"({"a":"no balancers here"})")).autoSelect);
}

TEST(SignalBars, countsBarsAtEachBoundary) {
    const std::vector<std::pair<int, int>> cases = {
        {-1, 0},  {0, 0},   {1, 4},   {59, 4},   {60, 3},         {99, 3},
        {100, 2}, {149, 2}, {150, 1}, {5000, 1}, {2147483647, 1}, {-2147483647 - 1, 0},
    };
    for (const auto& [latency, bars] : cases) {
        EXPECT_EQ(signalBars(latency), bars) << latency;
    }
}

Profile balancedProfile(const std::string& outbounds, const std::string& balancers) {
    Profile profile;
    profile.host = "own.example";
    profile.port = 443;
    profile.config =
        R"({"outbounds":)" + outbounds + R"(,"routing":{"balancers":)" + balancers + "}}";
    return profile;
}

std::string vlessOutbound(const std::string& tag, const std::string& host, int port) {
    return R"({"tag":")" + tag + R"(","protocol":"vless","settings":{"vnext":[{"address":")" +
           host + R"(","port":)" + std::to_string(port) + "}]}}";
}

TEST(PingTargets, usesTheOwnEndpointWithoutBalancers) {
    Profile profile;
    profile.host = "a.example";
    profile.port = 443;
    profile.config = R"({"outbounds":[]})";
    EXPECT_EQ(pingTargets(profile), (std::vector<ServerEndpoint>{{"a.example", 443}}));

    profile.config = "not json";
    EXPECT_EQ(pingTargets(profile), (std::vector<ServerEndpoint>{{"a.example", 443}}));

    profile.port = 0;
    EXPECT_TRUE(pingTargets(profile).empty());
    profile.port = 443;
    profile.host.clear();
    EXPECT_TRUE(pingTargets(profile).empty());
}

TEST(PingTargets, probesTheSelectedOutboundsInsteadOfTheOwnEndpoint) {
    const std::string outbounds = "[" + vlessOutbound("de-1", "de1.example", 443) + "," +
                                  vlessOutbound("fr-1", "fr1.example", 443) + "," +
                                  vlessOutbound("de-2", "de2.example", 8443) + "," +
                                  vlessOutbound("de-3", "de1.example", 443) + "," +
                                  vlessOutbound("de-4", "de4.example", 0) + "," +
                                  R"({"tag":"direct","protocol":"freedom"}])";
    const Profile profile = balancedProfile(outbounds, R"([{"selector":["de-"]}])");
    EXPECT_EQ(pingTargets(profile),
              (std::vector<ServerEndpoint>{{"de1.example", 443}, {"de2.example", 8443}}));

    // Selectors of several balancers count together; a selector equal to a tag matches.
    const Profile two =
        balancedProfile(outbounds, R"([{"selector":["fr-1"]},"x",{"selector":"de-"},)"
                                   R"({"selector":["de-2"]}])");
    EXPECT_EQ(pingTargets(two),
              (std::vector<ServerEndpoint>{{"fr1.example", 443}, {"de2.example", 8443}}));
}

TEST(PingTargets, matchesEachTagAgainstEverySelectorWhateverTheirOrderOrOverlap) {
    const std::string outbounds =
        "[" + vlessOutbound("ab", "ab.example", 1) + "," + vlessOutbound("ac", "ac.example", 2) +
        "," + vlessOutbound("b", "b.example", 3) + "," + vlessOutbound("ba", "ba.example", 4) +
        "," + vlessOutbound("c", "c.example", 5) + "]";
    const struct {
        std::string selectors;
        std::vector<int> ports;
    } cases[] = {
        {R"(["ab","a"])", {1, 2}},  // a longer selector before its prefix
        {R"(["abc","ab","b"])", {1, 3, 4}},
        {R"(["ba","bz","c"])", {4, 5}},  // "b" lies between selectors but matches none
        {R"(["aa","ad","bb"])", {}},
    };
    for (const auto& c : cases) {
        std::vector<int> ports;
        for (const ServerEndpoint& target :
             pingTargets(balancedProfile(outbounds, R"([{"selector":)" + c.selectors + "}]"))) {
            ports.push_back(target.port);
        }
        EXPECT_EQ(ports, c.ports.empty() ? std::vector<int>{443} : c.ports) << c.selectors;
    }
}

// A hostile configuration may hold very many selectors and outbounds, and the latency
// meter asks on every pass: matching must not compare every tag with every selector.
TEST(PingTargets, readsManySelectorsAsFastAsOne) {
    constexpr int count = 20000;
    std::string outbounds = "[";
    std::string manySelectors = "[";
    std::string oneSelector = R"(["s0-"],"unused":[)";
    for (int index = 0; index < count; ++index) {
        const std::string number = std::to_string(index);
        const std::string separator = index == 0 ? "" : ",";
        outbounds += separator + vlessOutbound("t" + number, "t.example", 443);
        manySelectors += separator + "\"s" + number + "-\"";
        oneSelector += separator + "\"s" + number + "-\"";
    }
    outbounds += "," + vlessOutbound("s0-last", "last.example", 443) + "]";
    const std::vector<ServerEndpoint> last = {{"last.example", 443}};
    const Profile many = balancedProfile(outbounds, R"([{"selector":)" + manySelectors + "]}]");
    const Profile one = balancedProfile(outbounds, R"([{"selector":)" + oneSelector + "]}]");
    const double oneMs = test::millisecondsOf([&] { EXPECT_EQ(pingTargets(one), last); });
    const double manyMs = test::millisecondsOf([&] { EXPECT_EQ(pingTargets(many), last); });
    EXPECT_LT(manyMs, 3 * oneMs + 100);
}

TEST(PingTargets, stopsAtSixteenEndpoints) {
    std::string outbounds = "[";
    for (int i = 0; i < 20; ++i) {
        outbounds += (i ? "," : "") + vlessOutbound("node-" + std::to_string(i),
                                                    "n" + std::to_string(i) + ".example", 443);
    }
    outbounds += "]";
    const std::vector<ServerEndpoint> targets =
        pingTargets(balancedProfile(outbounds, R"([{"selector":["node"]}])"));
    ASSERT_EQ(targets.size(), 16u);
    EXPECT_EQ(targets.front().host, "n0.example");
    EXPECT_EQ(targets.back().host, "n15.example");
}

TEST(PingTargets, fallsBackToTheOwnEndpointWhenNothingIsSelected) {
    const std::string outbounds = "[" + vlessOutbound("de-1", "de1.example", 443) + "]";
    const std::vector<ServerEndpoint> own = {{"own.example", 443}};
    EXPECT_EQ(pingTargets(balancedProfile(outbounds, R"([{"selector":["fr-"]}])")), own);
    EXPECT_EQ(pingTargets(balancedProfile(outbounds, R"([{"selector":[""]}])")), own);
    EXPECT_EQ(pingTargets(balancedProfile(outbounds, R"({"selector":["de-"]})")), own);
    EXPECT_EQ(pingTargets(balancedProfile(R"({"de-1":{}})", R"([{"selector":["de-"]}])")), own);
}

}  // namespace
}  // namespace orvanta
