/*
 * Walks a package.json by recursive descent and keeps only two strings from it, the top-level
 * "name" and "version". init prepares the lexer and reads the first token; parse_value then
 * consumes one value and hands objects to walk_object, which calls parse_value back for each
 * member. Both share the depth counter and the two found flags: depth tells top-level members from
 * nested ones, and once both flags are set every level returns without reading on. Other values
 * are parsed for their syntax and then dropped.
 */
#include "formats/package_name_scanner.h"

#include "formats/json_parser.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "base/strings.h"
#include "sys/stack_check.h"

namespace kiv {

using ast::EString;
using ast::Expr;
using ast::ExprTag;
using Token = json::Token;

namespace {

inline constexpr JSONOptions scanner_options { .allow_comments = true, .allow_trailing_commas = true };

// Copies at most `buffer_size` UTF-8 bytes of the string into `out`; UTF-16 text is converted
// straight into the buffer, without allocating.
uint64_t copy_utf8(const EString& string, char* out)
{
    constexpr size_t limit = PackageNameVersionScanner::buffer_size;
    if (string.utf16())
        return strings::copy_utf16_into_utf8(string.units(), string.len, std::span<char>(out, limit)).written;
    // No terminator is written: the returned length alone marks the end of the text.
    const size_t n = std::min<size_t>(string.len, limit);
    std::memcpy(out, string.data, n);
    return n;
}

} // namespace

formats::Result<PackageNameVersionScanner> PackageNameVersionScanner::init(mi_heap_t* allocator,
                                                                           const logger::Source& source,
                                                                           logger::Log& log)
{
    // Token positions are later narrowed to int32_t, so the length has to be bounded before the
    // lexer starts.
    if (source.contents.size() > formats::max_source_length) {
        log.add_error(nullptr, logger::Range {}, formats::source_too_large_text);
        return std::unexpected(formats::syntax_error_code());
    }
    PackageNameVersionScanner scanner;
    scanner.source = &source;
    scanner.allocator = allocator;
    scanner.stack_limit = StackCheck::stack_limit();
    scanner.lexer.reset_at_start(scanner_options, allocator, source, log);
    if (auto status = scanner.lexer.next(); !status)
        return std::unexpected(status.error());
    // The two arrays have no initialiser, so they are filled before the scanner is copied into the
    // result. name() and version() return views into the scanner itself and must not outlive it.
    std::memset(scanner.version_buf, 0, buffer_size);
    std::memset(scanner.name_buf, 0, buffer_size);
    return scanner;
}

formats::Result<Expr> PackageNameVersionScanner::parse_value()
{
    // Nested arrays and objects both recurse through here, so this one check bounds the stack for
    // either kind.
    if (!StackCheck::is_safe_to_recurse(stack_limit))
        return std::unexpected(formats::stack_overflow_code());
    // Reads no token once both strings are known, so the lexer need not stand after a value when
    // this returns.
    if (found_name && found_version)
        return Expr::init_tag(ExprTag::e_missing, int32_t(lexer.start));
    const int32_t loc = int32_t(lexer.start);
    if (auto literal = parse_json_literal(lexer, loc))
        return std::move(*literal);
    switch (lexer.token) {
    case Token::t_open_brace: {
        if (auto status = lexer.next(); !status)
            return std::unexpected(status.error());
        // The root object's members are walked at depth 1, so the "name" in {"a": {"name": "x"}}
        // is met at depth 2 and ignored. The count drops again before the error check, which keeps
        // it balanced on both paths.
        ++depth;
        auto walked = walk_object();
        --depth;
        if (!walked)
            return std::unexpected(walked.error());
        return Expr::init_tag(ExprTag::e_missing, loc);
    }
    case Token::t_open_bracket: {
        if (auto status = lexer.next(); !status)
            return std::unexpected(status.error());
        while (lexer.token != Token::t_close_bracket) {
            auto item = parse_value();
            if (!item)
                return item;
            // Both strings were found inside the element: the rest is not read.
            if (found_name && found_version)
                return Expr::init_tag(ExprTag::e_missing, loc);
            if (lexer.token == Token::t_close_bracket)
                break;
            if (lexer.token != Token::t_comma)
                lexer.expected("\",\"");
            if (auto status = lexer.next(); !status)
                return std::unexpected(status.error());
        }
        // An empty array, a last element and a trailing comma as in [1,] all arrive here with the
        // closing bracket still unread.
        if (auto status = lexer.expect(Token::t_close_bracket); !status)
            return std::unexpected(status.error());
        return Expr::init_tag(ExprTag::e_missing, loc);
    }
    case Token::t_string_literal: {
        auto string = lexer.to_estring(true);
        if (!string)
            return std::unexpected(string.error());
        if (auto status = lexer.next(); !status)
            return std::unexpected(status.error());
        return ast::append_string(*string, loc);
    }
    default:
        lexer.unexpected();
        return std::unexpected(formats::parser_error_code());
    }
}

formats::Result<void> PackageNameVersionScanner::walk_object()
{
    if (lexer.token == Token::t_close_brace)
        return lexer.next();
    for (;;) {
        auto key = lexer.to_estring(true);
        if (!key)
            return std::unexpected(key.error());
        // Remembered now because next() replaces the current token before the value is stored.
        const bool key_is_string = lexer.token == Token::t_string_literal;
        if (!key_is_string)
            lexer.expected("string");
        if (auto status = lexer.next(); !status)
            return status;
        if (lexer.token != Token::t_colon)
            lexer.expected("\":\"");
        if (auto status = lexer.next(); !status)
            return status;

        auto value = parse_value();
        if (!value)
            return std::unexpected(value.error());

        // A key that was no string has stale text and already failed the parse.
        if (key_is_string && depth == 1 && value->is(ExprTag::e_string)) {
            const EString& text = *value->as<EString>();
            // The first string value wins: later duplicates are ignored, while a "name" holding a
            // number leaves the flag unset for a later one.
            if (!found_name && key->eql_bytes("name")) {
                name_len = copy_utf8(text, name_buf);
                name_loc = value->loc;
                found_name = true;
            } else if (!found_version && key->eql_bytes("version")) {
                version_len = copy_utf8(text, version_buf);
                found_version = true;
            }
        }
        if (found_name && found_version)
            return {};

        if (lexer.token == Token::t_close_brace)
            return lexer.next();
        if (lexer.token != Token::t_comma)
            lexer.expected("\",\"");
        if (auto status = lexer.next(); !status)
            return status;
        // After a trailing comma the closing brace must be caught here, or the next round would
        // take it for a key.
        if (lexer.token == Token::t_close_brace)
            return lexer.next();
    }
}

} // namespace kiv
