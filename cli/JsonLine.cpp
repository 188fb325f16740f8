/*
 * Collects the inside of a JSON object in one string: each Add writes the key, then the value, and
 * returns the object so that calls chain. Text adds the braces.
 */
#include "cli/JsonLine.h"

#include <cstdio>

std::string CJsonLine::Quote(const std::string& utf8)
{
    std::string out = "\"";
    for (const char ch : utf8) {
        // Plain char may be signed; UTF-8 bytes from 0x80 up would then be negative and be escaped
        // as control characters.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += ch;  // UTF-8 passes as it is
        }
    }
    return out + "\"";
}

void CJsonLine::Key(const char* key)
{
    if (!m_fields.empty())
        m_fields += ",";
    m_fields += Quote(key) + ":";
}

CJsonLine& CJsonLine::Add(const char* key, const std::string& value)
{
    Key(key);
    m_fields += Quote(value);
    return *this;
}

CJsonLine& CJsonLine::Add(const char* key, long long value)
{
    Key(key);
    m_fields += std::to_string(value);
    return *this;
}

CJsonLine& CJsonLine::Add(const char* key, std::optional<long long> value)
{
    Key(key);
    m_fields += value ? std::to_string(*value) : "null";
    return *this;
}

CJsonLine& CJsonLine::AddRaw(const char* key, const std::string& json)
{
    Key(key);
    // Goes in unquoted and unchecked, so it must be complete JSON.
    m_fields += json;
    return *this;
}
