/*
 * Checks the functions that turn a provider's reply into typed values: numbers, timestamps,
 * announcement and title texts, headers, profiles and failure codes. Most tests are tables of
 * input and expected result, with nullopt or an empty text standing for a refused value. The texts
 * go through several steps in order, base64 decoding first, then removal of hidden characters,
 * then a cut by code points. Failures end as an ImportFailure that carries a code and no message,
 * so wording from the parser does not travel further.
 */
#include "subscriptions/provider_response.h"

#include "common/crypto.h"
#include "tests/support/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace orvanta {
namespace {

using std::nullopt;

// Two forms are read: plain decimal digits with an optional sign, and a decimal fraction with an
// optional exponent, if the value is whole. Blanks around the number are trimmed, while blanks
// inside it refuse it.
TEST(ParseIntegerTest, ReadsStrictDecimalIntegers) {
    // For "1.1650911646515E+14" the 13 decimals use up 13 of the exponent's 14 places and one zero
    // is added, giving 116509116465150. Near the limit the digits must be kept exactly: as a
    // double, 9.223372036854775807E18 would round up to 2^63 and no longer fit.
    const struct {
        const char* text;
        // Overflow differs by form: 20 plain digits saturate at the int64_t limits and 21 are
        // refused, but a number with an exponent that is out of range gives nullopt. The exponent
        // form is also limited to 32 characters, so one more zero refuses a value of 100.
        std::optional<int64_t> expected;
    } cases[] = {
        {" 42 ", 42},
        {"+7", 7},
        {"-0", 0},
        {"\t-15\r\n", -15},
        {"+", nullopt},
        {"-", nullopt},
        {"", nullopt},
        {"   ", nullopt},
        {"1.5", nullopt},
        {"1 2", nullopt},
        {"--1", nullopt},
        {"0x10", nullopt},
        {"1e", nullopt},
        {"inf", nullopt},
        {"-inf", nullopt},
        {"nan", nullopt},
        {"\xef\xbc\x91", nullopt},            // a full-width digit
        {"999999999999999999999", nullopt},   // 21 digits
        {"99999999999999999999", INT64_MAX},  // 20 digits saturate
        {"-9223372036854775808", INT64_MIN},
        {"-9223372036854775809", INT64_MIN},
        {"9223372036854775807", INT64_MAX},
        // The floating-point form PHP panels print for large counters, when it is whole.
        {"1.1650911646515E+14", 116509116465150},
        {"1.1650911646515e14", 116509116465150},
        {"10240.0", 10240},
        {"2E3", 2000},
        {"-1.5E+3", -1500},
        {"0.0E+999", 0},
        {"9.223372036854775807E18", INT64_MAX},
        {"-9.223372036854775808E+18", INT64_MIN},
        {"9.223372036854775808E18", nullopt},
        {"1.0E+19", nullopt},
        {"1E400", nullopt},
        {"10240.5", nullopt},
        {"1704054600.55", nullopt},
        {"1.5E-1", nullopt},
        {"15E-1", nullopt},
        {".5E1", nullopt},
        {"1.0E+", nullopt},
        {"1.0E+14 ms", nullopt},
        {"1.000000000000000000000000000E+2", 100},  // 32 characters
        {"1.0000000000000000000000000000E+2", nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseInteger(c.text), c.expected) << '"' << c.text << '"';
    }
}

// The offset is subtracted to reach UTC: midnight at +03:00 gives 1767225600 - 10800 = 1767214800.
// A fraction of a second is dropped, and a time without a zone is refused.
TEST(ParseIsoTimestampTest, ReadsTheFixedShapeWithItsZone) {
    // The day is checked against 1 to 31, not against its month, so 30 February 2026 becomes 2
    // March. Second 60 is accepted for leap seconds and gives the first second of the next day,
    // while 61 is refused.
    const struct {
        const char* text;
        std::optional<int64_t> expected;
    } cases[] = {
        {"2026-01-01T00:00:00Z", 1767225600},
        {"2026-01-01t00:00:00z", 1767225600},
        {" 2026-01-01T00:00:00Z\n", 1767225600},
        {"2026-01-01T00:00:00.123456+03:00", 1767214800},
        {"2026-01-01T00:00:00.Z", 1767225600},
        {"2025-12-31T21:00:00-03:00", 1767225600},
        {"2026-02-30T00:00:00Z", 1772409600},  // runs on into the second of March
        {"2024-02-29T12:00:00Z", 1709208000},
        {"1970-01-01T00:00:00Z", 0},
        {"1969-12-31T23:59:59Z", -1},
        {"2016-12-31T23:59:60Z", 1483228800},
        {"0000-03-01T00:00:00Z", -62162035200},
        {"2026-01-01T00:00:00", nullopt},
        {"2026-01-01 00:00:00Z", nullopt},
        {"2026-01-01T00:00:00+0300", nullopt},
        {"2026-01-01T00:00:00+03:0", nullopt},
        {"2026-01-01T00:00:00UTC", nullopt},
        {"2026-13-01T00:00:00Z", nullopt},
        {"2026-00-01T00:00:00Z", nullopt},
        {"2026-01-32T00:00:00Z", nullopt},
        {"2026-01-01T24:00:00Z", nullopt},
        {"2026-01-01T00:60:00Z", nullopt},
        {"2026-01-01T00:00:61Z", nullopt},
        {"2026-01-01", nullopt},
        // Digits only in the fixed fields: a sign or a blank would read as a number.
        {"-999-01-01T00:00:00Z", nullopt},
        {"+026-01-01T00:00:00Z", nullopt},
        {"2026-+1-01T00:00:00Z", nullopt},
        {"2026- 1-01T00:00:00Z", nullopt},
        {"2026-01-01T-1:00:00Z", nullopt},
        {"2026-01-01T00:00:00+-1:00", nullopt},
        {"2026-01-01T00:00:00+03: 0", nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseIsoTimestamp(c.text), c.expected) << '"' << c.text << '"';
    }
}

// Works for negative years too, because the remainder of an exact multiple is 0 whatever the sign.
// Thus -400 and 2000 are leap years and 1900 is not.
bool isLeapYear(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

TEST(DaysFromCivilTest, CountsEveryDayAcrossMonthAndLeapYearEdges) {
    EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
    EXPECT_EQ(daysFromCivil(2000, 3, 1), 11017);
    EXPECT_EQ(daysFromCivil(0, 3, 1), -719468);
    // The Gregorian calendar repeats after 400 years, which hold 146097 days: 400 * 365 plus 97
    // leap days.
    EXPECT_EQ(daysFromCivil(-400, 3, 1), -719468 - 146097);

    // Day by day from 401 BC (year -400) to AD 2401: each date follows the one before,
    // so every month end, 29 February and century rule is crossed.
    const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The start comes from the function under test, so the loop alone proves that the steps are
    // even. The fixed values above, which lie inside the same range, tie the count to the right
    // origin.
    int64_t expected = daysFromCivil(-400, 1, 1);
    for (int64_t year = -400; year <= 2401; ++year) {
        for (int64_t month = 1; month <= 12; ++month) {
            const int64_t days = monthDays[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
            for (int64_t day = 1; day <= days; ++day) {
                // ASSERT stops at the first wrong date; with EXPECT one slip could be reported for
                // up to a million following days.
                ASSERT_EQ(daysFromCivil(year, month, day), expected)
                    << year << '-' << month << '-' << day;
                ++expected;
            }
        }
    }
}

// The prefix is matched without regard to case and the closing "=" may be missing. Text without
// the prefix passes unchanged, whereas a prefix with a bad or empty body gives nullopt, so the
// caller can tell a broken value from an empty one.
TEST(ProviderTextTest, DecodesTheBase64Form) {
    EXPECT_EQ(decodeBase64Prefixed("BASE64:SGVsbG8="), "Hello");
    EXPECT_EQ(decodeBase64Prefixed("base64:SGVsbG8"), "Hello");
    EXPECT_EQ(decodeBase64Prefixed("base64:not base64!"), nullopt);
    EXPECT_EQ(decodeBase64Prefixed("base64:"), nullopt);
    EXPECT_EQ(decodeBase64Prefixed("Hello"), "Hello");
    EXPECT_EQ(decodeBase64Prefixed(""), "");
}

TEST(ProviderTextTest, AnnouncementKeepsLinesAndDropsHiddenCharacters) {
    // Some literals are split because a hex escape takes in all hex digits that follow: "\x01b"
    // would be one character, not \x01 and then b.
    const struct {
        // The limit is 1024 code points, not bytes: 1023 letters and one two-byte Cyrillic letter
        // are kept whole. A value of 32768 bytes is still cut to length, but one of 40000 yields
        // nothing at all.
        std::optional<std::string> value;
        std::string expected;
    } cases[] = {
        {nullopt, ""},
        {"  Pay\tnow\r\nplease  ", "Pay\tnow\nplease"},
        {"base64:0J/RgNC+0LTQu9C40YLQtSDQv9C+0LTQv9C40YHQutGD", "Продлите подписку"},
        {"base64:%%%%", ""},
        {"a\x01"
         "b\x7f"
         "c\xc2\x85"
         "d",
         "abcd"},
        // Zero-width and bidirectional format characters: U+200B, U+200F, U+202A, U+202E,
        // U+2066 and U+2069; U+200A (a visible space) and U+2070 stay.
        {"x\xe2\x80\x8b\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa9y", "xy"},
        {"\xe2\x80\xae"
         "lanigirO",
         "lanigirO"},
        {"a\xe2\x80\x8a"
         "b\xe2\x81\xb0",
         "a\xe2\x80\x8a"
         "b\xe2\x81\xb0"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},
        {std::string(40000, 'a'), ""},
        {std::string(32768, 'a'), std::string(1024, 'a')},
        {std::string(2000, 'a') + "\xd1\x8f", std::string(1024, 'a')},
        {std::string(1023, 'a') + "\xd1\x8f\xd1\x8f", std::string(1023, 'a') + "\xd1\x8f"},
    };
    for (const auto& c : cases) {
        // The head of the value is enough to identify the row and keeps a failure message from
        // printing 40000 letters.
        EXPECT_EQ(announceText(c.value), c.expected) << c.value.value_or("<none>").substr(0, 60);
    }
}

// A title is a single line, so tabs and line breaks vanish here while the announcement keeps tabs
// and line feeds. An overlong title is shortened, even at 100000 letters, not refused.
TEST(ProviderTextTest, TitleDropsEveryControlCharacterAndKeepsAHundredCodePoints) {
    // The cut counts code points and does not look at pairs: after 99 letters, the first half of a
    // two-part flag fits as number 100 and the second half is dropped.
    const struct {
        std::optional<std::string> value;
        std::string expected;
    } cases[] = {
        {nullopt, ""},
        {"  My\tVPN\r\n ", "MyVPN"},
        {"base64:ZXhhbXBsZVRpdGxl", "exampleTitle"},
        {"base64:###", ""},
        {std::string(150, 'x'), std::string(100, 'x')},
        {std::string(99, 'x') + "\xf0\x9f\x87\xb3\xf0\x9f\x87\xb1",
         std::string(99, 'x') + "\xf0\x9f\x87\xb3"},
        {std::string(100000, 'y'), std::string(100, 'y')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(headerTitle(c.value), c.expected) << c.value.value_or("<none>").substr(0, 60);
    }
}

// Persian and Arabic windows show both texts: a hidden mark in either could reorder the
// line around it or make the provider's words pass for ours.
TEST(ProviderTextTest, AnnouncementAndTitleDropTheSameInvisibleFormatCharacters) {
    const struct {
        const char* name;
        std::string character;
    } hidden[] = {
        {"U+061C", "\xd8\x9c"},     {"U+200B", "\xe2\x80\x8b"}, {"U+200C", "\xe2\x80\x8c"},
        {"U+200D", "\xe2\x80\x8d"}, {"U+200E", "\xe2\x80\x8e"}, {"U+200F", "\xe2\x80\x8f"},
        {"U+202A", "\xe2\x80\xaa"}, {"U+202E", "\xe2\x80\xae"}, {"U+2066", "\xe2\x81\xa6"},
        {"U+2069", "\xe2\x81\xa9"},
    };
    for (const auto& c : hidden) {
        // The mark stands both inside and at the end, so removing it at the edges alone would not
        // pass.
        const std::string value = "\xd8\xb3" + c.character + "VPN" + c.character;
        EXPECT_EQ(announceText(value), "\xd8\xb3VPN") << c.name;
        EXPECT_EQ(headerTitle(value), "\xd8\xb3VPN") << c.name;
        // The encoded form proves that hidden characters are removed after decoding; a filter on
        // the raw header would see plain base64 letters.
        EXPECT_EQ(headerTitle("base64:" + test::base64Encode(value)), "\xd8\xb3VPN") << c.name;
    }
    // Their neighbours are visible text: the Arabic semicolon U+061B, U+200A, U+2070.
    for (const std::string visible : {"\xd8\x9b", "\xe2\x80\x8a", "\xe2\x81\xb0"}) {
        EXPECT_EQ(announceText("a" + visible + "b"), "a" + visible + "b");
        EXPECT_EQ(headerTitle("a" + visible + "b"), "a" + visible + "b");
    }
}

// Lookup does not fold case, so callers must ask with the lower-case name. A header that is
// present but empty gives "", which differs from the nullopt of an absent one. For a true value,
// blanks and case are ignored but the whole word must match: "truth" and "1" do not count.
TEST(ResponseHeaderTest, LooksNamesUpExactlyAndReadsTrue) {
    net::HttpResponse reply;
    reply.headers = {
        {"x-hwid-limit", " TRUE "}, {"x-a", "1"}, {"x-b", "yes"}, {"x-c", "truth"}, {"x-d", ""}};
    EXPECT_EQ(responseHeader(reply, "x-a"), "1");
    EXPECT_EQ(responseHeader(reply, "x-d"), "");
    EXPECT_EQ(responseHeader(reply, "X-A"), nullopt);
    EXPECT_EQ(responseHeader(reply, "x-z"), nullopt);
    EXPECT_TRUE(headerIsTrue(reply, "x-hwid-limit"));
    for (const char* name : {"x-a", "x-b", "x-c", "x-d", "x-z"}) {
        EXPECT_FALSE(headerIsTrue(reply, name)) << name;
    }
}

TEST(ShortHashTest, IsTheHeadOfTheSha256) {
    const std::string link = "https://example.com/sub/abc";
    // 32 of the 64 hex digits are kept, which is 128 bits of the digest.
    EXPECT_EQ(shortHash(link), sha256Hex(link).substr(0, 32));
    EXPECT_EQ(shortHash(""), "e3b0c44298fc1c149afbf4c8996fb924");
}

// The first link brings its own name after "#", and the second has none and takes the fallback
// name passed in.
TEST(ParseSubscriptionProfilesTest, MapsEveryRefusalOfTheImporter) {
    const auto profiles =
        parseSubscriptionProfiles("vless://u@a.example#A\ntrojan://pw@b.example", "Provider");
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0].name, "A");
    EXPECT_EQ(profiles[1].name, "Provider");

    const struct {
        const char* text;
        const char* code;
    } refusals[] = {
        // The importer refuses a text without any profile itself, as "invalid_config".
        {"just some words", "invalid_config"},
        {"<!DOCTYPE html><html><body>Login</body></html>", "web_page"},
        {"[Interface]\nPrivateKey = x\n", "unsupported_protocol"},
        {R"({"outbounds":[{"type":"vless","server":"a.example"}]})", "unsupported_protocol"},
        {"{\"outbounds\": [", "invalid_config"},
    };
    for (const auto& c : refusals) {
        try {
            parseSubscriptionProfiles(c.text, "Provider");
            // Reached when the call does not throw. ADD_FAILURE records this and lets the
            // remaining rows run.
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const ImportFailure& failure) {
            EXPECT_EQ(failure.code, c.code) << c.text;
            EXPECT_TRUE(failure.message.empty()) << c.text;
            EXPECT_FALSE(failure.retryAfter.has_value()) << c.text;
            EXPECT_FALSE(failure.provider.has_value()) << c.text;
        }
    }
}

// The code changes only if two things hold: it was the general invalid_config, and the message
// contains "not support" in lower case. "Not Supported here." therefore keeps its code, and so
// does a web_page error whose message has the words.
TEST(ImportFailureFromParseErrorTest, NamesUnsupportedProtocolsAndDropsTheMessage) {
    const struct {
        const char* message;
        const char* code;
        const char* expected;
    } cases[] = {
        {"The link type does not support this.", "invalid_config", "unsupported_protocol"},
        {"Sing-box configurations are not supported in this version.", "invalid_config",
         "unsupported_protocol"},
        {"Not Supported here.", "invalid_config", "invalid_config"},
        {"The configuration is invalid.", "invalid_config", "invalid_config"},
        {"This is not supported.", "web_page", "web_page"},
        {"The balancer needs an observer.", "missing_balancer_observer",
         "missing_balancer_observer"},
    };
    for (const auto& c : cases) {
        const ImportFailure failure =
            importFailureFromParseError(ProfileParseError(c.message, c.code));
        EXPECT_EQ(failure.code, c.expected) << c.message;
        // The exception text is the code itself, so a log of what() shows no part of the parser's
        // message.
        EXPECT_STREQ(failure.what(), c.expected) << c.message;
        EXPECT_TRUE(failure.message.empty()) << c.message;
        EXPECT_FALSE(failure.retryAfter.has_value() || failure.provider.has_value()) << c.message;
    }
}

}  // namespace
}  // namespace orvanta
