#include "common/json.h"
#include "common/parse_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta {
namespace {

std::string nestedArrays(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonNestingDepth, CountsBracketsOutsideStringsOnly) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"", 0},
        {"1", 0},
        {"{}", 1},
        {"[{\"a\":[1]}]", 3},
        {"[[]][[[]]]", 3},
        {"]]][[[", 0},
        {"\"[[[\"", 0},
        {"[\"[{\\\"[[\"]", 1},  // an escaped quote does not end the string
        {"[\"a\\\\\"[]]", 2},   // an escaped backslash does not escape the quote
        {"\\\"[[\"", 0},        // outside strings a backslash is ordinary
        {"[\"unterminated [[[", 1},
        {"[\" \\\\\\\" [[ \"]", 1},  // three backslashes: the quote is escaped
        {"[\"\\\\\"[[]]]", 3},       // two: it is not
        {"\"\\\\\"[", 1},            // a run right after the opening quote
        {"\"\\\"[", 0},
        {"\"\"[", 1},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(jsonNestingDepth(text), expected) << text;
    }
}

TEST(ParseJson, AcceptsSixtyFourLevelsAndRefusesSixtyFive) {
    EXPECT_EQ(maxJsonDepth, 64);
    const Json deepest = parseJson(nestedArrays(64));
    ASSERT_FALSE(deepest.is_discarded());
    EXPECT_TRUE(deepest.is_array());

    EXPECT_TRUE(parseJson(nestedArrays(65)).is_discarded());
    // Refused by the scan: this text would be valid JSON at any depth.
    EXPECT_TRUE(parseJson(nestedArrays(100000)).is_discarded());

    const std::string deepInString = "[\"" + nestedArrays(80) + "\\\"" + nestedArrays(80) + "\"]";
    const Json withString = parseJson(deepInString);
    ASSERT_TRUE(withString.is_array());
    EXPECT_EQ(withString[0].get<std::string>(), nestedArrays(80) + "\"" + nestedArrays(80));
}

TEST(ParseJson, GivesTheDiscardedValueForInvalidTextWithoutThrowing) {
    const std::vector<std::string> invalid = {
        "",         "   ",        "{} x", "{\"a\":1,}", "[1,]",    "{\"a\":1",
        "// c\n{}", "{} /* c */", "nul",  "'a'",        "\"\\x\"", "]]][[[",
    };
    for (const std::string& text : invalid) {
        EXPECT_TRUE(parseJson(text).is_discarded()) << text;
    }

    const Json empty = parseJson("  {}\n ");
    ASSERT_TRUE(empty.is_object());
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(parseJson("\"x\"").get<std::string>(), "x");
}

TEST(DumpJson, WritesCompactTextInInsertionOrder) {
    Json object = Json::object();
    object["b"] = 1;
    object["a"] = Json::array({true, nullptr, "x y"});
    EXPECT_EQ(dumpJson(object), "{\"b\":1,\"a\":[true,null,\"x y\"]}");

    const Json parsed = parseJson("{ \"z\" : 1 , \"m\" : { \"y\" : 2, \"c\" : 3 } }");
    EXPECT_EQ(dumpJson(parsed), "{\"z\":1,\"m\":{\"y\":2,\"c\":3}}");

    // A repeated key keeps its first place and takes the last value, at every level.
    const std::vector<std::pair<std::string, std::string>> readBack = {
        {R"({"a":1,"b":[2,{"c":3,"c":[5]}],"a":4})", R"({"a":4,"b":[2,{"c":[5]}]})"},
        {R"([-1,18446744073709551615,1.5,"\u00e9",false,null,{},[]])",
         "[-1,18446744073709551615,1.5,\"\xC3\xA9\",false,null,{},[]]"},
    };
    for (const auto& [text, written] : readBack) {
        EXPECT_EQ(dumpJson(parseJson(text)), written) << text;
    }

    // The same in an object of many members, repeats coming while it is small and after.
    std::string text = "{";
    for (int member = 0; member < 40; ++member) {
        text += "\"k" + std::to_string(member) + "\":" + std::to_string(member) + ",";
        if (member == 9) {
            text += R"("k2":"early",)";
        }
    }
    text += R"("k5":"late","k39":"last","k2":"again"})";
    const Json many = parseJson(text);
    ASSERT_EQ(many.size(), 40u);
    std::size_t place = 0;
    for (const auto& [key, value] : many.items()) {
        EXPECT_EQ(key, "k" + std::to_string(place++));
    }
    EXPECT_EQ(many["k2"], "again");
    EXPECT_EQ(many["k5"], "late");
    EXPECT_EQ(many["k39"], "last");
    EXPECT_EQ(many["k6"], 6);
}

TEST(DumpJson, KeepsUtf8AndReplacesInvalidBytes) {
    EXPECT_EQ(dumpJson(Json("\xC3\xA9")), "\"\xC3\xA9\"");
    EXPECT_EQ(dumpJson(Json("a\xFF"
                            "b")),
              "\"a\xEF\xBF\xBD"
              "b\"");
    EXPECT_EQ(dumpJson(Json{{"k\xC0", "\xE2\x82"}}), "{\"k\xEF\xBF\xBD\":\"\xEF\xBF\xBD\"}");
    EXPECT_EQ(dumpJson(Json("\n\x01")), "\"\\n\\u0001\"");
}

TEST(FindJsonMember, FindsOnlyTheExactKeyOfAnObject) {
    const Json object = parseJson(R"({"a":1,"B":null})");
    ASSERT_NE(findJsonMember(object, "a"), nullptr);
    EXPECT_EQ(*findJsonMember(object, "a"), 1);
    ASSERT_NE(findJsonMember(object, "B"), nullptr);
    EXPECT_TRUE(findJsonMember(object, "B")->is_null());
    EXPECT_EQ(findJsonMember(object, "b"), nullptr);
    EXPECT_EQ(findJsonMember(object, "A"), nullptr);
    EXPECT_EQ(findJsonMember(parseJson(R"(["a"])"), "a"), nullptr);
    EXPECT_EQ(findJsonMember(Json(Json::value_t::discarded), "a"), nullptr);

    // A key given as a view, also one holding NUL, is compared byte for byte.
    const Json withNul = parseJson("{\"k\\u0000x\":2,\"k\":3}");
    ASSERT_NE(findJsonMember(withNul, std::string_view("k\0x", 3)), nullptr);
    EXPECT_EQ(*findJsonMember(withNul, std::string_view("k\0x", 3)), 2);
    EXPECT_EQ(*findJsonMember(withNul, std::string("k")), 3);
}

TEST(FindJsonObject, FindsOnlyAMemberThatIsAnObject) {
    const Json object = parseJson(R"({"o":{"x":1},"a":[],"s":"{}"})");
    ASSERT_NE(findJsonObject(object, "o"), nullptr);
    EXPECT_EQ(*findJsonObject(object, "o"), parseJson(R"({"x":1})"));
    for (const char* key : {"a", "s", "missing"}) {
        EXPECT_EQ(findJsonObject(object, key), nullptr) << key;
    }
    EXPECT_EQ(findJsonObject(parseJson("[{}]"), "0"), nullptr);
}

TEST(ProfileParseError, CarriesTheSentenceAndTheCodeWord) {
    try {
        throw ProfileParseError("The configuration is nested too deeply.", "invalid_config");
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "The configuration is nested too deeply.");
        const auto* parseError = dynamic_cast<const ProfileParseError*>(&error);
        ASSERT_NE(parseError, nullptr);
        EXPECT_EQ(parseError->code, "invalid_config");
    }
}

}  // namespace
}  // namespace orvanta
