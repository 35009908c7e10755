// Equality, hashing and deep copies of selectors. Nested lists are walked by recursion, which the
// parser's 512-block limit bounds.

#include "css/selectors/selector_compare.h"

#include <bit>

#include "base/wyhash.h"
#include "css/selectors/arena_list.h"
#include "css/selectors/pseudo_tables.h"

namespace kiv::css {

namespace {

using Kind = SelectorComponent::Kind;
using PC = PseudoClass::Kind;
using PE = PseudoElement::Kind;

// Token equality, except that a number is compared by its bits: "0e999" reads as NaN, and a copy
// of a selector must equal it (the hash already feeds the bits).
bool same_token(const Token& a, const Token& b)
{
    // Tokens that aren't numeric, or whose kinds differ, are left to Token's own comparison; only
    // two numeric tokens of one kind go on to the comparison by bits.
    if (!a.is_numeric() || a.kind != b.kind)
        return a.eql(b);
    // Comparing bits makes a NaN equal to a copy of itself, which == would deny, and keeps 0 and
    // -0 apart. The integer is read only when both sides have one, and the text counts only for a
    // Dimension.
    return std::bit_cast<uint32_t>(a.value) == std::bit_cast<uint32_t>(b.value) && a.has_sign == b.has_sign
        && a.has_int_value == b.has_int_value && (!a.has_int_value || a.int_value == b.int_value)
        && (a.kind != TokenKind::Dimension || a.text == b.text);
}

bool tokens_equal(ArenaSpan<Token> a, ArenaSpan<Token> b)
{
    if (a.size != b.size)
        return false;
    for (uint32_t i = 0; i < a.size; i++) {
        if (!same_token(a[i], b[i]))
            return false;
    }
    return true;
}

template <class T>
bool spans_equal(ArenaSpan<T> a, ArenaSpan<T> b)
{
    if (a.size != b.size)
        return false;
    for (uint32_t i = 0; i < a.size; i++) {
        if (!(a[i] == b[i]))
            return false;
    }
    return true;
}

bool idents_equal(const IdentOrRef& a, const IdentOrRef& b)
{
    // A symbol and a plain text are never equal, even if the symbol was recorded for the same
    // name. Two symbols are compared by number and their texts are ignored, just as the hash feeds
    // either the symbol or the text.
    if (a.is_ref != b.is_ref)
        return false;
    return a.is_ref ? a.symbol == b.symbol : a.text() == b.text();
}

bool attributes_equal(const AttrSelector& a, const AttrSelector& b)
{
    // Without an operation, as in [*|a], the operator, case flag and value have no meaning and are
    // skipped. With one they all count: [*|a=b] and [*|a=b i] differ in case_sensitivity.
    return a.namespace_kind == b.namespace_kind && a.namespace_prefix == b.namespace_prefix
        && a.namespace_url == b.namespace_url && a.local_name == b.local_name && a.lower_local_name == b.lower_local_name
        && a.has_operation == b.has_operation
        && (!a.has_operation
            || (a.op == b.op && a.case_sensitivity == b.case_sensitivity && a.value == b.value
                && a.never_matches == b.never_matches));
}

// Feeds a selector tree to the hash depth first, with the kind or size of a part ahead of its
// contents. The rule to keep is that two values the equality functions call equal must feed the
// same words and bytes, so a field that components_equal skips, such as the operator of an
// attribute without an operation, must not be fed either.
struct Feeder {
    WyhashBatch& batch;
    void word(uint32_t value) { batch.put_u32(value); }
    // The length goes first so that neighbouring texts can't run together: "ab" then "c" and "a"
    // then "bc" would otherwise feed the same three bytes.
    void text(std::string_view bytes)
    {
        word(static_cast<uint32_t>(bytes.size()));
        batch.put(bytes);
    }
    void list(SelectorList list)
    {
        word(list.size);
        for (const Selector& selector : list)
            this->selector(selector);
    }
    // Feeds the three values selectors_equal tests first, then the components. The component count
    // also marks where one selector of a list stops and the next starts.
    void selector(const Selector& selector)
    {
        word(selector.specificity);
        word(selector.flags);
        word(selector.components.size);
        for (const SelectorComponent& component : selector.components)
            this->component(component);
    }
    void tokens(ArenaSpan<Token> tokens)
    {
        word(tokens.size);
        for (const Token& token : tokens)
            token.hash(batch);
    }
    void pseudo_class(const PseudoClass& pseudo)
    {
        word(static_cast<uint32_t>(pseudo.kind));
        switch (pseudo.kind) {
        case PC::Lang:
            word(pseudo.languages.size);
            for (std::string_view language : pseudo.languages)
                text(language);
            break;
        case PC::Dir: word(static_cast<uint32_t>(pseudo.direction)); break;
        case PC::Local:
        case PC::Global: selector(*pseudo.selector); break;
        case PC::Scrollbar: word(static_cast<uint32_t>(pseudo.scrollbar)); break;
        case PC::Custom: text(pseudo.name); break;
        case PC::CustomFunction:
            text(pseudo.name);
            tokens(pseudo.arguments);
            break;
        default:
            // Only the prefixed kinds feed their prefix, matching pseudo_classes_equal, which
            // ignores the field for the rest. For those the kind word fed above is all there is.
            if (is_prefixed_pseudo_class(pseudo.kind))
                word(static_cast<uint32_t>(pseudo.prefix));
            break;
        }
    }
    void pseudo_element(const PseudoElement& pseudo)
    {
        word(static_cast<uint32_t>(pseudo.kind));
        switch (pseudo.kind) {
        case PE::Scrollbar: word(static_cast<uint32_t>(pseudo.scrollbar)); break;
        case PE::CueFunction:
        case PE::CueRegionFunction: selector(*pseudo.selector); break;
        case PE::ViewTransitionGroup:
        case PE::ViewTransitionImagePair:
        case PE::ViewTransitionOld:
        case PE::ViewTransitionNew:
            word(static_cast<uint32_t>(pseudo.part_name.kind));
            text(pseudo.part_name.name);
            break;
        case PE::Custom: text(pseudo.name); break;
        case PE::CustomFunction:
            text(pseudo.name);
            tokens(pseudo.arguments);
            break;
        default:
            if (is_prefixed_pseudo_element(pseudo.kind))
                word(static_cast<uint32_t>(pseudo.prefix));
            break;
        }
    }
    // The kind is fed ahead of the payload and also decides which union member may be read. A kind
    // that reaches the default feeds nothing more, so a new kind with a payload needs its own case
    // here, in components_equal and in clone_component.
    void component(const SelectorComponent& c)
    {
        word(static_cast<uint32_t>(c.kind));
        switch (c.kind) {
        case Kind::Combinator: word(static_cast<uint32_t>(c.combinator)); break;
        case Kind::DefaultNamespace: text(c.value()); break;
        case Kind::Namespace:
            text(c.name());
            text(c.value());
            break;
        case Kind::LocalName:
        case Kind::AttributeExists:
            text(c.name());
            text(c.lower_name());
            break;
        case Kind::Id:
        case Kind::Class:
            word(c.ident.is_ref);
            if (c.ident.is_ref)
                word(c.ident.symbol);
            else
                text(c.ident.text());
            break;
        case Kind::AttributeInNoNamespace:
            text(c.name());
            word(static_cast<uint32_t>(c.op));
            word(static_cast<uint32_t>(c.case_sensitivity));
            word(c.never_matches);
            text(c.value());
            break;
        case Kind::AttributeOther: {
            const AttrSelector& a = *c.attribute;
            // The URL, the lowercase name and never_matches are compared but not fed. Leaving a
            // field out keeps equal selectors at equal hashes and could only let unequal ones
            // collide. In what the parser builds, these three follow from the prefix, the local
            // name, and the operator with its value.
            word(static_cast<uint32_t>(a.namespace_kind));
            text(a.namespace_prefix);
            text(a.local_name);
            word(a.has_operation);
            if (a.has_operation) {
                word(static_cast<uint32_t>(a.op));
                word(static_cast<uint32_t>(a.case_sensitivity));
                text(a.value);
            }
            break;
        }
        case Kind::Negation:
        case Kind::Where:
        case Kind::Is:
        case Kind::Has: list(c.nested.list); break;
        case Kind::Any:
            word(static_cast<uint32_t>(c.prefix));
            list(c.nested.list);
            break;
        case Kind::Nth:
        case Kind::NthOf:
            word(static_cast<uint32_t>(c.nested.nth.kind));
            word(c.nested.nth.is_function);
            word(static_cast<uint32_t>(c.nested.nth.a));
            word(static_cast<uint32_t>(c.nested.nth.b));
            // The list belongs to NthOf only; a plain Nth, like :nth-child(2n), is complete with
            // its kind, its form and a and b.
            if (c.kind == Kind::NthOf)
                list(c.nested.list);
            break;
        case Kind::PseudoClass: pseudo_class(*c.pseudo_class); break;
        case Kind::PseudoElement: pseudo_element(*c.pseudo_element); break;
        case Kind::Slotted: selector(*c.selector); break;
        case Kind::Host:
            word(c.selector != nullptr);
            if (c.selector)
                selector(*c.selector);
            break;
        case Kind::Part:
            word(c.part_names.size);
            for (std::string_view name : c.part_names)
                text(name);
            break;
        default:
            break;
        }
    }
};

// Null stays null, which is how :host without an argument and pseudo-classes that hold no selector
// come through a clone.
const Selector* clone_boxed(const Selector* selector, Allocator arena)
{
    return selector ? arena_new(arena, clone_selector(*selector, arena)) : nullptr;
}

std::string_view clone_text(std::string_view text, Allocator arena) { return arena_text(arena, text); }

ArenaSpan<std::string_view> clone_names(ArenaSpan<std::string_view> names, Allocator arena)
{
    std::string_view* out = arena_array<std::string_view>(arena, names.size);
    for (uint32_t i = 0; i < names.size; i++)
        out[i] = clone_text(names[i], arena);
    return {out, names.size};
}

ArenaSpan<Token> clone_tokens(ArenaSpan<Token> tokens, Allocator arena)
{
    // The tokens are first copied as plain values whose text still points at the source; the loop
    // then runs over the new array and gives each token its own text in the target arena.
    ArenaSpan<Token> out = arena_copy(arena, tokens.items, tokens.size);
    for (Token& token : out)
        token.text = clone_text(token.text, arena);
    return out;
}

SelectorComponent clone_component(const SelectorComponent& component, Allocator arena)
{
    // The plain copy brings over the kind, the small fields and the whole payload, so a case is
    // needed only where the payload points at something. Nth, Combinator and Nesting are complete
    // at this point, and NthOf keeps the An+B copied here while its list is replaced.
    SelectorComponent out = component;
    switch (component.kind) {
    case Kind::LocalName:
    case Kind::AttributeExists:
    case Kind::AttributeInNoNamespace:
    case Kind::Namespace:
    case Kind::DefaultNamespace: {
        std::string_view first = clone_text(component.text.first, arena);
        // The parser's lowered() returns the same view when a name has no upper-case letter, so
        // equal data pointers mean one text in two roles. The clone keeps that sharing: "div" is
        // copied once, while "DIV" and its lowercase form are copied separately.
        bool shared = component.text.second.data() == component.text.first.data();
        out.text = {first, shared ? first : clone_text(component.text.second, arena)};
        break;
    }
    case Kind::Id:
    case Kind::Class:
        // A reference is compared and hashed by its symbol alone, so its text isn't copied and
        // still points where the source's did.
        if (!component.ident.is_ref)
            out.ident = IdentOrRef::of_text(clone_text(component.ident.text(), arena));
        break;
    case Kind::Negation:
    case Kind::NthOf:
    case Kind::Where:
    case Kind::Is:
    case Kind::Any:
    case Kind::Has:
        out.nested.list = clone_selector_list(component.nested.list, arena);
        break;
    case Kind::Slotted:
    case Kind::Host:
        out.selector = clone_boxed(component.selector, arena);
        break;
    case Kind::Part:
        out.part_names = clone_names(component.part_names, arena);
        break;
    case Kind::AttributeOther: {
        // The record is copied to the stack, its five texts are redirected to the target arena,
        // and only then is it placed there, so the source record stays as it was.
        AttrSelector attribute = *component.attribute;
        attribute.namespace_prefix = clone_text(attribute.namespace_prefix, arena);
        attribute.namespace_url = clone_text(attribute.namespace_url, arena);
        attribute.local_name = clone_text(attribute.local_name, arena);
        attribute.lower_local_name = clone_text(attribute.lower_local_name, arena);
        attribute.value = clone_text(attribute.value, arena);
        out.attribute = arena_new(arena, attribute);
        break;
    }
    case Kind::PseudoClass: {
        PseudoClass pseudo = *component.pseudo_class;
        pseudo.name = clone_text(pseudo.name, arena);
        pseudo.languages = clone_names(pseudo.languages, arena);
        pseudo.selector = clone_boxed(pseudo.selector, arena);
        pseudo.arguments = clone_tokens(pseudo.arguments, arena);
        out.pseudo_class = arena_new(arena, pseudo);
        break;
    }
    case Kind::PseudoElement: {
        PseudoElement pseudo = *component.pseudo_element;
        pseudo.name = clone_text(pseudo.name, arena);
        pseudo.part_name.name = clone_text(pseudo.part_name.name, arena);
        pseudo.selector = clone_boxed(pseudo.selector, arena);
        pseudo.arguments = clone_tokens(pseudo.arguments, arena);
        out.pseudo_element = arena_new(arena, pseudo);
        break;
    }
    default:
        break;
    }
    return out;
}

// Declared ahead because this and component_equal_ignoring_prefix call each other through the
// lists of :is().
bool lists_equal_ignoring_prefix(SelectorList a, SelectorList b);

bool component_equal_ignoring_prefix(const SelectorComponent& a, const SelectorComponent& b)
{
    // Is and Any are interchangeable whichever side each is on, and their lists are compared by
    // the same loose rule, however deep :is() is nested in :is().
    bool a_is = a.kind == Kind::Is || a.kind == Kind::Any;
    bool b_is = b.kind == Kind::Is || b.kind == Kind::Any;
    if (a_is && b_is)
        return lists_equal_ignoring_prefix(a.nested.list, b.nested.list);
    if (a.kind == Kind::PseudoElement && b.kind == Kind::PseudoElement
        && is_prefixed_pseudo_element(a.pseudo_element->kind))
        return a.pseudo_element->kind == b.pseudo_element->kind;
    if (a.kind == Kind::PseudoClass && b.kind == Kind::PseudoClass && is_prefixed_pseudo_class(a.pseudo_class->kind))
        return a.pseudo_class->kind == b.pseudo_class->kind;
    // Everything else is strict, including the lists inside :not(), :where() and :has():
    // :not(:is(a)) and :not(:-webkit-any(a)) are unequal, since components_equal sees two
    // different kinds.
    return components_equal(a, b);
}

bool lists_equal_ignoring_prefix(SelectorList a, SelectorList b)
{
    // Unlike selectors_equal, this compares neither specificity nor flags, only the component
    // counts and the components position by position. Order matters: "a, b" and "b, a" are
    // unequal.
    if (a.size != b.size)
        return false;
    for (uint32_t i = 0; i < a.size; i++) {
        if (a[i].components.size != b[i].components.size)
            return false;
        for (uint32_t j = 0; j < a[i].components.size; j++) {
            if (!component_equal_ignoring_prefix(a[i].components[j], b[i].components[j]))
                return false;
        }
    }
    return true;
}

}

bool pseudo_classes_equal(const PseudoClass& a, const PseudoClass& b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case PC::Lang: return spans_equal(a.languages, b.languages);
    case PC::Dir: return a.direction == b.direction;
    case PC::Local:
    case PC::Global: return selectors_equal(*a.selector, *b.selector);
    case PC::Scrollbar: return a.scrollbar == b.scrollbar;
    case PC::Custom: return a.name == b.name;
    case PC::CustomFunction: return a.name == b.name && tokens_equal(a.arguments, b.arguments);
    default: return !is_prefixed_pseudo_class(a.kind) || a.prefix == b.prefix;
    }
}

bool pseudo_elements_equal(const PseudoElement& a, const PseudoElement& b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case PE::Scrollbar: return a.scrollbar == b.scrollbar;
    case PE::CueFunction:
    case PE::CueRegionFunction: return selectors_equal(*a.selector, *b.selector);
    case PE::ViewTransitionGroup:
    case PE::ViewTransitionImagePair:
    case PE::ViewTransitionOld:
    case PE::ViewTransitionNew:
        return a.part_name.kind == b.part_name.kind && a.part_name.name == b.part_name.name;
    case PE::Custom: return a.name == b.name;
    case PE::CustomFunction: return a.name == b.name && tokens_equal(a.arguments, b.arguments);
    default: return !is_prefixed_pseudo_element(a.kind) || a.prefix == b.prefix;
    }
}

bool components_equal(const SelectorComponent& a, const SelectorComponent& b)
{
    // The kinds must match before anything else is read, because the kind tells which union member
    // holds the payload.
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case Kind::Combinator: return a.combinator == b.combinator;
    case Kind::DefaultNamespace: return a.value() == b.value();
    case Kind::Namespace: return a.name() == b.name() && a.value() == b.value();
    case Kind::LocalName:
    case Kind::AttributeExists: return a.name() == b.name() && a.lower_name() == b.lower_name();
    case Kind::Id:
    case Kind::Class: return idents_equal(a.ident, b.ident);
    case Kind::AttributeInNoNamespace:
        return a.name() == b.name() && a.op == b.op && a.case_sensitivity == b.case_sensitivity
            && a.never_matches == b.never_matches && a.value() == b.value();
    case Kind::AttributeOther: return attributes_equal(*a.attribute, *b.attribute);
    case Kind::Negation:
    case Kind::Where:
    case Kind::Is:
    case Kind::Has: return selector_lists_equal(a.nested.list, b.nested.list);
    case Kind::Any: return a.prefix == b.prefix && selector_lists_equal(a.nested.list, b.nested.list);
    case Kind::Nth: return a.nested.nth == b.nested.nth;
    case Kind::NthOf: return a.nested.nth == b.nested.nth && selector_lists_equal(a.nested.list, b.nested.list);
    case Kind::PseudoClass: return pseudo_classes_equal(*a.pseudo_class, *b.pseudo_class);
    case Kind::PseudoElement: return pseudo_elements_equal(*a.pseudo_element, *b.pseudo_element);
    case Kind::Slotted: return selectors_equal(*a.selector, *b.selector);
    case Kind::Host:
        // A null selector means :host without an argument. If either side is null the two are
        // equal only when both are; past this test both pointers can be followed.
        if (!a.selector || !b.selector)
            return a.selector == b.selector;
        return selectors_equal(*a.selector, *b.selector);
    case Kind::Part: return spans_equal(a.part_names, b.part_names);
    default: return true;
    }
}

bool selectors_equal(const Selector& a, const Selector& b)
{
    if (a.specificity != b.specificity || a.flags != b.flags || a.components.size != b.components.size)
        return false;
    for (uint32_t i = 0; i < a.components.size; i++) {
        if (!components_equal(a.components[i], b.components[i]))
            return false;
    }
    return true;
}

bool selector_lists_equal(SelectorList a, SelectorList b)
{
    if (a.size != b.size)
        return false;
    for (uint32_t i = 0; i < a.size; i++) {
        if (!selectors_equal(a[i], b[i]))
            return false;
    }
    return true;
}

bool selector_lists_equal_ignoring_prefix(SelectorList a, SelectorList b) { return lists_equal_ignoring_prefix(a, b); }

void hash_selector_list(SelectorList list, Wyhash& state)
{
    // Wraps the caller's state in a batch for this one list. The other overload feeds a batch the
    // caller already has, so a list can be hashed together with other data; both feed the same
    // sequence.
    WyhashBatch batch(state);
    Feeder {batch}.list(list);
}

void hash_selector_list(SelectorList list, WyhashBatch& batch) { Feeder {batch}.list(list); }

Selector clone_selector(const Selector& selector, Allocator arena)
{
    // The copy carries specificity and flags over unchanged. Its components still point at the
    // source until the new array replaces them below.
    Selector out = selector;
    SelectorComponent* components = arena_array<SelectorComponent>(arena, selector.components.size);
    for (uint32_t i = 0; i < selector.components.size; i++)
        components[i] = clone_component(selector.components[i], arena);
    out.components = {components, selector.components.size};
    return out;
}

SelectorList clone_selector_list(SelectorList list, Allocator arena)
{
    Selector* out = arena_array<Selector>(arena, list.size);
    for (uint32_t i = 0; i < list.size; i++)
        out[i] = clone_selector(list[i], arena);
    return {out, list.size};
}

}
