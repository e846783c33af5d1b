/*
 * Turns language codes, locale tags, counts, byte totals, times and error codes into the text the
 * client shows. Most wording goes through tr, which picks one of the two texts its caller passes
 * or finds a translation in a map built on first need. Texts with figures are made in two steps:
 * the number becomes a string, then replaces a placeholder in the looked-up template. Error codes
 * first resolve to a Russian and English pair, which then takes the same path through tr.
 * Positions matter: a Language value indexes the language table and, less one, a translation row,
 * so enum, table and columns have to change together.
 */
#include "client/app/localisation.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

#include "client/app/translations.h"

namespace orvanta {

// Row order has to match the enum values, because languageCode indexes this array directly:
// Language::tg is 2 and so must be the third row. The two code lookups scan it instead and return
// the id stored in the row.
const std::array<LanguageInfo, languageCount>& languages() {
    // The array size is fixed by languageCount. A row too many does not compile, but a row too few
    // does: the gap is zero-filled, which gives it an empty code and the id ru.
    static const std::array<LanguageInfo, languageCount> table = {{
        {Language::ru, "ru", "Русский"},
        {Language::en, "en", "English"},
        {Language::tg, "tg", "Тоҷикӣ"},
        {Language::zh, "zh", "简体中文"},
        {Language::uz, "uz", "O‘zbekcha"},
        {Language::ky, "ky", "Кыргызча"},
        {Language::fa, "fa", "فارسی"},
        {Language::ar, "ar", "العربية"},
        {Language::vi, "vi", "Tiếng Việt"},
    }};
    return table;
}

Language languageFromCode(std::string_view code) {
    for (const LanguageInfo& info : languages()) {
        if (info.code == code) {
            return info.id;
        }
    }
    return Language::en;
}

std::string languageCode(Language language) {
    // A negative enum value becomes a huge unsigned number here, so the single upper-bound test
    // below rejects values on both sides of the table.
    const auto index = static_cast<std::size_t>(language);
    return index < languageCount ? std::string(languages()[index].code) : std::string("en");
}

Language languageFromLocale(std::string_view locale) {
    // Without a separator find_first_of returns npos, and substr then keeps the whole tag: "ky"
    // stays "ky", while "zh-Hans-CN" is cut to "zh". A tag that begins with a separator leaves an
    // empty prefix, matches no row and ends as en.
    const std::string_view prefix = locale.substr(0, locale.find_first_of("-_"));
    for (const LanguageInfo& info : languages()) {
        if (info.code == prefix) {
            return info.id;
        }
    }
    // Users of these locales read the Russian interface sooner than the English one.
    if (prefix == "uk" || prefix == "be" || prefix == "kk") {
        return Language::ru;
    }
    return Language::en;
}

namespace {

// English text -> its row; keys view the table's own strings, which live as long as the
// program.
using TranslationMap = std::map<std::string_view, const TranslationRow*>;

// Maps each English text to a pointer to its whole row, so one search serves all the looked-up
// languages and the column is chosen afterwards by tr.
const TranslationMap& translationMap() {
    static const TranslationMap map = [] {
        TranslationMap built;
        // The loop variable has to stay a reference: the map stores its address and a view of its
        // text, and both would dangle if each row were copied into the loop.
        for (const TranslationRow& row : translationTable()) {
            // emplace does not overwrite, so when two rows share an English text the earlier one
            // is used.
            built.emplace(row[static_cast<std::size_t>(TranslationColumn::en)], &row);
        }
        return built;
    }();
    return map;
}

}  // namespace

// The English argument has two roles: it is the text shown for English and the key of the lookup.
// Rewording it at a call site without changing the table row makes the looked-up languages fall
// back to English.
std::string tr(Language language, std::string_view russian, std::string_view english) {
    if (language == Language::ru) {
        return std::string(russian);
    }
    const auto index = static_cast<std::size_t>(language);
    // English leaves before the map is touched, so neither Russian nor English causes it to be
    // built. Past this test the index lies between 2 and 8.
    if (language == Language::en || index >= languageCount) {
        return std::string(english);
    }
    const TranslationMap& map = translationMap();
    const auto found = map.find(english);
    if (found == map.end()) {
        return std::string(english);
    }
    // A row has no Russian column, so its columns sit one below the enum: tg (2) reads column 1
    // and vi (8) reads column 7. Russian, whose index 0 would wrap around in the subtraction, has
    // already returned above.
    return (*found->second)[index - 1];
}

std::string buyASubscriptionText(Language language) {
    return tr(language, "Оформить подписку", "Buy a subscription");
}

std::string checkLatencyText(Language language) {
    return tr(language, "Проверить пинг", "Check latency");
}

std::string quitText(Language language) {
    return tr(language, "Выход", "Quit");
}

// Takes the text by value and edits that copy. Only one occurrence is replaced and the inserted
// value is not searched again, so a text with two different placeholders needs two calls, as in
// formatTraffic.
std::string fillPlaceholder(std::string text, std::string_view placeholder,
                            std::string_view value) {
    // Searching for an empty placeholder would succeed at position 0 and put the value in front of
    // the text, so it is treated as not found.
    const std::size_t at = placeholder.empty() ? std::string::npos : text.find(placeholder);
    if (at != std::string::npos) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

namespace {

// The Russian word after a count: "день", "дня" or "дней".
std::string_view russianDayWord(std::int64_t count) {
    const std::int64_t lastTwo = count % 100;
    const std::int64_t last = count % 10;
    // The teens are tested before the last digit because they break its rule: 11 and 112 take
    // "дней" although they end in 1 and 2, while 21 takes "день" and 22 takes "дня".
    if (lastTwo >= 11 && lastTwo <= 14) {
        return "дней";
    }
    if (last == 1) {
        return "день";
    }
    if (last >= 2 && last <= 4) {
        return "дня";
    }
    return "дней";
}

// The Arabic count of days as Arabic grammar words it: one and two take the noun alone
// (singular and dual), 3 to 10 the plural, 11 to 99 the accusative singular, and the
// hundreds (and 0) the genitive singular; the last two digits decide past a hundred.
std::string arabicDayCount(std::int64_t count) {
    // One and two are compared as whole counts, not by their last two digits, since only these
    // exact values are written without a numeral; 101 and 102 keep their digits.
    if (count == 1) {
        return "يوم واحد";
    }
    if (count == 2) {
        return "يومان";
    }
    const std::int64_t lastTwo = count % 100;
    const std::string digits = std::to_string(count);
    // The last two digits decide here, so 103 takes the same plural as 3, and 111 falls to the
    // next test like 11.
    if (lastTwo >= 3 && lastTwo <= 10) {
        return digits + " أيام";
    }
    if (lastTwo >= 11) {
        return digits + " يومًا";
    }
    // What remains is 0 and the counts whose last two digits are 00, 01 or 02, such as 100, 101
    // and 202.
    return digits + " يوم";
}

}  // namespace

// English, Russian and Arabic choose the noun by the count and are put together here; the other
// languages use one template for every count, with only the number filled in.
std::string daysLeftText(Language language, std::int64_t days) {
    // Clamping first keeps a minus sign out of the text and gives the word helpers the
    // non-negative count they rely on: -3 reads as 0 days.
    const std::int64_t count = days < 0 ? 0 : days;
    const std::string digits = std::to_string(count);
    if (language == Language::en) {
        return digits + (count == 1 ? " day left" : " days left");
    }
    if (language == Language::ru) {
        return "ещё " + digits + " " + std::string(russianDayWord(count));
    }
    if (language == Language::ar) {
        return "المتبقي " + arabicDayCount(count);
    }
    return fillPlaceholder(tr(language, "осталось {n} дн.", "{n} days left"), "{n}", digits);
}

namespace {

// The format must consume exactly one double, since snprintf cannot check it against the argument.
// A longer result would be cut to the buffer, not written past it.
std::string printNumber(const char* format, double value) {
    char buffer[352];  // wide enough for the largest double printed without decimals
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

// The limit of 100 is tested on the unrounded value. In Russian 12.34 gives "12,3" and 250.4 gives
// "250".
std::string formatDecimal(Language language, double value) {
    std::string text = printNumber(value >= 100 ? "%.0f" : "%.1f", value);
    if (language != Language::en && language != Language::zh) {
        // Swaps the point that printf writes under the default "C" numeric locale. Without
        // decimals there is no point and the loop changes nothing.
        for (char& ch : text) {
            if (ch == '.') {
                ch = ',';
            }
        }
    }
    return text;
}

namespace {

constexpr double bytesPerGigabyte = 1073741824.0;  // 2^30

std::string trafficFigure(Language language, std::int64_t bytes) {
    const double figure = static_cast<double>(bytes) / bytesPerGigabyte;
    // Dividing by a power of two adds no rounding of its own, so the test for a whole figure is
    // reliable: 3221225472 bytes give exactly 3 and print as "3", not "3.0". Zero also counts as
    // whole.
    if (figure >= 10 || figure == std::trunc(figure)) {
        // Rounding before printing settles the halves: 10.5 becomes 11, where "%.0f" alone may
        // round a tie to the even 10.
        return printNumber("%.0f", std::round(figure));  // std::round: halves away from zero
    }
    // Only fractional figures below 10 get here, so formatDecimal always uses its one-decimal
    // form: 1610612736 bytes give "1.5" in English and "1,5" in Russian.
    return formatDecimal(language, figure);
}

}  // namespace

std::string formatTraffic(Language language, std::int64_t usedBytes, std::int64_t totalBytes) {
    const std::string used = trafficFigure(language, usedBytes);
    // Dropping the total also avoids a text such as "13 of 0 GB".
    if (totalBytes <= 0) {
        return used + " " + tr(language, "ГБ", "GB");
    }
    // One text for the whole figure: several languages name the total first.
    const std::string figure = tr(language, "{a} из {b} ГБ", "{a} of {b} GB");
    // Placeholders are found by name, so a translation may put {b} before {a}. The figure filled
    // in first holds no braces and cannot be mistaken for the second placeholder.
    return fillPlaceholder(fillPlaceholder(figure, "{a}", used), "{b}",
                           trafficFigure(language, totalBytes));
}

std::string formatDate(std::int64_t unixSeconds) {
    const auto time = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
#ifdef _WIN32
    // The two platforms take the arguments in opposite order and report failure differently, a
    // non-zero code here and a null pointer below. Both fill the caller's own struct instead of a
    // shared static one.
    if (localtime_s(&local, &time) != 0) {
        // Zeroed again because a failed conversion may already have written to the struct, and the
        // fields are printed whatever happened.
        local = std::tm{};
    }
#else
    if (localtime_r(&time, &local) == nullptr) {
        local = std::tm{};
    }
#endif
    char buffer[64];
    // tm_mon counts from 0 and tm_year from 1900: 5 March 2024 is held as 5, 2 and 124 and prints
    // as "05.03.2024".
    std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900);
    return buffer;
}

std::string formatDuration(std::int64_t seconds) {
    // long long is the type "%lld" requires, while std::int64_t may be plain long on some
    // platforms.
    const long long total = seconds < 0 ? 0 : static_cast<long long>(seconds);
    char buffer[64];
    // Only minutes and seconds are reduced modulo 60; hours take the full quotient and grow past
    // two digits if needed. 90061 seconds give 25, 1 and 1, printed as "25:01:01".
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", total / 3600, (total / 60) % 60,
                  total % 60);
    return buffer;
}

namespace {

// One message and the codes that share it. The views refer to string literals, so rows can be
// returned by reference and kept for the life of the program.
struct ErrorMessage {
    std::array<std::string_view, 3> codes;  // unused slots stay empty
    // Also the key under which tr finds the other translations, so it has to equal the English
    // text of a translation row.
    std::string_view english;
    std::string_view russian;
};

// Compared in order; the last row is the message of every other code.
constexpr ErrorMessage errorMessages[] = {
    {{"direct_sites_unsupported"},
     "This server does not support smart routing. Turn it off in settings or choose another "
     "server.",
     "Этот сервер не поддерживает умный роутинг. Выключите его в настройках или выберите "
     "другой сервер."},
    {{"web_page"},
     "This is a web page. Copy the import link from your provider, not the website address.",
     "Это веб-страница. Скопируйте ссылку импорта из личного кабинета, а не адрес сайта."},
    {{"empty_link"}, "Paste a key or a link.", "Вставьте ключ или ссылку."},
    {{"foreign_link"},
     "This link is from another service. Please contact support.",
     "Это ссылка стороннего сервиса. Напишите в поддержку."},
    {{"invalid_link", "invalid_config"},
     "No supported configurations found. Check the link and key format.",
     "Не удалось прочитать конфигурации. Проверьте ссылку и формат ключа."},
    {{"access_denied", "key_unavailable"},
     "The key is unavailable or expired. Please check with your provider.",
     "Ключ недоступен или истёк. Проверьте его у провайдера."},
    {{"key_revoked"},
     "Your provider has disabled this key. Contact them to renew access.",
     "Провайдер отключил этот ключ. Обратитесь к нему для продления доступа."},
    {{"key_expired"},
     "This key has expired. Open your provider's key page to renew it.",
     "Срок ключа закончился. Откройте личный кабинет провайдера для продления."},
    {{"traffic_limit"},
     "Your provider's traffic allowance is exhausted. Check access conditions on your key page.",
     "Лимит трафика у провайдера исчерпан. Проверьте условия доступа в личном кабинете."},
    {{"hwid_limit"},
     "Your provider's device limit has been reached. Remove an old device from your key page "
     "or contact support.",
     "Достигнут лимит устройств у провайдера. Удалите старое устройство в личном кабинете или "
     "обратитесь в поддержку."},
    {{"hwid_unsupported"},
     "The provider did not accept the device identifier. Ask your provider to check this key's "
     "compatibility.",
     "Провайдер не принял идентификатор устройства. Проверьте совместимость ключа у "
     "провайдера."},
    {{"rate_limit"},
     "Please wait before refreshing again. Requests are temporarily limited to avoid "
     "overloading your provider.",
     "Подождите перед повторным обновлением. Провайдер временно ограничил частоту запросов."},
    {{"provider_blocked"},
     "The provider has restricted access to this key. Contact your provider's support.",
     "Провайдер ограничил доступ к этому ключу. Обратитесь в его поддержку."},
    {{"redirect"},
     "The link could not be opened: the server redirected it incorrectly.",
     "Не удалось открыть ссылку: сервер неверно её перенаправил."},
    {{"server_error"},
     "The subscription server returned an error. Try again later.",
     "Сервер подписки ответил ошибкой. Повторите попытку позже."},
    {{"empty_response"},
     "The subscription has no servers. Check it with your provider.",
     "В подписке нет ни одного сервера. Проверьте её у провайдера."},
    {{"response_too_large"},
     "The subscription server's response is too large.",
     "Ответ сервера подписки слишком большой."},
    {{"unsupported_protocol"},
     "This protocol is not supported in Orvanta for Windows.",
     "Этот протокол не поддерживается в Orvanta для Windows."},
    {{"missing_balancer_observer"},
     "This auto-select configuration is missing required server observation. Connection was "
     "not started and its rules were not changed. Ask your provider to fix the configuration.",
     "В конфигурации автовыбора нет необходимого мониторинга серверов. Подключение не начато, "
     "правила не изменены. Попросите провайдера исправить конфигурацию."},
    {{"core_failed", "unsafe_config"},
     "Connection failed. Check your server and try again.",
     "Не удалось подключиться. Проверьте сервер и повторите попытку."},
    {{"https_required"}, "A secure HTTPS link is required.", "Нужна защищённая HTTPS-ссылка."},
    {{"changes_not_saved", "settings_unreadable"},
     "Changes are not being saved: the app could not read or write its data files. What was "
     "saved before is kept. Restart the app to try again.",
     "Изменения не сохраняются: приложению не удалось прочитать или записать свои файлы "
     "данных. Сохранённое ранее не тронуто. Перезапустите приложение, чтобы попробовать "
     "снова."},
    {{"timeout", "network", "dns"},
     "The server did not respond. Check your connection and try again.",
     "Сервер не ответил. Проверьте интернет и повторите попытку."},
    {{"tls"},
     "The server certificate could not be verified. Check the date and time on this computer.",
     "Не удалось проверить сертификат сервера. Проверьте дату и время на компьютере."},
    {{"subscriptions_damaged"},
     "Your saved subscriptions are damaged and could not be loaded. A copy was kept. Add them "
     "again with your provider's link.",
     "Сохранённые подписки повреждены и не загрузились. Их копия сохранена. Добавьте их снова по "
     "ссылке провайдера."},
    {{"subscriptions_unreadable"},
     "Your saved subscriptions could not be read. Nothing was overwritten. Restart the app to "
     "load them again.",
     "Не удалось прочитать сохранённые подписки. Ничего не перезаписано. Перезапустите "
     "приложение, чтобы загрузить их снова."},
    {{"service_folder_unsafe"},
     "The Orvanta VPN service was not installed: other users of this computer can change the "
     "app's folder. Install the app in Program Files.",
     "Служба Orvanta VPN не установлена: папку приложения могут менять другие пользователи "
     "компьютера. Установите приложение в Program Files."},
    {{},
     "The action could not be completed. Check your key and connection, then try again.",
     "Не удалось выполнить действие. Проверьте ключ и соединение, затем повторите попытку."},
};

const ErrorMessage& errorMessageFor(std::string_view code) {
    for (const ErrorMessage& message : errorMessages) {
        for (std::string_view candidate : message.codes) {
            // Rows with fewer than three codes have empty slots. Without the first test an empty
            // code would match the spare slot of the first row and show the smart routing message
            // instead of the general one.
            if (!candidate.empty() && candidate == code) {
                return message;
            }
        }
    }
    // The general row has no codes, so the loop cannot select it; it is reached only by position
    // and has to stay last when rows are added.
    return errorMessages[std::size(errorMessages) - 1];
}

}  // namespace

std::string errorText(Language language, std::string_view code) {
    const ErrorMessage& message = errorMessageFor(code);
    return tr(language, message.russian, message.english);
}

}  // namespace orvanta
