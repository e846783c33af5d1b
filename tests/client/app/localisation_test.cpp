/*
 * Checks the language list, the translation lookup, the number, date and plural formats, and the
 * messages for error codes. Besides calling the functions with fixed examples, it reads the
 * program's own sources from the checkout: small scanners strip comments, find the calls that
 * raise code words or translate texts, and compare what they find with the expected messages and
 * the translation table. The scanners build on one another, from comment removal through argument
 * splitting to literal decoding, and have tests of their own on short samples. A new error word or
 * interface text therefore fails here until its message or table row exists.
 */
#include "client/app/localisation.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/translations.h"
#include "common/text.h"
#include "subscriptions/client_settings.h"

namespace orvanta {
namespace {

// The languages whose texts come from the translation table. Russian and English are left out
// because each call of tr passes those two texts itself.
const std::vector<Language> tableLanguages = {Language::tg, Language::zh, Language::uz,
                                              Language::ky, Language::fa, Language::ar,
                                              Language::vi};

TEST(Languages, ListsTheNineLanguagesInTheirOrderWithTheirCodes) {
    const std::vector<std::string> codes = {"ru", "en", "tg", "zh", "uz", "ky", "fa", "ar", "vi"};
    ASSERT_EQ(languages().size(), codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const LanguageInfo& info = languages()[i];
        // The numeric value of a language is also its place in the list, so reordering either one
        // alone breaks lookups by index.
        EXPECT_EQ(static_cast<std::size_t>(info.id), i);
        EXPECT_EQ(info.code, codes[i]);
        EXPECT_FALSE(info.nativeName.empty());
        EXPECT_EQ(languageFromCode(codes[i]), info.id);
        EXPECT_EQ(languageCode(info.id), codes[i]);
    }
    EXPECT_EQ(languages()[4].nativeName, "O‘zbekcha");
    EXPECT_EQ(languages()[6].nativeName, "فارسی");
}

// Codes are compared exactly: upper case, a leading space or a region suffix makes a code unknown.
// The valid values run from 0 to 8, so 9 is the first one past the end.
TEST(Languages, AnUnknownCodeOrValueFallsBackToEnglish) {
    for (const char* code : {"RU", "", "xx", "en-US", " ru"}) {
        EXPECT_EQ(languageFromCode(code), Language::en) << code;
    }
    EXPECT_EQ(languageCode(static_cast<Language>(9)), "en");
    EXPECT_EQ(languageCode(static_cast<Language>(-1)), "en");
}

// The part before the first "-" or "_" decides, and it has to match as a whole and in lower case:
// "ukr" is not "uk", "ZH" is not "zh", and "-ru" has an empty prefix. Ukrainian, Belarusian and
// Kazakh locales get Russian; whatever is not recognised gets English.
TEST(Languages, PicksTheLanguageOfALocaleByItsPrefix) {
    const std::vector<std::pair<std::string, Language>> cases = {
        {"ru-RU", Language::ru},      {"uk-UA", Language::ru}, {"be-BY", Language::ru},
        {"kk-KZ", Language::ru},      {"kk", Language::ru},    {"tg-Cyrl-TJ", Language::tg},
        {"uz_Latn_UZ", Language::uz}, {"zh-CN", Language::zh}, {"ZH-CN", Language::en},
        {"ky-KG", Language::ky},      {"fa-IR", Language::fa}, {"ar-SA", Language::ar},
        {"vi", Language::vi},         {"en-US", Language::en}, {"pt-BR", Language::en},
        {"", Language::en},           {"-ru", Language::en},   {"ukr", Language::en},
    };
    for (const auto& [locale, expected] : cases) {
        EXPECT_EQ(languageFromLocale(locale), expected) << locale;
    }
}

// The English text is the key of the table, and the Russian one plays no part in the lookup. A
// missing row or an invalid language value gives the English text back, so a forgotten translation
// shows up as English and not as an error.
TEST(Tr, ReturnsTheCallersTextOrTheTranslationOfTheEnglishOne) {
    EXPECT_EQ(tr(Language::ru, "Подключить", "Connect"), "Подключить");
    EXPECT_EQ(tr(Language::en, "Подключить", "Connect"), "Connect");
    EXPECT_EQ(tr(Language::fa, "Подключить", "Connect"), "متصل شوید");
    EXPECT_EQ(tr(Language::vi, "Подключить", "Connect"), "Kết nối");
    // No row: the English text, in every table language.
    for (Language language : tableLanguages) {
        EXPECT_EQ(tr(language, "Нет такой строки", "No such row"), "No such row");
    }
    EXPECT_EQ(tr(static_cast<Language>(42), "Подключить", "Connect"), "Connect");
}

// An empty value simply removes the placeholder, while an empty placeholder leaves the text as it
// is.
TEST(FillPlaceholder, ReplacesOnlyTheFirstOccurrenceAndNeverFails) {
    EXPECT_EQ(fillPlaceholder("Update to {v}", "{v}", "1.2.0"), "Update to 1.2.0");
    EXPECT_EQ(fillPlaceholder("{v} and {v}", "{v}", "2"), "2 and {v}");
    EXPECT_EQ(fillPlaceholder("no placeholder", "{n}", "3"), "no placeholder");
    EXPECT_EQ(fillPlaceholder("«{name}»", "{name}", ""), "«»");
    EXPECT_EQ(fillPlaceholder("{p}", "", "x"), "{p}");
}

// The last two digits are looked at first: 11 to 14 take "дней". Otherwise the last digit decides:
// 1 takes "день", 2 to 4 take "дня", the rest "дней". So 21 and 101 take "день", but 111 takes
// "дней".
TEST(DaysLeft, RussianTakesThePluralFormOfTheCount) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "дней"},  {1, "день"},   {2, "дня"},    {3, "дня"},    {4, "дня"},     {5, "дней"},
        {11, "дней"}, {12, "дней"},  {13, "дней"},  {14, "дней"},  {21, "день"},   {22, "дня"},
        {25, "дней"}, {101, "день"}, {111, "дней"}, {112, "дней"}, {1001, "день"},
    };
    for (const auto& [days, word] : cases) {
        EXPECT_EQ(daysLeftText(Language::ru, days), "ещё " + std::to_string(days) + " " + word);
    }
    // A negative count, for a date already past, is shown as zero.
    EXPECT_EQ(daysLeftText(Language::ru, -4), "ещё 0 дней");
}

TEST(DaysLeft, ArabicTakesTheNounFormOfTheCount) {
    // One and two in words; past a hundred the last two digits decide, as in Russian.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0 يوم"},     {1, "يوم واحد"},    {2, "يومان"},        {3, "3 أيام"},
        {10, "10 أيام"},  {11, "11 يومًا"},    {99, "99 يومًا"},     {100, "100 يوم"},
        {101, "101 يوم"}, {102, "102 يوم"},   {103, "103 أيام"},   {111, "111 يومًا"},
        {200, "200 يوم"}, {1000, "1000 يوم"}, {1012, "1012 يومًا"},
    };
    // The last two digits 03 to 10 take the plural noun and 11 to 99 the form with the added
    // ending; 00, 01 and 02 take the plain singular once the count reaches 100. So 103 goes with
    // 3, 1012 with 12, and 102 does not use the dual word that 2 has.
    for (const auto& [days, count] : cases) {
        EXPECT_EQ(daysLeftText(Language::ar, days), "المتبقي " + count) << days;
    }
    EXPECT_EQ(daysLeftText(Language::ar, -3), "المتبقي 0 يوم");
}

// The count is put into a whole sentence for each language, so its place may differ: Chinese has
// it in the middle, Persian and Uzbek at the start. Only English needs a separate text for one
// day.
TEST(DaysLeft, EnglishAndTheTableLanguagesFillTheCount) {
    EXPECT_EQ(daysLeftText(Language::en, 1), "1 day left");
    EXPECT_EQ(daysLeftText(Language::en, 2), "2 days left");
    EXPECT_EQ(daysLeftText(Language::en, 0), "0 days left");
    EXPECT_EQ(daysLeftText(Language::en, -7), "0 days left");
    EXPECT_EQ(daysLeftText(Language::zh, 5), "剩余 5 天");
    EXPECT_EQ(daysLeftText(Language::fa, 12), "12 روز مانده");
    EXPECT_EQ(daysLeftText(Language::uz, -1), "0 kun qoldi");
}

TEST(FormatDecimal, KeepsOneDecimalBelowAHundredWithTheLanguagesSign) {
    // The unrounded value decides about the decimal: 99.96 is below 100, keeps one decimal and so
    // rounds up to "100.0", whereas exactly 100 is written as "100".
    EXPECT_EQ(formatDecimal(Language::en, 99.96), "100.0");
    EXPECT_EQ(formatDecimal(Language::ru, 99.96), "100,0");
    EXPECT_EQ(formatDecimal(Language::en, 150.2), "150");
    EXPECT_EQ(formatDecimal(Language::fa, 100), "100");
    EXPECT_EQ(formatDecimal(Language::en, 0), "0.0");
    EXPECT_EQ(formatDecimal(Language::en, 12.34), "12.3");
    EXPECT_EQ(formatDecimal(Language::zh, 12.34), "12.3");
    // English and Chinese, checked above, use a point; the other seven languages use a comma.
    for (Language language : {Language::ru, Language::tg, Language::uz, Language::ky, Language::fa,
                              Language::ar, Language::vi}) {
        EXPECT_EQ(formatDecimal(language, 12.34), "12,3") << languageCode(language);
    }
    // The rates of the Home screen: 1,250,000 bytes a second is 10 Mbps.
    EXPECT_EQ(formatDecimal(Language::en, 1250000.0 * 8 / 1000000), "10.0");
}

// Binary units: 1024 * 1024 * 1024 and 1024 * 1024 bytes. The figures labelled GB below are counts
// of the larger one.
constexpr std::int64_t gib = 1073741824;
constexpr std::int64_t mib = 1048576;

TEST(FormatTraffic, WritesUsedOfTotalInGigabytes) {
    EXPECT_EQ(formatTraffic(Language::en, gib + gib / 2, 10 * gib), "1.5 of 10 GB");
    EXPECT_EQ(formatTraffic(Language::ru, gib + gib / 2, 10 * gib), "1,5 из 10 ГБ");
    // Each table language in its own order: Uzbek names the total first.
    EXPECT_EQ(formatTraffic(Language::fa, gib + gib / 2, 10 * gib), "1,5 از 10 گیگابایت");
    EXPECT_EQ(formatTraffic(Language::uz, gib + gib / 2, 10 * gib), "10 GB’dan 1,5 GB");
    // From 10 up, and for whole figures, an integer rounded half away from zero.
    EXPECT_EQ(formatTraffic(Language::en, 10 * gib + gib / 2, 20 * gib), "11 of 20 GB");
    // 2.5 stays below 10 and is not whole, so it keeps its decimal, while the whole total of 3 is
    // written without one.
    EXPECT_EQ(formatTraffic(Language::en, 2 * gib + gib / 2, 3 * gib), "2.5 of 3 GB");
}

// The Latin words of a text: runs of ASCII letters (digits and signs split them).
std::vector<std::string> latinWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word, so it is stored by the same branch as the others.
    for (const char ch : text + " ") {
        // The cast is needed because isalpha is undefined for negative values, which the bytes of
        // UTF-8 letters are where char is signed. Such bytes are no ASCII letters and split a word
        // as digits do.
        if (std::isalpha(static_cast<unsigned char>(ch))) {
            word += ch;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

TEST(FormatTraffic, NoTableLanguageShowsAnEnglishWord) {
    // Uzbek and Vietnamese are written in Latin letters, but not in English; Chinese keeps
    // the Latin unit; the other languages write the whole figure in their own script.
    for (Language language : tableLanguages) {
        // A total of 0 takes the form without an allowance, so both shapes of the text are checked
        // in each language.
        for (const std::int64_t total : {10 * gib, std::int64_t{0}}) {
            const std::string figure = formatTraffic(language, gib + gib / 2, total);
            for (const std::string& word : latinWords(figure)) {
                // For Uzbek and Vietnamese only "of" is refused, for Chinese only "GB" is
                // accepted, and for the remaining languages the last comparison is false for any
                // word, so a single Latin word fails.
                const bool allowed = language == Language::uz || language == Language::vi
                                         ? word != "of"
                                         : language == Language::zh && word == "GB";
                EXPECT_TRUE(allowed)
                    << "\"" << word << "\" in " << languageCode(language) << ": " << figure;
            }
        }
    }
}

TEST(FormatTraffic, WritesOnlyTheUsedFigureWithoutAnAllowance) {
    // 12.6 is above 10 and becomes 13. Multiplying by 6 before dividing by 10 keeps the sum in
    // integers without losing the fraction.
    EXPECT_EQ(formatTraffic(Language::en, 12 * gib + 6 * gib / 10, 0), "13 GB");
    EXPECT_EQ(formatTraffic(Language::en, 0, 0), "0 GB");
    // 40 MiB is about 0.04, not a whole figure, so it keeps its decimal and reads "0.0", unlike a
    // true zero, which reads "0". A negative total counts as no allowance.
    EXPECT_EQ(formatTraffic(Language::en, 40 * mib, 0), "0.0 GB");
    EXPECT_EQ(formatTraffic(Language::ru, 40 * mib, -5), "0,0 ГБ");
    EXPECT_EQ(formatTraffic(Language::tg, 3 * gib, 0), "3 ГБ");
}

// Hours go on past 24 and may take three digits: 90000 seconds are 25 hours and 360000 are 100. A
// negative duration reads as zero.
TEST(FormatDuration, WritesHoursMinutesAndSecondsWithoutWrappingHours) {
    EXPECT_EQ(formatDuration(3725), "01:02:05");
    EXPECT_EQ(formatDuration(90000), "25:00:00");
    EXPECT_EQ(formatDuration(0), "00:00:00");
    EXPECT_EQ(formatDuration(-30), "00:00:00");
    EXPECT_EQ(formatDuration(360000), "100:00:00");
}

// Sets the process's time zone for one test and puts the previous one back.
class TimeZone {
public:
    // The old value is copied into a string before the change, because the pointer from getenv may
    // stop being valid once the variable is set. An empty optional records that there was no
    // variable at all, which differs from an empty one.
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            previous_ = old;
        }
        set(zone);
    }
    // Runs at the end of the enclosing block, also when a failed assertion leaves it early. The
    // zone belongs to the whole process, so two of these objects must not overlap on different
    // threads.
    ~TimeZone() { set(previous_ ? previous_->c_str() : nullptr); }

private:
    static void set(const char* zone) {
#ifdef _WIN32
        // On Windows, setting a variable to an empty string removes it, so a null zone clears the
        // variable here just as unsetenv does in the other branch.
        _putenv_s("TZ", zone != nullptr ? zone : "");
        _tzset();
#else
        if (zone != nullptr) {
            setenv("TZ", zone, 1);
        } else {
            unsetenv("TZ");
        }
        // The C library keeps its own copy of the zone; this call makes it read the changed
        // variable.
        tzset();
#endif
    }
    std::optional<std::string> previous_;
};

TEST(FormatDate, WritesTheLocalDateAsDayMonthYear) {
    {
        // The inner blocks matter: each object puts the earlier zone back at its closing brace,
        // before the next one is made.
        TimeZone utc("UTC0");
        EXPECT_EQ(formatDate(0), "01.01.1970");
        EXPECT_EQ(formatDate(1700000000), "14.11.2023");  // 22:13:20 UTC
        // Midnight at the start of a leap day, in a century year that has one because 2000 is
        // divisible by 400.
        EXPECT_EQ(formatDate(951782400), "29.02.2000");
    }
    {
        TimeZone moscow("MSK-3");  // three hours east of UTC
        // The same instant as above: 22:13:20 UTC is 01:13:20 three hours to the east, so the
        // local date is already the next day.
        EXPECT_EQ(formatDate(1700000000), "15.11.2023");
    }
    // A time that no calendar conversion takes reads as the all-zero calendar time.
    EXPECT_EQ(formatDate(std::numeric_limits<std::int64_t>::max()), "00.01.1900");
}

// The English message of every code word that the other parts of the program send to
// the interface. Where the interface shows a word through its own dialog or text, the
// word still gets the general message from errorText, as listed here.
const std::string general =
    "The action could not be completed. Check your key and connection, then try again.";

// Maps each code word to its exact English message. Two tests depend on it: one compares the
// messages, the other requires an entry for each word the source scan finds. A word that is meant
// to have no message of its own still needs an entry, with the general text.
const std::map<std::string, std::string>& expectedMessages() {
    static const std::map<std::string, std::string> messages = {
        {"direct_sites_unsupported",
         "This server does not support smart routing. Turn it off in settings or choose "
         "another server."},
        {"web_page",
         "This is a web page. Copy the import link from your provider, not the website "
         "address."},
        {"empty_link", "Paste a key or a link."},
        {"foreign_link", "This link is from another service. Please contact support."},
        {"invalid_link", "No supported configurations found. Check the link and key format."},
        {"invalid_config", "No supported configurations found. Check the link and key format."},
        {"access_denied", "The key is unavailable or expired. Please check with your provider."},
        {"key_unavailable", "The key is unavailable or expired. Please check with your provider."},
        {"key_revoked", "Your provider has disabled this key. Contact them to renew access."},
        {"key_expired", "This key has expired. Open your provider's key page to renew it."},
        {"traffic_limit",
         "Your provider's traffic allowance is exhausted. Check access conditions on your key "
         "page."},
        {"hwid_limit",
         "Your provider's device limit has been reached. Remove an old device from your key "
         "page or contact support."},
        {"hwid_unsupported",
         "The provider did not accept the device identifier. Ask your provider to check this "
         "key's compatibility."},
        {"rate_limit",
         "Please wait before refreshing again. Requests are temporarily limited to avoid "
         "overloading your provider."},
        {"provider_blocked",
         "The provider has restricted access to this key. Contact your provider's support."},
        {"redirect", "The link could not be opened: the server redirected it incorrectly."},
        {"server_error", "The subscription server returned an error. Try again later."},
        {"empty_response", "The subscription has no servers. Check it with your provider."},
        {"response_too_large", "The subscription server's response is too large."},
        {"unsupported_protocol", "This protocol is not supported in Orvanta for Windows."},
        {"missing_balancer_observer",
         "This auto-select configuration is missing required server observation. Connection "
         "was not started and its rules were not changed. Ask your provider to fix the "
         "configuration."},
        {"core_failed", "Connection failed. Check your server and try again."},
        {"unsafe_config", "Connection failed. Check your server and try again."},
        {"https_required", "A secure HTTPS link is required."},
        {"timeout", "The server did not respond. Check your connection and try again."},
        {"network", "The server did not respond. Check your connection and try again."},
        {"dns", "The server did not respond. Check your connection and try again."},
        {"tls",
         "The server certificate could not be verified. Check the date and time on this "
         "computer."},
        // The stored list of subscriptions could not be used; the service refused the
        // client's folder.
        {"subscriptions_damaged",
         "Your saved subscriptions are damaged and could not be loaded. A copy was kept. Add "
         "them again with your provider's link."},
        {"subscriptions_unreadable",
         "Your saved subscriptions could not be read. Nothing was overwritten. Restart the app "
         "to load them again."},
        {"service_folder_unsafe",
         "The Orvanta VPN service was not installed: other users of this computer can change "
         "the app's folder. Install the app in Program Files."},
        // Settings that could not be read refuse every save of the session.
        {"settings_unreadable",
         "Changes are not being saved: the app could not read or write its data files. What "
         "was saved before is kept. Restart the app to try again."},
        // A fetch cancelled because the client quits; a malformed pipe request.
        {"cancelled", general},
        {"bad_request", general},
        // The error dialog names these with texts of its own, or opens a dialog for them.
        {"in_use", general},
        {"core_missing", general},
        {"windows_update", general},
        {"service_missing", general},
        {"service_impostor", general},
        {"service_broken", general},
        // Failures of an update install, shown by the update dialogs.
        {"disk", general},
        {"bad_file", general},
        {"install_failed", general},
    };
    return messages;
}

TEST(ErrorText, GivesEveryCodeWordItsMessageInEveryLanguage) {
    for (const auto& [code, english] : expectedMessages()) {
        EXPECT_EQ(errorText(Language::en, code), english) << code;
        const std::string russian = errorText(Language::ru, code);
        EXPECT_FALSE(russian.empty()) << code;
        // Guards against an English text left in the place of the Russian one.
        EXPECT_NE(russian, english) << code;
        for (Language language : tableLanguages) {
            const std::string text = errorText(language, code);
            // The message in a table language has to be the one tr finds for the same pair of
            // texts. Since tr falls back to English when a row is missing, the comparison after
            // this one is what reveals a missing translation.
            EXPECT_EQ(text, tr(language, russian, english)) << code;
            EXPECT_NE(text, english) << code << " has no translation in " << languageCode(language);
        }
    }
}

// Words are matched exactly, so a capital letter or a trailing space is enough to make one
// unknown.
TEST(ErrorText, AnUnknownWordGetsTheGeneralMessage) {
    for (const char* code : {"", "something_new", "Invalid_Config", "timeout "}) {
        EXPECT_EQ(errorText(Language::en, code), general) << code;
    }
    EXPECT_EQ(errorText(Language::ru, "cancelled"),
              "Не удалось выполнить действие. Проверьте ключ и соединение, затем повторите "
              "попытку.");
    EXPECT_EQ(errorText(Language::ru, "https_required"), "Нужна защищённая HTTPS-ссылка.");
}

// The code words that the sources raise: the string literals of code-word shape inside
// the calls that throw or return a failure, those assigned to an error member, and the
// named constants that hold one.
std::string withoutComments(const std::string& source) {
    std::string out;
    for (std::size_t i = 0; i < source.size(); ++i) {
        // Literals are copied whole before comments are looked for; otherwise the two slashes in a
        // quoted web address would cut off the rest of its line.
        if (source[i] == '"' || source[i] == '\'') {
            const char quote = source[i];
            std::size_t end = i + 1;
            while (end < source.size() && source[end] != quote) {
                // A backslash takes the next character with it, so an escaped quote does not end
                // the literal.
                end += source[end] == '\\' ? 2 : 1;
            }
            out.append(source, i, end + 1 - i);
            // The index is left on the closing quote, and the loop's own step then moves past it.
            i = end;
        } else if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
            if (i == std::string::npos) {
                break;
            }
            // The newline that ended the comment is skipped by the loop's step, so it is written
            // here to keep the texts of two lines apart.
            out += '\n';
        } else if (source.compare(i, 2, "/*") == 0) {
            i = source.find("*/", i);
            if (i == std::string::npos) {
                break;
            }
            // Steps from the star to the slash of the closing mark; the loop's step passes the
            // slash.
            ++i;
        } else {
            out += source[i];
        }
    }
    return out;
}

// Only lower case ASCII letters and inner underscores qualify, so "dns" and "bad_file" are code
// words, while a message with spaces, a host name with a dot or an empty string is not. This is
// how the scan tells a code from the other texts in the same call.
bool isCodeWord(const std::string& text) {
    if (text.empty() || text.front() == '_' || text.back() == '_') {
        return false;
    }
    for (char ch : text) {
        if (!((ch >= 'a' && ch <= 'z') || ch == '_')) {
            return false;
        }
    }
    return true;
}

// The string literals between `from` and the parenthesis that closes the one at `from`.
void collectLiterals(const std::string& source, std::size_t from, std::set<std::string>& words) {
    // The index has to start on the opening parenthesis: it raises the depth to 1, and the scan
    // ends when the depth is back at 0. Literals in nested calls and in both branches of a
    // conditional are therefore included.
    int depth = 0;
    for (std::size_t i = from; i < source.size(); ++i) {
        if (source[i] == '"') {
            std::size_t end = i + 1;
            while (end < source.size() && source[end] != '"') {
                end += source[end] == '\\' ? 2 : 1;
            }
            const std::string literal = source.substr(i + 1, end - i - 1);
            if (isCodeWord(literal)) {
                words.insert(literal);
            }
            // Jumping to the closing quote keeps parentheses inside a literal out of the depth
            // count.
            i = end;
        } else if (source[i] == '(') {
            ++depth;
        } else if (source[i] == ')' && --depth == 0) {
            return;
        }
    }
}

// Gathers code words in three passes: arguments of the raising calls, assignments to an error or
// code member, and named constants. A new function that raises code words has to be added to this
// list, or its words go unnoticed.
std::set<std::string> raisedCodeWords(const std::string& source) {
    static const std::vector<std::string> raisers = {
        "ProfileParseError(",
        "throwParseError(",
        "ImportFailure(",
        "makeErrorReply(",
        "fail(",
        "refuse(",
        "runtime_error(",
        "importFailure(",
    };
    std::set<std::string> words;
    for (const std::string& raiser : raisers) {
        for (std::size_t at = source.find(raiser); at != std::string::npos;
             at = source.find(raiser, at + 1)) {
            // A name character just before the match means that it is only the tail of a longer
            // function name. A qualifier is no obstacle: in "std::runtime_error(" the character
            // before the match is a colon.
            const bool partOfName =
                at > 0 &&
                (std::isalnum(static_cast<unsigned char>(source[at - 1])) || source[at - 1] == '_');
            if (!partOfName) {
                // Each entry of the list ends with its parenthesis, so the last character of the
                // match is the position that collectLiterals has to start from.
                collectLiterals(source, at + raiser.size() - 1, words);
            }
        }
    }
    // The spacing is part of the pattern: one space on each side of a single equals sign, with the
    // literal right after. A comparison with "==" does not match, and "status.error" does, because
    // nothing is asked about the text before it.
    for (std::string_view assignment : {"error = \"", "code = \""}) {
        for (std::size_t at = source.find(assignment); at != std::string::npos;
             at = source.find(assignment, at + 1)) {
            const std::size_t start = at + assignment.size();
            const std::string literal = source.substr(start, source.find('"', start) - start);
            if (isCodeWord(literal)) {
                words.insert(literal);
            }
        }
    }
    const std::string_view constant = "inline constexpr std::string_view ";
    for (std::size_t at = source.find(constant); at != std::string::npos;
         at = source.find(constant, at + 1)) {
        const std::size_t open = source.find('"', at);
        // The literal has to come before the semicolon of the same declaration; without this test
        // a constant that holds no literal would pick up the next string further down. When no
        // quote follows at all, the position is the largest value and the test is false.
        if (open < source.find(';', at)) {
            const std::string literal =
                source.substr(open + 1, source.find('"', open + 1) - open - 1);
            if (isCodeWord(literal)) {
                words.insert(literal);
            }
        }
    }
    return words;
}

// Calls `read` with the path and the text, comments removed, of every source file under
// the folders of the checkout; the number of files read.
template <typename Read>
std::size_t readSources(std::initializer_list<const char*> folders, Read read) {
    namespace fs = std::filesystem;
    std::size_t filesRead = 0;
    for (const char* folder : folders) {
        const fs::path dir = fs::path(ORVANTA_SOURCE_DIR) / folder;
        // With an error code passed in, a folder that does not exist gives false and no exception.
        std::error_code missing;
        if (!fs::is_directory(dir, missing)) {
            continue;  // a part of the program that is not in this checkout yet
        }
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) {
                continue;
            }
            // Opened as binary so that the text reaches the scan without any conversion of line
            // ends.
            std::ifstream file(entry.path(), std::ios::binary);
            std::stringstream text;
            text << file.rdbuf();
            ++filesRead;
            read(entry.path(), withoutComments(text.str()));
        }
    }
    return filesRead;
}

// Goes from the sources to the expected messages: a code word newly raised in one of these folders
// fails here until it has an entry. With the entry in place, the message test above also requires
// its translations.
TEST(ErrorText, KnowsEveryCodeWordRaisedInTheSources) {
    const std::size_t filesRead =
        readSources({"common", "profiles", "service", "subscriptions"},
                    [](const std::filesystem::path& path, const std::string& source) {
                        for (const std::string& word : raisedCodeWords(source)) {
                            EXPECT_TRUE(expectedMessages().contains(word))
                                << "\"" << word << "\" raised in " << path.string()
                                << " has no decided message";
                        }
                    });
    // Folders that are missing are skipped, so with a wrong source path the scan would find
    // nothing and pass; the count rules that out.
    EXPECT_GT(filesRead, 0u) << "no sources under " << ORVANTA_SOURCE_DIR;
}

TEST(ErrorText, TheSourceScanFindsTheCodeOfEachKindOfRaise) {
    // The sample holds one raise of each kind, with both branches of a conditional, and things to
    // be passed over: a word in a comment, a message with spaces, a host name, and calls that are
    // not in the list of raisers. "failing(" is there because it begins like "fail(" without being
    // that call.
    const std::string source = R"(
        throw ProfileParseError("The configuration cannot take direct sites.",
                                "direct_sites_unsupported");
        throwParseError(message, "invalid_config");  // "not_a_code" in a comment
        return makeErrorReply("core_failed", "no free local port");
        throw ImportFailure("rate_limit", "", retryAfter, std::nullopt);
        fail(badFileSeen ? "bad_file" : "network");
        refuse("hwid_limit");
        status.error = "install_failed";
        inline constexpr std::string_view listUnreadable = "list_unreadable";
        inline constexpr std::string_view productHost = "orvanta.app";
        failing("ignored_word");
        log("Some Text", "ignored_too");
    )";
    EXPECT_EQ(raisedCodeWords(withoutComments(source)),
              (std::set<std::string>{"bad_file", "core_failed", "direct_sites_unsupported",
                                     "hwid_limit", "install_failed", "invalid_config",
                                     "list_unreadable", "network", "rate_limit"}));
}

// The arguments of the call whose opening parenthesis is at `open`, split at its
// top-level commas; none when the call does not close.
std::vector<std::string> callArguments(const std::string& source, std::size_t open) {
    // Starts with one empty argument, so a call without arguments gives one empty string, which
    // differs from the empty list for a call that never closes.
    std::vector<std::string> arguments(1);
    int depth = 0;
    for (std::size_t i = open + 1; i < source.size(); ++i) {
        const char ch = source[i];
        // Quoted text is copied as a unit, so commas and brackets inside it neither split an
        // argument nor change the depth.
        if (ch == '"' || ch == '\'') {
            std::size_t end = i + 1;
            while (end < source.size() && source[end] != ch) {
                end += source[end] == '\\' ? 2 : 1;
            }
            arguments.back().append(source, i, end + 1 - i);
            i = end;
            continue;
        }
        if (ch == '(' || ch == '[' || ch == '{') {
            ++depth;
        } else if ((ch == ')' || ch == ']' || ch == '}') && depth-- == 0) {
            return arguments;
        } else if (ch == ',' && depth == 0) {
            arguments.emplace_back();
            continue;
        }
        arguments.back() += ch;
    }
    return {};
}

// The text of an argument made of string literals, joined by "+" or written side by
// side, and of the names under which call sites hold the build settings' hosts; none
// for anything else.
std::optional<std::string> literalText(const std::string& argument) {
    // Keyed by the variable names as they are written at the call sites. A call that joins in a
    // host under another name is unreadable to the scan until that name is added here.
    const std::map<std::string, std::string> hosts = {
        {"site", std::string(client_settings::websiteHost)},
        {"example", std::string(client_settings::exampleSiteDomain)},
    };
    std::string text;
    std::size_t i = 0;
    while (i < argument.size()) {
        const auto ch = static_cast<unsigned char>(argument[i]);
        // Spaces and plus signs are skipped alike, so literals side by side and literals joined by
        // "+" give the same text.
        if (std::isspace(ch) || ch == '+') {
            ++i;
        } else if (ch == '"') {
            for (++i; i < argument.size() && argument[i] != '"'; ++i) {
                if (argument[i] != '\\') {
                    text += argument[i];
                } else if (argument[++i] == 'n') {
                    text += '\n';
                } else if (argument[i] == '"' || argument[i] == '\\') {
                    text += argument[i];
                } else if (argument[i] == 'u' && i + 4 < argument.size()) {
                    const auto codePoint =
                        static_cast<char32_t>(std::stoul(argument.substr(i + 1, 4), nullptr, 16));
                    text += codePointsToUtf8(std::u32string(1, codePoint));
                    i += 4;
                } else {
                    return std::nullopt;
                }
            }
            ++i;
        } else {
            // Reads a name. A character that cannot be part of one gives an empty name, which is
            // not in the map, so function calls and member accesses such as "message.english" end
            // as unreadable instead of as half a text.
            std::size_t end = i;
            while (
                end < argument.size() &&
                (std::isalnum(static_cast<unsigned char>(argument[end])) || argument[end] == '_')) {
                ++end;
            }
            const auto host = hosts.find(argument.substr(i, end - i));
            if (host == hosts.end()) {
                return std::nullopt;
            }
            text += host->second;
            i = end;
        }
    }
    return text;
}

// Calls `visit` with the arguments of every call of `tr` in `source`.
template <typename Visit>
void forEachTrCall(const std::string& source, Visit visit) {
    for (std::size_t at = source.find("tr("); at != std::string::npos;
         at = source.find("tr(", at + 1)) {
        // Skips names that merely end in "tr", such as "str(".
        if (at > 0 &&
            (std::isalnum(static_cast<unsigned char>(source[at - 1])) || source[at - 1] == '_')) {
            continue;
        }
        // The match is three characters long, so its parenthesis is at offset 2.
        visit(callArguments(source, at + 2));
    }
}

TEST(Tr, EveryCallSitesEnglishTextIsATableKey) {
    std::set<std::string> keys;
    // The English column serves as the lookup key, so these are the texts for which tr can find a
    // row.
    for (const TranslationRow& row : translationTable()) {
        keys.insert(row[static_cast<std::size_t>(TranslationColumn::en)]);
    }
    std::set<std::string> seen;
    const std::size_t filesRead =
        readSources({"client"}, [&](const std::filesystem::path& path, const std::string& source) {
            // The function itself and errorText pass on texts that are not literals here.
            const bool ownModule = path.stem() == "localisation";
            forEachTrCall(source, [&](const std::vector<std::string>& arguments) {
                // The arguments are the language, the Russian text and the English text. Any other
                // count is treated like an unreadable text and is accepted only in the module that
                // defines tr.
                const std::optional<std::string> english =
                    arguments.size() == 3 ? literalText(arguments[2]) : std::nullopt;
                if (!english) {
                    EXPECT_TRUE(ownModule) << "a call in " << path.string() << " passes \""
                                           << (arguments.size() == 3 ? arguments[2] : "")
                                           << "\", which the scan cannot read";
                    // Nothing can be looked up for an unreadable call; the failure, if it is one,
                    // has been recorded already.
                    return;
                }
                seen.insert(*english);
                EXPECT_TRUE(keys.contains(*english))
                    << "\"" << *english << "\" of " << path.string() << " has no table row";
            });
        });
    EXPECT_GT(filesRead, 0u) << "no sources under " << ORVANTA_SOURCE_DIR;
    // The texts that name the product's host are looked up whole.
    const std::string site(client_settings::websiteHost);
    // Finding both full sentences among the texts seen shows that the scan put the host in the
    // place of the variable. The table needs the complete sentence as its key, because tr is given
    // the joined text.
    for (const std::string& english :
         {"The Orvanta VPN service is not responding. Reinstall the app from " + site + ".",
          "Check your internet connection and try again, or download the installer from " + site +
              "."}) {
        EXPECT_TRUE(seen.contains(english)) << english;
    }
}

// The Russian texts that the call sites pass with each English text, for every call of
// `tr` whose two texts the scan can read.
using CallSiteTexts = std::map<std::string, std::set<std::string>>;

void collectCallSiteTexts(const std::string& source, CallSiteTexts& texts) {
    forEachTrCall(source, [&](const std::vector<std::string>& arguments) {
        if (arguments.size() != 3) {
            return;
        }
        const std::optional<std::string> russian = literalText(arguments[1]);
        const std::optional<std::string> english = literalText(arguments[2]);
        // A call with one unreadable text is passed over without a failure, since the test above
        // already reports an unreadable English text.
        if (russian && english) {
            texts[*english].insert(*russian);
        }
    });
}

// The table is keyed by the English text alone, so two different Russian texts with the same
// English one would have to share a single translation in the other languages.
TEST(Tr, EveryEnglishTextHasOneRussianTextAtItsCallSites) {
    CallSiteTexts texts;
    readSources({"client"}, [&](const std::filesystem::path&, const std::string& source) {
        collectCallSiteTexts(source, texts);
    });
    // Takes the place of the file count: a scan that found no calls, or only a few, would
    // otherwise pass.
    EXPECT_GT(texts.size(), 100u) << "the scan found too few calls of tr";
    for (const auto& [english, russian] : texts) {
        // The set is sorted and without duplicates, so its first and last entries are two
        // different texts whenever this fails.
        EXPECT_EQ(russian.size(), 1u)
            << "\"" << english << "\" is shown in Russian as \"" << *russian.begin() << "\" and \""
            << *russian.rbegin() << "\"";
    }
}

TEST(Tr, TheCallSiteScanReadsLiteralsAcrossLines) {
    const std::string source = R"(
        text(tr(language, "Отмена", "Cancel"));
        label = tr(lang, "Подписка «{name}» "
                         "\u2014 её",
                   "The subscription \u201c{name}\u201d "
                   "\u2013 it");
        tr(language, "Введите домен " + example, "Enter a domain " + example);
        str(language, "ignored", "Ignored");
        tr(language, message.russian, message.english);
    )";
    CallSiteTexts texts;
    collectCallSiteTexts(source, texts);
    EXPECT_EQ(texts,
              (CallSiteTexts{{"Cancel", {"Отмена"}},
                             {"Enter a domain " + std::string(client_settings::exampleSiteDomain),
                              {"Введите домен " + std::string(client_settings::exampleSiteDomain)}},
                             {"The subscription “{name}” – it", {"Подписка «{name}» — её"}}}));
}

}  // namespace
}  // namespace orvanta
