#include "JsonObject.h"

#include <cctype>
#include <cstdlib>

namespace CliTest {
namespace {

class Reader {
public:
    explicit Reader(const std::string& text) : m_text(text) {}

    std::optional<JsonObject> Object()
    {
        JsonObject object;
        Space();
        if (!Take('{'))
            return std::nullopt;
        Space();
        if (Take('}'))
            return End(object);
        for (;;) {
            Space();
            std::string key;
            if (!String(key))
                return std::nullopt;
            Space();
            if (!Take(':'))
                return std::nullopt;
            Space();
            JsonValue value;
            if (!Value(value) || object.count(key))
                return std::nullopt;
            object[key] = value;
            Space();
            if (Take('}'))
                return End(object);
            if (!Take(','))
                return std::nullopt;
        }
    }

private:
    std::optional<JsonObject> End(const JsonObject& object)
    {
        Space();
        return m_pos == m_text.size() ? std::optional<JsonObject>(object) : std::nullopt;
    }

    void Space()
    {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
    }
    bool Take(char c)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool Literal(const char* word)
    {
        const std::string w(word);
        if (m_text.compare(m_pos, w.size(), w) != 0)
            return false;
        m_pos += w.size();
        return true;
    }
    bool String(std::string& out)
    {
        if (!Take('"'))
            return false;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;  // control characters must be escaped
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size())
                return false;
            const char e = m_text[m_pos++];
            switch (e) {
            case '"': case '\\': case '/': out += e; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                if (m_pos + 4 > m_text.size())
                    return false;
                const long code = std::strtol(m_text.substr(m_pos, 4).c_str(), nullptr, 16);
                m_pos += 4;
                if (code >= 0x80)
                    return false;  // the program escapes control characters only
                out += static_cast<char>(code);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
    bool Value(JsonValue& value)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == '"') {
            value.kind = JsonValue::String;
            return String(value.text);
        }
        for (const char* word : {"true", "false", "null"})
            if (Literal(word)) {
                value.kind = word[0] == 'n' ? JsonValue::Null : JsonValue::Bool;
                value.text = word;
                return true;
            }
        const std::size_t start = m_pos;
        if (Take('-')) {
        }
        while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
        if (m_pos == start)
            return false;
        value.kind = JsonValue::Number;
        value.text = m_text.substr(start, m_pos - start);
        return true;
    }

    const std::string& m_text;
    std::size_t m_pos = 0;
};

}  // namespace

std::optional<JsonObject> ParseJsonObject(const std::string& line)
{
    return Reader(line).Object();
}

}  // namespace CliTest
