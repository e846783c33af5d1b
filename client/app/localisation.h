#pragma once

// The client's interface languages and every text it shows.
//
// Each call site writes its text twice, in Russian and in English, and passes both to
// `tr`; Russian and English are returned as given, the seven other languages are looked
// up in the translation table (translations.h) under the English text, byte for byte.
// Placeholders ("{v}", "{n}", "{a}", "{b}", "{name}", "{p}") stay in the looked-up text
// and the caller fills them afterwards with `fillPlaceholder`.
//
// The module keeps no state beyond the language table and the translation map, each
// built once on first use behind a thread-safe one-time initialisation and only read
// afterwards. Every function is re-entrant, returns a new string and never throws
// (beyond memory exhaustion). The client calls them from its UI thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvanta {

// An index into the language table, in the order the Language screen lists them.
// Persian and Arabic are laid out right to left; the layout decides that, not this table.
enum class Language : int {
    ru = 0,
    en = 1,
    tg = 2,
    zh = 3,
    uz = 4,
    ky = 5,
    fa = 6,
    ar = 7,
    vi = 8
};

inline constexpr std::size_t languageCount = 9;

struct LanguageInfo {
    Language id;
    std::string_view code;        // "ru", "en", ...: the settings' language code
    std::string_view nativeName;  // the language's name in itself, UTF-8
};

// The nine rows in Language order.
const std::array<LanguageInfo, languageCount>& languages();

// The language whose code equals `code` exactly (case-sensitive); anything else, the
// empty text included, gives en.
Language languageFromCode(std::string_view code);

// The language's code; a value outside the table gives "en".
std::string languageCode(Language language);

// The language of a locale tag such as "ru-RU", "tg-Cyrl-TJ" or "uz_Latn": only the part
// before the first "-" or "_" counts, compared exactly with the nine codes; "uk", "be"
// and "kk" give ru; everything else, the empty tag included, gives en.
Language languageFromLocale(std::string_view locale);

// The text to show: `russian` for ru, `english` for en, otherwise the translation found
// under `english` in the translation table, or `english` itself when the table has no
// such row (or the language is outside the table).
std::string tr(Language language, std::string_view russian, std::string_view english);

// Texts that more than one place shows, looked up once so that every place reads the same:
// the title of the purchase card and dialog, the latency check of the server list and of a
// subscription's menu, and the Quit of the tray menu and of a required update.
std::string buyASubscriptionText(Language language);
std::string checkLatencyText(Language language);
std::string quitText(Language language);

// `text` with the first occurrence of `placeholder` replaced by `value`; a text without
// the placeholder comes back unchanged, so a translation that lost it can never fail a
// paint.
std::string fillPlaceholder(std::string text, std::string_view placeholder, std::string_view value);

// A messenger handle as shown: a left-to-right mark, "@" and the handle, so that a
// right-to-left line keeps the at sign before the handle.
inline std::string shownHandle(std::string_view handle) {
    return "\u200E@" + std::string(handle);
}

// A text from outside (release notes in whichever language the server had) as a
// right-to-left window shows it: a left-to-right mark ends each line, so that the closing
// punctuation of a left-to-right line stays at its end; a right-to-left line keeps its own.
inline std::string withLeftToRightLineEnds(std::string_view text) {
    std::string shown;
    for (const char unit : text) {
        if (unit == '\n')
            shown += "\u200E";
        shown += unit;
    }
    return shown + "\u200E";
}

// "3 days left" / "ещё 3 дня" / Arabic with the noun form its count takes ("المتبقي 3 أيام",
// "المتبقي 11 يومًا", one and two in words) / the table's "{n} days left" filled in; a
// negative count reads as 0.
std::string daysLeftText(Language language, std::int64_t days);

// At most one decimal: "%.0f" from 100 up, "%.1f" below; a decimal comma in every
// language except English and Chinese.
std::string formatDecimal(Language language, double value);

// Traffic in units of 2^30 bytes: the table's "{a} of {b} GB" filled in, in the order each
// language gives used and total ("1.5 of 10 GB"), or the figure and the translated "GB"
// ("13 GB") when the total is 0 or negative. A figure of 10 or more, or a whole one, is
// rounded to an integer (halves away from zero); a smaller one gets formatDecimal.
std::string formatTraffic(Language language, std::int64_t usedBytes, std::int64_t totalBytes);

// The local calendar date as "dd.mm.yyyy", the same in every language. A time that cannot
// be converted reads as "00.01.1900" (the all-zero calendar time).
std::string formatDate(std::int64_t unixSeconds);

// Elapsed time as "hh:mm:ss"; hours do not wrap at 24 and a negative count reads as 0.
std::string formatDuration(std::int64_t seconds);

// The message for an error code word, through `tr`; a word without a message of its own
// ("cancelled" and any word the client does not know) gets the general message.
std::string errorText(Language language, std::string_view code);

}  // namespace orvanta
