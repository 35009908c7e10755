/*
 * Builds the syntax tree by recursive descent over a flat token array, with current_ as the
 * cursor. Control goes from scripts to statements, `&&`/`||` chains, pipelines and single
 * expressions, down to words made of atoms; subshells, substitutions and if clauses lead back up
 * to statement lists. A step that fails stores its code and message through fail() and returns
 * false, which its callers pass straight up. Lists grow in ArenaLists and are handed to the tree
 * as slices, while text stays as ranges of the lexer's pool.
 */
#include "shell/syntax/parser.h"

#include <cstring>

namespace kiv::shell {

using namespace ast;
using Kind = Token::Kind;

namespace {

// Empty lists point here; the pointer is never read.
alignas(16) char empty_list_storage[16];

// keyword_at casts a position in this array to Keyword, so the order must match the enum and the
// length must match the loop bound there.
constexpr std::string_view keyword_names[] = {"if", "else", "elif", "then", "fi"};

constexpr std::string_view issue_request = " Please open a GitHub issue.";
constexpr std::string_view operator_request = " Please open a GitHub issue if you would like it to be supported.";

// Accepts ASCII letters, digits and underscore, with no digit in front: `a1` and `_x` pass, `1a`
// and an empty name do not.
bool is_label(std::string_view label)
{
    if (label.empty())
        return false;
    auto start = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!start(label[0]))
        return false;
    for (char c : label.substr(1))
        if (!start(c) && !(c >= '0' && c <= '9'))
            return false;
    return true;
}

} // namespace

Parser::Parser(TreeAllocator tree, std::string_view pool, const Token* tokens, uint32_t token_count, const PoolRange* ranges,
    uint32_t range_count)
    : tree_(tree)
    , pool_(pool)
    , tokens_(tokens)
    , token_count_(token_count)
    , ranges_(ranges)
    , range_count_(range_count)
{
}

// Hands the list's storage to the tree as a slice. The length is read before take() gives the
// storage up. An empty list gets a non-null pointer to shared static storage, so emptiness must be
// told by the length, not by a null pointer.
template<typename T>
Slice<T> Parser::finish(ArenaList<T>& list)
{
    uint32_t length = list.size();
    if (length == 0)
        return {reinterpret_cast<T*>(empty_list_storage), 0};
    return {list.take(), length};
}

// Records the error and returns false, so that callers can write `return fail(...)`. The parts are
// copied into one arena block, which frees the message from the lifetime of the views passed in.
bool Parser::fail(ParseError error, std::string_view a, std::string_view b, std::string_view c, std::string_view d)
{
    size_t length = a.size() + b.size() + c.size() + d.size();
    char* message = tree_.make_array<char>(length ? length : 1);
    size_t at = 0;
    for (std::string_view part : {a, b, c, d}) {
        std::memcpy(message + at, part.data(), part.size());
        at += part.size();
    }
    message_ = {message, length};
    error_ = error;
    return false;
}

ParseError Parser::parse(Script& script)
{
    context_ = Context::top;
    current_ = 0;
    // Nothing to parse is a valid script with no statements, not an error.
    if (token_count_ == 0 || (token_count_ == 1 && tokens_[0].kind == Kind::Eof)) {
        script = {{reinterpret_cast<Stmt*>(empty_list_storage), 0}};
        return ParseError::none;
    }
    if (!parse_script(script))
        return error_;
    return ParseError::none;
}

bool Parser::parse_script(Script& script)
{
    ArenaList<Stmt> stmts(tree_.allocator);
    for (;;) {
        // Without this, parse_stmt would turn each blank line into a Stmt with no expressions.
        skip_newlines();
        if (kind() == Kind::Eof || is_closer(kind()))
            break;
        Stmt stmt;
        if (!parse_stmt(stmt))
            return false;
        stmts.push(stmt);
        skip_newlines();
    }
    script.stmts = finish(stmts);
    return true;
}

// The body of a subshell or substitution; afterwards the parser stands after its closer, which the
// lexer has already matched.
bool Parser::parse_nested(Context context, Script& script)
{
    // The count is shared with parse_if, so subshells, substitutions and if clauses add up. The
    // lexer's own depth limit does not count if clauses, which recurse here just the same.
    if (++nesting_ > max_nesting)
        return fail(ParseError::Unsupported, "Commands nested more than 256 levels deep are not supported.");
    // The outer context is kept in a local, so nested bodies stack up through the recursion. It is
    // restored on failure as well.
    Context outer = context_;
    context_ = context;
    bool ok = parse_script(script);
    context_ = outer;
    --nesting_;
    if (!ok)
        return false;
    advance();
    return true;
}

void Parser::skip_newlines()
{
    while (kind() == Kind::Newline)
        advance();
}

bool Parser::match_token(Kind wanted)
{
    if (kind() != wanted)
        return false;
    advance();
    return true;
}

// Skips at most one separator and accepts its absence without an error, so a caller that requires
// one must test for it first.
void Parser::expect_delimit()
{
    Kind k = kind();
    if (k == Kind::Semicolon || k == Kind::Newline || k == Kind::Delimit)
        advance();
}

// A keyword must be a whole unquoted word: quoted text has other token kinds, and the token after
// must end the word. `if` before a Delimit is a keyword, but in `if$x` a Var follows and the word
// stays ordinary text. Callers ask only where a statement or expression may start, which leaves
// `then` in `echo then` an argument.
Parser::Keyword Parser::keyword_at(uint32_t index) const
{
    const Token& token = peek_at(index);
    if (token.kind != Kind::Text)
        return Keyword::none;
    std::string_view word = text(token);
    for (uint8_t i = 0; i < 5; ++i) {
        if (word != keyword_names[i])
            continue;
        Kind after = peek_at(index + 1).kind;
        if (after == Kind::Semicolon || after == Kind::Newline || after == Kind::Delimit || after == Kind::Eof || is_closer(after))
            return static_cast<Keyword>(i);
        return Keyword::none;
    }
    return Keyword::none;
}

bool Parser::match_keyword(Keyword keyword)
{
    if (peek_keyword() != keyword)
        return false;
    advance();
    expect_delimit();
    return true;
}

// Collects expressions up to a Semicolon or Newline, which it consumes, or up to the end or a
// closer, which it leaves for the caller. A separator standing first gives a Stmt with no
// expressions.
bool Parser::parse_stmt(Stmt& stmt)
{
    ArenaList<Expr> exprs(tree_.allocator);
    for (;;) {
        Kind k = kind();
        if (k == Kind::Semicolon || k == Kind::Newline) {
            advance();
            break;
        }
        if (k == Kind::Eof || is_closer(k))
            break;
        Expr left;
        if (!parse_pipeline(left))
            return false;
        // `&&` and `||` have equal rank and group to the left: `a && b || c` becomes Or(And(a, b),
        // c). Each round makes the chain so far the left side of a new node. The operands are
        // whole pipelines, so `|` binds tighter.
        while (kind() == Kind::DoublePipe || kind() == Kind::DoubleAmpersand) {
            Binary::Op op = kind() == Kind::DoublePipe ? Binary::Op::Or : Binary::Op::And;
            advance();
            Expr right;
            if (!parse_pipeline(right))
                return false;
            Expr chain;
            chain.tag = Expr::Tag::binary;
            chain.binary = tree_.make(Binary {op, left, right});
            left = chain;
        }
        if (kind() == Kind::Ampersand) {
            advance();
            return fail(ParseError::Unsupported, "Background commands \"&\" are not supported yet.");
        }
        exprs.push(left);
    }
    stmt.exprs = finish(exprs);
    return true;
}

// A lone expression passes through unchanged; a following Pipe makes it the first stage of a
// pipeline. A Pipe at the end of the input fails in parse_expr, which finds no command there.
bool Parser::parse_pipeline(Expr& expr)
{
    if (!parse_expr(expr))
        return false;
    if (kind() != Kind::Pipe)
        return true;
    ArenaList<PipelineItem> items(tree_.allocator);
    items.reserve(4);
    // parse_expr yields five tags and four are named here, so the default can only be a condexpr.
    auto add = [&](const Expr& stage) {
        PipelineItem item;
        switch (stage.tag) {
        case Expr::Tag::cmd: item.tag = PipelineItem::Tag::cmd, item.cmd = stage.cmd; break;
        case Expr::Tag::assign: item.tag = PipelineItem::Tag::assigns, item.assigns = stage.assign; break;
        case Expr::Tag::subshell: item.tag = PipelineItem::Tag::subshell, item.subshell = stage.subshell; break;
        case Expr::Tag::if_clause: item.tag = PipelineItem::Tag::if_clause, item.if_clause = stage.if_clause; break;
        default: item.tag = PipelineItem::Tag::condexpr, item.condexpr = stage.condexpr; break;
        }
        items.push(item);
    };
    add(expr);
    while (kind() == Kind::Pipe) {
        advance();
        Expr stage;
        if (!parse_expr(stage))
            return false;
        add(stage);
    }
    expr.tag = Expr::Tag::pipeline;
    expr.pipeline = tree_.make(Pipeline {finish(items)});
    return true;
}

bool Parser::parse_expr(Expr& expr)
{
    switch (kind()) {
    case Kind::OpenParen: {
        advance();
        Subshell subshell {};
        if (!parse_nested(Context::subshell, subshell.script))
            return false;
        // The redirect is parsed only to be refused with a clear message. Left in place, its token
        // would fail later as something that cannot start a command.
        RedirectFlags flags {};
        std::optional<Redirect> target;
        bool found;
        if (!parse_redirect(flags, target, found))
            return false;
        if (found)
            return fail(ParseError::Unsupported, "Subshells with redirections are currently not supported.", issue_request);
        expr.tag = Expr::Tag::subshell;
        expr.subshell = tree_.make(subshell);
        return true;
    }
    case Kind::DoubleBracketOpen:
        return parse_condexpr(expr);
    default:
        if (peek_keyword() == Keyword::if_)
            return parse_if(expr);
        return parse_command(expr);
    }
}

// Accepts `[[ -op word ]]` and `[[ word op word ]]`. Operands go through parse_atom, which also
// consumes the Delimit behind them, so the operator or `]]` comes next. Operators are read as raw
// tokens and need after_operator to take their Delimit.
bool Parser::parse_condexpr(Expr& expr)
{
    advance(); // [[
    CondExpr cond {};
    auto unsupported = [&](CondExpr::Op op) {
        return fail(ParseError::Unsupported, "Conditional expression operation: ", cond_op_name(op), ", is not supported right now.",
            operator_request);
    };
    auto close = [&]() {
        if (kind() != Kind::DoubleBracketClose)
            return fail(ParseError::Expected, "Expected \"]]\" but got: ", Token::display_text(peek(), pool_));
        advance();
        return true;
    };
    auto operand = [&]() {
        Atom atom;
        bool found;
        if (!parse_atom(atom, found))
            return false;
        if (!found)
            return fail(ParseError::Expected, "Expected a word, but got: ", Token::display_text(peek(), pool_));
        cond.args.push(tree_, atom);
        return true;
    };
    // A Delimit right behind the operator shows that it was one plain token. In `-f$x` a Var
    // follows instead, and the expression is refused.
    auto after_operator = [&]() {
        if (kind() != Kind::Delimit)
            return fail(ParseError::Expected, "Expected a single, simple word");
        advance();
        return true;
    };

    const Token& first = peek();
    // An unquoted first word starting with `-` is looked up as a unary operator, so a left operand
    // of that shape does not reach the binary branch unless it is quoted.
    if (first.kind == Kind::Text && first.end > first.start && pool_[first.start] == '-') {
        std::string_view name = text(first);
        // op_count lies one past the last operator and marks "not found". The is_unary test keeps
        // a binary operator's name from matching here.
        uint32_t found = CondExpr::op_count;
        for (uint32_t i = 0; i < CondExpr::op_count; ++i)
            if (CondExpr::is_unary(static_cast<CondExpr::Op>(i)) && cond_op_names[i] == name)
                found = i;
        if (found == CondExpr::op_count)
            return fail(ParseError::Unknown, "Unknown conditional expression operation: ", name);
        cond.op = static_cast<CondExpr::Op>(found);
        if (!CondExpr::is_supported(cond.op))
            return unsupported(cond.op);
        advance();
        if (!after_operator() || !operand() || !close())
            return false;
    } else {
        Atom left;
        bool found_left;
        if (!parse_atom(left, found_left))
            return false;
        if (!found_left)
            return fail(ParseError::Expected, "Expected a conditional expression operand, but got: ", Token::display_text(peek(), pool_));
        if (kind() != Kind::Text)
            return fail(ParseError::Expected, "Expected a conditional expression operator, but got: ", Token::display_text(peek(), pool_));
        // The name is a view into the pool, so it stays readable after advance(). Here the Delimit
        // is checked before the lookup, so an unknown operator glued to another part reports the
        // shape error.
        std::string_view name = text(peek());
        advance();
        if (!after_operator())
            return false;
        uint32_t found = CondExpr::op_count;
        for (uint32_t i = 0; i < CondExpr::op_count; ++i)
            if (!CondExpr::is_unary(static_cast<CondExpr::Op>(i)) && cond_op_names[i] == name)
                found = i;
        if (found == CondExpr::op_count)
            return fail(ParseError::Unknown, "Unknown conditional expression operation: ", name);
        cond.op = static_cast<CondExpr::Op>(found);
        if (!CondExpr::is_supported(cond.op))
            return unsupported(cond.op);
        cond.args.push(tree_, left);
        if (!operand() || !close())
            return false;
    }
    expr.tag = Expr::Tag::condexpr;
    expr.condexpr = tree_.make(cond);
    return true;
}

// Reads statements until one of the keywords stands where a statement would start, and leaves it
// for the caller. The end of input or a closer also returns true, so the caller must check for the
// keyword and report a missing one.
bool Parser::parse_stmts_until(StmtList& stmts, Keyword a, Keyword b, Keyword c)
{
    for (;;) {
        Keyword keyword = peek_keyword();
        // Without the test for none, ordinary text would end the list whenever one of the
        // parameters holds Keyword::none.
        if (keyword != Keyword::none && (keyword == a || keyword == b || keyword == c))
            return true;
        if (kind() == Kind::Eof || is_closer(kind()))
            return true;
        skip_newlines();
        Stmt stmt;
        if (!parse_stmt(stmt))
            return false;
        stmts.push(tree_, stmt);
        skip_newlines();
    }
}

// else_parts is one flat list: an elif adds its condition and then its body, a final else adds its
// body alone. `if a; then b; elif c; then d; else e; fi` gives else_parts [c, d, e], so an odd
// length means that there is an else.
bool Parser::parse_if(Expr& expr)
{
    if (++nesting_ > max_nesting)
        return fail(ParseError::Unsupported, "Commands nested more than 256 levels deep are not supported.");
    auto tag = [&]() { return Token::tag_name(kind()); };
    If clause {};
    advance(); // if
    expect_delimit();
    if (!parse_stmts_until(clause.cond, Keyword::then))
        return false;
    if (!match_keyword(Keyword::then))
        return fail(ParseError::Expected, "Expected \"then\" but got: ", tag());
    if (!parse_stmts_until(clause.then, Keyword::else_, Keyword::elif, Keyword::fi))
        return false;

    // Serves a plain else and one after elifs. It stops before `fi`, which the caller still has to
    // match.
    auto else_body = [&]() {
        advance(); // else
        expect_delimit();
        StmtList body {};
        if (!parse_stmts_until(body, Keyword::fi))
            return false;
        clause.else_parts.push(tree_, body);
        return true;
    };
    switch (peek_keyword()) {
    case Keyword::fi:
        advance();
        expect_delimit();
        break;
    case Keyword::else_:
        if (!else_body())
            return false;
        if (!match_keyword(Keyword::fi))
            return fail(ParseError::Expected, "Expected \"fi\" but got: ", tag());
        break;
    case Keyword::elif:
        while (peek_keyword() == Keyword::elif) {
            advance();
            expect_delimit();
            StmtList condition {};
            if (!parse_stmts_until(condition, Keyword::then))
                return false;
            if (!match_keyword(Keyword::then))
                return fail(ParseError::Expected, "Expected \"then\" but got: ", tag());
            StmtList body {};
            if (!parse_stmts_until(body, Keyword::elif, Keyword::else_, Keyword::fi))
                return false;
            clause.else_parts.push(tree_, condition);
            clause.else_parts.push(tree_, body);
        }
        if (peek_keyword() == Keyword::else_ && !else_body())
            return false;
        if (!match_keyword(Keyword::fi))
            return fail(ParseError::Expected, "Expected \"fi\" but got: ", tag());
        break;
    default:
        return fail(ParseError::Expected, "Expected \"else\", \"elif\", or \"fi\" but got: ", tag());
    }
    --nesting_;
    expr.tag = Expr::Tag::if_clause;
    expr.if_clause = tree_.make(clause);
    return true;
}

// Tells whether a pool offset lies in text spliced in from an interpolated string. With the ranges
// {2, 5} and {9, 12}, offset 10 ends the search with low = 2, and 10 < 12 gives true; offset 6
// ends with low = 1, and 6 < 5 gives false.
bool Parser::interpolated(uint32_t offset) const
{
    // The ranges come in pool order: find the last one starting at or before the offset.
    uint32_t low = 0, high = range_count_;
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        if (ranges_[mid].start <= offset)
            low = mid + 1;
        else
            high = mid;
    }
    return low > 0 && offset < ranges_[low - 1].end;
}

// The first `=` decides: `a=b=c` has the label a and the value b=c. It must come from the script
// text itself, or an interpolated value could turn a command word into an assignment. equals is
// relative to the token's start and is set only when the result is true.
bool Parser::is_assignment(const Token& token, uint32_t& equals) const
{
    std::string_view word = text(token);
    const void* found = std::memchr(word.data(), '=', word.size());
    if (!found)
        return false;
    uint32_t at = static_cast<uint32_t>(static_cast<const char*>(found) - word.data());
    if (at == 0 || interpolated(token.start + at) || !is_label(word.substr(0, at)))
        return false;
    equals = at;
    return true;
}

// Reads leading assignments, then the name and arguments, then one redirect. `A=1 B=2 cmd x` puts
// both assignments into the Cmd; with no command word behind them they become an expression of
// their own.
bool Parser::parse_command(Expr& expr)
{
    ArenaList<Assign> assigns(tree_.allocator);
    auto as_assign = [&]() {
        expr.tag = Expr::Tag::assign;
        expr.assign = finish(assigns);
        return true;
    };
    for (;;) {
        Kind k = kind();
        if (k == Kind::Semicolon || k == Kind::Newline || k == Kind::Eof || is_closer(k)) {
            if (!assigns.empty())
                return as_assign();
            return fail(ParseError::Expected, "expected a command or assignment");
        }
        uint32_t equals;
        // The first token that is not an assignment ends this loop for good, so `a=1` in `echo
        // a=1` is an argument.
        if (k != Kind::Text || !is_assignment(peek(), equals))
            break;
        Token token = peek();
        advance();
        Assign assign;
        assign.label = bytes(token.start, token.start + equals);
        // For a token at pool offset 10 with the text A=xy, equals is 1: the label is [10, 11) and
        // the value is [12, 14).
        uint32_t value_start = token.start + equals + 1;
        ast::Bytes value_text = bytes(value_start, token.end);
        if (is_word_end(kind())) {
            expect_delimit();
            assign.value = Atom::of_simple(SimpleAtom::of_text(value_text));
        } else {
            // The value goes on in further tokens: `A=x$y` arrives as the Text A=x and a Var. The
            // rest is parsed as an atom and the text is put in front of it; in `A=$y` there is no
            // text to add and the atom stands alone.
            Atom rest;
            bool found;
            if (!parse_atom(rest, found))
                return false;
            if (!found)
                return fail(ParseError::Expected, "Expected an atom");
            assign.value = value_text.empty() ? rest : merge(SimpleAtom::of_text(value_text), rest);
        }
        assigns.push(assign);
    }

    Atom name;
    bool found;
    if (!parse_atom(name, found))
        return false;
    // parse_atom can decline without an error, for example at a Pipe: in `A=1 | cmd` the
    // assignments form the first stage by themselves.
    if (!found) {
        if (!assigns.empty())
            return as_assign();
        return fail(ParseError::Expected, "expected a command or assignment but got: \"", Token::tag_name(kind()), "\"");
    }
    ArenaList<Atom> words(tree_.allocator);
    words.reserve(4);
    words.push(name);
    for (;;) {
        Atom word;
        if (!parse_atom(word, found))
            return false;
        if (!found)
            break;
        words.push(word);
    }
    Cmd cmd {};
    cmd.assigns = finish(assigns);
    cmd.name_and_args = finish(words);
    if (!parse_redirect(cmd.redirect, cmd.redirect_file, found))
        return false;
    expr.tag = Expr::Tag::cmd;
    expr.cmd = tree_.make(cmd);
    return true;
}

// found reports that a Redirect token was present, not that a target was. A missing word is
// accepted only with the duplicate_out flag, and target then stays empty.
bool Parser::parse_redirect(RedirectFlags& flags, std::optional<Redirect>& target, bool& found)
{
    found = false;
    flags = {0};
    target.reset();
    if (kind() != Kind::Redirect)
        return true;
    found = true;
    flags = {peek().data};
    advance();
    // This must come before parse_atom, which has no case for an object reference and would report
    // no word. start is its index among the held values.
    if (kind() == Kind::JSObjRef) {
        target = Redirect::of_jsbuf(peek().start);
        advance();
        return true;
    }
    Atom atom;
    bool has_word;
    if (!parse_atom(atom, has_word))
        return false;
    if (has_word)
        target = Redirect::of_atom(atom);
    else if (!flags.is_duplicate_out())
        return fail(ParseError::Expected, "Redirection with no file");
    return true;
}

// Joins adjacent tokens into one word. A true result with found still false means that no word
// starts here; a false result means that an error was recorded. The Delimit ending a word is
// consumed, while other word ends are left for the caller. A Delimit standing first is consumed
// too, with found still false.
bool Parser::parse_atom(Atom& atom, bool& found)
{
    found = false;
    ArenaList<SimpleAtom> parts(tree_.allocator);
    bool has_star = false, has_open = false, has_close = false, has_comma = false;
    for (;;) {
        const Token& token = peek();
        Kind k = token.kind;
        if (k == Kind::Delimit) {
            advance();
            break;
        }
        if (k == Kind::Semicolon || k == Kind::Newline || k == Kind::Eof || is_closer(k))
            break;
        switch (k) {
        case Kind::Asterisk:
        case Kind::DoubleAsterisk:
            parts.push(SimpleAtom::of(k == Kind::Asterisk ? SimpleAtom::Tag::asterisk : SimpleAtom::Tag::double_asterisk));
            has_star = true;
            advance();
            break;
        case Kind::BraceBegin:
            parts.push(SimpleAtom::of(SimpleAtom::Tag::brace_begin));
            has_open = true;
            advance();
            break;
        case Kind::BraceEnd:
            parts.push(SimpleAtom::of(SimpleAtom::Tag::brace_end));
            has_close = true;
            advance();
            break;
        case Kind::Comma:
            parts.push(SimpleAtom::of(SimpleAtom::Tag::comma));
            has_comma = true;
            advance();
            break;
        case Kind::Var:
            parts.push(SimpleAtom::of_var(bytes(token.start, token.end)));
            advance();
            break;
        case Kind::VarArgv:
            parts.push(SimpleAtom::of_var_argv(token.data));
            advance();
            break;
        case Kind::Text:
            // `~/x` becomes a tilde part and the text /x, and a bare `~` the tilde part alone.
            // Quoted text has its own cases below, so a quoted `~` stays literal.
            if (token.end > token.start && pool_[token.start] == '~') {
                parts.push(SimpleAtom::of(SimpleAtom::Tag::tilde));
                if (token.end - token.start > 1)
                    parts.push(SimpleAtom::of_text(bytes(token.start + 1, token.end)));
            } else {
                parts.push(SimpleAtom::of_text(bytes(token.start, token.end)));
            }
            advance();
            break;
        case Kind::SingleQuotedText:
        case Kind::DoubleQuotedText:
            // An empty quoted string gets its own tag, which keeps it distinct from an empty text
            // part.
            parts.push(token.end == token.start ? SimpleAtom::of(SimpleAtom::Tag::quoted_empty) : SimpleAtom::of_text(bytes(token.start, token.end)));
            advance();
            break;
        case Kind::CmdSubstBegin: {
            advance();
            // The quoted mark, when present, directly follows the begin token and must be taken
            // before the body. parse_nested consumes the closer, so the next token again continues
            // or ends this word.
            bool quoted = match_token(Kind::CmdSubstQuoted);
            Script script;
            if (!parse_nested(Context::cmd_subst, script))
                return false;
            parts.push(SimpleAtom::of_cmd_subst(script, quoted));
            break;
        }
        case Kind::OpenParen:
            return fail(ParseError::Unexpected, "Unexpected token: `(`");
        case Kind::CloseParen:
            return fail(ParseError::Unexpected, "Unexpected token: `)`");
        default:
            return true; // no word here; the caller decides
        }
        Kind after = kind();
        if (is_word_end(after)) {
            if (after == Kind::Delimit)
                advance();
            break;
        }
    }
    if (parts.empty())
        return true;
    found = true;
    // A single part carries no hints, not even for a lone `*`; merge asks the part itself.
    if (parts.size() == 1) {
        atom = Atom::of_simple(parts[0]);
        return true;
    }
    // The brace hint needs an opening brace, a comma and a closing brace: `{a,b}` sets it and
    // `{a}` does not. The count is read before take() gives up the storage.
    uint32_t count = parts.size();
    atom = Atom::of_compound({{parts.take(), count}, has_comma && has_open && has_close, has_star});
    return true;
}

// Puts one part in front of an atom by copying everything into a new array, so right is left
// unchanged. A compound passes on the hints it already has; for a simple atom they are worked out
// from the two parts. In `A=x$y` the text x and the Var y give a compound of two parts.
Atom Parser::merge(SimpleAtom left, const Atom& right)
{
    Slice<const SimpleAtom> rest = right.parts();
    SimpleAtom* joined = tree_.make_array<SimpleAtom>(rest.size() + 1);
    joined[0] = left;
    std::memcpy(static_cast<void*>(joined + 1), rest.ptr, sizeof(SimpleAtom) * rest.size());
    bool brace, glob;
    if (right.tag == Atom::Tag::compound) {
        brace = right.compound.brace_expansion_hint || left.is_brace_part();
        glob = right.compound.glob_hint || left.is_glob_part();
    } else {
        brace = left.is_brace_part() || right.simple.is_brace_part();
        glob = left.is_glob_part() || right.simple.is_glob_part();
    }
    return Atom::of_compound({{joined, rest.size() + 1}, brace, glob});
}

} // namespace kiv::shell
