#pragma once
// The one road from shell text to a syntax tree: choose the lexer for the text, lex, parse. Used by
// `$` templates, `shellParse`, `kiv exec` and script files (with no interpolated values).

#include <cstdint>
#include <string_view>

#include "base/byte_list.h"
#include "shell/syntax/ast.h"

namespace kiv::shell {

// Interpolated values as the lexer sees them: each held string already in UTF-8 (the binding
// converts it once), and the number of held non-string values that `JSObjRef` indexes.
struct ScriptInput {
    std::string_view text;
    const std::string_view* strings = nullptr;
    uint32_t string_count = 0;
    uint32_t value_count = 0;
};

enum class ParseError : uint8_t {
    none,
    Unsupported,
    Expected,
    Unexpected,
    Unknown,
    Lex,                   // the lexer recorded messages
    SubshellDepthExceeded, // more than 128 nested `(`, `$(` or backticks
};
std::string_view parse_error_name(ParseError error);

struct ParseResult {
    ParseError error = ParseError::none;
    ast::Script script {};    // on success; lives in the caller's arena
    std::string_view message; // on failure: the joined messages, in the arena
};

// Lexes and parses; the tree, the string pool and the messages are allocated from `tree`.
ParseResult parse_script(ast::TreeAllocator tree, const ScriptInput& input);

// The token list as JSON ([{"Text":"echo"},{"Delimit":{}},...]). False with the joined messages
// in `error` when lexing failed (`depth_exceeded` set for too deep nesting).
bool lex_to_json(ast::TreeAllocator tree, const ScriptInput& input, ByteList& json, std::string_view& error, bool& depth_exceeded);

// The tree in its compact JSON form ({"stmts":[...]}).
void write_json(const ast::Script& script, ByteList& json);

} // namespace kiv::shell
