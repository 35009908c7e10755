// The YAML scanner: one forward pass over the bytes with line and indentation bookkeeping. It writes
// no messages: every failure is a YAMLError the parser turns into one.

#include "formats/yaml.h"

#include <array>
#include <cstring>

#include "base/text_helpers.h"
#include "base/text_convert.h"

namespace kiv {

using ast::Expr;
using ast::ExprTag;

namespace {

// Flow indicators, `!` and `%` are left out: the first would swallow `]` after a tag in a flow
// collection, and scan_tag handles the other two itself. Taking an int lets a negative value from
// byte_at fall through to false.
bool is_tag_char(int c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-': case '#': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case '.':
    case '/': case ':': case ';': case '=': case '?': case '_': case '~': case '@':
        return true;
    default:
        return false;
    }
}
bool is_hex(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The caller must have passed c through is_hex. Digits sort below letters in ASCII, so one
// comparison splits them; `| 0x20` lower-cases a letter, so 'B' becomes 'b' and gives 1 + 10 = 11.
int hex_value(int c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
bool is_word_char(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

void append_utf8(std::string& out, uint32_t cp)
{
    // Four bytes is the longest UTF-8 sequence. scan_hex_escape refuses surrogates and values
    // above 0x10FFFF before it calls this.
    char buf[4];
    out.append(buf, strings::encode_utf8(cp, buf));
}

// Bytes that continue a plain scalar's word whatever the context: everything but blanks, line
// breaks, NUL and the bytes that may end the scalar (`#`, `:` and the flow indicators).
constexpr auto plain_run_byte = [] {
    std::array<bool, 256> table {};
    // Bytes from 0x80 up stay true, so multi-byte UTF-8 characters are copied inside a run like
    // ordinary letters.
    for (int c = 0; c < 256; c++)
        table[size_t(c)] = true;
    // The explicit length is needed because a length measured from the literal would stop at the
    // embedded NUL and leave that byte marked as a run byte.
    for (unsigned char c : std::string_view(" \t\n\r#:,[]{}\0", 13))
        table[c] = false;
    return table;
}();

// Matching is exact and case-sensitive. An unrecognised suffix becomes Other, which `allows`
// rejects for each resolved kind, so a plain scalar under such a tag stays a string.
YAMLTagKind classify_suffix(std::string_view suffix)
{
    if (suffix == "bool")
        return YAMLTagKind::Bool;
    if (suffix == "int")
        return YAMLTagKind::Int;
    if (suffix == "float")
        return YAMLTagKind::Float;
    if (suffix == "null")
        return YAMLTagKind::Null;
    if (suffix == "str")
        return YAMLTagKind::Str;
    return YAMLTagKind::Other;
}

// Digits of `base` after a 0x / 0o prefix; the value must fit in 64 unsigned bits.
std::optional<double> parse_radix(std::string_view digits, unsigned base)
{
    if (digits.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        int d = base == 16 ? (is_hex(c) ? hex_value(c) : -1) : (c >= '0' && c <= '7' ? c - '0' : -1);
        if (d < 0)
            return std::nullopt;
        // Tests for overflow before multiplying: value * base + d fits exactly when value <=
        // (UINT64_MAX - d) / base. Sixteen hex digits F pass, since 2^60 - 1 equals the limit for
        // the last digit; a seventeenth is refused and the word stays a string.
        if (value > (UINT64_MAX - uint64_t(d)) / base)
            return std::nullopt;
        value = value * base + uint64_t(d);
    }
    // The result is a double, so integers above 2^53 may be rounded.
    return double(value);
}

// The forms a plain number word may take, after its optional sign.
std::optional<double> parse_unsigned_number(std::string_view word)
{
    // The prefixes are lower-case and need at least one digit. `0X1F` and a bare `0x` fall to the
    // decimal path, which stops at the letter and reports no number.
    if (word.size() > 2 && word[0] == '0' && word[1] == 'x')
        return parse_radix(word.substr(2), 16);
    if (word.size() > 2 && word[0] == '0' && word[1] == 'o')
        return parse_radix(word.substr(2), 8);
    size_t i = 0;
    size_t int_digits = 0, frac_digits = 0;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9')
        i++, int_digits++;
    if (i < word.size() && word[i] == '.') {
        i++;
        while (i < word.size() && word[i] >= '0' && word[i] <= '9')
            i++, frac_digits++;
    }
    // One digit on either side of the point is enough: `1.` and `.5` pass, a lone `.` does not.
    if (int_digits == 0 && frac_digits == 0)
        return std::nullopt;
    if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
        i++;
        if (i < word.size() && (word[i] == '+' || word[i] == '-'))
            i++;
        size_t exp_digits = 0;
        while (i < word.size() && word[i] >= '0' && word[i] <= '9')
            i++, exp_digits++;
        // An exponent without digits, as in `1e` or `1e+`, makes the whole word text instead of
        // the number 1.
        if (exp_digits == 0)
            return std::nullopt;
    }
    // Leftover characters mean the word is not a number, which is what keeps `1.2.3` and `12ab` as
    // strings. The conversion below relies on the word having been checked to its end.
    if (i != word.size())
        return std::nullopt;
    return strings::parse_double_prefix(word);
}

// Decides whether a value resolved from plain text may stand under the scalar's tag. No tag admits
// each kind; Int and Float share the one Number kind; the default covers tags such as Str and
// Other, under which the text remains a string.
bool allows(YAMLTagKind allowed, ScalarValue::Kind kind)
{
    switch (allowed) {
    case YAMLTagKind::None: return true;
    case YAMLTagKind::Bool: return kind == ScalarValue::Bool;
    case YAMLTagKind::Int:
    case YAMLTagKind::Float: return kind == ScalarValue::Number;
    case YAMLTagKind::Null: return kind == ScalarValue::Null;
    default: return false;
    }
}

} // namespace

std::string_view yaml_error_message(YAMLError error)
{
    switch (error) {
    // An empty view is the answer for the errors that have no text here, so a caller has to be
    // ready for a message of length zero.
    case YAMLError::OutOfMemory: return {};
    case YAMLError::UnexpectedToken: return "Unexpected token";
    case YAMLError::UnexpectedEof: return "Unexpected EOF";
    case YAMLError::InvalidDirective: return "Invalid directive";
    case YAMLError::UnexpectedCharacter: return "Unexpected character";
    case YAMLError::TabIndentation: return "Tab characters cannot be used as indentation";
    case YAMLError::UnresolvedTagHandle: return "Unresolved tag handle";
    case YAMLError::UnresolvedAlias: return "Unresolved alias";
    case YAMLError::MultilineImplicitKey: return "Multiline implicit key";
    case YAMLError::MultipleAnchors: return "Multiple anchors";
    case YAMLError::MultipleTags: return "Multiple tags";
    case YAMLError::UnexpectedDocumentStart: return "Unexpected document start";
    case YAMLError::UnexpectedDocumentEnd: return "Unexpected document end";
    case YAMLError::MultipleYamlDirectives: return "Multiple YAML directives";
    case YAMLError::InvalidIndentation: return "Invalid indentation";
    case YAMLError::StackOverflow: return {};
    case YAMLError::ExcessiveAliasing: return "Excessive aliasing";
    }
    return {};
}

// ---- scalar values ----

Expr ScalarValue::to_expr(int32_t loc, mi_heap_t* heap) const
{
    // Null, booleans and numbers carry no text and return at once; strings go on to the ownership
    // handling below.
    switch (kind) {
    case Null: return Expr::init_tag(ExprTag::e_null, loc);
    case Bool: return Expr::boolean(boolean, loc);
    case Number: return Expr::number(number, loc);
    case String: break;
    }
    // Borrowed text is a slice of the scanned input and is handed on without allocating. Owned
    // text belongs to this ScalarValue, so it is copied to the heap below for the expression to
    // outlive it.
    if (!owned)
        return ast::append_string(ast::EString::from_utf8(borrowed), loc);
    // Returning early avoids a zero-byte allocation and the memcpy that would follow it.
    if (text.empty())
        return ast::append_string(ast::EString::from_utf8(std::string_view("", 0)), loc);
    // A null heap selects mimalloc's default heap. The code after the failure branch writes
    // through `copy`, so it depends on `fail` not returning.
    char* copy = static_cast<char*>(heap ? mi_heap_malloc(heap, text.size()) : mi_malloc(text.size()));
    if (!copy)
        AstAllocator::fail(ast_stores::AllocFailure {ast_stores::AllocFailure::allocation_failed, text.size(), 1});
    std::memcpy(copy, text.data(), text.size());
    return ast::append_string(ast::EString::from_utf8(std::string_view(copy, text.size())), loc);
}

// Blanks and line breaks are held back until another content byte arrives; push_byte calls this
// then. Separators at the end of a scalar are therefore dropped without any trimming.
void ScalarBuilder::flush_separators()
{
    if (has_fold) {
        // Folding makes the text differ from the input, so the borrowed slice is turned into an
        // owned string the first time. Later folds append to that string.
        if (!owned) {
            text.assign(input.substr(text_start, text_end - text_start));
            owned = true;
        }
        // fold_breaks counts the empty lines after the first break. `a`, then `b` on the next
        // line, gives `a b`; with one empty line between them it gives `a`, a newline, `b`.
        if (fold_breaks == 0)
            text += ' ';
        else
            text.append(fold_breaks, '\n');
    } else if (has_raw) {
        if (owned)
            text.append(input.substr(raw_start, raw_end - raw_start));
        else
            text_end = raw_end; // blanks on the line are contiguous with the text
    }
    has_fold = has_raw = false;
    fold_breaks = 0;
}

void ScalarBuilder::push_byte(uint64_t position, uint64_t line)
{
    // No text yet: the slice is opened at this byte and start_line is set to its line, so
    // multi_line compares later bytes with the line where content began.
    if (empty() && !owned && text_start == text_end) {
        // The first content byte: nothing before it is part of the text.
        has_raw = has_fold = false;
        text_start = position;
        text_end = position + 1;
        start_line = line;
        return;
    }
    // Must run before the byte is added, because the held-back separators belong in front of it.
    // It may also switch `owned` on, which decides the branch below.
    flush_separators();
    if (line != start_line)
        multi_line = true;
    if (owned)
        text += input[position];
    else
        text_end = position + 1;
}

// Hands the collected text over and resolves its type. Owned text is moved out, so the builder is
// spent afterwards. The text stays in the value even when it resolves to a number, boolean or
// null.
ScalarValue ScalarBuilder::finish()
{
    ScalarValue value;
    if (owned) {
        value.owned = true;
        value.text = std::move(text);
    } else {
        value.borrowed = input.substr(text_start, text_end - text_start);
    }
    // Viewed through `value`, not the builder, whose string has just been moved from.
    std::string_view word = value.string();
    if (word.empty())
        return value;
    ScalarValue::Kind kind = ScalarValue::String;
    bool boolean = false;
    double number = 0;
    if (word == "~" || word == "null" || word == "Null" || word == "NULL") {
        kind = ScalarValue::Null;
    } else if (word == "true" || word == "True" || word == "TRUE") {
        kind = ScalarValue::Bool;
        boolean = true;
    } else if (word == "false" || word == "False" || word == "FALSE") {
        kind = ScalarValue::Bool;
    } else {
        const char first = word[0];
        bool negative = false;
        std::string_view rest = word;
        // The sign is split off here, so the radix forms accept one too: `-0x10` parses as 16 and
        // is negated to -16.
        if (first == '+' || first == '-') {
            negative = first == '-';
            rest.remove_prefix(1);
        }
        if (rest == ".inf" || rest == ".Inf" || rest == ".INF") {
            kind = ScalarValue::Number;
            number = negative ? -__builtin_inf() : __builtin_inf();
        } else if (rest == ".nan" || rest == ".NaN" || rest == ".NAN") {
            // Equal sizes mean no sign was removed. `-.nan` and `+.nan` therefore stay strings,
            // while `.inf` may carry a sign.
            if (rest.size() == word.size()) {
                kind = ScalarValue::Number;
                number = __builtin_nan("");
            }
        } else if (!rest.empty() && (rest[0] == '.' || (rest[0] >= '0' && rest[0] <= '9'))) {
            if (auto parsed = parse_unsigned_number(rest)) {
                kind = ScalarValue::Number;
                number = negative ? -*parsed : *parsed;
            }
        }
    }
    // A resolved kind that the tag does not admit is discarded and the scalar remains text, as
    // with `true` under a `str` tag.
    if (kind != ScalarValue::String && allows(allowed, kind)) {
        value.kind = kind;
        value.boolean = boolean;
        value.number = number;
    }
    return value;
}

// ---- scanner helpers ----

bool YAMLParser::is_flow_indicator_at(uint64_t at) const
{
    int c = byte_at(at);
    return c == ',' || c == '[' || c == ']' || c == '{' || c == '}';
}

// A marker counts at the very start of the current line and with a separator after it, so `---a`
// and an indented `---` are ordinary text. The size check comes first because the three bytes are
// read directly.
bool YAMLParser::is_document_marker_at(uint64_t at, char marker) const
{
    if (at != line_start || at + 3 > input.size())
        return false;
    return input[at] == marker && input[at + 1] == marker && input[at + 2] == marker && is_separator_at(at + 3);
}

// Requires pos to be on a `\r` or `\n`, since it reads the byte unchecked. CRLF counts as one
// break, keeping line numbers right. The indentation state is reset here, so code that crosses a
// line should go through this method.
void YAMLParser::consume_break()
{
    if (input[pos] == '\r' && byte_at(pos + 1) == '\n')
        pos += 2;
    else
        pos += 1;
    line++;
    line_start = pos;
    column = 0;
    tab_in_indent = false;
    in_indent = true;
}

// Called right after consume_break. Skips empty lines and the next line's indentation, and returns
// the number of further breaks: for `a`, two empty lines and an indented `b` it returns 2. Zero
// means the lines are adjacent and fold to a space.
uint64_t YAMLParser::skip_line_breaks()
{
    uint64_t breaks = 0;
    for (;;) {
        uint64_t spaces = 0;
        bool counting = true;
        while (is_blank_at(pos)) {
            if (input[pos] == ' ' && counting) {
                spaces++;
            } else if (input[pos] == '\t') {
                // Indentation is measured in spaces up to the first tab; blanks after the tab no
                // longer add to the column.
                counting = false;
                tab_in_indent = true;
            }
            pos++;
        }
        column = spaces;
        if (!is_break_at(pos))
            return breaks;
        consume_break();
        breaks++;
    }
}

// ---- next_token ----

YAMLResult<void> YAMLParser::next_token(ScanOptions options)
{
    // Lets the caller declare that the position is still in indentation, so that the blanks ahead
    // are counted.
    if (options.at_line_start)
        in_indent = true;
    std::optional<uint64_t> indicator = options.indicator_column;
    // After a block indicator the blanks count from its column, and later tokens of the line keep it.
    if (indicator)
        column = *indicator;
    // Blanks count in indentation until a tab is met, or after a block indicator. Between other
    // tokens of a line they do not: in `a: b` at the margin, `b` also reports column 0, the
    // indentation of its line.
    bool counting = in_indent ? !tab_in_indent : bool(indicator);
    for (;;) {
        if (pos >= input.size())
            break;
        const char c = input[pos];
        if (c == ' ') {
            if (counting)
                column++;
            pos++;
            continue;
        }
        if (c == '\t') {
            // A tab as the first byte of a line inside a block mapping is an error at once. One
            // that follows spaces is merely recorded in tab_in_indent, and the column stops
            // growing.
            if (in_indent && !indicator) {
                if (pos == line_start && in_block_mapping())
                    return std::unexpected(YAMLError::TabIndentation);
                tab_in_indent = true;
            }
            counting = false;
            pos++;
            continue;
        }
        if (c == '\n' || c == '\r') {
            consume_break();
            // The indicator's column applies to its own line; the next line counts from the zero
            // that consume_break has set.
            indicator.reset();
            counting = true;
            continue;
        }
        if (c == '#') {
            // `#` opens a comment at the start of a line or after a blank. Directly after a token,
            // as in `"a"#b`, it is an error.
            const bool after_blank = pos == 0 || pos == line_start || input[pos - 1] == ' ' || input[pos - 1] == '\t'
                || input[pos - 1] == '\n' || input[pos - 1] == '\r';
            if (!after_blank)
                return std::unexpected(YAMLError::UnexpectedCharacter);
            // The break itself is left for the next turn of the loop, which does the line
            // bookkeeping. Stopping at NUL lets the check below refuse it.
            while (pos < input.size() && !is_break_at(pos) && input[pos] != '\0')
                pos++;
            continue;
        }
        break;
    }
    const uint64_t token_column = column;

    // Saved before `token` is replaced: the line feeds the flow indentation check at the end, and
    // the start is where a failed scan is reported.
    const uint64_t previous_line = token.line;
    const uint64_t previous_start = token.start;
    YAMLToken next;
    next.start = pos;
    next.column = token_column;
    next.line = line;
    next.line_start = line_start;
    previous_token_line = previous_line;
    token = std::move(next);
    // Cleared before the scan, since a scalar that runs across lines sets it again for the token
    // that follows.
    in_indent = false;

    auto set = [&](YAMLTokenKind kind, uint64_t length) {
        token.kind = kind;
        pos += length;
    };
    // Used with an immediate return, which skips the reset to previous_start below, so the error
    // is reported at the current position.
    auto fail_here = [&](YAMLError error) -> YAMLResult<void> {
        token.start = pos;
        return std::unexpected(error);
    };

    YAMLResult<void> result {};
    if (pos >= input.size()) {
        token.kind = YAMLTokenKind::Eof;
    } else if (input[pos] == '\0') {
        // NUL is no YAML character: refused here, where every scan that stopped at it arrives,
        // rather than taken as the end (the rest of the text would be dropped unseen).
        return fail_here(YAMLError::UnexpectedCharacter);
    } else {
        const char c = input[pos];
        switch (c) {
        case '-':
            if (is_document_marker_at(pos, '-')) {
                set(YAMLTokenKind::DocumentStart, 3);
            } else if (is_separator_at(pos + 1)) {
                // A block sequence entry cannot occur inside a flow collection. The next branch
                // refuses a bare dash before a flow indicator, as in `[-]`, while `-1` goes on to
                // the plain scalar scan.
                if (in_flow())
                    return fail_here(YAMLError::UnexpectedToken);
                set(YAMLTokenKind::SequenceEntry, 1);
            } else if (in_flow() && is_flow_indicator_at(pos + 1)) {
                return fail_here(YAMLError::UnexpectedToken);
            } else {
                result = scan_plain_scalar(options.tag, token_column);
            }
            break;
        case '.':
            if (is_document_marker_at(pos, '.'))
                set(YAMLTokenKind::DocumentEnd, 3);
            else
                result = scan_plain_scalar(options.tag, token_column);
            break;
        case '?':
            if (is_separator_at(pos + 1) || (in_flow() && is_flow_indicator_at(pos + 1)))
                set(YAMLTokenKind::MappingKey, 1);
            else
                result = scan_plain_scalar(options.tag, token_column);
            break;
        case ':':
            // A colon also separates when it touches the next word if the innermost context is 3.
            // Otherwise `:a` begins a plain scalar.
            if (is_separator_at(pos + 1) || (in_flow() && is_flow_indicator_at(pos + 1))
                || (!contexts.empty() && contexts.back() == 3))
                set(YAMLTokenKind::MappingValue, 1);
            else
                result = scan_plain_scalar(options.tag, token_column);
            break;
        case ',':
            // Outside flow collections a comma has no structural meaning and can begin a plain
            // scalar.
            if (in_flow())
                set(YAMLTokenKind::FlowEntry, 1);
            else
                result = scan_plain_scalar(options.tag, token_column);
            break;
        case '[': set(YAMLTokenKind::FlowSequenceStart, 1); break;
        case ']': set(YAMLTokenKind::FlowSequenceEnd, 1); break;
        case '{': set(YAMLTokenKind::FlowMappingStart, 1); break;
        case '}': set(YAMLTokenKind::FlowMappingEnd, 1); break;
        case '&': result = scan_anchor_or_alias(false); break;
        case '*': result = scan_anchor_or_alias(true); break;
        case '!': result = scan_tag(); break;
        // Takes just the `%`; the rest of the directive line is still unread at this point.
        case '%': set(YAMLTokenKind::Directive, 1); break;
        case '@':
        case '`':
            token.kind = YAMLTokenKind::Reserved;
            return std::unexpected(YAMLError::UnexpectedToken);
        case '\'':
        case '"': result = scan_quoted_scalar(c); break;
        case '|':
        case '>':
            if (in_flow())
                return fail_here(YAMLError::UnexpectedToken);
            result = scan_block_scalar(c == '|');
            break;
        default: result = scan_plain_scalar(options.tag, token_column); break;
        }
    }
    if (!result) {
        token.start = previous_start; // a failed scan reports at the previous token
        return result;
    }

    // Inside a flow collection, a token on a new line must be deeper than the enclosing block.
    // With indents.back() at 2, column 2 is refused and column 3 passes. The check runs after the
    // scan, so token.start stays at the token itself.
    if (in_flow() && !indents.empty() && !options.skip_flow_indent_check && token.line != previous_line
        && token.column <= indents.back())
        return std::unexpected(YAMLError::UnexpectedToken);
    return {};
}

// ---- anchors, aliases, tags ----

YAMLResult<void> YAMLParser::scan_anchor_or_alias(bool is_alias)
{
    pos++;
    const uint64_t name_start = pos;
    while (pos < input.size()) {
        // The unsigned cast matters: with a signed char, UTF-8 bytes would be negative and end the
        // name as if they were control characters.
        const uint8_t c = uint8_t(input[pos]);
        if (c <= 0x20 || c == 0x7F || c == ',' || c == '[' || c == ']' || c == '{' || c == '}')
            break;
        pos++;
    }
    if (pos == name_start)
        return std::unexpected(YAMLError::UnexpectedCharacter);
    // The loop stops at flow indicators in block context too, so `&a,b` outside a flow collection
    // ends up here and is refused.
    if (!is_separator_at(pos) && !(in_flow() && is_flow_indicator_at(pos)))
        return std::unexpected(YAMLError::UnexpectedCharacter);
    token.kind = is_alias ? YAMLTokenKind::Alias : YAMLTokenKind::Anchor;
    token.name = input.substr(name_start, pos - name_start);
    return {};
}

YAMLResult<void> YAMLParser::scan_tag()
{
    pos++;
    token.kind = YAMLTokenKind::Tag;
    // A run of tag characters; `%` needs two hexadecimal digits.
    auto tag_chars = [&]() -> uint64_t {
        const uint64_t from = pos;
        for (;;) {
            const int c = byte_at(pos);
            // An escape is consumed as three bytes and left undecoded in the name. A `%` without
            // two hex digits fails is_tag_char and ends the run.
            if (c == '%' && is_hex(byte_at(pos + 1)) && is_hex(byte_at(pos + 2))) {
                pos += 3;
                continue;
            }
            if (c < 0 || !is_tag_char(c))
                break;
            pos++;
        }
        return pos - from;
    };
    // A lone `!` gives NonSpecific, a tag under which `allows` resolves nothing, so a plain `12`
    // scanned with it stays a string.
    if (is_separator_at(pos)) {
        token.tag = YAMLTagKind::NonSpecific;
        return {};
    }
    const int c = byte_at(pos);
    if (c == '!') {
        pos++;
        const uint64_t from = pos;
        if (tag_chars() == 0)
            return std::unexpected(YAMLError::UnexpectedCharacter);
        token.name = input.substr(from, pos - from);
        token.tag = classify_suffix(token.name);
        // tag_chars stops at flow indicators in either context; one directly after the suffix is
        // accepted inside a flow collection and refused in a block.
        if (!is_separator_at(pos) && !(in_flow() && is_flow_indicator_at(pos)))
            return std::unexpected(YAMLError::UnexpectedCharacter);
        return {};
    }
    if (c == '<') {
        pos++;
        // Marked before the optional `!`, so the name keeps it while the angle brackets stay out.
        const uint64_t from = pos;
        bool bang = false;
        if (byte_at(pos) == '!') {
            pos++;
            bang = true;
        }
        // The verbatim text is a URI, which may hold the flow indicators other tags exclude.
        uint64_t count = 0;
        for (;;) {
            count += tag_chars();
            const int u = byte_at(pos);
            if (u != ',' && u != '[' && u != ']')
                break;
            pos++;
            count++;
        }
        // `!<!>` is accepted because of its `!`; an empty `!<>` is not.
        if (count == 0 && !bang)
            return std::unexpected(YAMLError::UnexpectedCharacter);
        if (byte_at(pos) != '>')
            return std::unexpected(YAMLError::UnexpectedCharacter);
        token.name = input.substr(from, pos - from);
        // Verbatim text is not passed through classify_suffix, so `!<int>` does not become Int.
        token.tag = YAMLTagKind::Verbatim;
        pos++;
        return {};
    }
    if (!is_word_char(c))
        return std::unexpected(YAMLError::UnexpectedCharacter);
    // A named handle (`!word!suffix`) or a primary suffix (`!int`).
    uint64_t word_end = pos;
    // Looks ahead without moving pos, because until the character after the word is known this may
    // be either form.
    while (is_word_char(byte_at(word_end)))
        word_end++;
    if (byte_at(word_end) == '!' && word_end > pos) {
        const std::string_view word = input.substr(pos, word_end - pos);
        bool declared = false;
        // Handles are compared without their exclamation marks: for `!e!x` the word looked up is
        // `e`.
        for (std::string_view handle : tag_handles)
            declared |= handle == word;
        if (!declared) {
            return std::unexpected(YAMLError::UnresolvedTagHandle);
        }
        pos = word_end + 1;
        const uint64_t from = pos;
        if (tag_chars() == 0)
            return std::unexpected(YAMLError::UnexpectedCharacter);
        token.name = input.substr(from, pos - from);
        // A suffix under a named handle is not classified: even with `e` declared, `!e!int` yields
        // Other, not Int.
        token.tag = YAMLTagKind::Other;
        return {};
    }
    // Scanned again from the first character, because a suffix may hold more than word characters,
    // as in `!a/b`. The word check above guarantees at least one character, so the count is
    // ignored.
    const uint64_t from = pos;
    tag_chars();
    token.name = input.substr(from, pos - from);
    token.tag = classify_suffix(token.name);
    return {};
}

// ---- quoted scalars ----

YAMLResult<void> YAMLParser::scan_hex_escape(int digits, std::string& out)
{
    // pos is on the first digit, after the escape letter. Eight digits, the longest form, fill the
    // 32 bits exactly, so the accumulation cannot overflow.
    uint32_t cp = 0;
    for (int i = 0; i < digits; i++) {
        const int c = byte_at(pos);
        if (c < 0 || !is_hex(c))
            return std::unexpected(YAMLError::UnexpectedCharacter);
        cp = cp * 16 + uint32_t(hex_value(c));
        pos++;
    }
    // JSON writes a character beyond the 16-bit range as two escaped surrogates; only a lone one
    // is refused.
    if (digits == 4 && cp >= 0xD800 && cp <= 0xDBFF && byte_at(pos) == '\\' && byte_at(pos + 1) == 'u') {
        uint32_t low = 0;
        int read = 0;
        for (; read < 4 && is_hex(byte_at(pos + 2 + uint64_t(read))); read++)
            low = low * 16 + uint32_t(hex_value(byte_at(pos + 2 + uint64_t(read))));
        if (read == 4 && low >= 0xDC00 && low <= 0xDFFF) {
            // Each half carries ten bits. For D83D and DE00: 0x10000 + 0x3D * 0x400 + 0x200 =
            // 0x1F600. The six bytes then skipped are the backslash, the `u` and four digits.
            cp = 0x10000 + (cp - 0xD800) * 0x400 + (low - 0xDC00);
            pos += 6;
        }
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::unexpected(YAMLError::UnexpectedCharacter);
    append_utf8(out, cp);
    return {};
}

// Builds an owned string while unescaping and folding. The kind is set to String directly, without
// ScalarBuilder, so a quoted `true` or `12` is not resolved.
YAMLResult<void> YAMLParser::scan_quoted_scalar(char quote)
{
    const uint64_t open_line = line;
    pos++;
    std::string out;
    size_t blank_mark = std::string::npos; // where the trailing blanks of the current line begin

    // After a line break inside the scalar: markers and indentation of the continuation line.
    auto continuation = [&]() -> YAMLResult<uint64_t> {
        // Expects pos on the break. Leading blanks of the next line are skipped as indentation,
        // and the returned count of empty lines tells the caller how to fold.
        consume_break();
        const uint64_t breaks = skip_line_breaks();
        if (is_document_marker_at(pos, '-'))
            return std::unexpected(YAMLError::UnexpectedDocumentStart);
        if (is_document_marker_at(pos, '.'))
            return std::unexpected(YAMLError::UnexpectedDocumentEnd);
        // A continuation line must be indented deeper than the enclosing block, even though the
        // scalar is still open.
        if (!indents.empty() && column <= indents.back())
            return std::unexpected(YAMLError::UnexpectedCharacter);
        return breaks;
    };

    for (;;) {
        if (is_end_at(pos))
            return std::unexpected(YAMLError::UnexpectedCharacter);
        const char c = input[pos];
        if (c == quote) {
            // In single quotes a doubled quote stands for one quote, so the next byte has to be
            // checked before the scalar is closed.
            if (quote == '\'' && byte_at(pos + 1) == '\'') {
                out += '\'';
                pos += 2;
                blank_mark = std::string::npos;
                continue;
            }
            pos++;
            break;
        }
        if (c == ' ' || c == '\t') {
            // Blanks are written at once and the place where they began is remembered. A line
            // break cuts them off again; a closing quote or further content leaves them in.
            if (blank_mark == std::string::npos)
                blank_mark = out.size();
            out += c;
            pos++;
            continue;
        }
        if (c == '\n' || c == '\r') {
            if (blank_mark != std::string::npos)
                out.resize(blank_mark);
            blank_mark = std::string::npos;
            auto breaks = continuation();
            if (!breaks)
                return std::unexpected(breaks.error());
            if (*breaks == 0)
                out += ' ';
            else
                out.append(*breaks, '\n');
            continue;
        }
        // Content follows, so the blanks before it are interior. Resetting the mark before the
        // escapes also protects an escaped blank from being trimmed at a line break.
        blank_mark = std::string::npos;
        if (c != '\\' || quote == '\'') {
            out += c;
            pos++;
            continue;
        }
        pos++;
        if (pos >= input.size())
            return std::unexpected(YAMLError::UnexpectedCharacter);
        const char e = input[pos];
        pos++;
        switch (e) {
        case '0': out += '\0'; break;
        case 'a': out += '\x07'; break;
        case 'b': out += '\x08'; break;
        case 't': case '\t': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'v': out += '\x0B'; break;
        case 'f': out += '\x0C'; break;
        case 'r': out += '\r'; break;
        case 'e': out += '\x1B'; break;
        case ' ': out += ' '; break;
        case '"': out += '"'; break;
        case '/': out += '/'; break;
        case '\\': out += '\\'; break;
        // These four escapes are written directly as the UTF-8 bytes of U+0085, U+00A0, U+2028 and
        // U+2029.
        case 'N': out += "\xC2\x85"; break;
        case '_': out += "\xC2\xA0"; break;
        case 'L': out += "\xE2\x80\xA8"; break;
        case 'P': out += "\xE2\x80\xA9"; break;
        case 'x':
        case 'u':
        case 'U': {
            auto hex = scan_hex_escape(e == 'x' ? 2 : e == 'u' ? 4 : 8, out);
            if (!hex)
                return hex;
            break;
        }
        case '\n':
        case '\r': {
            // Steps back onto the break because consume_break reads it and must see a CRLF whole.
            // An escaped break adds no space, so the lines join directly; empty lines after it
            // still add one newline each.
            pos--;
            auto breaks = continuation();
            if (!breaks)
                return std::unexpected(breaks.error());
            out.append(*breaks, '\n');
            break;
        }
        default:
            pos--;
            return std::unexpected(YAMLError::UnexpectedCharacter);
        }
    }
    token.kind = YAMLTokenKind::Scalar;
    token.quoted = true;
    token.multi_line = line != open_line;
    token.value.kind = ScalarValue::String;
    token.value.owned = true;
    token.value.text = std::move(out);
    return {};
}

// ---- block scalars ----

YAMLResult<void> YAMLParser::scan_block_scalar(bool literal)
{
    pos++;
    enum Chomp : uint8_t { clip, strip, keep } chomp = clip;
    bool has_chomp = false;
    uint64_t indicator = 0;
    // The chomping sign and the indentation digit may come in either order, one of each. A zero, a
    // second digit or a second sign is refused, so `|2-` and `|-2` pass and `|10` fails.
    while (!is_separator_at(pos)) {
        const char c = input[pos];
        if ((c == '-' || c == '+') && !has_chomp) {
            chomp = c == '-' ? strip : keep;
            has_chomp = true;
        } else if (c >= '1' && c <= '9' && indicator == 0) {
            indicator = uint64_t(c - '0');
        } else {
            return std::unexpected(YAMLError::UnexpectedCharacter);
        }
        pos++;
    }
    bool blank = false;
    while (is_blank_at(pos)) {
        pos++;
        blank = true;
    }
    // A comment after the header needs a blank before it; any other text on the header line is
    // refused below.
    if (blank && byte_at(pos) == '#') {
        while (!is_end_at(pos) && !is_break_at(pos))
            pos++;
    }
    if (!is_end_at(pos) && !is_break_at(pos))
        return std::unexpected(YAMLError::UnexpectedCharacter);
    if (is_break_at(pos))
        consume_break();
    if (byte_at(pos) == '\t')
        return std::unexpected(YAMLError::TabIndentation);

    const uint64_t base = indents.empty() ? 0 : indents.back();
    uint64_t indent = 0;
    uint64_t leading_max = 0;
    bool detected = false;
    if (indicator) {
        // The digit is relative to the enclosing indentation: with a base of 2, `|2` expects
        // content at column 2 + 2 = 4.
        indent = base + indicator;
    } else {
        detected = true;
        // Detection looks ahead with its own cursor, leaving pos and the line bookkeeping for the
        // content loop, which reads the same lines again.
        uint64_t at = pos;
        for (;;) {
            uint64_t spaces = 0;
            while (byte_at(at) == ' ')
                at++, spaces++;
            if (is_break_at(at)) {
                leading_max = std::max(leading_max, spaces);
                at += (input[at] == '\r' && byte_at(at + 1) == '\n') ? 2 : 1;
                continue;
            }
            // The first line with content sets the indentation. If the input ends first, the
            // widest blank line does.
            indent = is_end_at(at) ? std::max(leading_max, spaces) : spaces;
            break;
        }
    }
    // Content must be deeper than its parent. With a parent at 2 and the next line also at 2,
    // indent becomes 3, so the loop below stops at that line and the scalar is empty.
    if (!indents.empty())
        indent = std::max(indent, indents.back() + 1);

    std::string text;
    // Line breaks passed but not yet written. How they appear depends on the next content line or,
    // at the end, on chomping.
    uint64_t pending = 0;
    bool have_content = false;
    bool previous_more_indented = false;
    for (;;) {
        if (is_document_marker_at(pos, '-') || is_document_marker_at(pos, '.'))
            break;
        uint64_t spaces = 0;
        // Strips no more than the block's indentation; further spaces belong to the text.
        while (spaces < indent && byte_at(pos) == ' ')
            pos++, spaces++;
        // Kept up to date because the scalar may end on this line, and next_token then goes on
        // counting from here.
        column = spaces;
        if (is_end_at(pos)) {
            if (spaces > 0)
                pending++; // a last line of blanks without its line break is still an empty line
            break;
        }
        const char c = input[pos];
        if (c == '\t' && pos == line_start)
            return std::unexpected(YAMLError::TabIndentation);
        if (c == '\n' || c == '\r') {
            pending++;
            consume_break();
            continue;
        }
        // A shallower line with content ends the scalar and is left for next_token.
        if (spaces < indent)
            break;
        // With detected indentation, a leading blank line may not be wider than the first content
        // line. An explicit digit turns this check off.
        if (detected && !have_content && leading_max > indent)
            return std::unexpected(YAMLError::UnexpectedCharacter);
        const bool more_indented = c == ' ' || c == '\t';
        // Breaks are kept as they are in literal style, before the first content and next to lines
        // that start with an extra blank. Otherwise one break becomes a space and n become n - 1
        // newlines: `a`, `b`, an empty line, `c` folds to `a b`, newline, `c`.
        if (!have_content || literal || more_indented || previous_more_indented)
            text.append(pending, '\n');
        else if (pending == 1)
            text += ' ';
        else if (pending > 1)
            text.append(pending - 1, '\n');
        pending = 0;
        have_content = true;
        previous_more_indented = more_indented;
        const uint64_t from = pos;
        while (!is_end_at(pos) && !is_break_at(pos))
            pos++;
        text.append(input.substr(from, pos - from));
        if (!is_break_at(pos))
            break;
        consume_break();
        pending = 1;
    }
    // The input ended right after content, without a break. Counting one anyway makes `keep` end
    // such a text with a newline, as `clip` does.
    if (!text.empty() && pending == 0)
        pending = 1;
    // For `a` followed by one empty line pending is 2: clip writes one newline, keep writes two,
    // strip none. With no content at all, clip adds nothing but keep still writes the empty lines.
    if (chomp == clip && !text.empty())
        text += '\n';
    else if (chomp == keep)
        text.append(pending, '\n');
    // The scan stops in the next line's indentation, so the next token has to continue the column
    // count from there.
    in_indent = true;
    token.kind = YAMLTokenKind::Scalar;
    token.multi_line = true;
    token.value.kind = ScalarValue::String;
    token.value.owned = true;
    token.value.text = std::move(text);
    return {};
}

// ---- plain scalars ----

YAMLResult<void> YAMLParser::scan_plain_scalar(YAMLTagKind tag, uint64_t)
{
    ScalarBuilder builder;
    builder.input = input;
    // The tag reaches type resolution through the builder: finish checks it, so `12` under a `str`
    // tag stays text.
    builder.allowed = tag;
    builder.start_line = line;
    bool first = true;
    for (;;) {
        if (is_end_at(pos))
            break;
        const char c = input[pos];
        if (c == ' ' || c == '\t') {
            // Blanks are noted as a range, not pushed, so they join the text only if more content
            // follows on the line.
            if (!builder.has_raw && !builder.has_fold) {
                builder.raw_start = pos;
                builder.has_raw = true;
            }
            pos++;
            builder.raw_end = pos;
            continue;
        }
        if (c == '\n' || c == '\r') {
            consume_break();
            const uint64_t breaks = skip_line_breaks();
            // A line no deeper than the enclosing block ends the scalar. pos, line and column
            // already describe that line, so next_token carries on from it without going back.
            if (!indents.empty() && column <= indents.back())
                break;
            // The fold replaces blanks noted before the break. At the end of the input nothing
            // follows, so no fold is recorded.
            builder.has_raw = false;
            builder.has_fold = !is_end_at(pos);
            builder.fold_breaks = breaks;
            continue;
        }
        // Inside a word `#` is content, as in `a#b`; after a blank or at the start of a line it
        // begins a comment and ends the scalar.
        if (c == '#' && !first) {
            const char before = input[pos - 1];
            if (pos == line_start || before == ' ' || before == '\t' || before == '\n' || before == '\r')
                break;
        }
        if (in_flow() && is_flow_indicator_at(pos))
            break;
        // A colon ends the scalar when a separator follows, so `a:b` is one scalar and `a: b`
        // stops after `a`.
        if (c == ':' && (is_separator_at(pos + 1) || (in_flow() && is_flow_indicator_at(pos + 1))))
            break;
        // Needed at the top level: with `indents` empty the indentation check above does not stop
        // the scalar at a following marker.
        if ((c == '-' || c == '.') && (is_document_marker_at(pos, c)))
            break;
        builder.push_byte(pos, line);
        pos++;
        first = false;
        // consume_break sets this flag on each continuation line; once content is read the
        // position is no longer in indentation.
        in_indent = false;
        // The rest of a word takes no decisions: copy the run in one step.
        const uint64_t run = pos;
        while (pos < input.size() && plain_run_byte[uint8_t(input[pos])])
            pos++;
        // push_byte has just flushed the separators, so the run directly follows the text: it can
        // be appended, or the borrowed slice extended, without another flush.
        if (pos > run) {
            if (builder.owned)
                builder.text.append(input.substr(run, pos - run));
            else
                builder.text_end = pos;
        }
    }
    token.kind = YAMLTokenKind::Scalar;
    token.multi_line = builder.multi_line;
    token.value = builder.finish();
    return {};
}

} // namespace kiv
