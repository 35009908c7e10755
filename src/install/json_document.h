#pragma once
// A package.json held as a tree of JSON values, for the commands that rewrite the whole file the
// way npm does (`kiv pm pkg set/delete`, `kiv pm version`): members keep their order, and the file
// is printed as JSON.stringify prints it with the file's own indentation. Keys can be paths npm's
// way: "scripts.test", "files[0]", "files[]" (appending).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::install {

struct JsonValue {
    enum class Kind : uint8_t { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    // A number's shortest text; a string's bytes.
    std::string text;
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    JsonValue* member(std::string_view key);
    const JsonValue* member(std::string_view key) const;
};

struct JsonParse {
    std::optional<JsonValue> value;
    std::string error;
};
// package.json's JSON (the formats parser's); nesting deeper than 1,000 levels is refused.
JsonParse parse_json_value(std::string_view text);
// The same with comments and trailing commas (kiv.lock's form).
JsonParse parse_jsonc_value(std::string_view text);

// JSON.stringify(value, null, indent); an empty indent prints on one line.
std::string print_json_value(const JsonValue& value, std::string_view indent);

// "a.b[0].c" as steps: names, indexes, or an append step ("[]").
struct JsonPathStep {
    std::string name;
    std::optional<size_t> index;
    bool append = false;
};
std::optional<std::vector<JsonPathStep>> parse_json_path(std::string_view path);

const JsonValue* json_get(const JsonValue& root, const std::vector<JsonPathStep>& path);
// Objects and arrays missing on the way are made; false when a step meets a value of another kind.
bool json_set(JsonValue& root, const std::vector<JsonPathStep>& path, JsonValue value);
// Nothing happens when the path leads nowhere.
void json_delete(JsonValue& root, const std::vector<JsonPathStep>& path);

inline JsonValue json_string(std::string text)
{
    JsonValue value;
    value.kind = JsonValue::Kind::string;
    value.text = std::move(text);
    return value;
}

} // namespace kiv::install
