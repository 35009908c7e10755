#pragma once
// Shared set-up of the parser tests: a parse of a text with the stores of the calling thread.

#include <optional>
#include <string>
#include <string_view>

#include "toolchain/ast_stores.h"
#include "toolchain/parser/parser.h"

namespace kiv::parser::testing {

struct ParsedText {
    logger::Log log;
    std::string text;
    logger::Source source;
    std::optional<ParseResult> result;

    // The first error's text, or empty.
    std::string first_error() const
    {
        for (const logger::Msg& m : log.messages)
            if (m.kind == logger::Kind::error)
                return std::string(m.data.text());
        return {};
    }
    int32_t first_error_offset() const
    {
        for (const logger::Msg& m : log.messages)
            if (m.kind == logger::Kind::error)
                return m.data.location() ? int32_t(m.data.location()->offset) : -1;
        return -1;
    }
};

inline ast::Loader loader_for_path(std::string_view path)
{
    auto ends = [&](std::string_view ext) { return path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext; };
    if (ends(".tsx"))
        return ast::Loader::tsx;
    if (ends(".ts") || ends(".mts") || ends(".cts"))
        return ast::Loader::ts;
    if (ends(".jsx"))
        return ast::Loader::jsx;
    return ast::Loader::js;
}

// Parses `text` with `options`; the stores are created (or rewound) first. Without `visit` only the
// parse pass runs, and the tree is as written.
inline std::unique_ptr<ParsedText> parse_with_options(std::string text, ParserOptions options,
                                                      std::string path = "input.js", bool visit = true)
{
    auto parsed = std::make_unique<ParsedText>();
    parsed->text = std::move(text);
    parsed->source = logger::Source(path, "file", parsed->text);
    ExprStore::create_or_reset();
    StmtStore::create_or_reset();
    Parser parser(parsed->log, parsed->source, std::move(options));
    parsed->result = visit ? parser.parse() : parser.parse_without_visit();
    return parsed;
}

// Parses `text` as the loader says.
inline std::unique_ptr<ParsedText> parse_text(std::string text, ast::Loader loader = ast::Loader::js,
                                              std::string path = "input.js", bool visit = true)
{
    return parse_with_options(std::move(text), ParserOptions::init(JSXPragma {}, loader), std::move(path), visit);
}

// The parse pass alone: the tree as written.
inline std::unique_ptr<ParsedText> parse_unvisited(std::string text, ast::Loader loader = ast::Loader::js,
                                                   std::string path = "input.js")
{
    return parse_text(std::move(text), loader, std::move(path), false);
}

// Parses a file the way the runtime reads it without a tsconfig: the loader by extension, top-level
// await outside CommonJS files (always a module by the extension .mjs or .mts), and standard
// decorators (TypeScript's default).
inline std::unique_ptr<ParsedText> parse_file(std::string text, std::string path)
{
    ParserOptions options = ParserOptions::init(JSXPragma {}, loader_for_path(path));
    const bool commonjs = path.ends_with(".cjs") || path.ends_with(".cts");
    options.features.top_level_await = !commonjs;
    if (path.ends_with(".mjs") || path.ends_with(".mts"))
        options.module_type = 2;
    options.features.standard_decorators = true;
    return parse_with_options(std::move(text), std::move(options), std::move(path));
}

} // namespace kiv::parser::testing
