/*
 * Builds the translation table on the first call and returns a reference to that same table on
 * later ones. Rows are fixed-size arrays, so a text's language is given by its position alone and
 * the order within a row must match TranslationColumn.
 */
#include "client/app/translations.h"

namespace orvanta {

// Each row: English (the key), then Tajik, Simplified Chinese, Uzbek (Latin), Kyrgyz,
// Persian, Arabic, Vietnamese. "\u200c" is the zero-width non-joiner of Persian.
const std::vector<TranslationRow>& translationTable() {
    // Initialisation of a function-local static runs once even when threads make the first call
    // together. Placeholders are named, not positional, so a row may reorder them: the Uzbek
    // "Downloaded" text has {b} before {a}.
    static const std::vector<TranslationRow> table = [] {
        // clang-format off
        return std::vector<TranslationRow>{
            {"Connect",
             "Пайваст шавед",
             "连接",
             "Ulaning",
             "Туташыңыз",
             "متصل شوید",
             "اتصل",
             "Kết nối"},
            {"Downloaded {a} of {b} MB",
             "Зеркашӣ шуд {a} аз {b} МБ",
             "已下载 {a} / {b} MB",
             "{b} MB dan {a} MB yuklandi",
             "{b} МБ ичинен {a} МБ жүктөлдү",
             "{a} از {b} مگابایت دانلود شد",
             "تم تنزيل {a} من {b} ميغابايت",
             "Đã tải {a} / {b} MB"},
            {"GB",
             "ГБ",
             "GB",
             "GB",
             "ГБ",
             "گیگابایت",
             "غ.ب",
             "GB"},
            {"{n} days left",
             "{n} рӯз монд",
             "剩余 {n} 天",
             "{n} kun qoldi",
             "{n} күн калды",
             "{n} روز مانده",
             "المتبقي {n} يوم",
             "còn {n} ngày"},
            {"{p}%",
             "{p}%",
             "{p}%",
             "{p}%",
             "{p}%",
             "{p}٪",
             "{p}٪",
             "{p}%"},
        };
        // clang-format on
    }();
    return table;
}

}  // namespace orvanta
