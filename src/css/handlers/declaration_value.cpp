// Reading declarations as typed values and writing values back as tokens.

#include "css/handlers/declaration_value.h"

#include <cstring>

#include "base/panic.h"
#include <array>
#include <string>
#include <utility>

#include "css/ascii_case.h"
#include "css/properties/property.h"
#include "css/values/length_unit.h"

namespace kiv::css {

namespace {

// A different buffer from print_scratch(), so text returned by value_text() is not overwritten
// when a typed value is printed. Reusing one string per thread keeps its capacity between calls.
std::string& value_scratch()
{
    thread_local std::string text;
    return text;
}

// Empty for a unit that has no feature of its own. units_are_compatible() accepts such a unit,
// except rex, rch, rcap and ric, which it refuses itself.
std::optional<Feature> unit_feature(LengthUnit unit)
{
    switch (unit) {
    case LengthUnit::q: return Feature::unit_q;
    case LengthUnit::rem: return Feature::unit_rem;
    case LengthUnit::ex: return Feature::unit_ex;
    case LengthUnit::ch: return Feature::unit_ch;
    case LengthUnit::cap: return Feature::unit_cap;
    case LengthUnit::ic: return Feature::unit_ic;
    case LengthUnit::lh: return Feature::unit_lh;
    case LengthUnit::rlh: return Feature::unit_rlh;
    case LengthUnit::vw: return Feature::unit_vw;
    case LengthUnit::vh: return Feature::unit_vh;
    case LengthUnit::vi: return Feature::unit_vi;
    case LengthUnit::vb: return Feature::unit_vb;
    case LengthUnit::vmin: return Feature::unit_vmin;
    case LengthUnit::vmax: return Feature::unit_vmax;
    // The large, small and dynamic viewport units and the container units each share one feature
    // per family, so lvw and lvmax get the same answer.
    case LengthUnit::lvw: case LengthUnit::lvh: case LengthUnit::lvi: case LengthUnit::lvb:
    case LengthUnit::lvmin: case LengthUnit::lvmax:
        return Feature::large_viewport_units;
    case LengthUnit::svw: case LengthUnit::svh: case LengthUnit::svi: case LengthUnit::svb:
    case LengthUnit::svmin: case LengthUnit::svmax:
        return Feature::small_viewport_units;
    case LengthUnit::dvw: case LengthUnit::dvh: case LengthUnit::dvi: case LengthUnit::dvb:
    case LengthUnit::dvmin: case LengthUnit::dvmax:
        return Feature::dynamic_viewport_units;
    case LengthUnit::cqw: case LengthUnit::cqh: case LengthUnit::cqi: case LengthUnit::cqb:
    case LengthUnit::cqmin: case LengthUnit::cqmax:
        return Feature::container_query_units;
    default:
        return std::nullopt;
    }
}

}

// Text copied into the arena, which the tokens read from it borrow.
static std::string_view arena_text(std::string_view text, Allocator arena)
{
    // The extra byte holds a terminating zero, which the returned view does not count. Empty text
    // still gets an allocation, so its view also points into the arena.
    char* copy = static_cast<char*>(arena.alloc(text.size() + 1, 0));
    if (!copy)
        out_of_memory();
    if (!text.empty())
        std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = 0;
    return std::string_view(copy, text.size());
}

std::string& print_scratch()
{
    thread_local std::string text;
    return text;
}

// The result is a view of the buffer, so a caller that needs it past the next call on this thread
// must copy it first.
std::string_view value_text(const TokenList& value)
{
    std::string& text = value_scratch();
    text.clear();
    StringSink sink(text);
    Printer printer(sink, true);
    (void)value.to_css(printer);
    return text;
}

namespace {

// The innermost living memo of this thread, or null. It is not owned: the memo's constructor sets
// it and its destructor puts the outer one back.
thread_local WrittenValueMemo* current_memo = nullptr;

// With the table at most half full, this bound stops its growth at 8192 slots.
constexpr size_t most_memo_entries = 4096;

// Multiplication wraps, as unsigned arithmetic does. Two texts may share a hash, which is why
// find() compares the text as well.
uint64_t text_hash(std::string_view text)
{
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// The tokens borrow from `copy`, so it must already live in the arena; a view of a scratch buffer
// would change under them.
TokenList tokens_of_copy(std::string_view copy, Allocator arena);

}

// Memos on one thread nest like a stack and must end in reverse order, since each destructor
// restores the memo that was current when it was built.
WrittenValueMemo::WrittenValueMemo(Allocator arena)
    : m_arena(arena)
    , m_outer(current_memo)
{
    current_memo = this;
}

WrittenValueMemo::~WrittenValueMemo() { current_memo = m_outer; }

WrittenValueMemo* WrittenValueMemo::current() { return current_memo; }

// The pointer leads into the slot table and is good only until the next add(), which may move the
// table.
const TokenList* WrittenValueMemo::find(std::string_view text, uint64_t hash) const
{
    // Without this check the mask of an empty table would wrap around and the probe would read
    // past it.
    if (m_slots.empty())
        return nullptr;
    const size_t mask = m_slots.size() - 1;
    // Linear probing. The table size is a power of two (64, then doubled), so the mask keeps the
    // index in range and wraps it to the start.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (!slot.used)
            return nullptr;
        if (slot.hash == hash && slot.text == text)
            return &slot.tokens;
    }
}

// Does not look for an entry with the same text: the caller calls find() first.
void WrittenValueMemo::add(std::string_view text, uint64_t hash, TokenList tokens)
{
    if (m_count >= most_memo_entries)
        return;
    // Kept at most half full, so probes stay short and always end at a free slot.
    if (2 * (m_count + 1) > m_slots.size()) {
        // The first 32 texts fit in 64 slots; the 33rd gives 2 * 33 = 66 > 64 and doubles the
        // table to 128. The entries must be added again because their places depend on the mask.
        // Those nested calls cannot grow the table again, as the old entries fill at most a
        // quarter of it.
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(old.empty() ? 64 : 2 * old.size(), Slot {});
        m_count = 0;
        for (const Slot& slot : old) {
            if (slot.used)
                add(slot.text, slot.hash, slot.tokens);
        }
    }
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    while (m_slots[i].used)
        i = (i + 1) & mask;
    m_slots[i] = {hash, text, tokens, true};
    m_count++;
}

// The text may lie in a scratch buffer, since it is copied into the arena before it is tokenized.
TokenList tokens_of_text(std::string_view text, Allocator arena)
{
    WrittenValueMemo* memo = current_memo;
    if (memo && text.size() <= WrittenValueMemo::longest_text && memo->serves(arena)) {
        const uint64_t hash = text_hash(text);
        if (const TokenList* known = memo->find(text, hash))
            return *known;
        // The copy is made only on a miss, so a repeated text takes no more arena memory. The memo
        // keeps the copy as its key, because the caller's buffer may be reused.
        std::string_view copy = arena_text(text, arena);
        TokenList tokens = tokens_of_copy(copy, arena);
        memo->add(copy, hash, tokens);
        return tokens;
    }
    return tokens_of_copy(arena_text(text, arena), arena);
}

namespace {

TokenList tokens_of_copy(std::string_view copy, Allocator arena)
{
    // Most values written back are a few tokens with no block ("0", "1px solid red"): those are
    // the tokenizer's tokens as they come, without a parser over them.
    {
        Tokenizer tokenizer(copy, arena);
        Token tokens[8];
        size_t count = 0;
        BlockType type;
        bool plain = true;
        while (plain && tokenizer.next_token(tokens[count])) {
            const Token& token = tokens[count];
            // A token stays plain unless it opens or closes a block, is white space or a comment
            // at either end, or takes the last slot. So at most seven tokens go this way and the
            // array cannot overflow: "1px solid red" is five, counting its two spaces.
            plain = count + 1 < std::size(tokens) && !token.opens_block(type) && !token.closes_block(type)
                && ((count > 0 && !tokenizer.at_end()) || !(token.is(TokenKind::WhiteSpace) || token.is(TokenKind::Comment)));
            count++;
        }
        // The array is on the stack, so the tokens are copied into the arena before they are
        // returned.
        if (plain)
            return TokenList::copy(arena, tokens, count);
    }
    // The general path tokenizes the same copy again from its start. Text that does not parse
    // gives an empty list.
    ParserInput input(copy, arena);
    Parser parser(input);
    auto tokens = TokenList::parse(parser);
    return tokens ? *tokens : TokenList {};
}

}

// Reads the value under the unprefixed name. The importance comes from the argument, whatever the
// parse set.
Declaration declaration_of_text(PropertyKind kind, std::string_view text, bool important, Allocator arena)
{
    std::string_view name = prefixed_property_name(kind, VendorPrefix::none);
    ParserInput input(arena_text(text, arena), arena);
    Parser parser(input);
    auto declaration = Declaration::parse(name, parser, {});
    if (!declaration)
        return make_declaration(name, tokens_of_text(text, arena), important);
    declaration->important = important;
    return *declaration;
}

TokenList join_values(const TokenList* const* parts, size_t count, Allocator arena, bool spaced)
{
    // One slot more than needed, as each part is counted with a separator: parts of 1 and 3 tokens
    // reserve 6 and write 5. The total is zero only when there are no parts.
    size_t total = 0;
    for (size_t i = 0; i < count; i++)
        total += parts[i]->tokens.size() + 1;
    if (total == 0)
        return {};
    auto* tokens = static_cast<Token*>(arena.alloc(sizeof(Token) * total, 3));
    if (!tokens)
        out_of_memory();
    uint32_t length = 0;
    for (size_t i = 0; i < count; i++) {
        if (i > 0 && spaced)
            tokens[length++] = Token::make(TokenKind::WhiteSpace, " ");
        for (const Token& token : parts[i]->tokens)
            tokens[length++] = token;
    }
    return TokenList {TokenSpan {tokens, length}};
}

// A value without commas or slashes comes back as it is, sharing its tokens; otherwise a new list
// is built and the given one stays unchanged.
TokenList with_optional_spaces(const TokenList& value, bool around_slash, Allocator arena, bool nested_commas)
{
    // An upper bound that ignores depth and the flags. For "a, b/c" with slashes spaced it
    // reserves 6 + 3 = 9 tokens and writes 8, since the space after the comma is replaced.
    size_t extra = 0;
    for (const Token& token : value.tokens)
        extra += token.is(TokenKind::Comma) ? 1 : token.is_delim('/') ? 2 : 0;
    if (extra == 0)
        return value;
    auto* tokens = static_cast<Token*>(arena.alloc(sizeof(Token) * (value.tokens.size() + extra), 3));
    if (!tokens)
        out_of_memory();
    // Its empty text sets it apart from the " " that join_values() writes as a required separator.
    Token space = Token::make(TokenKind::WhiteSpace, {});
    uint32_t length = 0;
    uint32_t depth = 0;
    bool spaced = false;
    for (const Token& token : value.tokens) {
        // The space written after a comma or slash stands for one already there.
        if (std::exchange(spaced, false) && token.is(TokenKind::WhiteSpace))
            continue;
        BlockType type;
        // Taken before the depth changes, so it tells whether the token itself stands outside
        // every block. The comma in "f(a,b)" is at depth 1 and gets a space only with
        // `nested_commas`.
        bool top = depth == 0;
        if (token.opens_block(type))
            depth++;
        else if (token.closes_block(type) && depth > 0)
            depth--;
        bool slash = top && around_slash && token.is_delim('/');
        if (slash)
            tokens[length++] = space;
        tokens[length++] = token;
        if (slash || ((top || nested_commas) && token.is(TokenKind::Comma))) {
            tokens[length++] = space;
            spaced = true;
        }
    }
    return TokenList {TokenSpan {tokens, length}};
}

bool units_are_compatible(const TokenList& value, const Targets& targets)
{
    // With no browsers given there is nothing to be incompatible with.
    if (!targets.browsers)
        return true;
    // Tokens are stored flat, so this also reaches dimensions inside functions. A unit whose name
    // is not recognised is passed over, not refused.
    for (const Token& token : value.tokens) {
        if (!token.is(TokenKind::Dimension))
            continue;
        auto unit = length_unit_from_name(token.text);
        if (!unit)
            continue;
        if (auto feature = unit_feature(*unit); feature && !is_compatible(*feature, *targets.browsers))
            return false;
        // The root-relative units of the newer font metrics have no row: assume the worst.
        if (*unit == LengthUnit::rex || *unit == LengthUnit::rch || *unit == LengthUnit::rcap || *unit == LengthUnit::ric)
            return false;
    }
    return true;
}

// Takes a single prefix, not a set. Prefixed results are views of a table that is never changed
// once built, so they can be kept as declaration names.
std::string_view prefixed_property_name(PropertyKind kind, VendorPrefix prefix)
{
    std::string_view bare = property_kind_name(kind);
    if (std::string_view(vendor_prefix_text(prefix)).empty())
        return bare;
    // Built once: the prefixed names are a handful of short strings per property.
    static const auto table = [] {
        std::array<std::array<std::string, 4>, property_kind_count> names;
        constexpr VendorPrefix prefixes[] = {VendorPrefix::webkit, VendorPrefix::moz, VendorPrefix::ms, VendorPrefix::o};
        for (unsigned i = 0; i < property_kind_count; i++) {
            for (size_t p = 0; p < 4; p++)
                names[i][p] = std::string(vendor_prefix_text(prefixes[p])) + std::string(property_kind_name(PropertyKind(i)));
        }
        return names;
    }();
    size_t index = prefix == VendorPrefix::webkit ? 0 : prefix == VendorPrefix::moz ? 1 : prefix == VendorPrefix::ms ? 2 : 3;
    return table[size_t(kind)][index];
}

// A declaration without a typed value already holds tokens and is returned unchanged. Otherwise
// only the copy loses its typed value; name, importance and location stay.
Declaration with_value_tokens(const Declaration& declaration, Allocator arena)
{
    if (!declaration.property)
        return declaration;
    Declaration out = declaration;
    out.property = nullptr;
    std::string& text = print_scratch();
    text.clear();
    StringSink sink(text);
    Printer printer(sink, true);
    (void)declaration.property->to_css(printer);
    out.value = tokens_of_text(text, arena);
    return out;
}

int prefix_index(VendorPrefix prefix)
{
    switch (prefix) {
    case VendorPrefix::webkit: return 0;
    case VendorPrefix::moz: return 1;
    case VendorPrefix::ms: return 2;
    case VendorPrefix::o: return 3;
    case VendorPrefix::none: return 4;
    default: return -1;
    }
}

void push_prefixed(std::vector<Declaration>& out, PropertyKind kind, VendorPrefix prefixes, TokenList value, bool important)
{
    // The plain name comes last so that a browser knowing both forms ends up with the standard
    // one. All the declarations share the same value tokens.
    for (VendorPrefix prefix : {VendorPrefix::webkit, VendorPrefix::moz, VendorPrefix::ms, VendorPrefix::o, VendorPrefix::none}) {
        if (contains(prefixes, prefix))
            out.push_back(make_declaration(prefixed_property_name(kind, prefix), value, important));
    }
}

// `index` must be inside the span. For "f(a)" at 0 the depth returns to 0 at the third token and
// the result is 3. A block that is never closed ends at the end of the span.
size_t component_end(TokenSpan tokens, size_t index)
{
    BlockType type;
    if (!tokens[index].opens_block(type))
        return index + 1;
    // Blocks are stored flat with their closing token: find the matching one.
    size_t depth = 1, end = index + 1;
    while (end < tokens.size() && depth > 0) {
        BlockType inner;
        if (tokens[end].opens_block(inner))
            depth++;
        else if (tokens[end].closes_block(inner))
            depth--;
        end++;
    }
    return end;
}

bool has_variable_reference(const TokenList& value)
{
    for (const Token& token : value.tokens) {
        if (token.is(TokenKind::Function) && (equals_ignoring_ascii_case(token.text, "var") || equals_ignoring_ascii_case(token.text, "env")))
            return true;
    }
    return false;
}

// Every function except url() counts, so calc() also makes this true.
bool has_image_function(const TokenList& value)
{
    for (const Token& token : value.tokens) {
        if (token.is(TokenKind::Function) && !equals_ignoring_ascii_case(token.text, "url"))
            return true;
    }
    return false;
}

bool has_image_function_besides_gradients(const TokenList& value)
{
    for (const Token& token : value.tokens) {
        if (!token.is(TokenKind::Function) || equals_ignoring_ascii_case(token.text, "url"))
            continue;
        std::string_view name = token.text;
        // The ending "-gradient" is nine characters long; the size check keeps substr() from
        // starting before the name. The tokens inside a gradient are still looked at, so a calc()
        // among its arguments returns true.
        if (name.size() >= 9 && equals_ignoring_ascii_case(name.substr(name.size() - 9), "-gradient"))
            continue;
        return true;
    }
    return false;
}

// The layers are views into the value's tokens, not copies. An empty value gives one empty layer,
// and so does the gap between two adjacent commas.
void split_layers(const TokenList& value, std::vector<TokenList>& layers)
{
    layers.clear();
    TokenSpan tokens = value.tokens;
    size_t start = 0;
    // The index runs one past the last token so that the final layer is closed like the others.
    // component_end() steps over whole functions, so "a, f(b, c)" splits into two layers, not
    // three.
    for (size_t i = 0; i <= tokens.size();) {
        if (i < tokens.size() && !tokens[i].is(TokenKind::Comma)) {
            i = component_end(tokens, i);
            continue;
        }
        size_t first = start, last = i;
        while (first < last && tokens[first].is(TokenKind::WhiteSpace))
            first++;
        while (last > first && tokens[last - 1].is(TokenKind::WhiteSpace))
            last--;
        layers.push_back(TokenList {TokenSpan {tokens.items + first, uint32_t(last - first)}});
        start = ++i;
    }
}

// Compares the whole value as printed minified, so the spellings must be written in that form.
bool spelled(const TokenList& value, std::initializer_list<std::string_view> spellings)
{
    std::string_view text = value_text(value);
    for (std::string_view spelling : spellings) {
        if (equals_ignoring_ascii_case(text, spelling))
            return true;
    }
    return false;
}

}
