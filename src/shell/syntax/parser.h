#pragma once
// The shell parser: recursive descent over the lexer's tokens, one token of look-ahead (two for a
// keyword, which must be a whole word). It stops at the first error with one message and its name;
// there is no recovery.

#include <cstdint>
#include <string_view>

#include "shell/syntax/arena_list.h"
#include "shell/syntax/ast.h"
#include "shell/syntax/lexer.h"
#include "shell/syntax/parse.h"
#include "shell/syntax/token.h"

namespace kiv::shell {

class Parser {
public:
    // Deeper nesting of if clauses, subshells and substitutions is refused, so no input can run the
    // parser (or the tree's walkers) out of stack.
    static constexpr uint32_t max_nesting = 256;

    Parser(ast::TreeAllocator tree, std::string_view pool, const Token* tokens, uint32_t token_count, const PoolRange* ranges,
        uint32_t range_count);

    // The whole token list to a script; on failure the error's name, with `message()` set.
    ParseError parse(ast::Script& script);
    std::string_view message() const { return message_; }

private:
    enum class Context : uint8_t { cmd_subst = 0, subshell = 1, top = 2 };
    enum class Keyword : uint8_t { if_, else_, elif, then, fi, none };

    bool parse_script(ast::Script& script);
    bool parse_nested(Context context, ast::Script& script);
    bool parse_stmt(ast::Stmt& stmt);
    bool parse_pipeline(ast::Expr& expr);
    bool parse_expr(ast::Expr& expr);
    bool parse_if(ast::Expr& expr);
    bool parse_condexpr(ast::Expr& expr);
    bool parse_command(ast::Expr& expr);
    // One word: false on an error; `found` false when no word stands here.
    bool parse_atom(ast::Atom& atom, bool& found);
    bool parse_redirect(ast::RedirectFlags& flags, std::optional<ast::Redirect>& target, bool& found);
    bool parse_stmts_until(ast::StmtList& stmts, Keyword a, Keyword b = Keyword::none, Keyword c = Keyword::none);

    const Token& peek() const { return current_ < token_count_ ? tokens_[current_] : eof_; }
    const Token& peek_at(uint32_t index) const { return index < token_count_ ? tokens_[index] : eof_; }
    Token::Kind kind() const { return peek().kind; }
    void advance() { ++current_; }
    bool match_token(Token::Kind kind);
    bool is_closer(Token::Kind kind) const
    {
        return (context_ == Context::cmd_subst && kind == Token::Kind::CmdSubstEnd)
            || (context_ == Context::subshell && kind == Token::Kind::CloseParen);
    }
    bool is_word_end(Token::Kind kind) const
    {
        return kind == Token::Kind::Semicolon || kind == Token::Kind::Newline || kind == Token::Kind::Delimit
            || kind == Token::Kind::Eof || is_closer(kind);
    }
    Keyword keyword_at(uint32_t index) const;
    Keyword peek_keyword() const { return keyword_at(current_); }
    bool match_keyword(Keyword keyword);
    void expect_delimit();
    void skip_newlines();
    std::string_view text(const Token& token) const { return pool_.substr(token.start, token.end - token.start); }
    ast::Bytes bytes(uint32_t start, uint32_t end) const { return {pool_.data() + start, end - start}; }
    bool is_assignment(const Token& token, uint32_t& equals) const;
    bool interpolated(uint32_t offset) const;
    ast::Atom merge(ast::SimpleAtom left, const ast::Atom& right);
    template<typename T>
    ast::Slice<T> finish(ArenaList<T>& list);

    bool fail(ParseError error, std::string_view a, std::string_view b = {}, std::string_view c = {}, std::string_view d = {});

    ast::TreeAllocator tree_;
    std::string_view pool_;
    const Token* tokens_;
    uint32_t token_count_;
    const PoolRange* ranges_;
    uint32_t range_count_;
    uint32_t current_ = 0;
    uint32_t nesting_ = 0;
    Context context_ = Context::top;
    ParseError error_ = ParseError::none;
    std::string_view message_;
    Token eof_ = Token::of(Token::Kind::Eof);
};

} // namespace kiv::shell
