#pragma once
// The TOML reader: a source into one e_object whose properties are the document's pairs and tables,
// the same tree the JSON and YAML readers give. Some problems are only logged and the parse goes
// on, so a caller treats a log that gained errors as a failed parse even when a tree comes back.

#include <cstdint>

#include "formats/toml_lexer.h"
#include "toolchain/ast.h"

namespace kiv {

// A dotted key: a list of e_string segments, nodes from the parse's allocator.
using KeyPath = ast::Rope;

struct TOMLParser {
    uintptr_t stack_limit = 0;
    mi_heap_t* allocator = nullptr;
    TOMLLexer lexer;
    // Array values being read: while any is open, brackets are single tokens.
    uint32_t open_arrays = 0;

    // The root table, or "SyntaxError" (messages in the log), "OutOfMemory" or "StackOverflow".
    // `redact_messages` is handed with every message.
    static formats::Result<ast::Expr> parse(const logger::Source& source, logger::Log& log, mi_heap_t* allocator,
                                            bool redact_messages);

    formats::Result<ast::Expr> parse_value();
    formats::Result<void> parse_assignment(ast::EObject& table);
    formats::Result<KeyPath*> parse_key();
    // The segment of the current token (consumed), or null when the token is none.
    formats::Result<KeyPath*> parse_key_segment();

private:
    void switch_double_brackets_on() { lexer.allow_double_bracket = open_arrays == 0; }
    formats::Result<void> advance()
    {
        return lexer.next();
    }
};

namespace strings {
// Drops trailing tab, line feed, vertical tab, form feed, carriage return and space.
std::string_view trim_right_ascii_whitespace(std::string_view text);
} // namespace strings

} // namespace kiv
