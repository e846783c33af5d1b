/*
 * Walks every row of the translation table and checks rules that a compiler can't: unique keys,
 * valid UTF-8, kept placeholders and edge spaces, and the spelling and punctuation customs of
 * single languages. Column 0 holds the English text, which is also the lookup key, and the other
 * columns are compared with it or searched for forbidden characters and words. Small text helpers
 * at the top do the counting and splitting, and describe() names the row and column in a failure.
 * The later tests go through tr(), which returns the English text when no row matches, so a result
 * that differs from English proves that a row was found.
 */
#include "client/app/translations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/app/localisation.h"
#include "common/text.h"
#include "subscriptions/client_settings.h"

namespace orvanta {
namespace {

// Indexed by column number, so the order must follow TranslationColumn: the tests pass 2 for zh, 3
// for uz and 5 for fa. A new column needs its name here, or describe() reads past the end.
const std::string_view columnNames[] = {"en", "tg", "zh", "uz", "ky", "fa", "ar", "vi"};

std::string describe(const TranslationRow& row, std::size_t column) {
    // The string_view is turned into a std::string because operator+ doesn't join the two types.
    return "row \"" + row[0] + "\", column " + std::string(columnNames[column]) + ": \"" +
           row[column] + "\"";
}

// Returns a reference into the row; tests that erase parts of the text take a copy first.
const std::string& cell(const TranslationRow& row, TranslationColumn column) {
    return row[static_cast<std::size_t>(column)];
}

// Every "{...}" of a text, sorted, so that two texts compare as sets of placeholders.
std::vector<std::string> bracedWords(const std::string& text) {
    std::vector<std::string> found;
    // The search goes on one character after the last "{", not after its "}", so a brace nested in
    // another is found as well: "{a{b}" gives "{a{b}" and "{b}".
    for (std::size_t open = text.find('{'); open != std::string::npos;
         open = text.find('{', open + 1)) {
        const std::size_t close = text.find('}', open);
        if (close == std::string::npos) {
            // A brace that is never closed yields the rest of the text, which matches no known
            // placeholder and so shows up as a failure.
            found.push_back(text.substr(open));
            break;
        }
        found.push_back(text.substr(open, close - open + 1));
    }
    // Repeats stay in the list: a translation with one "{n}" where English has two compares
    // unequal, while a different word order does not matter.
    std::sort(found.begin(), found.end());
    return found;
}

std::size_t leadingSpaces(const std::string& text) {
    // A text of spaces only has no first other character, so its whole length counts; an empty
    // text gives 0.
    return text.find_first_not_of(' ') == std::string::npos ? text.size()
                                                            : text.find_first_not_of(' ');
}

std::size_t trailingSpaces(const std::string& text) {
    const std::size_t last = text.find_last_not_of(' ');
    // For "Server: " the last non-space is at 6, and 8 - 1 - 6 gives 1.
    return last == std::string::npos ? text.size() : text.size() - 1 - last;
}

bool endsWith(const std::string& text, std::string_view tail) {
    // The length test has to come first: the sizes are unsigned, and the subtraction would wrap
    // round for a text shorter than the tail.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail.data(), tail.size()) == 0;
}

void eraseAll(std::string& text, std::string_view piece) {
    // Each search starts again from the front, because an erasure can join its two sides into a
    // new match: taking "ab" out of "aabb" leaves "ab", which goes too. The piece must not be
    // empty, since find would then return 0 without end.
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece)) {
        text.erase(at, piece.size());
    }
}

// The Latin words of a text once placeholders, the product word and the build settings'
// host names are taken out.
std::vector<std::string> latinWords(std::string text) {
    for (std::string_view placeholder : {"{v}", "{n}", "{a}", "{b}", "{name}", "{p}"}) {
        eraseAll(text, placeholder);
    }
    eraseAll(text, client_settings::websiteHost);
    eraseAll(text, client_settings::exampleSiteDomain);
    // The longer name goes first. Erasing "Orvanta" alone would leave "VPN" behind as a stray
    // word, which the Persian column may not contain.
    eraseAll(text, "Orvanta VPN");
    eraseAll(text, "Orvanta");
    std::vector<std::string> words;
    std::string word;
    // The added space ends a word that stands at the very end of the text.
    for (char ch : text + " ") {
        const auto byte = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up belong to non-ASCII characters in UTF-8 and end a word, so Latin
        // letters written against Arabic or Chinese ones are still cut out cleanly.
        if (byte < 0x80 && std::isalnum(byte)) {
            word += ch;
        } else if (!word.empty()) {
            // Plain numbers are dropped: "500" is no Latin word, but "KB4474419" is kept for its
            // letters.
            if (std::any_of(word.begin(), word.end(),
                            [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
                words.push_back(word);
            }
            word.clear();
        }
    }
    return words;
}

TEST(TranslationTable, EveryRowHasEightValidTextsAndAKeyOfItsOwn) {
    std::set<std::string> keys;
    for (const TranslationRow& row : translationTable()) {
        // insert reports false in second when the key is already there; two rows with one English
        // text would make the lookup ambiguous.
        EXPECT_TRUE(keys.insert(row[0]).second) << "duplicate English text \"" << row[0] << "\"";
        for (std::size_t column = 0; column < translationColumnCount; ++column) {
            EXPECT_FALSE(row[column].empty()) << describe(row, column);
            // Relies on utf8ToCodePoints giving U+FFFD for malformed bytes; that character written
            // in the table itself fails too.
            EXPECT_EQ(utf8ToCodePoints(row[column]).find(U'\uFFFD'), std::u32string::npos)
                << "invalid UTF-8 in " << describe(row, column);
        }
    }
}

TEST(TranslationTable, EveryTranslationKeepsThePlaceholdersLineBreaksAndProductWord) {
    static const std::set<std::string> placeholders = {"{v}", "{n}", "{a}", "{b}", "{name}", "{p}"};
    for (const TranslationRow& row : translationTable()) {
        const std::string& english = row[0];
        // The English side is checked against the known names, and the translations only against
        // English, so a mistyped placeholder is caught in either.
        for (const std::string& word : bracedWords(english)) {
            EXPECT_TRUE(placeholders.contains(word)) << word << " in \"" << english << "\"";
        }
        const auto lineBreaks = std::count(english.begin(), english.end(), '\n');
        for (std::size_t column = 1; column < translationColumnCount; ++column) {
            const std::string& text = row[column];
            EXPECT_EQ(bracedWords(text), bracedWords(english)) << describe(row, column);
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), lineBreaks)
                << describe(row, column);
            // The longer name is tried first and the loop stops at the first one English contains.
            // Otherwise a translation that shortened "Orvanta VPN" to "Orvanta" could pass.
            for (std::string_view product : {"Orvanta VPN", "Orvanta"}) {
                if (contains(english, product)) {
                    EXPECT_TRUE(contains(text, product)) << describe(row, column);
                    break;
                }
            }
        }
    }
}

TEST(TranslationTable, TranslationsKeepTheEdgeSpacesOfTheEnglishText) {
    std::size_t rowsWithEdgeSpaces = 0;
    for (const TranslationRow& row : translationTable()) {
        const std::string& english = row[0];
        // The sum is compared with 0 before the choice, so a row with spaces at both ends still
        // counts once.
        rowsWithEdgeSpaces += leadingSpaces(english) + trailingSpaces(english) > 0 ? 1 : 0;
        for (std::size_t column = 1; column < translationColumnCount; ++column) {
            const std::string& text = row[column];
            EXPECT_EQ(leadingSpaces(text), leadingSpaces(english)) << describe(row, column);
            // Chinese ends a label with a full-width colon where English has ": ".
            const bool fullWidthColon = column == static_cast<std::size_t>(TranslationColumn::zh) &&
                                        endsWith(english, ": ") && endsWith(text, "：");
            // Only the trailing spaces are excused: "服务器：" has none where "Server: " has one, but
            // its leading spaces must still match.
            if (!fullWidthColon) {
                EXPECT_EQ(trailingSpaces(text), trailingSpaces(english)) << describe(row, column);
            }
        }
    }
    // " · you have {v}", "Server: ", "Version " and the "updated to " title.
    EXPECT_EQ(rowsWithEdgeSpaces, 4u);
}

TEST(TranslationTable, PersianArabicAndChineseWriteNoStrayLatinWords) {
    // Names that these languages write in Latin letters as they stand.
    const std::set<std::string> everywhere = {"HTTPS",  "QR", "KB4474419", "vless",   "vmess",
                                              "trojan", "ss", "https",     "Program", "Files"};
    const std::set<std::string> chinese = {"VPN", "Windows", "Telegram", "GB", "MB", "Mbps", "ms"};
    const std::set<std::string> arabic = {"VPN"};
    for (const TranslationRow& row : translationTable()) {
        for (TranslationColumn column :
             {TranslationColumn::fa, TranslationColumn::ar, TranslationColumn::zh}) {
            // Persian has no extra words, so it points at the common set again. All the branches
            // are const sets, so the reference binds to one of them without a copy.
            const std::set<std::string>& own = column == TranslationColumn::zh   ? chinese
                                               : column == TranslationColumn::ar ? arabic
                                                                                 : everywhere;
            for (const std::string& word : latinWords(cell(row, column))) {
                // The comparison is by whole word and case: "VPN" passes in Arabic, "vpn" would
                // not.
                EXPECT_TRUE(everywhere.contains(word) || own.contains(word))
                    << "\"" << word << "\" in " << describe(row, static_cast<std::size_t>(column));
            }
        }
    }
}

TEST(TranslationTable, PersianAndArabicWriteTheArabicPercentSign) {
    for (const TranslationRow& row : translationTable()) {
        const bool hasPercent = contains(row[0], "%");
        for (TranslationColumn column : {TranslationColumn::fa, TranslationColumn::ar}) {
            const std::string& text = cell(row, column);
            EXPECT_FALSE(contains(text, "%")) << describe(row, static_cast<std::size_t>(column));
            // Works both ways: a percent sign in English requires the Arabic one, and none in
            // English forbids it.
            EXPECT_EQ(contains(text, "\u066A"), hasPercent)
                << describe(row, static_cast<std::size_t>(column));
        }
    }
    EXPECT_EQ(tr(Language::fa, "{p}%", "{p}%"), "{p}\u066A");
    EXPECT_EQ(tr(Language::ar, "{p}%", "{p}%"), "{p}\u066A");
    EXPECT_EQ(tr(Language::zh, "{p}%", "{p}%"), "{p}%");
}

TEST(TranslationTable, ChineseUsesFullWidthPunctuation) {
    for (const TranslationRow& row : translationTable()) {
        // A copy, because the host names and "://" are erased from it; their ASCII dots and colons
        // are part of an address, not punctuation.
        std::string text = cell(row, TranslationColumn::zh);
        eraseAll(text, client_settings::websiteHost);
        eraseAll(text, client_settings::exampleSiteDomain);
        eraseAll(text, "://");
        // "%" is left out of the list, as Chinese keeps the ASCII sign.
        for (char mark : {',', '.', ':', ';', '?', '!', '"'}) {
            EXPECT_EQ(text.find(mark), std::string::npos)
                << "'" << mark << "' in " << describe(row, 2);
        }
    }
}

TEST(TranslationTable, PersianJoinsVerbPrefixesWithTheZeroWidthNonJoiner) {
    // "می" and "نمی" before a verb stand apart from it by U+200C, neither glued to it nor
    // split off by a space.
    const std::string zwnj = "\u200C";
    for (const TranslationRow& row : translationTable()) {
        std::string text = cell(row, TranslationColumn::fa);
        eraseAll(text, "،");
        for (const std::string& word : split(text, ' ')) {
            for (std::string_view prefix : {"نمی", "می"}) {
                // A word that goes on with "لی" is let through, since its "می" is part of the word
                // itself, as in "میلی" (milli).
                if (word.starts_with(prefix) && !word.starts_with(std::string(prefix) + "لی")) {
                    // The joiner is three bytes in UTF-8, and sizes here count bytes. A prefix
                    // split off by a space is a word of its own, so substr gives an empty string
                    // and the check fails as it should.
                    EXPECT_EQ(word.substr(prefix.size(), zwnj.size()), zwnj)
                        << word << " in " << describe(row, 5);
                    break;
                }
            }
        }
    }
    // Shows that the joiner really occurs in the table, which the loop alone would not prove if no
    // word had a prefix.
    EXPECT_TRUE(contains(tr(Language::fa, "Обновить", "Update"), zwnj));
}

bool isLatinLetter(char32_t ch) {
    // Besides ASCII this takes accented letters, without the signs × (U+00D7) and ÷ (U+00F7) that
    // lie among them, and the block at U+1E00 that Vietnamese needs, such as "ế" (U+1EBF).
    return (ch >= U'a' && ch <= U'z') || (ch >= U'A' && ch <= U'Z') ||
           (ch >= 0x00C0 && ch <= 0x024F && ch != 0x00D7 && ch != 0x00F7) ||
           (ch >= 0x1E00 && ch <= 0x1EFF);
}

bool isCyrillicLetter(char32_t ch) {
    // The whole block, so that Tajik "ҳ" (U+04B3) and Kyrgyz "ң" (U+04A3) count as well as the
    // Russian letters.
    return ch >= 0x0400 && ch <= 0x04FF;
}

TEST(TranslationTable, NoWordMixesLatinAndCyrillicLetters) {
    // A Latin "o" or "c" typed inside a Cyrillic word looks right and breaks search,
    // spelling and shaping; suffixes on Latin words are set off by a hyphen.
    for (const TranslationRow& row : translationTable()) {
        for (std::size_t column = 0; column < translationColumnCount; ++column) {
            bool latin = false;
            bool cyrillic = false;
            for (char32_t ch : utf8ToCodePoints(row[column] + " ")) {
                // Anything that is neither Latin nor Cyrillic ends the word, a hyphen or digit
                // included, which is why a Cyrillic suffix after "VPN-" passes. The space added to
                // the text ends the last word.
                if (isLatinLetter(ch) || isCyrillicLetter(ch)) {
                    latin = latin || isLatinLetter(ch);
                    cyrillic = cyrillic || isCyrillicLetter(ch);
                    continue;
                }
                EXPECT_FALSE(latin && cyrillic) << describe(row, column);
                latin = cyrillic = false;
            }
        }
    }
}

TEST(TranslationTable, UzbekWritesItsApostrophesAsItsOwnNameDoes) {
    // "O‘zbekcha": o‘ and g‘ take U+2018; the apostrophe before a suffix takes U+2019.
    for (const TranslationRow& row : translationTable()) {
        // Code points rather than bytes, so that text[i - 1] is the whole character before the
        // mark.
        const std::u32string text = utf8ToCodePoints(cell(row, TranslationColumn::uz));
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Look-alikes are refused outright: the ASCII apostrophe and the modifier letters
            // U+02BB and U+02BC.
            EXPECT_TRUE(text[i] != U'\'' && text[i] != 0x02BB && text[i] != 0x02BC)
                << describe(row, 3);
            // The letter before decides the mark: after o or g, in either case, only U+2018 may
            // stand, and anywhere else only U+2019.
            const bool afterOorG = i > 0 && (text[i - 1] == U'o' || text[i - 1] == U'O' ||
                                             text[i - 1] == U'g' || text[i - 1] == U'G');
            if (text[i] == 0x2018) {
                EXPECT_TRUE(afterOorG) << describe(row, 3);
            }
            if (text[i] == 0x2019) {
                EXPECT_FALSE(afterOorG) << describe(row, 3);
            }
        }
    }
}

TEST(TranslationTable, UzbekJoinsEachCaseSuffixToItsWord) {
    // A suffix on a Latin word or unit stands after an apostrophe (MB’dan), never apart.
    const std::set<std::string> suffixes = {"dan", "da", "ga", "ni", "ning", "siz", "dagi"};
    for (const TranslationRow& row : translationTable()) {
        for (const std::string& word : split(cell(row, TranslationColumn::uz), ' ')) {
            // Only a word equal to a suffix fails: "MB dan" is caught, "MB’dan" is not.
            EXPECT_FALSE(suffixes.contains(word)) << word << " in " << describe(row, 3);
        }
    }
}

TEST(TranslationTable, NamesTheProvidersKeyPageByOneTermInEachLanguage) {
    // Stems, since the case endings vary. Persian says the user panel: its "key page"
    // reads as the keyboard.
    const std::vector<std::pair<TranslationColumn, std::string>> terms = {
        {TranslationColumn::tg, "саҳифаи калид"}, {TranslationColumn::zh, "密钥页面"},
        {TranslationColumn::uz, "kalit sahifas"}, {TranslationColumn::ky, "ачкыч бараг"},
        {TranslationColumn::fa, "پنل کاربری"},    {TranslationColumn::ar, "صفحة المفتاح"},
        {TranslationColumn::vi, "trang khóa"},
    };
    std::size_t rows = 0;
    for (const TranslationRow& row : translationTable()) {
        if (!contains(row[0], "key page")) {
            continue;
        }
        ++rows;
        for (const auto& [column, term] : terms) {
            // Lower case first, because the terms are written in lower case and a translation may
            // open a sentence with one.
            EXPECT_TRUE(contains(unicodeLower(cell(row, column)), term))
                << describe(row, static_cast<std::size_t>(column));
        }
    }
    // Key expired, device limit, traffic allowance.
    EXPECT_EQ(rows, 3u);
}

TEST(TranslationTable, RowsNamingAHostTakeItFromTheBuildSettings) {
    const std::string site(client_settings::websiteHost);
    const std::string example(client_settings::exampleSiteDomain);
    // Each key is the complete English text, put together from the same settings as the host
    // expected in the result. A lookup succeeds only if the table's key comes out identical.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Check your internet connection and try again, or download the installer from " + site +
             ".",
         site},
        {"The Orvanta VPN service is not responding. Reinstall the app from " + site + ".", site},
        {"Enter a domain, for example " + example, example},
    };
    for (const auto& [english, host] : rows) {
        for (Language language : {Language::tg, Language::zh, Language::uz, Language::ky,
                                  Language::fa, Language::ar, Language::vi}) {
            const std::string text = tr(language, "", english);
            // Needed beside the check for the host: on a miss tr() returns the English text, which
            // contains the host anyway.
            EXPECT_NE(text, english) << english;
            EXPECT_TRUE(contains(text, host)) << text;
        }
    }
}

TEST(TranslationTable, LooksUpTheExactEnglishText) {
    // The lookup comes before the filling, since the key holds "{n}" itself; "7 days left" would
    // match no row.
    EXPECT_EQ(fillPlaceholder(tr(Language::zh, "осталось {n} дн.", "{n} days left"), "{n}", "7"),
              "剩余 7 天");
    // A row may translate to the English text itself.
    EXPECT_EQ(tr(Language::zh, "ГБ", "GB"), "GB");
    EXPECT_EQ(tr(Language::tg, "ГБ", "GB"), "ГБ");
    // Spaces are part of the key: "Server:" is not "Server: ".
    EXPECT_EQ(tr(Language::zh, "Сервер: ", "Server: "), "服务器：");
    EXPECT_EQ(tr(Language::zh, "Сервер:", "Server:"), "Server:");
    EXPECT_EQ(tr(Language::ky, "Подключить", "Connect"), "Туташыңыз");
}

TEST(TranslationTable, NamesEveryLanguageOfTheLanguageScreen) {
    const std::vector<std::string> names = {"Russian", "English", "Tajik",  "Chinese",   "Uzbek",
                                            "Kyrgyz",  "Persian", "Arabic", "Vietnamese"};
    for (const std::string& name : names) {
        for (Language language : {Language::tg, Language::zh, Language::uz, Language::ky,
                                  Language::fa, Language::ar, Language::vi}) {
            // A missing row would come back as the English name, so any other text proves a
            // translation.
            EXPECT_NE(tr(language, "", name), name) << name << " in " << languageCode(language);
        }
    }
    // Each language calls itself by its native name.
    EXPECT_EQ(tr(Language::tg, "Таджикский", "Tajik"), "Тоҷикӣ");
    EXPECT_EQ(tr(Language::fa, "Персидский", "Persian"), "فارسی");
    EXPECT_EQ(tr(Language::ar, "Арабский", "Arabic"), "العربية");
    EXPECT_EQ(tr(Language::vi, "Вьетнамский", "Vietnamese"), "Tiếng Việt");
}

}  // namespace
}  // namespace orvanta
