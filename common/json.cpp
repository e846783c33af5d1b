#include "common/json.h"

namespace orvanta {

int jsonNestingDepth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char byte : text) {
        if (escaped) {
            escaped = false;
        } else if (inString && byte == '\\') {
            escaped = true;
        } else if (byte == '"') {
            inString = !inString;
        } else if (inString) {
            continue;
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
    return Json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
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
    if (!value.is_object()) {
        return nullptr;
    }
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

}  // namespace orvanta
