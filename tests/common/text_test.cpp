/*
 * Checks the text functions with tables of inputs and expected results: UTF-8 in both directions,
 * lower case, ASCII byte classes, trimming, comparing, splitting, percent and Base64 decoding,
 * Punycode host names and hex output. Non-ASCII input is mostly spelt as \x bytes, which keeps it
 * independent of the source encoding and allows broken sequences. Functions that repair put U+FFFD
 * where the input is broken, while base64DecodeText refuses such text with nullopt. Two tests rely
 * on helpers tested elsewhere here, hexEncode for messages and codePointsToUtf8 for input.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/timing.h"

namespace orvanta {
namespace {

// The Unicode replacement character. Its UTF-8 form is EF BF BD, the bytes that stand for repaired
// input in the expected strings further down.
constexpr char32_t bad = 0xFFFD;

// std::string can hold a NUL byte when it is given a length. Some literals are split in two
// because a \x escape takes in every hex digit that follows: "\x98A" would be one escape and not
// the byte 98 and an A.
struct DecodeCase {
    std::string bytes;
    std::u32string expected;
};

TEST(Utf8Decoding, ReplacesEachBrokenSequenceWithTheRightNumberOfReplacements) {
    // The number of replacements follows from how many bytes are consumed at a time. In E2 28 A1
    // the lead byte is replaced alone, 28 is read again as "(", and A1 is a stray continuation. F0
    // 9F 98 is cut short, so its three bytes are replaced one by one. A decoder that follows the
    // WHATWG rules counts differently, for example one for E2 82, so it cannot simply be put in
    // place of this one.
    const std::vector<DecodeCase> cases = {
        {"A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"A\u00E9\u20AC\U0001F600"},
        {"\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", U"\uD7FF\uE000\uFFFF\U0010FFFF"},
        {std::string("\x00", 1), std::u32string(1, U'\0')},
        // Overlong forms are complete sequences: one replacement for the whole length.
        {"\xC0\x80", {bad}},
        {"\xC1\xBF", {bad}},
        {"\xE0\x80\x80", {bad}},
        {"\xE0\x9F\xBF", {bad}},
        {"\xF0\x80\x80\x80", {bad}},
        {"\xF0\x8F\xBF\xBF", {bad}},
        // Surrogates and values above U+10FFFF, likewise.
        {"\xED\xA0\x80", {bad}},
        {"\xED\xBF\xBFz", {bad, U'z'}},
        {"\xF4\x90\x80\x80", {bad}},
        {"\xF7\xBF\xBF\xBF", {bad}},
        // A bad continuation or a cut sequence consumes only its lead byte.
        {"\xE2\x28\xA1", {bad, U'(', bad}},
        {"\xC3\x41", {bad, U'A'}},
        {"ab\xE2", {U'a', U'b', bad}},
        {"\xE2\x82", {bad, bad}},
        {"\xF0\x9F\x98", {bad, bad, bad}},
        {"\xF0\x9F\x98"
         "A",
         {bad, bad, bad, U'A'}},
        // Bytes that can never start a sequence.
        {"\x80", {bad}},
        {"\xBF"
         "A",
         {bad, U'A'}},
        {"\xFF\xFE", {bad, bad}},
        {"\xF8\x88\x80\x80\x80", {bad, bad, bad, bad, bad}},
    };
    for (const DecodeCase& testCase : cases) {
        EXPECT_EQ(utf8ToCodePoints(testCase.bytes), testCase.expected)
            << "input bytes: " << hexEncode(testCase.bytes.data(), testCase.bytes.size());
    }
}

TEST(Utf8Encoding, WritesEachLengthAndReplacesValuesWithoutUtf8Form) {
    // The first and last code points of each encoded length: one byte up to 7F, two from 80 to
    // 7FF, three from 800 to FFFF, four from 10000 to 10FFFF. That makes 1 + 2 + 2 + 3 + 3 + 4 + 4
    // = 19 bytes.
    const std::u32string codePoints = {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF};
    const std::string encoded = codePointsToUtf8(codePoints);
    EXPECT_EQ(encoded,
              "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF");
    EXPECT_EQ(utf8ToCodePoints(encoded), codePoints);

    // A surrogate, the first value past the Unicode range and the largest 32-bit value: each
    // becomes one replacement, and the letter between them is kept.
    EXPECT_EQ(codePointsToUtf8(std::u32string{0xD800, U'a', 0x110000, 0xFFFFFFFF}),
              "\xEF\xBF\xBD"
              "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(LowerCase, MapsEachBlockAsTheTableSays) {
    // The rows sit at the edges of blocks with different rules. From U+0100 capitals are even,
    // from U+0139 odd, from U+014A even again and from U+0179 odd, so a single parity test would
    // be wrong. U+0400 to U+040F move by 0x50, U+0410 to U+042F by 0x20. This is not the full
    // Unicode mapping: U+0130, U+0500 and U+1E00 stay as they are, so a general library function
    // would give other results.
    const std::vector<std::pair<char32_t, char32_t>> cases = {
        {0x41, 0x61},   {0x5A, 0x7A},   {0x40, 0x40},   {0x5B, 0x5B},   {0x61, 0x61},
        {0xC0, 0xE0},   {0xC9, 0xE9},   {0xD7, 0xD7},   {0xDE, 0xFE},   {0xDF, 0xDF},
        {0x100, 0x101}, {0x101, 0x101}, {0x12E, 0x12F}, {0x130, 0x130}, {0x131, 0x131},
        {0x132, 0x133}, {0x136, 0x137}, {0x137, 0x137}, {0x138, 0x138}, {0x139, 0x13A},
        {0x13A, 0x13A}, {0x147, 0x148}, {0x148, 0x148}, {0x149, 0x149}, {0x14A, 0x14B},
        {0x176, 0x177}, {0x178, 0xFF},  {0x179, 0x17A}, {0x17A, 0x17A}, {0x17D, 0x17E},
        {0x17E, 0x17E}, {0x17F, 0x17F}, {0x390, 0x390}, {0x391, 0x3B1}, {0x3A1, 0x3C1},
        {0x3A2, 0x3A2}, {0x3A3, 0x3C3}, {0x3AB, 0x3CB}, {0x3AC, 0x3AC}, {0x3FF, 0x3FF},
        {0x400, 0x450}, {0x40F, 0x45F}, {0x410, 0x430}, {0x416, 0x436}, {0x42F, 0x44F},
        {0x430, 0x430}, {0x460, 0x461}, {0x461, 0x461}, {0x480, 0x481}, {0x482, 0x482},
        {0x488, 0x488}, {0x489, 0x489}, {0x48A, 0x48B}, {0x4C0, 0x4C1}, {0x4C1, 0x4C1},
        {0x4CE, 0x4CF}, {0x4FE, 0x4FF}, {0x4FF, 0x4FF}, {0x500, 0x500}, {0x1E00, 0x1E00},
    };
    for (const auto& [input, expected] : cases) {
        // Cast to integers so that a failure prints numbers, which std::hex can format.
        EXPECT_EQ(static_cast<std::uint32_t>(toLowerCodePoint(input)),
                  static_cast<std::uint32_t>(expected))
            << "U+" << std::hex << static_cast<std::uint32_t>(input);
    }
}

TEST(LowerCase, AsciiLowerTouchesOnlyAsciiLettersAndUnicodeLowerRepairs) {
    // asciiLower works on bytes and leaves the two bytes of É alone; unicodeLower below turns the
    // same letter into é.
    EXPECT_EQ(asciiLower("AbZ-\xC3\x89"), "abz-\xC3\x89");
    const std::vector<std::pair<std::string, std::string>> cases = {
        // É Ж Ѐ Σ Ÿ become é ж ѐ σ ÿ; İ and the unassigned U+03A2 stay.
        {"\xC3\x89\xD0\x96\xD0\x80\xCE\xA3\xC5\xB8\xC4\xB0\xCE\xA2Q",
         "\xC3\xA9\xD0\xB6\xD1\x90\xCF\x83\xC3\xBF\xC4\xB0\xCE\xA2q"},
        {"A\xFF", "a\xEF\xBF\xBD"},
        {"A\x80", "a\xEF\xBF\xBD"},  // the first byte past ASCII
        {"ABC-xyz 09", "abc-xyz 09"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(unicodeLower(input), expected) << input;
    }
}

TEST(ByteClasses, NameOnlyTheirAsciiBytes) {
    // Each range is tested at its ends and just outside them: '/' and ':' enclose the digits, '@'
    // and 'G' the capital hex digits, 08 and 0E the control characters that count as white space.
    // 85 and A0 are blanks in Latin-1, but in UTF-8 they are parts of longer characters and must
    // not match.
    const struct {
        char byte;
        bool whiteSpace;
        bool digit;
        bool hexDigit;
    } cases[] = {
        {' ', true, false, false},     {'\t', true, false, false},    {'\r', true, false, false},
        {'\x08', false, false, false}, {'\x0E', false, false, false}, {'/', false, false, false},
        {'0', false, true, true},      {'9', false, true, true},      {':', false, false, false},
        {'@', false, false, false},    {'A', false, false, true},     {'F', false, false, true},
        {'G', false, false, false},    {'`', false, false, false},    {'a', false, false, true},
        {'f', false, false, true},     {'g', false, false, false},    {'\x85', false, false, false},
        {'\xA0', false, false, false},
    };
    for (const auto& c : cases) {
        // Goes through unsigned char because char may be signed, and \x85 would then print as -123
        // and not 133.
        const int code = static_cast<unsigned char>(c.byte);
        EXPECT_EQ(isAsciiWhiteSpace(c.byte), c.whiteSpace) << code;
        EXPECT_EQ(isAsciiDigit(c.byte), c.digit) << code;
        EXPECT_EQ(isAsciiHexDigit(c.byte), c.hexDigit) << code;
    }
}

TEST(Trim, RemovesOnlyTheSixWhiteSpaceBytes) {
    // The no-break space, C2 A0, stays: stripping the byte A0 would leave half a character behind.
    // A NUL byte is not white space either, and its input needs an explicit length.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" \t\n\v\f\r", ""},
        {"", ""},
        {"  a b \r\n", "a b"},
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
        {std::string("\0a", 2), std::string("\0a", 2)},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(trim(input), expected);
    }
}

TEST(Compare, IgnoresOnlyAsciiCase) {
    EXPECT_TRUE(iequals("ABC", "abc"));
    // Ä and ä differ only in case, but they are outside ASCII and so compare as different.
    EXPECT_FALSE(iequals("\xC3\x84", "\xC3\xA4"));
    EXPECT_FALSE(iequals("abc", "abcd"));
    EXPECT_TRUE(iequals("", ""));

    EXPECT_TRUE(istartsWith("VLESS://host", "vless://"));
    // An empty prefix matches any text, and a text shorter than the prefix never does.
    EXPECT_TRUE(istartsWith("abc", ""));
    EXPECT_FALSE(istartsWith("vle", "vless"));
    EXPECT_FALSE(istartsWith("xvless://", "vless://"));

    EXPECT_TRUE(contains("abc", ""));
    EXPECT_TRUE(contains("", ""));
    EXPECT_TRUE(contains("hello", "ll"));
    // Unlike the two functions above, contains respects case.
    EXPECT_FALSE(contains("hello", "LL"));
}

TEST(Split, KeepsEmptyPieces) {
    // There is always one piece more than there are separators: three commas in "a,,b," give four
    // pieces, and the empty string gives one empty piece, not an empty list.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a,,b,", {"a", "", "b", ""}},
        {"", {""}},
        {",", {"", ""}},
        {"abc", {"abc"}},
        {",a", {"", "a"}},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(split(input, ','), expected) << input;
    }
}

TEST(PercentDecode, DecodesGoodEscapesAndReturnsBadInputUnchanged) {
    // Decoding is all or nothing: in "%41%" the first escape is good, but the lone % at the end
    // returns the whole input untouched. When the escapes are good, they are turned into bytes
    // first and the UTF-8 is repaired afterwards, because %c3%A9 forms one character only once
    // both bytes are there. A plus sign is not a space.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a%20b", "a b"},
        {"%c3%A9", "\xC3\xA9"},
        {"a+b", "a+b"},
        {"%FF", "\xEF\xBF\xBD"},
        {"%80", "\xEF\xBF\xBD"},
        {"\xFF%20", "\xEF\xBF\xBD "},
        {"a%", "a%"},
        {"a%2", "a%2"},
        {"%zz", "%zz"},
        {"%2g", "%2g"},
        {"%41%", "%41%"},
        {"\xFF%zz", "\xFF%zz"},  // unchanged means unrepaired too
        {"", ""},
        // Long runs of ASCII around the escapes and the bytes to repair.
        {"0123456789abcdef%20ghijklmnopqrstu", "0123456789abcdef ghijklmnopqrstu"},
        {"0123456789abcdef\xC3\xA9ghijklmnopqrstu", "0123456789abcdef\xC3\xA9ghijklmnopqrstu"},
        {"0123456789abcdef\xC3ghijklmnopqrstu", "0123456789abcdef\xEF\xBF\xBDghijklmnopqrstu"},
        {"0123456789abcdefghijklmnopqrstu%E9", "0123456789abcdefghijklmnopqrstu\xEF\xBF\xBD"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(percentDecode(input), expected) << input;
    }
}

TEST(Base64DecodeText, AcceptsLenientFormsOfTheSameText) {
    // White space may stand anywhere, padding may be missing, and - and _ stand for + and /.
    // "QR==" gives the same "A" as "QQ==": two characters carry 12 bits, the byte takes 8, and the
    // 4 left over are ignored even when they are not zero.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SGVsbG8=", "Hello"},
        {"SGVsbG8", "Hello"},
        {"SGVs\r\nbG8=\n", "Hello"},
        {" S G V s b G 8 = ", "Hello"},
        {"SGVsbG8=\t", "Hello"},
        {"QUJD", "ABC"},
        {"QUJDRA", "ABCD"},
        {"QQ==", "A"},
        {"QR==", "A"},
        {"w7/Dvw==", "\xC3\xBF\xC3\xBF"},
        {"w7_Dvw==", "\xC3\xBF\xC3\xBF"},
        {"w7_Dvw", "\xC3\xBF\xC3\xBF"},
        {"0Y_Rjw", "\xD1\x8F\xD1\x8F"},
        {"AA==", std::string("\0", 1)},
        {"MDEyMzQ1Njc4OWFiY2RlZsOpZ2hpams=", "0123456789abcdef\xC3\xA9ghijk"},
        {"MDEy\nMzQ1\r\nNjc4\tOWFi Y2Rl ZmdoaWprbG0", "0123456789abcdefghijklm"},
        {"QUJDQ UJDQUJD", "ABCABCABC"},  // the groups after the space straddle fours
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(base64DecodeText(input), expected) << input;
    }
}

TEST(Base64DecodeText, RefusesMalformedOrNonUtf8Payloads) {
    // "QUI" carries the bits of "AB" but is refused, as are "QQ" and "QQ=": they have fewer than
    // four characters besides white space. "QUJDR" leaves one character over, and its 6 bits
    // cannot make a byte. Padding must end the text and fit the last group, so "QU=JD", "QQ==="
    // and "QUJD====" fail. The last rows are sound Base64 whose bytes are not valid UTF-8; they
    // are refused, not repaired.
    const std::vector<std::string> cases = {
        "",      "   \n", "QUI",      "QQ",    " Q Q = ", "QQ=",
        "QU=JD", "QQ===", "QUJD====", "QUJDR", "QUJ*",    "QUJD.",
        "/w==",  // 0xFF
        "QYA=",  // A 80: the first byte past ASCII
        "wCA=",  // C0 20: bad continuation
        "7aCA",  // ED A0 80: a surrogate
        "4oI=",  // E2 82: cut short
    };
    for (const std::string& input : cases) {
        EXPECT_EQ(base64DecodeText(input), std::nullopt) << input;
    }
}

// Bytes after long runs of good ones, where the checks go eight bytes at a time.
TEST(Base64DecodeText, RefusesABadByteAnywhereInALongText) {
    // At least ten good characters come before whatever is wrong, so a check of the first eight
    // alone finds nothing. The rows cover bad input characters as well as bytes that turn out bad
    // only once decoded.
    const std::vector<std::string> cases = {
        "QUJDQUJDQUJD=QUJD",
        "QUJDQUJDQUJD\x80",
        "QUJDQUJDQUJD!",
        "MDEyMzQ1Njc4OWFiY2Rl/2doaWpr",    // 0xFF after fifteen ASCII bytes
        "MDEyMzQ1Njc4OWFiY2RlZmdoaWprwA",  // a lead byte cut short at the very end
        "QUJDQUJDQU!DQUJD",                // inside a group of four
        "QUJDQUJDQUJ\x80QUJD",
    };
    for (const std::string& input : cases) {
        EXPECT_EQ(base64DecodeText(input), std::nullopt) << input;
    }
}

TEST(HostToAscii, WritesInternationalLabelsAsPunycode) {
    // Labels are converted one at a time. One with non-ASCII letters is lower-cased first, so both
    // spellings of bücher give the same name: its ASCII letters "bcher", a hyphen, then "kva" for
    // the position and value of ü. A label that is wholly ASCII keeps its case, as EXAMPLE.TEST
    // shows, and a final dot is kept.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.test", "xn--e1afmkfd.test"},  // Пример
        {"b\xC3\xBC"
         "cher.example.",
         "xn--bcher-kva.example."},
        {"B\xC3\x9C"
         "CHER.example",
         "xn--bcher-kva.example"},
        {"\xE4\xB8\xAD\xE6\x96\x87.example", "xn--fiq228c.example"},  // 中文
        {"\xE4\xB8\xAD\xE5\x9B\xBD", "xn--fiqs8s"},                   // 中国
        {"\xD1\x80\xD0\xBE\xD1\x81\xD1\x81\xD0\xB8\xD1\x8F.\xD1\x80\xD1\x84",
         "xn--h1alffa9f.xn--p1ai"},                                        // россия.рф
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.jp", "xn--wgv71a119e.jp"},  // 日本語
        {"\xE3\x83\x89\xE3\x83\xA1\xE3\x82\xA4\xE3\x83\xB3\xE5\x90\x8D\xE4\xBE\x8B",
         "xn--eckwd4c7cu47r2wf"},  // ドメイン名例
        {"Bahnhof-Z\xC3\xBCrich.ch", "xn--bahnhof-zrich-4ob.ch"},
        {"\xCE\xA0\xCE\xB1\xCF\x81\xCE\xAC\xCE\xB4\xCE\xB5\xCE\xB9\xCE\xB3\xCE\xBC\xCE\xB1",
         "xn--hxajbheg2az3al"},  // Παράδειγμα
        {"EXAMPLE.TEST", "EXAMPLE.TEST"},
        {"a-b.c0", "a-b.c0"},
        {"x.", "x."},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(hostToAscii(input), expected) << input;
    }
}

TEST(HostToAscii, RefusesHostsThatAreNotValidNames) {
    // Three labels of 63, three dots and 61 more characters make 253, the longest name accepted. A
    // final dot is not counted, so the same name with one still passes at 254 characters.
    const std::string label63(63, 'a');
    const std::string host253 =
        label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    ASSERT_EQ(host253.size(), 253u);
    EXPECT_EQ(hostToAscii(host253), host253);
    EXPECT_EQ(hostToAscii(host253 + "."), host253 + ".");
    EXPECT_EQ(hostToAscii(label63 + ".test"), label63 + ".test");

    // In Punycode the step to U+10FFFF would be (0x10FFFF - 0x80) * 4001 = 4,457,045,983, more
    // than 32 bits can hold. With 4001 code points the label is also far above the limit of 59
    // explained below.
    std::string hugeLabel(4000, 'a');
    hugeLabel += "\xF4\x8F\xBF\xBF";  // U+10FFFF after many basic code points overflows delta

    std::string longInternational;
    for (int index = 0; index < 64; ++index) {  // at least one digit per code point
        longInternational += "\xC3\xBC";
    }

    // A single dot at the end is allowed, so "a.b.." fails for its second one. An underscore is
    // refused in an international label as well as in a plain one. In the row of 254 characters no
    // label is longer than 63, so the total length alone decides.
    const std::vector<std::string> cases = {
        "",
        ".",
        "..",
        "a..b",
        ".a",
        "a.b..",
        "-a.test",
        "a-.test",
        "a_b.test",
        "a b.test",
        "b\xC3\xBC_cher.test",
        std::string(64, 'a') + ".test",
        host253.substr(0, 251) + "b.c",  // 254 characters
        longInternational + ".test",
        hugeLabel,
    };
    for (const std::string& input : cases) {
        // Shows only the start of the input, since one label is over 4000 bytes long.
        EXPECT_EQ(hostToAscii(input), std::nullopt) << input.substr(0, 80);
    }
}

// Punycode writes at least one character per code point after "xn--", so no label of
// more than 59 code points fits in 63 characters: such a label is refused before the
// encoder, whose cost grows with length times distinct code points.
TEST(HostToAscii, RefusesLongInternationalLabelsInLinearTime) {
    // U+0080 repeated encodes to one 'a' each: 59 fit exactly, 60 do not.
    std::string fitting;
    for (int index = 0; index < 59; ++index) {
        fitting += "\xC2\x80";
    }
    // U+0080 is where Punycode starts counting, so each step is 0 and is written as 'a'. With
    // "xn--" the label has 4 + 59 = 63 characters, the most a label may have.
    EXPECT_EQ(hostToAscii(fitting), "xn--" + std::string(59, 'a'));
    EXPECT_EQ(hostToAscii(fitting + "\xC2\x80"), std::nullopt);

    // As many distinct code points as fit in a label of 60 KB, against an ASCII label
    // of the same size.
    std::u32string distinct;
    // Runs from U+4E00 to U+9C1F, which take three bytes each in UTF-8: 60,000 bytes in all. An
    // encoder going over the whole label once per distinct code point would take 20,000 * 20,000 =
    // 400 million steps.
    for (char32_t codePoint = 0x4E00; distinct.size() < 20000; ++codePoint) {
        distinct += codePoint;
    }
    const std::string international = codePointsToUtf8(distinct) + ".example";
    // ".example" has 8 characters, so subtracting them gives the ASCII label the same 60,000
    // bytes.
    const std::string ascii = std::string(international.size() - 8, 'a') + ".example";
    const double asciiMs =
        test::millisecondsOf([&] { EXPECT_EQ(hostToAscii(ascii), std::nullopt); });
    const double internationalMs =
        test::millisecondsOf([&] { EXPECT_EQ(hostToAscii(international), std::nullopt); });
    // The factor ties the limit to the speed of the machine. The fixed 50 ms keep timer noise from
    // failing the test when the ASCII case takes almost no time.
    EXPECT_LT(internationalMs, 5 * asciiMs + 50);
}

TEST(StripAndTruncate, WorkOnCodePointsAndRepair) {
    // U+0085 is a control character although it takes two bytes, C2 85, and both have to go. The
    // literal is split before "d" because d is a hex digit and would join the escape.
    EXPECT_EQ(stripControlChars("a\tb\nc\xC2\x85"
                                "d\x7F\xC2\xA0\xC3\xA9"),
              "abcd\xC2\xA0\xC3\xA9");
    EXPECT_EQ(stripControlChars(std::string("\0x\xFF", 3)), "x\xEF\xBF\xBD");
    // Tests both ends of the range U+0080 to U+009F and the character U+00BF beyond it. The
    // four-byte character contains a byte 9F, and the final C3 82 ends in a byte 82, so removal by
    // single bytes would damage them.
    EXPECT_EQ(stripControlChars("\xC2\x80\xC2\x9F\xC2\xBF\xF0\x9F\x87\xA9\x1F\xC3\x82"),
              "\xC2\xBF\xF0\x9F\x87\xA9\xC3\x82");

    EXPECT_EQ(stripControlChars("ab\x7F"), "ab");
    EXPECT_EQ(stripControlChars("a\xC2\x9F"), "a");
    EXPECT_EQ(stripControlChars("plain"), "plain");
    EXPECT_EQ(truncateCodePoints("h\xC3\xA9llo", 3), "h\xC3\xA9l");
    EXPECT_EQ(truncateCodePoints("h\xC3\xA9llo", 0), "");
    EXPECT_EQ(truncateCodePoints("h\xC3\xA9llo", 99), "h\xC3\xA9llo");
    // The cut sequence E2 82 decodes to two replacements. Together with "a" that makes three code
    // points, and the limit of 2 keeps one replacement.
    EXPECT_EQ(truncateCodePoints("a\xE2\x82", 2), "a\xEF\xBF\xBD");
    // The flag is two code points of four bytes each, so a limit of 2 just keeps it whole. The
    // limit counts code points, not bytes or visible symbols.
    EXPECT_EQ(truncateCodePoints("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA x", 2),
              "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
}

TEST(HexEncode, WritesLowerCaseDigitsHighHalfFirst) {
    // 0F shows that the leading zero is kept and A5 that the high half comes first. A length of 0
    // gives an empty string.
    const unsigned char bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
    EXPECT_EQ(hexEncode(bytes, sizeof bytes), "000fa5ff");
    EXPECT_EQ(hexEncode(bytes, 0), "");
}

}  // namespace
}  // namespace orvanta
