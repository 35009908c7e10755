/*
 * Turns a word such as `a{b,c}` into the strings it stands for. `tokenize` splits the text into
 * text, open, comma and close tokens ending in eof; `expand_sequences` may then rewrite `{1..3}`
 * in place as a comma list, which has to happen before counting or expanding because those steps
 * know only commas. `count_expansions` works out the number of results from the tokens alone,
 * while `expand` builds a tree and multiplies it out into strings. The tree views the tokens'
 * text, so the tokens must stay alive and unchanged while it is in use. The JSON functions write
 * out the tokens or the tree.
 */
#include "shell/syntax/braces.h"

#include <algorithm>
#include <iterator>

#include "shell/syntax/json_writer.h"

namespace kiv::shell::braces {

namespace {

// Reads one character of UTF-8 text as the shell lexer does: a bad sequence is U+FFFD over one
// byte, a stray continuation or 0xF8-0xFF byte is the code point of the same value. ASCII text
// needs none of this and is copied byte by byte.
uint32_t read_char(std::string_view text, size_t at, size_t& width)
{
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(at);
    width = 1;
    // Bytes 0x80 to 0xBF have to be returned here, or they would fall through to U+FFFD below.
    if (lead < 0x80 || (lead >= 0x80 && lead <= 0xBF) || lead >= 0xF8)
        return lead;
    auto cont = [&](size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
    // Two-byte leads start at 0xC2 because 0xC0 and 0xC1 could only encode ASCII in overlong form;
    // those two end up as U+FFFD.
    if (lead >= 0xC2 && lead <= 0xDF && cont(at + 1)) {
        width = 2;
        return (uint32_t(lead & 0x1F) << 6) | (byte(at + 1) & 0x3F);
    }
    if (lead >= 0xE0 && lead <= 0xEF && cont(at + 1) && cont(at + 2)) {
        uint32_t cp = (uint32_t(lead & 0x0F) << 12) | (uint32_t(byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F);
        // Rejects overlong forms: E0 80 80 decodes to 0, so the result is U+FFFD with width 1, and
        // the two bytes after it are then read as stray continuations.
        if (cp >= 0x800) {
            width = 3;
            return cp;
        }
    }
    if (lead >= 0xF0 && lead <= 0xF4 && cont(at + 1) && cont(at + 2) && cont(at + 3)) {
        uint32_t cp = (uint32_t(lead & 0x07) << 18) | (uint32_t(byte(at + 1) & 0x3F) << 12) | (uint32_t(byte(at + 2) & 0x3F) << 6)
            | (byte(at + 3) & 0x3F);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            width = 4;
            return cp;
        }
    }
    return 0xFFFD;
}

// Encodes by size class: U+20AC takes the third branch and gives E2 82 AC. A stray byte 0x80 that
// `read_char` passed on as code point 0x80 comes out as the two bytes C2 80, so malformed input is
// not copied through unchanged.
void append_utf8(InlineString& out, uint32_t cp)
{
    char bytes[4];
    size_t n;
    if (cp < 0x80) {
        bytes[0] = static_cast<char>(cp), n = 1;
    } else if (cp < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (cp >> 6)), bytes[1] = static_cast<char>(0x80 | (cp & 0x3F)), n = 2;
    } else if (cp < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (cp >> 12)), bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (cp & 0x3F)), n = 3;
    } else {
        bytes[0] = static_cast<char>(0xF0 | (cp >> 18)), bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), bytes[3] = static_cast<char>(0x80 | (cp & 0x3F)), n = 4;
    }
    out.append({bytes, n});
}

Token make(Token::Kind kind)
{
    Token token;
    token.kind = kind;
    return token;
}

// Clamping keeps an enormous count enormous; plain 32-bit arithmetic could wrap it round to a
// small number that passes a limit check.
uint32_t saturating_add(uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }
uint32_t saturating_mul(uint32_t a, uint32_t b)
{
    uint64_t product = uint64_t(a) * b;
    return product > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(product);
}

// The parse tree: a group is a sequence of atoms; an expansion holds one group per alternative.
struct Group;
// `text` is a view into the token it came from, and `variants` is filled only when `is_text` is
// false. `Group` is still incomplete here, which std::vector permits as long as the type is
// completed before the vector's members are used.
struct Atom {
    bool is_text;
    std::string_view text;
    std::vector<Group> variants;
};
struct Group {
    std::vector<Atom> atoms;
};

// Recursive descent over the tokens: `atom` calls `variant` for each alternative, and `variant`
// calls `atom` for each part. Neither checks `at` against the list's size, so the list must end
// with eof, which is never consumed. Recursion goes one level deeper per nested brace, which is
// why `parse_tree` limits the opens before it starts.
struct TreeParser {
    const std::vector<Token>& tokens;
    size_t at = 0;

    // Atoms of one alternative up to its comma or close (consumed), or the end.
    void variant(Group& group, bool& closed)
    {
        // Tells `atom` whether the group has ended or another alternative follows. At eof it stays
        // false, and the caller's own eof test stops the loop.
        closed = false;
        while (tokens[at].kind != Token::Kind::eof) {
            const Token& token = tokens[at];
            if (token.kind == Token::Kind::comma) {
                ++at;
                return;
            }
            if (token.kind == Token::Kind::close) {
                ++at;
                closed = true;
                return;
            }
            group.atoms.push_back(atom());
        }
    }
    Atom atom()
    {
        // Callers have already ruled out comma, close and eof, so a token that is not text is an
        // open brace.
        const Token& token = tokens[at++];
        if (token.kind == Token::Kind::text)
            return {true, token.text.view(), {}};
        Atom expansion {false, {}, {}};
        bool closed = false;
        while (!closed && tokens[at].kind != Token::Kind::eof) {
            // The alternative is added before it is read, so empty ones count: `{a,}` gives `a`
            // and an empty group, and `{}` gives a single empty group.
            expansion.variants.emplace_back();
            variant(expansion.variants.back(), closed);
        }
        return expansion;
    }
};

Status parse_tree(const Tokens& tokens, Group& root)
{
    uint32_t opens = 0;
    for (const Token& token : tokens.tokens)
        opens += token.kind == Token::Kind::open;
    if (opens > max_open_braces)
        return Status::TooManyBraces;
    TreeParser parser {tokens.tokens};
    while (tokens.tokens[parser.at].kind != Token::Kind::eof) {
        Token::Kind kind = tokens.tokens[parser.at].kind;
        // At the top level these belong to no group. `tokenize` leaves them as text there, so only
        // a token list built or altered in another way gets this status.
        if (kind == Token::Kind::comma || kind == Token::Kind::close)
            return Status::UnexpectedToken;
        root.atoms.push_back(parser.atom());
    }
    return Status::success;
}

// Every result of `group` appended to each of `prefixes`, prefix by prefix: the order in which the
// first alternative (and all it spawns) precedes the second.
void expand_group(const Group& group, std::vector<std::string>& results)
{
    for (const Atom& atom : group.atoms) {
        if (atom.is_text) {
            for (std::string& result : results)
                result.append(atom.text);
            continue;
        }
        // Each group multiplies the list. For `a{b,c}{d,e}` it goes from [a] to [ab, ac] and then
        // to [abd, abe, acd, ace].
        std::vector<std::string> grown;
        for (const std::string& prefix : results) {
            for (const Group& variant : atom.variants) {
                // The alternative starts from one prefix at a time, so nested groups multiply only
                // that prefix and its results stay together in order. An empty alternative returns
                // the prefix unchanged.
                std::vector<std::string> tails {prefix};
                expand_group(variant, tails);
                for (std::string& tail : tails)
                    grown.push_back(std::move(tail));
            }
        }
        results = std::move(grown);
    }
}

void group_json(const Group& group, ByteList& json);

void atom_json(const Atom& atom, ByteList& json)
{
    if (atom.is_text) {
        json.append("{\"text\":");
        write_json_string(json, atom.text);
        json.append_byte('}');
        return;
    }
    json.append("{\"expansion\":{\"variants\":[");
    for (size_t i = 0; i < atom.variants.size(); ++i) {
        if (i)
            json.append_byte(',');
        group_json(atom.variants[i], json);
    }
    json.append("]}}");
}

void group_json(const Group& group, ByteList& json)
{
    json.append("{\"bubble_up\":null,\"bubble_up_next\":null,\"atoms\":");
    // Exactly one atom is written as `single`; an empty group takes the other branch and becomes
    // `"many":[]`.
    if (group.atoms.size() == 1) {
        json.append("{\"single\":");
        atom_json(group.atoms[0], json);
        json.append_byte('}');
    } else {
        json.append("{\"many\":[");
        for (size_t i = 0; i < group.atoms.size(); ++i) {
            if (i)
                json.append_byte(',');
            atom_json(group.atoms[i], json);
        }
        json.append("]}");
    }
    json.append_byte('}');
}

} // namespace

std::string_view status_name(Status status)
{
    switch (status) {
    case Status::success: return "";
    case Status::TooManyBraces: return "TooManyBraces";
    case Status::UnexpectedToken: return "UnexpectedToken";
    }
    // Reached only for a value outside the enumerators. Leaving out a `default` lets the compiler
    // warn when a new status has no case.
    return "";
}

// Works in three passes: scan the characters, turn unclosed braces back into text, then join
// neighbouring text. The result has balanced braces, no two text tokens in a row and one eof at
// the end, which the parser and `expand_sequences` depend on.
Tokens tokenize(std::string_view text)
{
    Tokens result;
    std::vector<Token>& tokens = result.tokens;
    std::vector<size_t> open; // positions of braces not yet closed
    open.reserve(10);
    auto add_text = [&](uint32_t cp) {
        if (tokens.empty() || tokens.back().kind != Token::Kind::text)
            tokens.push_back(make(Token::Kind::text));
        append_utf8(tokens.back().text, cp);
    };
    for (size_t at = 0; at < text.size();) {
        size_t width;
        uint32_t cp = read_char(text, at, width);
        at += width;
        // The escaped character goes straight to text and the backslash is dropped, so `\,` inside
        // braces does not separate alternatives.
        if (cp == '\\') {
            if (at >= text.size())
                break; // a trailing backslash is dropped
            cp = read_char(text, at, width);
            at += width;
            add_text(cp);
            continue;
        }
        if (cp == '{') {
            // The size before the push is the index the open token is about to get. Indexes stay
            // valid while the vector grows, where pointers would not.
            open.push_back(tokens.size());
            // A close or comma is structural only inside an open brace; `a}b,c` becomes a single
            // text token.
            tokens.push_back(make(Token::Kind::open));
        } else if (cp == '}' && !open.empty()) {
            open.pop_back();
            tokens.push_back(make(Token::Kind::close));
        } else if (cp == ',' && !open.empty()) {
            tokens.push_back(make(Token::Kind::comma));
        } else {
            add_text(cp);
        }
    }
    // Unclosed braces become text again, innermost first, with the commas at their own level;
    // complete groups inside them stay groups.
    while (!open.empty()) {
        size_t position = open.back();
        open.pop_back();
        tokens[position].kind = Token::Kind::text;
        tokens[position].text.append("{");
        // For `{a,{b,c}` the outer brace is unclosed: its own comma, at depth 0, becomes text,
        // while the inner one at depth 1 still separates. The word then expands to `{a,b` and
        // `{a,c`.
        int depth = 0;
        for (size_t i = position + 1; i < tokens.size(); ++i) {
            Token& token = tokens[i];
            if (token.kind == Token::Kind::open) {
                ++depth;
            } else if (token.kind == Token::Kind::close) {
                if (depth == 0) {
                    token.kind = Token::Kind::text;
                    token.text.append("}");
                } else {
                    --depth;
                }
            } else if (token.kind == Token::Kind::comma && depth == 0) {
                token.kind = Token::Kind::text;
                token.text.append(",");
            }
        }
    }
    // Join adjacent text and find nesting.
    std::vector<Token> joined;
    joined.reserve(tokens.size() + 1);
    int depth = 0;
    for (Token& token : tokens) {
        // The previous pass leaves pieces such as `{` and `a` side by side. They must become one
        // token, because `expand_sequences` recognises only a single text token between open and
        // close.
        if (token.kind == Token::Kind::text && !joined.empty() && joined.back().kind == Token::Kind::text) {
            joined.back().text.append(token.text.view());
            continue;
        }
        if (token.kind == Token::Kind::open) {
            // Measured after unclosed braces have turned into text, so `{a,{b,c}` does not count
            // as nested.
            if (depth >= 1)
                result.nested = true;
            ++depth;
        } else if (token.kind == Token::Kind::close) {
            --depth;
        }
        joined.push_back(std::move(token));
    }
    joined.push_back(make(Token::Kind::eof));
    result.tokens = std::move(joined);
    return result;
}

namespace {

// One bound of a sequence: an optionally signed decimal number, or a single ASCII letter or mark.
struct SequenceBound {
    // When false, `value` holds the character's code, so letters and numbers share the same
    // stepping arithmetic.
    bool is_number = false;
    int64_t value = 0;
    size_t width = 0; // the text's length when it is zero-padded (after any sign), else 0
};

bool read_number(std::string_view text, int64_t& value, bool& padded)
{
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    // At most 18 digits keeps the value below 10^18, so neither the multiplication below nor the
    // difference of two bounds can overflow int64_t.
    if (at == text.size() || text.size() - at > 18)
        return false;
    // A lone `0` is not padded, but `01` and `-05` are.
    padded = text.size() - at > 1 && text[at] == '0';
    value = 0;
    for (; at < text.size(); at++) {
        if (text[at] < '0' || text[at] > '9')
            return false;
        value = value * 10 + (text[at] - '0');
    }
    if (negative)
        value = -value;
    return true;
}

bool read_bound(std::string_view text, SequenceBound& bound)
{
    bool padded = false;
    // Numbers are tried first, so `7` is a number and not a mark. A failed attempt may leave a
    // partial value in the bound, which the character branch overwrites.
    if (read_number(text, bound.value, padded)) {
        bound.is_number = true;
        bound.width = padded ? text.size() : 0;
        return true;
    }
    if (text.size() == 1 && static_cast<uint8_t>(text[0]) < 0x80 && text[0] > ' ' && text[0] != 0x7F) {
        bound.value = static_cast<uint8_t>(text[0]);
        return true;
    }
    return false;
}

// `first..last` or `first..last..step`; the step's sign is ignored and 0 counts as 1, as in bash.
bool read_sequence(std::string_view text, SequenceBound& first, SequenceBound& last, uint64_t& step)
{
    size_t dots = text.find("..");
    // With no dots, or nothing before them, the text is not a sequence.
    if (dots == std::string_view::npos || dots == 0)
        return false;
    std::string_view rest = text.substr(dots + 2);
    std::string_view step_text;
    size_t more = rest.find("..");
    if (more != std::string_view::npos) {
        step_text = rest.substr(more + 2);
        rest = rest.substr(0, more);
    }
    // Both bounds must be of the same kind, so `1..a` is not a sequence and stays ordinary text.
    if (!read_bound(text.substr(0, dots), first) || !read_bound(rest, last) || first.is_number != last.is_number)
        return false;
    step = 1;
    if (more != std::string_view::npos) {
        int64_t value = 0;
        bool padded = false;
        if (!read_number(step_text, value, padded))
            return false;
        // The direction comes from the bounds alone, so the step is needed only as a magnitude.
        step = value < 0 ? uint64_t(-value) : uint64_t(value);
        if (step == 0)
            step = 1;
    }
    return true;
}

void append_member(InlineString& out, const SequenceBound& first, const SequenceBound& last, int64_t value)
{
    if (!first.is_number) {
        out.push_byte(static_cast<char>(value));
        return;
    }
    // The wider padded bound sets the width for all members: `{01..10}` gives 01 to 10. The sign
    // counts towards it, so `{-05..5}` has width 3 and yields -05 and 003.
    size_t width = std::max(first.width, last.width);
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (value < 0)
        out.push_byte('-');
    size_t shown = digits.size() + (value < 0);
    for (; shown < width; shown++)
        out.push_byte('0');
    out.append(digits);
}

} // namespace

// Returns 0 when every sequence has been replaced, or the size of the first one above
// `max_expansions`, capped at UINT32_MAX. In that second case, sequences earlier in the list have
// already been rewritten. `found` also becomes true for the oversized one.
uint32_t expand_sequences(Tokens& tokens, bool* found)
{
    if (found)
        *found = false;
    std::vector<Token>& list = tokens.tokens;
    for (size_t at = 0; at + 2 < list.size(); at++) {
        // The text must be the only thing between the braces, so `{1..3,x}` remains a plain list
        // of two alternatives.
        if (list[at].kind != Token::Kind::open || list[at + 1].kind != Token::Kind::text || list[at + 2].kind != Token::Kind::close)
            continue;
        SequenceBound first, last;
        uint64_t step = 1;
        if (!read_sequence(list[at + 1].text.view(), first, last, step))
            continue;
        uint64_t distance = first.value <= last.value ? uint64_t(last.value - first.value) : uint64_t(first.value - last.value);
        // `{1..10..4}` has distance 9, and 9 / 4 + 1 gives 3 members: 1, 5 and 9. A step larger
        // than the distance leaves just the first bound.
        uint64_t members = distance / step + 1;
        if (found)
            *found = true;
        // Tested before anything is built, so a huge range costs no memory.
        if (members > max_expansions)
            return static_cast<uint32_t>(std::min<uint64_t>(members, UINT32_MAX));
        std::vector<Token> group;
        group.reserve(members * 2);
        int64_t direction = first.value <= last.value ? 1 : -1;
        for (uint64_t n = 0; n < members; n++) {
            if (n > 0)
                group.push_back(make(Token::Kind::comma));
            Token member = make(Token::Kind::text);
            // `n * step` never exceeds the distance, so the value stays between the two bounds.
            append_member(member.text, first, last, first.value + direction * int64_t(n * step));
            group.push_back(std::move(member));
        }
        list.erase(list.begin() + at + 1);
        list.insert(list.begin() + at + 1, std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
        // Moves to the last inserted member; the loop's increment then lands on the close token,
        // so the new members are not scanned again.
        at += group.size();
    }
    return 0;
}

// Alternatives add up and neighbouring groups multiply. For `{a,{b,c}{d,e}}x{f,g}` the first group
// gives 1 + 2 * 2 = 5 and the second doubles it to 10. Without any group the result is 0, although
// `expand` still produces one string.
uint32_t count_expansions(const Tokens& tokens)
{
    // `current` is the product of the groups met so far in the alternative being read; `sum` is
    // the total of the alternatives already finished.
    struct Level {
        uint32_t current, sum;
    };
    std::vector<Level> stack;
    uint32_t result = 0;
    for (const Token& token : tokens.tokens) {
        switch (token.kind) {
        case Token::Kind::open:
            stack.push_back({1, 0});
            break;
        case Token::Kind::comma:
            if (!stack.empty()) {
                stack.back().sum = saturating_add(stack.back().sum, stack.back().current);
                stack.back().current = 1;
            }
            break;
        case Token::Kind::close: {
            if (stack.empty())
                break;
            Level level = stack.back();
            stack.pop_back();
            uint32_t total = saturating_add(level.current, level.sum);
            // A nested group multiplies the alternative around it, and a top-level one multiplies
            // the result. There 0 can only mean that no group has closed yet, since a group counts
            // for at least 1.
            if (!stack.empty())
                stack.back().current = saturating_mul(stack.back().current, total);
            else
                result = result == 0 ? total : saturating_mul(result, total);
            break;
        }
        default:
            break;
        }
    }
    return result;
}

Status expand(const Tokens& tokens, std::vector<std::string>& outputs)
{
    uint32_t opens = 0;
    for (const Token& token : tokens.tokens)
        opens += token.kind == Token::Kind::open;
    // Coming before the flat limit, this makes a list that breaks both report `TooManyBraces`.
    if (opens > max_open_braces)
        return Status::TooManyBraces;
    if (!tokens.nested && tokens.tokens.size() > max_flat_tokens)
        return Status::UnexpectedToken;
    Group root;
    if (Status status = parse_tree(tokens, root); status != Status::success)
        return status;
    // Old contents are discarded, but only once parsing has succeeded. The single empty string is
    // the prefix everything is appended to; starting from an empty list, `expand_group` would
    // produce nothing.
    outputs.assign(1, std::string());
    expand_group(root, outputs);
    return Status::success;
}

// Open and text tokens become objects; comma, close and eof become bare strings. The eof is
// written too, so the array has one entry for every token.
void tokens_to_json(const Tokens& tokens, ByteList& json)
{
    json.append_byte('[');
    for (size_t i = 0; i < tokens.tokens.size(); ++i) {
        if (i)
            json.append_byte(',');
        const Token& token = tokens.tokens[i];
        switch (token.kind) {
        case Token::Kind::open:
            json.append("{\"open\":{\"idx\":");
            write_json_number(json, token.idx);
            json.append(",\"end\":");
            write_json_number(json, token.end);
            json.append("}}");
            break;
        case Token::Kind::comma: json.append("\"comma\""); break;
        case Token::Kind::text:
            json.append("{\"text\":");
            write_json_string(json, token.text.view());
            json.append_byte('}');
            break;
        case Token::Kind::close: json.append("\"close\""); break;
        case Token::Kind::eof: json.append("\"eof\""); break;
        }
    }
    json.append_byte(']');
}

// The tree is complete before any output is written, so `json` is left as it was on failure. The
// limit on flat token lists that `expand` applies is not checked here.
Status parse_to_json(const Tokens& tokens, ByteList& json)
{
    Group root;
    if (Status status = parse_tree(tokens, root); status != Status::success)
        return status;
    group_json(root, json);
    return Status::success;
}

} // namespace kiv::shell::braces
