#pragma once
// ES module texts for modules whose exports are a value: a data file's tree (JSON with comments,
// TOML, YAML, JSON5), JSON text, a file path. The value is the default export; when it is an object
// other than an array, each of its own properties except "default" is also a named export. The
// engine makes such a module like any other from its text, so the values are exact (NaN, Infinity,
// -0 and undefined included) and each global object gets values of its own. Engine-free.

#include <optional>
#include <string>
#include <string_view>

#include "toolchain/ast.h"
#include "toolchain/logger.h"

namespace kiv::module_loader {

// The module of a data tree; none when the tree holds a node that is no data (error set:
// "Cannot convert argument type to JS") or nests deeper than the limit ("StackOverflow").
std::optional<std::string> data_module_text(const ast::Expr& tree, std::string& error);

// The module of JSON text (parsed by the engine's JSON parser when evaluated, so malformed text is
// a SyntaxError there); the text is read here only for the names of its top-level keys.
std::string json_module_text(std::string_view json_text, std::string_view path);

// The module whose only export is the string `text` as its default.
std::string default_string_module_text(std::string_view text);

} // namespace kiv::module_loader
