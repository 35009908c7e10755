#pragma once
// Selector comparisons for the minifier: structural equality and the hash that covers exactly what
// it compares, equality that ignores vendor prefixes (so prefixed copies of a rule merge), the
// unused-name test, and deep copies into another arena.

#include <string_view>

#include "base/allocator.h"
#include "css/selectors/selector.h"

namespace kiv {
struct Wyhash;
class WyhashBatch;
}

namespace kiv::css {

bool components_equal(const SelectorComponent& a, const SelectorComponent& b);
bool pseudo_classes_equal(const PseudoClass& a, const PseudoClass& b);
bool pseudo_elements_equal(const PseudoElement& a, const PseudoElement& b);
// Same specificity, flags and components.
bool selectors_equal(const Selector& a, const Selector& b);
bool selector_lists_equal(SelectorList a, SelectorList b);

// Pairwise by component count and components, where :is() equals :-webkit-any() and a prefixed
// pseudo-class or pseudo-element equals the same one with any prefix.
bool selector_lists_equal_ignoring_prefix(SelectorList a, SelectorList b);

void hash_selector_list(SelectorList list, Wyhash& state);
void hash_selector_list(SelectorList list, WyhashBatch& batch);

// Every selector names a class or id of `unused` (looking into :is(), :where() and -*-any()),
// or holds "&" while the parent rule is unused. `unused` has empty() and contains(name).
template <class NameSet>
bool is_unused(SelectorList list, const NameSet& unused, bool parent_is_unused);

SelectorList clone_selector_list(SelectorList list, Allocator arena);
Selector clone_selector(const Selector& selector, Allocator arena);

template <class NameSet>
bool is_unused(SelectorList list, const NameSet& unused, bool parent_is_unused)
{
    using Kind = SelectorComponent::Kind;
    if (unused.empty())
        return false;
    for (const Selector& selector : list) {
        bool found = false;
        for (const SelectorComponent& component : selector.components) {
            switch (component.kind) {
            case Kind::Class:
            case Kind::Id:
                found = !component.ident.is_ref && unused.contains(component.ident.text());
                break;
            case Kind::Is:
            case Kind::Where:
            case Kind::Any:
                found = is_unused(component.nested.list, unused, parent_is_unused);
                break;
            case Kind::Nesting:
                found = parent_is_unused;
                break;
            default:
                break;
            }
            if (found)
                break;
        }
        if (!found)
            return false;
    }
    return true;
}

}
