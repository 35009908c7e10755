#pragma once
// A small JSON value for the style-sheet conformance fixtures: read from text, written back for
// messages, and compared with a relative tolerance on numbers (the fixtures' floats were written
// from doubles, ours are 32-bit).

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::css::testing {

struct Json {
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    static Json null() { return {}; }
    static Json of(bool value)
    {
        Json json;
        json.type = Type::Bool;
        json.boolean = value;
        return json;
    }
    static Json of(double value)
    {
        Json json;
        json.type = Type::Number;
        json.number = value;
        return json;
    }
    static Json of(std::string_view value)
    {
        Json json;
        json.type = Type::String;
        json.string = value;
        return json;
    }
    static Json of(const char* value) { return of(std::string_view(value)); }
    static Json array(std::vector<Json> items = {})
    {
        Json json;
        json.type = Type::Array;
        json.items = std::move(items);
        return json;
    }

    bool is_string() const { return type == Type::String; }
    bool is_array() const { return type == Type::Array; }
    const Json* get(std::string_view key) const
    {
        for (auto& [name, value] : members)
            if (name == key)
                return &value;
        return nullptr;
    }
    Json& push(Json value)
    {
        items.push_back(std::move(value));
        return items.back();
    }

    // False on malformed text.
    static bool parse(std::string_view text, Json& out);
    std::string dump() const;
    bool almost_equals(const Json& other) const;
};

}
