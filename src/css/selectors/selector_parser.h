#pragma once
// Selector text into selector lists: the Selectors Level 4 grammar with nesting (`&`), the deep
// combinators, -webkit-any()/-moz-any(), ::part(), ::slotted() and the pseudo-class and
// pseudo-element tables. A pure parser: it never logs, and a failure is a ParseError carrying a
// SelectorError kind and the location of the offending token.

#include <cstdint>

#include "css/parser.h"
#include "css/selectors/selector.h"

namespace kiv::css {

// Carried through one selector's parse and updated in place.
enum SelectorParseFlags : uint16_t {
    skip_default_namespace = 0x01,
    after_slotted = 0x02,
    after_part = 0x04,
    after_pseudo_element = 0x08,
    // No simple pseudo-class may follow.
    after_non_stateful_pseudo_element = 0x10,
    disallow_combinators = 0x20,
    // No pseudo-element: the arguments of :is(), :where(), :not() and :host().
    disallow_pseudos = 0x40,
    after_nesting = 0x80,
    after_webkit_scrollbar = 0x100,
    after_view_transition = 0x200,
    after_custom_pseudo_element = 0x400,
    after_any_pseudo = after_slotted | after_part | after_pseudo_element,
};

enum class NestingMode : uint8_t {
    None,
    // The selector must begin with "&".
    Prefixed,
    // The selector must contain "&".
    Contained,
    // A selector without "&" reads as "& " before it.
    Implicit,
};

enum class ListRecovery : uint8_t {
    Strict,
    // A bad selector is dropped and the list goes on after the next comma.
    Forgiving,
};

// The context of one parse.
struct SelectorParser {
    // Where the results live; must outlive them.
    Allocator arena;
    bool allow_nesting = false;
    bool deep_combinators = false;
    bool css_modules = false;
    // Told of an unknown pseudo-class or pseudo-element that is kept by its name ("Unsupported
    // pseudo-class or pseudo-element '{name}'"); null when nobody listens.
    void (*warn_unsupported_pseudo)(void* listener, SourceLocation location, std::string_view name) = nullptr;
    void* listener = nullptr;
    // With CSS modules on: records a class (or, with `is_id`, an id) name as local to the file and
    // returns the symbol that stands for it; the component then holds that symbol.
    uint32_t (*record_local_name)(void* listener, std::string_view name, bool is_id) = nullptr;

    void warn(SourceLocation location, std::string_view name) const
    {
        if (warn_unsupported_pseudo)
            warn_unsupported_pseudo(listener, location, name);
    }
};

Result<SelectorList> parse_selector_list(
    const SelectorParser& context, Parser& input, uint16_t& flags, ListRecovery recovery, NestingMode nesting);
// The same for relative selectors (a leading ">", "+" or "~"), as :has() and nested rules take.
Result<SelectorList> parse_relative_selector_list(
    const SelectorParser& context, Parser& input, uint16_t& flags, ListRecovery recovery, NestingMode nesting);
Result<Selector> parse_selector(const SelectorParser& context, Parser& input, uint16_t& flags, NestingMode nesting);

// The parenthesised relative list of an @scope prelude: forgiving, used up to the block's end.
Result<SelectorList> parse_relative_selector_list_entirely(const SelectorParser& context, Parser& input);

// A whole text as one strict list, the form a style rule's prelude takes.
Result<SelectorList> parse_selector_text(const SelectorParser& context, std::string_view text);

}
