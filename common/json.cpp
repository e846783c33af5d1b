#include "common/json.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvanta {

namespace {

// Objects of up to this many members find a repeated key by a search of their members;
// larger ones build a hash index of their keys.
constexpr std::size_t searchedMembers = 16;

// Builds the value the way the library's own builder does (a repeated key keeps its first
// place and takes the last value), with two differences. Finished values wait on a stack
// until their object or array closes, which then takes them all at once into storage of
// the right size: the library grows each container as values arrive, and the members of
// an ordered object are copied, whole subtrees with them, each time its storage grows.
// And keys of large objects are found through a hash index: the insertion-ordered object
// finds a key by a linear search, so an object of many members would cost quadratic time.
// Most objects are small, and for them the search is cheaper than the index.
class IndexedJsonBuilder final : public nlohmann::json_sax<Json> {
public:
    Json result;

    bool null() override { return place(Json(nullptr)); }
    bool boolean(bool value) override { return place(Json(value)); }
    bool number_integer(number_integer_t value) override { return place(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return place(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return place(Json(value)); }
    bool string(string_t& value) override { return place(Json(std::move(value))); }
    bool binary(binary_t& value) override { return place(Json::binary(std::move(value))); }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t& name) override {
        keys.push_back(std::move(name));
        return true;
    }
    bool end_object() override { return place(closeObject()); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return place(closeArray()); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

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

Json parseJson(std::string_view text) {
    // The parser recurses once per level; refusing deep texts before parsing keeps a
    // hostile body from exhausting the stack.
    if (!text.empty() && jsonNestingDepth(text) > maxJsonDepth) {
        return Json(Json::value_t::discarded);
    }
    IndexedJsonBuilder builder;
    if (!Json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, /*strict=*/true,
                         /*ignore_comments=*/false)) {
        return Json(Json::value_t::discarded);
    }
    return std::move(builder.result);
}

Json jsonObject(std::size_t members) {
    Json object = Json::object();
    object.get_ref<Json::object_t&>().reserve(members);
    return object;
}

std::string dumpJson(const Json& value) {
    return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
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
