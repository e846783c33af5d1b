#include "common/json.h"

#include <rapidjson/reader.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvanta {

namespace {

// Objects of up to this many members find a repeated key by a search of their members;
// larger ones build a hash index of their keys.
constexpr std::size_t searchedMembers = 16;

// How far past the end of a text rapidjson's UTF-8 check may read: the continuation
// bytes of a four-byte sequence.
constexpr std::size_t utf8CheckReadsPast = 3;

// Bytes ED A0..BF open the UTF-8 form of a UTF-16 surrogate, which is no character.
bool hasEncodedSurrogate(const char* text, std::size_t length) {
    const char* end = text + length;
    for (const char* lead = text;
         (lead = static_cast<const char*>(std::memchr(lead, '\xED', end - lead))); ++lead) {
        if (lead + 1 < end && static_cast<unsigned char>(lead[1]) >= 0xA0) {
            return true;
        }
    }
    return false;
}

Json numberFromText(std::string_view text) {
    const bool integral = text.find_first_of(".eE") == std::string_view::npos;
    if (integral && text.front() == '-') {
        std::int64_t value = 0;
        if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc()) {
            return Json(value);
        }
    } else if (integral) {
        std::uint64_t value = 0;
        if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc()) {
            return Json(value);
        }
    }
    // Fractions, exponents and integers beyond 64 bits are rare in what is read here;
    // the library reads them, so that every double is exactly the one it would make.
    return Json::parse(text, nullptr, /*allow_exceptions=*/false);
}

// Builds the value from rapidjson's reader, whose lexer is several times faster than the
// JSON library's, the way the library's own reader does (a repeated key keeps its first
// place and takes the last value), with two differences. Finished values wait on a stack until
// their object or array closes, which then takes them all at once into storage of the right size:
// the library grows each container as values arrive, and the members of an ordered object are
// copied, whole subtrees with them, each time its storage grows. And keys of large objects are
// found through a hash index: the insertion-ordered object finds a key by a linear search, so an
// object of many members would cost quadratic time. Most objects are small, and for them the search
// is cheaper than the index.
//
// Numbers arrive as their text and become the values the library's reader would make:
// integers that fit 64 bits as signed (with a minus) or unsigned, anything else read by
// the library itself. Strings arrive validated as UTF-8, except that rapidjson writes an
// escaped lone low surrogate ("\udc00") as its three bytes, which the library refuses.
class IndexedJsonBuilder final
    : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, IndexedJsonBuilder> {
public:
    Json result;

    bool Null() { return place(Json(nullptr)); }
    bool Bool(bool value) { return place(Json(value)); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        Json number = numberFromText(std::string_view(text, length));
        return !number.is_discarded() && place(std::move(number));
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        if (hasEncodedSurrogate(text, length)) {
            return false;
        }
        return place(Json(std::string(text, length)));
    }
    bool StartObject() { return open(); }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (hasEncodedSurrogate(text, length)) {
            return false;
        }
        keys.emplace_back(text, length);
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return place(closeObject()); }
    bool StartArray() { return open(); }
    bool EndArray(rapidjson::SizeType) { return place(closeArray()); }

private:
    // Where the values (and, for an object, the keys) of an open container begin.
    struct OpenContainer {
        std::size_t firstValue;
        std::size_t firstKey;
    };
    std::vector<OpenContainer> openContainers;
    std::vector<Json> values;
    std::vector<std::string> keys;

    bool place(Json value) {
        if (openContainers.empty()) {
            result = std::move(value);
        } else {
            values.push_back(std::move(value));
        }
        return true;
    }

    bool open() {
        openContainers.push_back({values.size(), keys.size()});
        return true;
    }

    Json closeArray() {
        const std::size_t first = openContainers.back().firstValue;
        openContainers.pop_back();
        Json array = Json::array();
        Json::array_t& elements = array.get_ref<Json::array_t&>();
        elements.reserve(values.size() - first);
        for (std::size_t index = first; index < values.size(); ++index) {
            elements.push_back(std::move(values[index]));
        }
        values.resize(first);
        return array;
    }

    Json closeObject() {
        const OpenContainer open = openContainers.back();
        openContainers.pop_back();
        Json object = jsonObject(values.size() - open.firstValue);
        Json::object_t::Container& members = object.get_ref<Json::object_t&>();
        std::unordered_map<std::string_view, std::size_t> keyIndex;
        for (std::size_t index = 0; open.firstValue + index < values.size(); ++index) {
            std::string& name = keys[open.firstKey + index];
            Json& value = values[open.firstValue + index];
            if (const std::size_t known = memberIndex(members, keyIndex, name);
                known < members.size()) {
                members[known].second = std::move(value);
                continue;
            }
            members.emplace_back(std::move(name), std::move(value));
            if (!keyIndex.empty()) {
                keyIndex.emplace(members.back().first, members.size() - 1);
            }
        }
        values.resize(open.firstValue);
        keys.resize(open.firstKey);
        return object;
    }

    // The place of `name` among the members, or their count when it is new. The members
    // never move: their storage was reserved for all of them.
    static std::size_t memberIndex(const Json::object_t::Container& members,
                                   std::unordered_map<std::string_view, std::size_t>& keyIndex,
                                   const std::string& name) {
        if (members.size() < searchedMembers) {
            std::size_t index = 0;
            while (index < members.size() && members[index].first != name) {
                ++index;
            }
            return index;
        }
        if (keyIndex.empty()) {
            for (std::size_t index = 0; index < members.size(); ++index) {
                keyIndex.emplace(members[index].first, index);
            }
        }
        const auto known = keyIndex.find(name);
        return known == keyIndex.end() ? members.size() : known->second;
    }
};

// The position of the quote that closes the string opened at `open`, or the size when
// the text ends first. Strings are most of a configuration, so they are passed over a
// quote at a time: a quote is escaped when an odd run of backslashes stands before it.
std::size_t closingQuote(std::string_view text, std::size_t open) {
    for (std::size_t quote = text.find('"', open + 1); quote != std::string_view::npos;
         quote = text.find('"', quote + 1)) {
        std::size_t backslashes = 0;
        while (quote - backslashes > open + 1 && text[quote - backslashes - 1] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 0) {
            return quote;
        }
    }
    return text.size();
}

}  // namespace

int jsonNestingDepth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    for (std::size_t position = 0; position < text.size(); ++position) {
        const char byte = text[position];
        if (byte == '"') {
            position = closingQuote(text, position);
        } else if (byte == '[' || byte == '{') {
            ++depth;
            if (depth > deepest) {
                deepest = depth;
            }
        } else if (byte == ']' || byte == '}') {
            --depth;
        }
    }
    return deepest;
}

namespace {

// The body of parseJson, reading from a working copy of type Text.
template <typename Text>
Json parseCopy(std::string_view text) {
    // The parser recurses once per level; refusing deep texts before parsing keeps a
    // hostile body from exhausting the stack.
    if (!text.empty() && jsonNestingDepth(text) > maxJsonDepth) {
        return Json(Json::value_t::discarded);
    }
    // As the library's reader, pass over one byte order mark at the start. Both readers
    // take a NUL byte outside strings for the end of the text.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(byteOrderMark)) {
        text.remove_prefix(byteOrderMark.size());
    }
    // Read in place, from a copy: strings are unescaped into the copy itself, so that the
    // reader needs no storage of its own. Its UTF-8 check takes the three bytes after a
    // lead byte before it looks at them, so a sequence cut off by the end of the text
    // would be read past it: zeros after the end stop the check there.
    Text copy;
    copy.reserve(text.size() + utf8CheckReadsPast);
    copy.append(text).append(utf8CheckReadsPast, '\0');
    rapidjson::InsituStringStream stream(copy.data());
    IndexedJsonBuilder builder;
    rapidjson::Reader reader;
    constexpr unsigned flags = rapidjson::kParseInsituFlag | rapidjson::kParseValidateEncodingFlag |
                               rapidjson::kParseNumbersAsStringsFlag;
    const rapidjson::ParseResult parsed = reader.Parse<flags>(stream, builder);
    if (parsed.Code() == rapidjson::kParseErrorNumberTooBig) {
        // rapidjson refuses an exponent beyond a double's range even where the number is
        // in it ("0e400" is 0); the library reads such a rare text itself.
        return Json::parse(text, nullptr, /*allow_exceptions=*/false);
    }
    if (parsed.IsError()) {
        return Json(Json::value_t::discarded);
    }
    return std::move(builder.result);
}

// The writer Json::dump runs, into a text of type Text: dump writes only into the
// library's own string type, whose storage is never wiped.
template <typename Text>
Text dumpCompact(const Json& value) {
    Text text;
    nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char, Text>(text),
                                              ' ', Json::error_handler_t::replace);
    writer.dump(value, /*pretty_print=*/false, /*ensure_ascii=*/false, /*indent_step=*/0);
    return text;
}

}  // namespace

Json parseJson(std::string_view text) {
    return parseCopy<std::string>(text);
}

Json parseSecretJson(std::string_view text) {
    return parseCopy<SecretText>(text);
}

Json jsonObject(std::size_t members) {
    Json object = Json::object();
    object.get_ref<Json::object_t&>().reserve(members);
    return object;
}

std::string dumpJson(const Json& value) {
    return dumpCompact<std::string>(value);
}

SecretText dumpSecretJson(const Json& value) {
    return dumpCompact<SecretText>(value);
}

const Json* findJsonMember(const Json& value, const char* key) {
    return findJsonMember(value, std::string_view(key));
}

const Json* findJsonMember(const Json& value, std::string_view key) {
    if (!value.is_object()) {
        return nullptr;
    }
    // The members in order, compared without building a key string.
    for (const auto& [name, member] : value.get_ref<const Json::object_t&>()) {
        if (name == key) {
            return &member;
        }
    }
    return nullptr;
}

const Json* findJsonObject(const Json& value, std::string_view key) {
    const Json* member = findJsonMember(value, key);
    return member != nullptr && member->is_object() ? member : nullptr;
}

}  // namespace orvanta
