#include "install/json_document.h"

#include <charconv>
#include <cstring>

namespace kiv::install {

JsonValue* JsonValue::member(std::string_view key)
{
    for (auto& [name, value] : members) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

const JsonValue* JsonValue::member(std::string_view key) const { return const_cast<JsonValue*>(this)->member(key); }

namespace {

constexpr size_t max_depth = 1000;

class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    JsonParse run()
    {
        JsonParse result;
        JsonValue value;
        skip_blanks();
        if (parse(value, 0)) {
            skip_blanks();
            if (m_at == m_text.size())
                result.value = std::move(value);
            else
                m_error = "unexpected text after the value";
        }
        if (!result.value)
            result.error = m_error + " at position " + std::to_string(m_at);
        return result;
    }

private:
    void skip_blanks()
    {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' || m_text[m_at] == '\r'))
            m_at++;
    }
    bool fail(const char* message)
    {
        m_error = message;
        return false;
    }
    bool literal(std::string_view word)
    {
        if (m_text.substr(m_at, word.size()) != word)
            return fail("unexpected token");
        m_at += word.size();
        return true;
    }
    static void append_utf8(std::string& out, uint32_t code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    bool hex4(uint32_t& out)
    {
        if (m_at + 4 > m_text.size())
            return fail("bad \\u escape");
        out = 0;
        for (int i = 0; i < 4; i++) {
            const char c = m_text[m_at++];
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= static_cast<uint32_t>(c - 'A' + 10);
            else
                return fail("bad \\u escape");
        }
        return true;
    }
    bool string(std::string& out)
    {
        m_at++;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return fail("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at >= m_text.size())
                break;
            const char escape = m_text[m_at++];
            switch (escape) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t code = 0;
                if (!hex4(code))
                    return false;
                if (code >= 0xD800 && code < 0xDC00 && m_text.substr(m_at, 2) == "\\u") {
                    m_at += 2;
                    uint32_t low = 0;
                    if (!hex4(low))
                        return false;
                    if (low >= 0xDC00 && low < 0xE000)
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    else
                        append_utf8(out, 0xFFFD), code = low;
                }
                append_utf8(out, code >= 0xD800 && code < 0xE000 ? 0xFFFD : code);
                break;
            }
            default: return fail("bad escape in a string");
            }
        }
        return fail("unterminated string");
    }
    bool number(std::string& out)
    {
        const size_t start = m_at;
        if (m_text[m_at] == '-')
            m_at++;
        auto digits = [&] {
            const size_t from = m_at;
            while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9')
                m_at++;
            return m_at > from;
        };
        if (!digits())
            return fail("bad number");
        if (m_at < m_text.size() && m_text[m_at] == '.') {
            m_at++;
            if (!digits())
                return fail("bad number");
        }
        if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            m_at++;
            if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-'))
                m_at++;
            if (!digits())
                return fail("bad number");
        }
        out = std::string(m_text.substr(start, m_at - start));
        return true;
    }
    bool parse(JsonValue& value, size_t depth)
    {
        if (depth > max_depth)
            return fail("nesting too deep");
        if (m_at >= m_text.size())
            return fail("unexpected end");
        const char c = m_text[m_at];
        if (c == '{') {
            value.kind = JsonValue::Kind::object;
            m_at++;
            skip_blanks();
            if (m_at < m_text.size() && m_text[m_at] == '}') {
                m_at++;
                return true;
            }
            while (true) {
                skip_blanks();
                if (m_at >= m_text.size() || m_text[m_at] != '"')
                    return fail("expected a property name");
                std::string key;
                if (!string(key))
                    return false;
                skip_blanks();
                if (m_at >= m_text.size() || m_text[m_at] != ':')
                    return fail("expected ':'");
                m_at++;
                skip_blanks();
                JsonValue item;
                if (!parse(item, depth + 1))
                    return false;
                // A repeated key keeps its first place and its last value, as JSON.parse does.
                if (JsonValue* earlier = value.member(key))
                    *earlier = std::move(item);
                else
                    value.members.emplace_back(std::move(key), std::move(item));
                skip_blanks();
                if (m_at < m_text.size() && m_text[m_at] == ',') {
                    m_at++;
                    continue;
                }
                if (m_at < m_text.size() && m_text[m_at] == '}') {
                    m_at++;
                    return true;
                }
                return fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            value.kind = JsonValue::Kind::array;
            m_at++;
            skip_blanks();
            if (m_at < m_text.size() && m_text[m_at] == ']') {
                m_at++;
                return true;
            }
            while (true) {
                skip_blanks();
                JsonValue item;
                if (!parse(item, depth + 1))
                    return false;
                value.items.push_back(std::move(item));
                skip_blanks();
                if (m_at < m_text.size() && m_text[m_at] == ',') {
                    m_at++;
                    continue;
                }
                if (m_at < m_text.size() && m_text[m_at] == ']') {
                    m_at++;
                    return true;
                }
                return fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            value.kind = JsonValue::Kind::string;
            return string(value.text);
        }
        if (c == 't' || c == 'f') {
            value.kind = JsonValue::Kind::boolean;
            value.boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            value.kind = JsonValue::Kind::null;
            return literal("null");
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            value.kind = JsonValue::Kind::number;
            return number(value.text);
        }
        return fail("unexpected token");
    }

    std::string_view m_text;
    size_t m_at = 0;
    std::string m_error;
};

void print_string(std::string& out, std::string_view text)
{
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// A number as JSON.stringify gives it back: integers and plain decimals as written, others through
// a double.
std::string print_number(std::string_view text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::string(text);
    if (value == static_cast<double>(static_cast<long long>(value)) && std::abs(value) < 1e21)
        return std::to_string(static_cast<long long>(value));
    char shortest[64];
    const auto printed = std::to_chars(shortest, shortest + sizeof shortest, value);
    return std::string(shortest, printed.ptr);
}

void print(std::string& out, const JsonValue& value, std::string_view indent, size_t depth)
{
    auto newline = [&](size_t level) {
        if (indent.empty())
            return;
        out += '\n';
        for (size_t i = 0; i < level; i++)
            out += indent;
    };
    switch (value.kind) {
    case JsonValue::Kind::null: out += "null"; return;
    case JsonValue::Kind::boolean: out += value.boolean ? "true" : "false"; return;
    case JsonValue::Kind::number: out += print_number(value.text); return;
    case JsonValue::Kind::string: print_string(out, value.text); return;
    case JsonValue::Kind::array:
        if (value.items.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        for (size_t i = 0; i < value.items.size(); i++) {
            newline(depth + 1);
            print(out, value.items[i], indent, depth + 1);
            if (i + 1 < value.items.size())
                out += ',';
        }
        newline(depth);
        out += ']';
        return;
    case JsonValue::Kind::object:
        if (value.members.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        for (size_t i = 0; i < value.members.size(); i++) {
            newline(depth + 1);
            print_string(out, value.members[i].first);
            out += indent.empty() ? ":" : ": ";
            print(out, value.members[i].second, indent, depth + 1);
            if (i + 1 < value.members.size())
                out += ',';
        }
        newline(depth);
        out += '}';
        return;
    }
}

} // namespace

JsonParse parse_json_value(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return Parser(text).run();
}

std::string print_json_value(const JsonValue& value, std::string_view indent)
{
    std::string out;
    print(out, value, indent, 0);
    return out;
}

std::string detect_json_indent(std::string_view text)
{
    const size_t newline = text.find('\n');
    if (newline == std::string_view::npos)
        return "  ";
    size_t end = newline + 1;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t'))
        end++;
    return end > newline + 1 ? std::string(text.substr(newline + 1, end - newline - 1)) : std::string("  ");
}

std::optional<std::vector<JsonPathStep>> parse_json_path(std::string_view path)
{
    std::vector<JsonPathStep> steps;
    size_t at = 0;
    while (at < path.size()) {
        if (path[at] == '[') {
            const size_t close = path.find(']', at);
            if (close == std::string_view::npos)
                return std::nullopt;
            const std::string_view inside = path.substr(at + 1, close - at - 1);
            JsonPathStep step;
            if (inside.empty()) {
                step.append = true;
            } else {
                size_t index = 0;
                const auto [end, error] = std::from_chars(inside.data(), inside.data() + inside.size(), index);
                if (error != std::errc() || end != inside.data() + inside.size())
                    step.name = std::string(inside);
                else
                    step.index = index;
            }
            steps.push_back(std::move(step));
            at = close + 1;
            if (at < path.size() && path[at] == '.')
                at++;
            continue;
        }
        size_t end = at;
        while (end < path.size() && path[end] != '.' && path[end] != '[')
            end++;
        if (end == at)
            return std::nullopt;
        steps.push_back({std::string(path.substr(at, end - at)), std::nullopt, false});
        at = end < path.size() && path[end] == '.' ? end + 1 : end;
    }
    if (steps.empty())
        return std::nullopt;
    return steps;
}

const JsonValue* json_get(const JsonValue& root, const std::vector<JsonPathStep>& path)
{
    const JsonValue* at = &root;
    for (const JsonPathStep& step : path) {
        if (step.index && at->kind == JsonValue::Kind::array) {
            if (*step.index >= at->items.size())
                return nullptr;
            at = &at->items[*step.index];
        } else if (!step.append && at->kind == JsonValue::Kind::object) {
            at = at->member(step.index ? std::to_string(*step.index) : step.name);
            if (at == nullptr)
                return nullptr;
        } else {
            return nullptr;
        }
    }
    return at;
}

bool json_set(JsonValue& root, const std::vector<JsonPathStep>& path, JsonValue value)
{
    JsonValue* at = &root;
    for (size_t i = 0; i < path.size(); i++) {
        const JsonPathStep& step = path[i];
        const bool last = i + 1 == path.size();
        // What a missing step is made as: an array before an index, an object before a name.
        auto fresh = [&] {
            JsonValue made;
            if (!last)
                made.kind = path[i + 1].index || path[i + 1].append ? JsonValue::Kind::array : JsonValue::Kind::object;
            return made;
        };
        JsonValue* next = nullptr;
        if ((step.index || step.append) && at->kind == JsonValue::Kind::array) {
            const size_t index = step.append ? at->items.size() : *step.index;
            if (index >= at->items.size())
                at->items.resize(index + 1);
            next = &at->items[index];
            if (!last && next->kind == JsonValue::Kind::null)
                *next = fresh();
        } else if (at->kind == JsonValue::Kind::object && !step.append) {
            const std::string key = step.index ? std::to_string(*step.index) : step.name;
            next = at->member(key);
            if (next == nullptr) {
                at->members.emplace_back(key, fresh());
                next = &at->members.back().second;
            }
        } else {
            return false;
        }
        if (last) {
            *next = std::move(value);
            return true;
        }
        at = next;
    }
    return false;
}

void json_delete(JsonValue& root, const std::vector<JsonPathStep>& path)
{
    std::vector<JsonPathStep> parent_path(path.begin(), path.end() - 1);
    JsonValue* parent = parent_path.empty() ? &root : const_cast<JsonValue*>(json_get(root, parent_path));
    if (parent == nullptr)
        return;
    const JsonPathStep& step = path.back();
    if (step.index && parent->kind == JsonValue::Kind::array) {
        if (*step.index < parent->items.size())
            parent->items.erase(parent->items.begin() + static_cast<long>(*step.index));
    } else if (parent->kind == JsonValue::Kind::object) {
        const std::string key = step.index ? std::to_string(*step.index) : step.name;
        std::erase_if(parent->members, [&](const auto& member) { return member.first == key; });
    }
}

} // namespace kiv::install
