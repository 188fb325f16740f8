#pragma once

// Reads one flat JSON object (string, number, true, false, null values) as
// a script would, with a JSON library: a value's text by key. Anything else
// (invalid JSON, a nested value, a key twice) fails the read.

#include <map>
#include <optional>
#include <string>

namespace CliTest {

struct JsonValue {
    enum Kind { String, Number, Bool, Null } kind = Null;
    std::string text;  // the string unescaped, or the literal
};

using JsonObject = std::map<std::string, JsonValue>;

std::optional<JsonObject> ParseJsonObject(const std::string& line);

}  // namespace CliTest
