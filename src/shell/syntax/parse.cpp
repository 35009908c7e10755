/*
 * Turns shell text into a syntax tree, or into a JSON list of its tokens. Both routes build a
 * Lexer from the same ScriptInput fields and check its outcome before using the tokens. The tree
 * route then runs a Parser over the token array and the character pool, and reports a failure as
 * an error code plus a message held in the tree's arena. The tree keeps views into the pool, so
 * the pool's storage must live as long as the tree.
 */
#include "shell/syntax/parse.h"

#include "shell/syntax/json_writer.h"
#include "shell/syntax/lexer.h"
#include "shell/syntax/parser.h"

namespace kiv::shell {

std::string_view parse_error_name(ParseError error)
{
    switch (error) {
    case ParseError::none: return "";
    case ParseError::Unsupported: return "Unsupported";
    case ParseError::Expected: return "Expected";
    case ParseError::Unexpected: return "Unexpected";
    case ParseError::Unknown: return "Unknown";
    case ParseError::Lex: return "Lex";
    case ParseError::SubshellDepthExceeded: return "SubshellDepthExceeded";
    }
    return "";
}

ParseResult parse_script(ast::TreeAllocator tree, const ScriptInput& input)
{
    ParseResult result;
    // The lexer's lists live in the tree's arena: the tree's strings point into the pool.
    Lexer lexer(tree.allocator, input.text, input.strings, input.string_count, input.value_count);
    if (lexer.lex() == Lexer::Result::SubshellDepthExceeded) {
        result.error = ParseError::SubshellDepthExceeded;
        result.message = lexer.joined_errors(tree.allocator);
        return result;
    }
    // A success result from lex() is not enough: a run that stopped on an error also counts as
    // success, so the error list must be empty before the parser may start.
    if (!lexer.errors.empty()) {
        result.error = ParseError::Lex;
        result.message = lexer.joined_errors(tree.allocator);
        return result;
    }
    std::string_view pool(lexer.string_pool.data(), lexer.string_pool.size());
    Parser parser(tree, pool, lexer.tokens.data(), lexer.tokens.size(), lexer.interpolated_string_ranges.data(),
        lexer.interpolated_string_ranges.size());
    result.error = parser.parse(result.script);
    if (result.error != ParseError::none) {
        result.message = parser.message();
        return result;
    }
    // The tree's strings keep pointing into the pool: hand it to the arena instead of freeing it.
    lexer.string_pool.take();
    return result;
}

// Writes one token as an object with a single key, its tag name. JSObjRef takes its number from
// start, which holds an index there and not a pool offset; VarArgv takes it from data. Kinds
// without a payload of their own get {}.
static void write_token_json(ByteList& out, const Token& token, std::string_view pool)
{
    out.append_byte('{');
    write_json_string(out, Token::tag_name(token.kind));
    out.append_byte(':');
    switch (token.kind) {
    case Token::Kind::Var:
    case Token::Kind::Text:
    case Token::Kind::SingleQuotedText:
    case Token::Kind::DoubleQuotedText:
        write_json_string(out, pool.substr(token.start, token.end - token.start));
        break;
    case Token::Kind::VarArgv:
        write_json_number(out, token.data);
        break;
    case Token::Kind::JSObjRef:
        write_json_number(out, token.start);
        break;
    case Token::Kind::Redirect: {
        // The flags share one byte, one bit each: data 10 is 2 + 8, so stdout and append print
        // true and the other three print false.
        auto flag = [&](const char* name, uint8_t bit, bool comma) {
            out.append(name);
            out.append((token.data & bit) ? "true" : "false");
            if (comma)
                out.append_byte(',');
        };
        out.append_byte('{');
        flag("\"stdin\":", 1, true);
        flag("\"stdout\":", 2, true);
        flag("\"stderr\":", 4, true);
        flag("\"append\":", 8, true);
        flag("\"duplicate_out\":", 16, true);
        out.append("\"__unused\":0}");
        break;
    }
    default:
        out.append("{}");
        break;
    }
    out.append_byte('}');
}

bool lex_to_json(ast::TreeAllocator tree, const ScriptInput& input, ByteList& json, std::string_view& error, bool& depth_exceeded)
{
    Lexer lexer(tree.allocator, input.text, input.strings, input.string_count, input.value_count);
    depth_exceeded = lexer.lex() == Lexer::Result::SubshellDepthExceeded;
    // On failure nothing has been appended to json yet, so the caller's list stays as it was.
    if (depth_exceeded || !lexer.errors.empty()) {
        error = lexer.joined_errors(tree.allocator);
        return false;
    }
    std::string_view pool(lexer.string_pool.data(), lexer.string_pool.size());
    json.append_byte('[');
    for (uint32_t i = 0; i < lexer.tokens.size(); ++i) {
        if (i)
            json.append_byte(',');
        write_token_json(json, lexer.tokens[i], pool);
    }
    json.append_byte(']');
    return true;
}

} // namespace kiv::shell
