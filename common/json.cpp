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
// place and takes the last value), but finds keys of large objects through a hash index:
// the library looks each key up in the insertion-ordered object, a linear search, so an
// object of many members would cost quadratic time. Most objects are small, and for them
// the search is cheaper than the index.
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
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& name) override {
        pendingKey = std::move(name);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    struct OpenValue {
        Json* value;
        std::unordered_map<std::string, std::size_t> keyIndex;
    };
    // Each open value lives in its parent, which gains no member while it is open.
    std::vector<OpenValue> openValues;
    std::string pendingKey;

    Json* insert(Json value) {
        if (openValues.empty()) {
            result = std::move(value);
            return &result;
        }
        OpenValue& parent = openValues.back();
        if (parent.value->is_array()) {
            Json::array_t& elements = parent.value->get_ref<Json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        Json::object_t::Container& members = parent.value->get_ref<Json::object_t&>();
        if (const std::size_t known = memberIndex(parent, members); known < members.size()) {
            members[known].second = std::move(value);
            return &members[known].second;
        }
        members.emplace_back(std::move(pendingKey), std::move(value));
        if (!parent.keyIndex.empty()) {
            parent.keyIndex.emplace(members.back().first, members.size() - 1);
        }
        return &members.back().second;
    }

    // The place of the pending key among the members, or their count when it is new.
    std::size_t memberIndex(OpenValue& parent, const Json::object_t::Container& members) {
        if (members.size() < searchedMembers) {
            std::size_t index = 0;
            while (index < members.size() && members[index].first != pendingKey) {
                ++index;
            }
            return index;
        }
        if (parent.keyIndex.empty()) {
            for (std::size_t index = 0; index < members.size(); ++index) {
                parent.keyIndex.emplace(members[index].first, index);
            }
        }
        const auto known = parent.keyIndex.find(pendingKey);
        return known == parent.keyIndex.end() ? members.size() : known->second;
    }

    bool place(Json value) {
        insert(std::move(value));
        return true;
    }

    bool open(Json value) {
        openValues.push_back({insert(std::move(value)), {}});
        return true;
    }

    bool close() {
        openValues.pop_back();
        return true;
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
