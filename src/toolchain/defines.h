#pragma once
// Compile-time defines: global names and member chains (`DEBUG`, `process.env.NODE_ENV`) replaced
// by fixed values during the visit pass. The table is filled before parsing (command line, bundler,
// the script-facing transpiler) and only read while parsing, so it holds no syntax-tree payloads:
// the value is kept as plain data and turned into a node where it is used.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "toolchain/ast.h"

namespace kiv {

// The replacement a define stands for.
struct DefineValue {
    enum class Kind : uint8_t { undefined, null, boolean, number, string, identifier_chain, array, object };
    Kind kind = Kind::undefined;
    bool boolean = false;
    double number = 0;
    std::string text;               // string values
    std::vector<std::string> parts; // identifier chains: "globalThis", "x" for globalThis.x
    std::vector<DefineValue> items; // array elements, object property values
    std::vector<std::string> keys;  // object property names, one per item

    static DefineValue of_undefined() { return {}; }
    static DefineValue of_null() { return DefineValue { Kind::null }; }
    static DefineValue of_boolean(bool value) { DefineValue v { Kind::boolean }; v.boolean = value; return v; }
    static DefineValue of_number(double value) { DefineValue v { Kind::number }; v.number = value; return v; }
    static DefineValue of_string(std::string value) { DefineValue v { Kind::string }; v.text = std::move(value); return v; }
    // A value written as text: true, false, null, undefined, a number, a JSON string literal, or a
    // dotted chain of identifiers. None for anything else.
    static std::optional<DefineValue> from_text(std::string_view text);
    // A primitive value (not an identifier chain, array or object): no side effects, safe to drop
    // when unused. Arrays and objects are made anew at each use.
    bool is_literal() const { return kind != Kind::identifier_chain && kind != Kind::array && kind != Kind::object; }
};

struct DefineData {
    // Flag bits, read by the visit pass's define substitution.
    enum Flags : uint8_t {
        valueless = 1 << 3,                // the define only marks the name; the use is kept as written
        can_be_removed_if_unused = 1 << 4, // reading the replacement has no side effects
        call_unwrap_shift = 5,             // bits 5-6: 0 never, 1 when unused, 2 when unused and stringable
        call_unwrap_mask = 3 << 5,
        method_call_must_be_replaced_with_undefined = 1 << 7,
    };
    DefineValue value;
    std::optional<std::string> original_name;
    uint8_t flags = 0;

    bool is_valueless() const { return (flags & valueless) != 0; }
    bool removable_if_unused() const { return (flags & can_be_removed_if_unused) != 0; }
    uint8_t call_can_be_unwrapped_if_unused() const { return uint8_t((flags & call_unwrap_mask) >> call_unwrap_shift); }
    bool replaces_method_call_with_undefined() const { return (flags & method_call_must_be_replaced_with_undefined) != 0; }
    // A data define of a literal value: removable when unused.
    static DefineData of(DefineValue value);
};

struct DotDefine {
    std::vector<std::string> parts; // all parts of the dotted name, the last one included
    DefineData data;
};

class DefineTable {
public:
    // Adds or replaces the define for `key` ("DEBUG", "process.env.NODE_ENV").
    void insert(std::string_view key, DefineData data);

    const DefineData* identifier(std::string_view name) const;
    // Every dotted define whose last part is `name`; null when there is none.
    const std::vector<DotDefine>* dotted(std::string_view last_part) const;
    bool empty() const { return identifiers_.empty() && dotted_.empty() && !drop_debugger; }

    // `debugger;` statements are removed (the build's drop list names "debugger").
    bool drop_debugger = false;

private:
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    std::unordered_map<std::string, DefineData, TextHash, std::equal_to<>> identifiers_;
    std::unordered_map<std::string, std::vector<DotDefine>, TextHash, std::equal_to<>> dotted_;
    // One bit per (length, first byte, last byte) class of the last parts held: every member access
    // asks for its name, and almost none is a last part, so most asks end here without hashing.
    uint64_t last_part_classes_[16] = {};
    static size_t last_part_class(std::string_view name)
    {
        return name.empty() ? 0 : (name.size() * 31 + uint8_t(name.front()) * 7 + uint8_t(name.back())) & 1023;
    }
};

// The flags of a repeated dotted define: the old placement bits stay, the replace-call bit accumulates.
uint8_t merge_dot_define_flags(uint8_t old_flags, uint8_t new_flags);

} // namespace kiv
