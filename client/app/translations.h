#pragma once

// The translation table: one row per English text that a call site passes to `tr`
// (localisation.h), with its translations into the seven languages that have no text at
// the call site. Static data compiled into the client, built once on first use (three
// rows name a host or an example domain from the client's build settings) and only read
// afterwards; safe to call from any thread.
//
// What every row keeps (the table's test checks each of these):
// - the English text byte for byte as the call site passes it, leading and trailing
//   spaces and typographic characters included; each translation keeps those spaces,
//   except where the language punctuates otherwise (Chinese ends "Server: " with a
//   full-width colon);
// - the same placeholders as the English text, where the language puts them;
// - the one line break of the two-line row;
// - "Orvanta" and "Orvanta VPN" in Latin letters in every language;
// - the Arabic percent sign in the Persian and Arabic percent row, and the zero-width
//   non-joiner in Persian where the language needs it.
// Terms used the same way on every screen are listed in translations_glossary.md.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace orvanta {

// The columns of a row, in table order; the column of a table language is its Language
// value minus one.
enum class TranslationColumn : std::size_t { en, tg, zh, uz, ky, fa, ar, vi };

inline constexpr std::size_t translationColumnCount = 8;

using TranslationRow = std::array<std::string, translationColumnCount>;

const std::vector<TranslationRow>& translationTable();

}  // namespace orvanta
