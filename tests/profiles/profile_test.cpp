#include "profiles/profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/parse_error.h"
#include "common/text.h"

namespace orvanta {
namespace {

const std::string frenchFlag = "\U0001F1EB\U0001F1F7";

TEST(NormalizeProfileName, TrimsDecodesStripsAndTruncates) {
    const struct {
        std::string raw;
        std::string expected;
    } cases[] = {
        {"  \t ", ""},
        {"\x01\x02\x7f", ""},
        {"%20%09%0A", ""},
        {"%2520%0D", ""},
        {"  Server%20A ", "Server A"},
        {"Server%2520A", "Server A"},  // encoded twice, decoded twice
        {"A%2525252520B", "A%20B"},    // encoded five times keeps one layer
        {"100% sure", "100% sure"},    // a bad escape leaves the text alone
        {"a\tb\nc\xC2\x85"
         "d",
         "abcd"},  // U+0085 is a control character
        {"%F0%9F%87%A9%F0%9F%87%AA Berlin", "\U0001F1E9\U0001F1EA Berlin"},
        {"Caf\xE9 \x01", "Caf\xEF\xBF\xBD"},  // no escape, repaired all the same
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeProfileName(c.raw), c.expected) << c.raw;
    }
}

TEST(NormalizeProfileName, CutsAtOneHundredSixtyCodePoints) {
    EXPECT_EQ(normalizeProfileName(std::string(161, 'a')), std::string(160, 'a'));
    const std::string cyrillic = "ж";
    std::string longName;
    for (int i = 0; i < 170; ++i) {
        longName += cyrillic;
    }
    EXPECT_EQ(utf8ToCodePoints(normalizeProfileName(longName)).size(), 160u);
    // At the limit in code points, twice over it in bytes, nothing is cut.
    EXPECT_EQ(normalizeProfileName(longName.substr(0, 320)), longName.substr(0, 320));
    EXPECT_EQ(normalizeProfileName(std::string(160, 'a') + " "), std::string(160, 'a'));
    // A flag is two code points; the cut may split it.
    EXPECT_EQ(normalizeProfileName(std::string(159, 'a') + frenchFlag),
              std::string(159, 'a') + "\U0001F1EB");
}

TEST(MakeProfile, DerivesTheIdFromNameAndConfigurationOnly) {
    const Profile unnamed = makeProfile(" %20 ", "vless://x", "{}", "h.example", 443);
    EXPECT_EQ(unnamed.name, "Orvanta");
    EXPECT_EQ(unnamed.id, "b435fb0a4f181eb99a5524870d56b866497b8ef8b9b396b4816b18c1f70b84d9");
    EXPECT_EQ(unnamed.source, "vless://x");
    EXPECT_EQ(unnamed.config, "{}");
    EXPECT_EQ(unnamed.host, "h.example");
    EXPECT_EQ(unnamed.port, 443);
    EXPECT_EQ(unnamed.countryCode, "");

    const Profile paris = makeProfile("Paris%20" + frenchFlag, "link", R"({"a":1})", "", 0);
    EXPECT_EQ(paris.id, "d8b0e1870d626278485e63401b480d90574084fa281eae6a322874670e75180d");
    EXPECT_EQ(makeProfile("Paris " + frenchFlag, "other source", R"({"a":1})", "x", 1).id,
              paris.id);
    EXPECT_NE(makeProfile("Lyon", "link", R"({"a":1})", "", 0).id, paris.id);
    EXPECT_NE(makeProfile("Paris " + frenchFlag, "link", R"({"a":2})", "", 0).id, paris.id);
}

TEST(MakeProfile, GuessesTheCountryFromFlagsThenStemsThenCodeWords) {
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"Germany " + frenchFlag, "FR"},  // a flag wins over words
        {"\U0001F1E9\U0001F1EA", "DE"},
        {"x\U0001F1E9 \U0001F1EA", ""},  // not adjacent
        {"Paris \U0001F1EB", ""},        // half a flag
        {"\U0001F1E9 " + frenchFlag, "FR"},
        {"\U0001F1E9\U0001F1EA\U0001F1EB", "DE"},
        {"\xF0\x9F\x87" + frenchFlag, "FR"},  // a cut sequence before the flag
        {"\U0001F1E5\U0001F1EA", ""},         // the code point before the indicators
        {"Frankfurt DE", "DE"},
        {"Sweden", "SE"},   // "de" follows a letter
        {"Estonia", "EE"},  // "es" is followed by a letter
        {"ГЕРМАНИЯ", "DE"},
        {"германия 1", "DE"},
        {"Türkiye", "TR"},
        {"London-2", "GB"},
        {"США", "US"},
        {"us-east", "US"},
        {"node.jp.01", "JP"},
        {"Dubai", "AE"},
        {"Orvanta", ""},
        {"Fast server", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(makeProfile(c.name, "", "{}", "", 0).countryCode, c.expected) << c.name;
    }
}

TEST(DedupeProfilesById, KeepsTheFirstOfEachIdInOrder) {
    std::vector<Profile> profiles = {
        makeProfile("A", "first", "{}", "", 0),  makeProfile("B", "", "{}", "", 0),
        makeProfile("A", "second", "{}", "", 0), makeProfile("C", "", "{}", "", 0),
        makeProfile("A", "third", "{}", "", 0),
    };
    const std::vector<Profile> unique = dedupeProfilesById(std::move(profiles));
    ASSERT_EQ(unique.size(), 3u);
    EXPECT_EQ(unique[0].source, "first");
    EXPECT_EQ(unique[1].name, "B");
    EXPECT_EQ(unique[2].name, "C");
}

TEST(ThrowParseError, ThrowsTheMessageAndCodeGiven) {
    try {
        throwParseError("Bad thing.", "web_page");
        ADD_FAILURE() << "did not throw";
    } catch (const ProfileParseError& error) {
        EXPECT_STREQ(error.what(), "Bad thing.");
        EXPECT_EQ(error.code, "web_page");
    }
}

}  // namespace
}  // namespace orvanta
