// Questions the printers and the minifier ask of one selector.

#include "css/selectors/selector.h"

namespace kiv::css {

// Answers two questions by scanning a selector's components: whether a real combinator joins
// compounds, and whether the text begins with a type. In "a::before" the implicit combinator is
// skipped, so the first answer is no.
bool Selector::has_combinator() const
{
    for (const SelectorComponent& component : components) {
        // The implicit combinators before pseudo-elements, ::slotted() and ::part() join nothing.
        if (component.is_combinator() && component.combinator != Combinator::PseudoElement
            && component.combinator != Combinator::SlotAssignment && component.combinator != Combinator::Part)
            return true;
    }
    return false;
}

bool Selector::starts_with_type_selector() const
{
    using Kind = SelectorComponent::Kind;
    if (components.empty())
        return false;
    const SelectorComponent* first = &components[0];
    bool is_namespace = first->kind == Kind::ExplicitAnyNamespace || first->kind == Kind::ExplicitNoNamespace
        || first->kind == Kind::DefaultNamespace || first->kind == Kind::Namespace;
    // A namespace is only a qualifier, so the component after it decides; with none after it the
    // answer is no.
    if (is_namespace) {
        if (components.size < 2)
            return false;
        first = &components[1];
    }
    // The universal "*" counts as a type too.
    return first->kind == Kind::ExplicitUniversalType || first->kind == Kind::LocalName;
}

}
