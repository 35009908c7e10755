#pragma once
// The text writers behind Kiv.YAML.stringify and Kiv.JSON5.stringify: script values to YAML
// (flow or block style, anchors and aliases for objects reached more than once) and to JSON5
// (compact or indented, single-quoted strings, bare identifier keys). Engine-facing.

#include <cstdint>
#include <string_view>

namespace JSC {
class JSGlobalObject;
class JSObject;
}  // namespace JSC

namespace kiv::format_bindings {

enum class TextFormat : uint8_t { yaml, json5 };

// Puts `stringify(value, replacer, space)` of the format on the format's namespace object.
void put_stringify(JSC::JSGlobalObject* global, JSC::JSObject* object, TextFormat format);

// The YAML writer quotes a string scalar that reads as a number.
bool yaml_looks_like_number(std::u16string_view text);
// Property names usable as anchor names (others are named "value").
bool yaml_is_anchor_name(std::u16string_view key);

}  // namespace kiv::format_bindings
