#pragma once
// The selector model: a selector list holds complex selectors, each a flat run of components in
// matching order (the rightmost compound first, then the combinator joining it to the compound on
// its left, and so on), with its packed specificity and flags.
//
// Everything a parsed selector holds (component arrays, nested lists, attribute records, lowered
// names, token copies) lives in the arena the parse was given, so components are plain values:
// copying one copies no text, and the arena releases a whole sheet's selectors at once.

#include <cstdint>
#include <string_view>

#include "base/allocator.h"
#include "css/token.h"
#include "css/vendor_prefix.h"

namespace kiv::css {

// An exactly sized array in an arena. Trivial, so it can sit in a component's payload union:
// declare members with "{}" to start them empty.
template <class T>
struct ArenaSpan {
    T* items;
    uint32_t size;
    T* begin() const { return items; }
    T* end() const { return items + size; }
    T& operator[](uint32_t index) const { return items[index]; }
    bool empty() const { return size == 0; }
};

struct Selector;
using SelectorList = ArenaSpan<Selector>;

enum class Combinator : uint8_t {
    Child,
    Descendant,
    NextSibling,
    LaterSibling,
    // Implicit: before a pseudo-element, ::slotted() and ::part().
    PseudoElement,
    SlotAssignment,
    Part,
    // ">>>" and "/deep/", only with the deep-combinator option.
    DeepDescendant,
    Deep,
};

enum class AttrOperator : uint8_t { Equal, Includes, DashMatch, Prefix, Substring, Suffix };

enum class AttrCaseSensitivity : uint8_t {
    ExplicitCaseSensitive, // "s"
    AsciiCaseInsensitive, // "i"
    CaseSensitive,
    // No flag on an attribute of the HTML list whose values HTML documents compare without case.
    AsciiCaseInsensitiveIfInHtmlElementInHtmlDocument,
};

enum class NthKind : uint8_t { Child, LastChild, OnlyChild, OfType, LastOfType, OnlyOfType, Col, LastCol };

struct NthData {
    NthKind kind;
    // False for the keyword forms (:first-child ...), which store a = 0, b = 1.
    bool is_function;
    int32_t a;
    int32_t b;
    bool operator==(const NthData&) const = default;
};

// A class or id name: its text, or a CSS-module local symbol the printer names.
// Trivial, so it can sit in a component's payload union.
struct IdentOrRef {
    const char* data;
    uint32_t length;
    uint32_t symbol;
    bool is_ref;
    std::string_view text() const { return {data, length}; }
    static IdentOrRef of_text(std::string_view text) { return {text.data(), static_cast<uint32_t>(text.size()), 0, false}; }
};

enum class NamespaceConstraintKind : uint8_t { None, Any, Specific };

// An attribute selector with a namespace, or with an upper-case letter in its name.
struct AttrSelector {
    NamespaceConstraintKind namespace_kind = NamespaceConstraintKind::None;
    // Specific: no namespace rule is looked up, so the URL is the prefix as written.
    std::string_view namespace_prefix;
    std::string_view namespace_url;
    std::string_view local_name;
    std::string_view lower_local_name;
    bool has_operation = false;
    AttrOperator op = AttrOperator::Equal;
    AttrCaseSensitivity case_sensitivity = AttrCaseSensitivity::CaseSensitive;
    std::string_view value;
    bool never_matches = false;
};

enum class Direction : uint8_t { Ltr, Rtl };

enum class ScrollbarPseudoClass : uint8_t {
    Horizontal,
    Vertical,
    Decrement,
    Increment,
    Start,
    End,
    DoubleButton,
    SingleButton,
    NoButton,
    CornerPresent,
    WindowInactive,
};

struct PseudoClass {
    enum class Kind : uint8_t {
        Lang,
        Dir,
        Hover,
        Active,
        Focus,
        FocusVisible,
        FocusWithin,
        Current,
        Past,
        Future,
        Playing,
        Paused,
        Seeking,
        Buffering,
        Stalled,
        Muted,
        VolumeLocked,
        Fullscreen,
        Open,
        Closed,
        Modal,
        PictureInPicture,
        PopoverOpen,
        Defined,
        AnyLink,
        Link,
        LocalLink,
        Target,
        TargetWithin,
        Visited,
        Enabled,
        Disabled,
        ReadOnly,
        ReadWrite,
        PlaceholderShown,
        Default,
        Checked,
        Indeterminate,
        Blank,
        Valid,
        Invalid,
        InRange,
        OutOfRange,
        Required,
        Optional,
        UserValid,
        UserInvalid,
        Autofill,
        // CSS modules only.
        Local,
        Global,
        Scrollbar,
        Custom,
        CustomFunction,
    };
    Kind kind = Kind::Hover;
    // The prefixed kinds: the prefix of the written form (a set once lowered for targets).
    VendorPrefix prefix = VendorPrefix::none;
    Direction direction = Direction::Ltr;
    ScrollbarPseudoClass scrollbar = ScrollbarPseudoClass::Horizontal;
    // Custom and CustomFunction: the name as written.
    std::string_view name;
    // Lang: the languages.
    ArenaSpan<std::string_view> languages {};
    // Local, Global: the one selector.
    const Selector* selector = nullptr;
    // CustomFunction: the argument's tokens, nested blocks as their opening and closing tokens.
    ArenaSpan<Token> arguments {};

    // Hover, active, focus, focus-visible and focus-within.
    bool is_user_action() const
    {
        return kind == Kind::Hover || kind == Kind::Active || kind == Kind::Focus || kind == Kind::FocusVisible
            || kind == Kind::FocusWithin;
    }
};

enum class ScrollbarPseudoElement : uint8_t { Scrollbar, Button, Track, TrackPiece, Thumb, Corner, Resizer };

struct ViewTransitionPartName {
    enum class Kind : uint8_t { All, Name, Class };
    Kind kind = Kind::All;
    std::string_view name;
};

struct PseudoElement {
    enum class Kind : uint8_t {
        After,
        Before,
        FirstLine,
        FirstLetter,
        Selection,
        Placeholder,
        Marker,
        Backdrop,
        FileSelectorButton,
        Scrollbar,
        Cue,
        CueRegion,
        CueFunction,
        CueRegionFunction,
        ViewTransition,
        ViewTransitionGroup,
        ViewTransitionImagePair,
        ViewTransitionOld,
        ViewTransitionNew,
        Custom,
        CustomFunction,
    };
    Kind kind = Kind::Before;
    VendorPrefix prefix = VendorPrefix::none;
    ScrollbarPseudoElement scrollbar = ScrollbarPseudoElement::Scrollbar;
    ViewTransitionPartName part_name;
    std::string_view name;
    // CueFunction, CueRegionFunction.
    const Selector* selector = nullptr;
    ArenaSpan<Token> arguments {};

    bool is_custom() const { return kind == Kind::Custom || kind == Kind::CustomFunction; }
    bool takes_view_transition_part() const
    {
        return kind >= Kind::ViewTransitionGroup && kind <= Kind::ViewTransitionNew;
    }
};

struct TextPair {
    std::string_view first;
    std::string_view second;
};

// The lists of :not(), :where(), :is(), -*-any(), :has() and the "of" form of :nth-child(), and
// the An+B of the nth kinds.
struct NestedSelectors {
    SelectorList list;
    NthData nth;
};

// 40 bytes: the kind, its small fields, and one payload by kind.
struct SelectorComponent {
    enum class Kind : uint8_t {
        Combinator,
        ExplicitAnyNamespace, // "*|"
        ExplicitNoNamespace, // "|"
        DefaultNamespace,
        Namespace,
        ExplicitUniversalType, // "*"
        LocalName,
        Id,
        Class,
        AttributeExists,
        AttributeInNoNamespace,
        AttributeOther,
        Negation,
        Root,
        Empty,
        Scope,
        Nth,
        NthOf,
        PseudoClass,
        Slotted,
        Part,
        Host,
        Where,
        Is,
        Any,
        Has,
        PseudoElement,
        Nesting,
    };
    Kind kind = Kind::Nesting;
    Combinator combinator = Combinator::Descendant;
    // AttributeInNoNamespace.
    AttrOperator op = AttrOperator::Equal;
    AttrCaseSensitivity case_sensitivity = AttrCaseSensitivity::CaseSensitive;
    bool never_matches = false;
    // Any: webkit or moz.
    VendorPrefix prefix = VendorPrefix::none;
    union {
        // LocalName, AttributeExists: the name as written and its lowercase copy (the same text
        // when nothing needed lowering); AttributeInNoNamespace: name and value; Namespace: prefix
        // and URL; DefaultNamespace: URL.
        TextPair text = {};
        // Id, Class.
        IdentOrRef ident;
        // Negation, Nth, NthOf, Where, Is, Any, Has (relative selectors).
        NestedSelectors nested;
        // Slotted; Host, null without an argument.
        const Selector* selector;
        // Part.
        ArenaSpan<std::string_view> part_names;
        // AttributeOther.
        const AttrSelector* attribute;
        const PseudoClass* pseudo_class;
        const PseudoElement* pseudo_element;
    };

    static SelectorComponent of(Kind kind)
    {
        SelectorComponent component;
        component.kind = kind;
        return component;
    }
    bool is_combinator() const { return kind == Kind::Combinator; }
    std::string_view name() const { return text.first; }
    std::string_view lower_name() const { return text.second; }
    std::string_view value() const { return kind == Kind::DefaultNamespace ? text.first : text.second; }
};
static_assert(sizeof(SelectorComponent) == 40);

enum SelectorFlags : uint8_t {
    has_pseudo_element = 1,
    has_slotted = 2,
    has_part = 4,
};

// Three saturating 10-bit counts: ids in bits 20-29, classes (attributes, pseudo-classes) in
// bits 10-19, types (pseudo-elements) in bits 0-9.
struct Specificity {
    uint32_t ids = 0;
    uint32_t classes = 0;
    uint32_t types = 0;
    uint32_t packed() const
    {
        auto clamp = [](uint32_t count) { return count > 1023 ? 1023u : count; };
        return clamp(ids) << 20 | clamp(classes) << 10 | clamp(types);
    }
    static Specificity unpack(uint32_t packed)
    {
        return {packed >> 20 & 1023, packed >> 10 & 1023, packed & 1023};
    }
    void add(const Specificity& other)
    {
        ids += other.ids;
        classes += other.classes;
        types += other.types;
    }
};

struct Selector {
    ArenaSpan<SelectorComponent> components {};
    uint32_t specificity = 0;
    uint8_t flags = 0;

    // Walks the compounds in source order: `visit(first, count, combinator_after)`, where the
    // combinator is null after the last compound.
    template <class Visit>
    void for_each_compound_in_source_order(Visit&& visit) const;
    bool has_combinator() const;
    // A type selector (after an optional namespace) starts the stored components.
    bool starts_with_type_selector() const;
};

template <class Visit>
void Selector::for_each_compound_in_source_order(Visit&& visit) const
{
    // Compounds are stored last-first; walk the array from its end.
    uint32_t end = components.size;
    while (true) {
        uint32_t start = end;
        while (start > 0 && !components[start - 1].is_combinator())
            --start;
        const SelectorComponent* combinator = start > 0 ? &components[start - 1] : nullptr;
        // The combinator stored just before this compound joins it to the next one in source order.
        visit(components.items + start, end - start, combinator);
        if (start == 0)
            break;
        end = start - 1;
    }
}

}
