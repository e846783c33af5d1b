#include "common/json.h"
#include "common/parse_error.h"
#include "tests/support/same_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta {
namespace {

using test::sameJsonValue;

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

// The reader must take and refuse exactly what the JSON library's own reader does, and
// give the same values: the edges where two lexers part are numbers, UTF-8, surrogate
// escapes, NUL bytes and the byte order mark.
TEST(ParseJson, ReadsEveryEdgeAsTheLibrarysOwnReader) {
    using namespace std::string_literals;
    const std::vector<std::string> texts = {
        // numbers: signed, unsigned, beyond 64 bits, floats, overflow, bad forms
        "0", "-0", "-0.0", "7", "-7", "9223372036854775807", "9223372036854775808",
        "-9223372036854775808", "-9223372036854775809", "18446744073709551615",
        "18446744073709551616", "1e2", "1E+2", "-1.5e-3", "0.1", "1e400", "-1e400", "1e-400",
        "2.2250738585072011e-308", "0e808", "0.0e-999", "[1,0E+400]", "1e999", "123456789012345678901234567890", "01", "-01", "1.", ".5",
        "+1", "-", "1e", "1e+", "0x10", "1.0e+", "[1,-0,2.50,1e0]",
        // strings: escapes, surrogates, control bytes, UTF-8 good and bad
        "\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"", "\"\\u0000\"", "\"\\u00e9\\u4E2D\"",
        "\"\\ud83d\\ude00\"", "\"\\ud83d\"", "\"\\ud83dx\"", "\"\\ud83d\\u0041\"", "\"\\ude00\"",
        "\"\\udfff\\ud800\"", "\"\\uD800\\uDC00\"", "\"\\u12\"", "\"\\u12G4\"", "\"a\tb\"",
        "\"a\x1f\"", "\"\x7f\"", "\"é中😀\"", "\"\xC3\"", "\"\xC0\x80\"", "\"\xC1\xBF\"",
        "\"\xE0\x80\x80\"", "\"\xE0\x9F\xBF\"", "\"\xED\x9F\xBF\"", "\"\xED\xA0\x80\"",
        "\"\xED\xBF\xBF\"", "\"\xEE\x80\x80\"", "\"\xF0\x8F\xBF\xBF\"", "\"\xF4\x8F\xBF\xBF\"",
        "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"", "\"\xFF\"", "\"\x80\"", "\"\xE4\xB8\"",
        // a sequence cut off by the end of the text (long enough to live on the heap)
        "\"a text long enough to live on the heap\xF1", "\"a text long enough to live on the heap\xF0\x9F",
        "\"a text long enough to live on the heap\xE4",
        "{\"\xED\xA0\x80\":1}", "{\"\\udc00\":1}", "{\"\\u00e9\":1}",
        // NUL bytes, the byte order mark, white space, literals, trailing text
        "{}\0"s, "{}\0 x"s, "1\0"s, "\0{}"s, "[1,\0 2]"s, "[1\0]"s, "tr\0ue"s, "\"a\0b\""s, "\xEF\xBB\xBF{}", "\xEF\xBB\xBF",
        "\xEF\xBB{}", "\xEF\xBB\xBF\xEF\xBB\xBF{}", " \t\r\n[ 1 , 2 ]\n", "\v1", "\f1", "1 2",
        "true", "false", "null", "tru", "nulll", "True", "[true,false,null]",
        // objects: repeated keys keep the first place and take the last value
        "{\"a\":1,\"b\":2,\"a\":3}", "{\"a\":{\"x\":1},\"a\":[2]}", "{\"\":0}", "{1:2}",
        "{\"a\" 1}", "{\"a\":}", "[,]", "[1 2]", "{\"a\":1}}", "[[]]]",
    };
    for (const std::string& text : texts) {
        const Json ours = parseJson(text);
        const Json library = Json::parse(text, nullptr, /*allow_exceptions=*/false);
        ASSERT_EQ(ours.is_discarded(), library.is_discarded()) << testing::PrintToString(text);
        if (!ours.is_discarded()) {
            EXPECT_TRUE(sameJsonValue(ours, library)) << testing::PrintToString(text) << " gave "
                                                  << dumpJson(ours);
        }
    }

    // An object large enough to index its keys, with repeats.
    std::string large = "{";
    for (int index = 0; index < 40; ++index) {
        large += "\"k" + std::to_string(index % 25) + "\":" + std::to_string(index) + ",";
    }
    large += "\"end\":true}";
    EXPECT_TRUE(sameJsonValue(parseJson(large), Json::parse(large)));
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
