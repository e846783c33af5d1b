#pragma once

// JSON helpers shared by both programs: parsing that refuses deep nesting and never
// throws, and compact writing that never fails on bad UTF-8. JSON values passed between
// modules are the insertion-ordered type, so objects are written in the order built.
// Every function is re-entrant and may be called from any thread at once.

#include "common/crypto.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanta {

// The JSON value type of the whole code base: objects keep their insertion order.
using Json = nlohmann::ordered_json;

// The deepest nesting of '[' and '{' that parseJson accepts (64 parses, 65 is refused).
inline constexpr int maxJsonDepth = 64;

// Deepest nesting of '[' and '{' outside JSON strings, found by one scan without
// parsing; 0 for the empty text. Inside a string a backslash escapes the next byte.
// Closers lower the depth without any matching, also below zero, so "]]][[[" is 0.
int jsonNestingDepth(std::string_view text);

// Parses one JSON value (comments not allowed, only white space after it) into the value
// the JSON library's own reader would give: one byte order mark at the start is passed
// over, and a NUL byte outside a string ends the text. Returns the discarded value (test
// with is_discarded()) for text nested deeper than maxJsonDepth, which is refused before
// parsing, and for invalid, truncated or empty text.
Json parseJson(std::string_view text);

// parseJson for text that holds secrets: the reader's working copy of the text is wiped
// before it is freed. The strings of the value are the JSON library's own and are freed
// unwiped with it; a number beyond rapidjson's exponent range sends the text through the
// library's reader, whose buffers are its own too.
Json parseSecretJson(std::string_view text);

// An empty object with room for `members` members. The members of an ordered object are
// copied, not moved, when its storage grows, so an object that will hold large values
// reserves its room before they are added.
Json jsonObject(std::size_t members);

// Compact JSON text: no spaces or line breaks, characters above U+007F written as
// UTF-8, invalid UTF-8 inside strings written as U+FFFD, members in insertion order.
std::string dumpJson(const Json& value);

// dumpJson into storage that is wiped whenever it is given back: the buffers the text
// leaves behind as it grows, and its last one when it is freed.
SecretText dumpSecretJson(const Json& value);

// The member under the exact key (byte for byte), or null when `value` is no object or
// has no such member. Lets lenient readers test a member's type before reading it.
const Json* findJsonMember(const Json& value, const char* key);
const Json* findJsonMember(const Json& value, std::string_view key);

// The member under the exact key when it is an object; null otherwise.
const Json* findJsonObject(const Json& value, std::string_view key);

}  // namespace orvanta
