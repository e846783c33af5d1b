#pragma once

// Small readers for what a subscription provider sends: header lookup, the announcement
// and title texts with their optional "base64:" form, a strict integer reader, an ISO 8601
// timestamp reader with the calendar conversion under it, and the short hash that names
// subscriptions. Beside them the step that turns a body or a pasted text into profiles
// and maps every refusal of the importer onto an ImportFailure code.
//
// Provider replies are outside input: the readers give nothing (or "") for anything they
// cannot use, never a wrapped or negative value in place of an unknown one, and never
// throw. Numbers are read without the locale. No state; every function may run on any
// thread.

#include "common/net.h"
#include "common/parse_error.h"
#include "profiles/profile.h"
#include "subscriptions/subscription.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// The value of the header `name` (given in lower case: the fetch stores names so and
// joins repeated headers with ", "), or nothing when the reply has none.
std::optional<std::string> responseHeader(const net::HttpResponse& reply, std::string_view name);

// The header is present and its trimmed value is "true" in any ASCII letter case.
bool headerIsTrue(const net::HttpResponse& reply, std::string_view name);

// A text starting with "base64:" (any ASCII case) is decoded with base64DecodeText
// (nothing when that fails); any other text comes back unchanged.
std::optional<std::string> decodeBase64Prefixed(std::string_view text);

// The provider's announcement, shown after the client's own message: "" for no value, a
// value over 32768 bytes or a failed "base64:" decoding. Control characters go except
// tab and line feed, and so do the zero-width and bidirectional format characters
// (U+061C, U+200B-U+200F, U+202A-U+202E, U+2066-U+2069), which could make the
// provider's text pass for ours. Trimmed, at most 1024 code points.
std::string announceText(const std::optional<std::string>& value);

// A title or file name for display: "" for no value or a failed "base64:" decoding;
// every control character removed (tab and line feed too) and the same format
// characters as from the announcement, trimmed, at most 100 code points.
std::string headerTitle(const std::optional<std::string>& value);

// A decimal integer, surrounding white space allowed:
// - at most 20 characters of an optional '+' or '-' and digits; beyond the int64 range
//   it saturates to INT64_MAX or INT64_MIN;
// - or, up to 32 characters, a whole number in the floating-point form that PHP panels
//   print for large counters ("1.1650911646515E+14", "10240.0"): digits, an optional
//   fraction and an optional exponent, whose exact value is whole and within the int64
//   range (a fraction or an out-of-range value gives nothing).
// Nothing for anything else: hex, "inf", "nan", inner spaces, a bare sign.
std::optional<int64_t> parseInteger(std::string_view text);

// Unix seconds of "YYYY-MM-DDTHH:MM:SS", an optional '.' with any run of digits, and the
// zone "Z" or "+HH:MM"/"-HH:MM" ('T' and 'Z' in either case), trimmed first. Every field
// is its fixed number of digits and nothing else (no sign, no blank); month 1-12, day
// 1-31 (a day past the month's end runs on into the next month), hour up to 23, minute up
// to 59, second up to 60. Nothing for any other shape, no zone included.
std::optional<int64_t> parseIsoTimestamp(std::string_view text);

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, exact for negative
// years too. Callers keep |year| below 10^12 so that the result and its seconds fit int64.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day);

// The first 32 hex digits of the text's SHA-256: the id of a fetched subscription (of its
// link) and of a pasted configuration (of the text).
std::string shortHash(std::string_view text);

// parseProfiles of the text, with `sourceName` for profiles without a name of their own.
// Throws ImportFailure with an empty message, no delay and no provider state: an
// ImportFailure passes unchanged, a ProfileParseError is mapped by
// importFailureFromParseError, any other exception gives "invalid_config", and an empty
// list "empty_response" (which the importer does not return: it refuses a text without
// profiles with "invalid_config").
std::vector<Profile> parseSubscriptionProfiles(std::string_view text, std::string_view sourceName);

// The error's code, with "invalid_config" turned into "unsupported_protocol" when its
// message holds "not supported" or "does not support"; the English message is not
// carried over (the client shows its own text for the code).
ImportFailure importFailureFromParseError(const ProfileParseError& error);

}  // namespace orvanta
