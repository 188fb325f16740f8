#pragma once

// One flat JSON object on one line, built field by field.

#include <optional>
#include <string>

class CJsonLine {
public:
    CJsonLine& Add(const char* key, const std::string& value);
    CJsonLine& Add(const char* key, long long value);
    // null when there is no value.
    CJsonLine& Add(const char* key, std::optional<long long> value);
    // A value that is JSON already (an array of objects).
    CJsonLine& AddRaw(const char* key, const std::string& json);
    // The object, without a line end.
    std::string Text() const { return "{" + m_fields + "}"; }

    static std::string Quote(const std::string& utf8);

private:
    void Key(const char* key);

    std::string m_fields;
};
