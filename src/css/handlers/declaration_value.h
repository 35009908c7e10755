#pragma once
// Between declarations and the typed values the handlers merge: a declaration's tokens read as a
// value type, and a value written back as the tokens of a new declaration in the sheet's arena.
// A value written back prints in its shortest form ("0px" as "0", "1.50em" as "1.5em"), so two
// values that mean the same compare equal as tokens.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/allocator.h"
#include "css/parser.h"
#include "css/properties/property_id.h"

#include "css/printer.h"
#include "css/rules/declaration.h"
#include "css/targets/browser_targets.h"

namespace kiv::css {

// The value's tokens as text, in a buffer of the thread's that the next call reuses.
std::string_view value_text(const TokenList& value);

// The value read as T, the whole value or nothing (var(), invalid values).
template <class T>
std::optional<T> parse_value(const TokenList& value, Allocator arena)
{
    ParserInput input(value_text(value), arena);
    Parser parser(input);
    auto parsed = parser.parse_entirely([](Parser& p) { return T::parse(p); });
    if (!parsed)
        return std::nullopt;
    return std::move(*parsed);
}

// Text copied into the arena and read as tokens there.
TokenList tokens_of_text(std::string_view text, Allocator arena);

// The handlers write the same short values back again and again ("0", "auto", "1rem"). While one
// of these lives, the tokens of each short text written into its arena are made once and shared:
// token lists are never changed in place, and the arena outlives the scope. Only that exact
// allocator is served, so what another one (the minifier's counting wrapper) is asked for, and
// counts, stays as it was. Not for nesting across threads: the current one is the thread's.
class WrittenValueMemo {
public:
    explicit WrittenValueMemo(Allocator arena);
    ~WrittenValueMemo();
    WrittenValueMemo(const WrittenValueMemo&) = delete;
    WrittenValueMemo& operator=(const WrittenValueMemo&) = delete;

    static WrittenValueMemo* current();
    bool serves(Allocator arena) const { return arena.context == m_arena.context && arena.vtable == m_arena.vtable; }
    // Null when the text has not been written yet.
    const TokenList* find(std::string_view text, uint64_t hash) const;
    // `text` lives in the arena. Past a bound the memo stops taking texts (a sheet of many
    // distinct values then costs what it did without one).
    void add(std::string_view text, uint64_t hash, TokenList tokens);

    static constexpr size_t longest_text = 32;

private:
    struct Slot {
        uint64_t hash = 0;
        std::string_view text;
        TokenList tokens;
        bool used = false;
    };
    Allocator m_arena;
    std::vector<Slot> m_slots;
    size_t m_count = 0;
    WrittenValueMemo* m_outer;
};

// A declaration of the property with the value read from the text: typed where its grammar
// reads, else the tokens.
Declaration declaration_of_text(PropertyKind kind, std::string_view text, bool important, Allocator arena);

// The thread's buffer for printing values.
std::string& print_scratch();

// The value printed minified and read back as tokens.
template <class T>
TokenList tokens_of_value(const T& value, Allocator arena)
{
    std::string& text = print_scratch();
    text.clear();
    StringSink sink(text);
    Printer printer(sink, true);
    (void)value.to_css(printer);
    return tokens_of_text(text, arena);
}
// The tokens with an optional space (one that only unminified output prints) after each top-level
// comma (every comma, when `nested_commas`) and, when asked, around each top-level "/", as
// written-back lists and shorthands print.
TokenList with_optional_spaces(const TokenList& value, bool around_slash, Allocator arena, bool nested_commas = false);

// Token lists one after another with a space between (or nothing), in the arena.
TokenList join_values(const TokenList* const* parts, size_t count, Allocator arena, bool spaced = true);

// Whether every unit of the value (in any function) is known to every target.
bool units_are_compatible(const TokenList& value, const Targets& targets);

inline Declaration make_declaration(std::string_view name, TokenList value, bool important, RuleLocation location = {})
{
    Declaration declaration;
    declaration.name = name;
    declaration.value = value;
    declaration.important = important;
    declaration.location = location;
    return declaration;
}

// The name with one prefix in front ("-webkit-border-radius"); the plain name for none.
std::string_view prefixed_property_name(PropertyKind kind, VendorPrefix prefix);

// The declaration with its value as tokens: a typed value printed shortest and read back.
Declaration with_value_tokens(const Declaration& declaration, Allocator arena);

// The index of a single prefix in the order webkit, moz, ms, o, none; -1 for any other set.
int prefix_index(VendorPrefix prefix);

// One declaration per prefix of the set, in the order webkit, moz, ms, o, then the plain one.
void push_prefixed(std::vector<Declaration>& out, PropertyKind kind, VendorPrefix prefixes, TokenList value, bool important);

// The end of the value's component that starts at `index`: one token, or a function or block
// with its contents and closing token.
size_t component_end(TokenSpan tokens, size_t index);

// The index of the kind in the table; -1 when it is not there.
template <size_t n>
int index_of_kind(const PropertyKind (&kinds)[n], PropertyKind kind)
{
    for (size_t i = 0; i < n; i++) {
        if (kinds[i] == kind)
            return int(i);
    }
    return -1;
}

// The layers of a comma-separated value, each without the white space around it.
void split_layers(const TokenList& value, std::vector<TokenList>& layers);

// Whether the value's text is one of the spellings (ASCII case aside).
bool spelled(const TokenList& value, std::initializer_list<std::string_view> spellings);

// Whether a value holds a gradient or image set, which the targets may need in other forms
// (url() needs none).
bool has_image_function(const TokenList& value);
// The same, not counting linear, radial and conic gradients (prefixed or not) and -webkit-gradient().
bool has_image_function_besides_gradients(const TokenList& value);

// Whether a value holds var() or env() anywhere: such a value is kept as written.
bool has_variable_reference(const TokenList& value);

}
