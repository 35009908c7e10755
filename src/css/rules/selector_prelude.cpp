// Style-rule selectors through the selector parser and printer.

#include "css/rules/selector_prelude.h"

#include <new>

#include "css/selectors/selector_parser.h"

namespace kiv::css {

// Moves a style rule's selectors between tokens and the selector library. Parsing fills a context
// from the arguments and the parser's CSS-module hooks, and printing fills its options from the
// printer in the same way. Only a nested rule gets the relative grammar with an implied "&",
// though "&" itself is allowed in both cases, and a list error becomes the prelude's error.
Result<SelectorPrelude> SelectorPrelude::parse(Parser& parser, Allocator arena, bool nested, bool deep_combinators)
{
    SelectorParser context;
    context.deep_combinators = deep_combinators;
    context.arena = arena;
    context.allow_nesting = true;
    context.css_modules = parser.css_modules;
    context.record_local_name = parser.record_local_name;
    context.listener = parser.local_name_listener;
    uint16_t flags = 0;
    auto list = nested ? parse_relative_selector_list(context, parser, flags, ListRecovery::Strict, NestingMode::Implicit)
                       : parse_selector_list(context, parser, flags, ListRecovery::Strict, NestingMode::None);
    if (!list)
        return std::unexpected(std::move(list.error()));
    return SelectorPrelude {*list};
}

SelectorPrelude SelectorPrelude::nesting_only(Allocator arena)
{
    // The arena returns raw storage, so both objects are constructed in place. The prelude only
    // points at them and must not outlive the arena.
    auto* component = static_cast<SelectorComponent*>(arena.alloc(sizeof(SelectorComponent)));
    new (component) SelectorComponent();
    component->kind = SelectorComponent::Kind::Nesting;
    auto* selector = static_cast<Selector*>(arena.alloc(sizeof(Selector)));
    new (selector) Selector();
    selector->components = {component, 1};
    return SelectorPrelude {{selector, 1}};
}

bool SelectorPrelude::is_nesting_only() const
{
    return list.size == 1 && list[0].components.size == 1 && list[0].components[0].kind == SelectorComponent::Kind::Nesting;
}

PrintStatus SelectorPrelude::to_css(Printer& printer, const StyleContext* context, VendorPrefix prefix) const
{
    SelectorPrintOptions options;
    options.prefix_override = prefix;
    // A null context leaves "&" as written.
    options.lower_nesting = context != nullptr;
    options.symbol_name = printer.symbol_name;
    options.namer = printer.namer;
    return serialize_selector_list(list, printer, options, context);
}

}
