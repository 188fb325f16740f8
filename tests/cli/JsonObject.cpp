#include "JsonObject.h"

#include <set>

#include <nlohmann/json.hpp>

namespace CliTest {

using Json = nlohmann::json;

std::optional<JsonObject> ParseJsonObject(const std::string& line)
{
    // The library keeps the last of two equal keys; a reader cannot tell
    // which one a writer meant, so a key twice fails the read.
    std::set<std::string> keys;
    bool twice = false;
    const Json::parser_callback_t noteKeys = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second)
            twice = true;
        return true;
    };
    const Json json = Json::parse(line, noteKeys, /*allow_exceptions=*/false);
    if (json.is_discarded() || !json.is_object() || twice)
        return std::nullopt;

    JsonObject object;
    for (const auto& [key, value] : json.items()) {
        JsonValue& read = object[key];
        if (value.is_string()) {
            read = {JsonValue::String, value.get<std::string>()};
        } else if (value.is_number()) {
            read = {JsonValue::Number, value.dump()};
        } else if (value.is_boolean()) {
            read = {JsonValue::Bool, value.dump()};
        } else if (value.is_null()) {
            read = {JsonValue::Null, "null"};
        } else {
            return std::nullopt;  // an object or array: not flat
        }
    }
    return object;
}

}  // namespace CliTest
