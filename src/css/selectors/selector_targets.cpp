// Compatibility, prefixes and lowering of selectors. Nested lists are walked by recursion, which
// the parser's 512-block limit bounds.

#include "css/selectors/selector_targets.h"

#include "css/selectors/arena_list.h"

namespace kiv::css {

namespace {

using Kind = SelectorComponent::Kind;
using PC = PseudoClass::Kind;
using PE = PseudoElement::Kind;

// Last versions (exclusive bounds) that still need the prefix, per browser; 0 where none do.
struct PrefixRow {
    VendorPrefix prefix;
    // Indexed by the same position as Browsers::versions, so the columns must keep that order. A
    // version needs the prefix when it is strictly lower than its bound, and a bound of 0 can
    // never match because versions are unsigned.
    BrowserVersion below[browser_count];
};

constexpr BrowserVersion v(uint32_t major, uint32_t minor = 0) { return browser_version(major, minor); }
// Higher than a real version number, so a column set to it makes the prefix needed for whatever
// version of that browser is targeted, as in the ie column of the ms rows.
constexpr BrowserVersion every = 0xffffffff;

// Columns: android, chrome, edge, firefox, ie, ios_saf, opera, safari, samsung.
struct PrefixTable {
    PrefixFeature feature;
    // A table with fewer than three rows leaves the rest zero-initialised; their bounds are all 0,
    // so they match no version.
    PrefixRow rows[3];
};

// Worked row: for AnyPseudo, chrome 87 is below 88 and needs webkit, while chrome 88 does not;
// firefox 77 needs moz and firefox 78 does not.
constexpr PrefixTable prefix_tables[] = {
    {PrefixFeature::AnyPseudo,
        {{VendorPrefix::webkit, {v(88), v(88), v(88), 0, 0, v(14), v(75), v(14), v(15)}},
            {VendorPrefix::moz, {0, 0, 0, v(78), 0, 0, 0, 0, 0}}}},
    {PrefixFeature::AnyLink,
        {{VendorPrefix::webkit, {v(65), v(65), 0, 0, 0, v(9), v(52), v(9), v(9)}},
            {VendorPrefix::moz, {0, 0, 0, v(50), 0, 0, 0, 0, 0}}}},
    {PrefixFeature::Autofill,
        {{VendorPrefix::webkit, {v(110), v(110), v(110), 0, 0, v(15), v(96), v(15), v(21)}}}},
    {PrefixFeature::Fullscreen,
        {{VendorPrefix::webkit, {v(71), v(71), 0, 0, 0, v(16, 4), v(58), v(16, 4), v(10)}},
            {VendorPrefix::moz, {0, 0, 0, v(64), 0, 0, 0, 0, 0}},
            {VendorPrefix::ms, {0, 0, v(79), 0, every, 0, 0, 0, 0}}}},
    {PrefixFeature::PlaceholderShown,
        {{VendorPrefix::moz, {0, 0, 0, v(51), 0, 0, 0, 0, 0}}, {VendorPrefix::ms, {0, 0, 0, 0, every, 0, 0, 0, 0}}}},
    {PrefixFeature::ReadOnly, {{VendorPrefix::moz, {0, 0, 0, v(78), 0, 0, 0, 0, 0}}}},
    {PrefixFeature::ReadWrite, {{VendorPrefix::moz, {0, 0, 0, v(78), 0, 0, 0, 0, 0}}}},
    {PrefixFeature::FileSelectorButton,
        {{VendorPrefix::webkit, {v(89), v(89), 0, 0, 0, v(14, 5), v(75), v(14, 1), v(15)}},
            {VendorPrefix::ms, {0, 0, v(79), 0, every, 0, 0, 0, 0}}}},
    {PrefixFeature::Placeholder,
        {{VendorPrefix::webkit, {v(57), v(57), 0, 0, 0, v(10, 3), v(44), v(10, 1), v(7)}},
            {VendorPrefix::moz, {0, 0, 0, v(51), 0, 0, 0, 0, 0}},
            {VendorPrefix::ms, {0, 0, v(79), 0, every, 0, 0, 0, 0}}}},
    {PrefixFeature::Selection, {{VendorPrefix::moz, {0, 0, 0, v(62), 0, 0, 0, 0, 0}}}},
};

// True as soon as one targeted browser is older than its bound. Browsers that are not targeted are
// skipped, so an empty target set gives false. With ie_fails set, targeting IE is enough on its
// own, whatever its version.
bool some_target_below(const Browsers& browsers, const BrowserVersion (&first_versions)[browser_count], bool ie_fails)
{
    for (size_t i = 0; i < browser_count; i++) {
        const auto& version = browsers.versions[i];
        if (!version)
            continue;
        if (i == static_cast<size_t>(Browser::ie) && ie_fails)
            return true;
        if (*version < first_versions[i])
            return true;
    }
    return false;
}

// Maps a pseudo-class to the feature whose support data decides it. The result counts only while
// never stays false; the function sets never but does not reset it on most paths, so callers must
// pass it in as false.
std::optional<Feature> feature_of_pseudo_class(const PseudoClass& pseudo, bool& never)
{
    // An exact comparison: a set holding the plain form and a prefix together is not plain. After
    // downlevel_component has widened the prefix of :any-link to moz and none, for example, the
    // compatibility check rejects that component.
    bool plain = pseudo.prefix == VendorPrefix::none;
    switch (pseudo.kind) {
    case PC::Lang:
    case PC::Hover:
    case PC::Active:
    case PC::Focus:
    case PC::Link:
    case PC::Visited:
        return Feature::css2_selectors;
    case PC::Target:
    case PC::Enabled:
    case PC::Disabled:
    case PC::Checked:
        return Feature::css3_selectors;
    case PC::Dir: return Feature::dir_pseudo_class;
    case PC::FocusVisible: return Feature::focus_visible;
    case PC::FocusWithin: return Feature::focus_within;
    case PC::Default: return Feature::default_pseudo_class;
    case PC::Indeterminate: return Feature::indeterminate_pseudo_class;
    case PC::Valid:
    case PC::Invalid:
    case PC::Required:
        return Feature::form_validity_pseudo_classes;
    case PC::InRange:
    case PC::OutOfRange:
        return Feature::range_pseudo_classes;
    case PC::Optional: return Feature::optional_pseudo_class;
    case PC::Fullscreen:
        never = !plain;
        return Feature::fullscreen_pseudo_class;
    case PC::AnyLink:
        never = !plain;
        return Feature::any_link;
    case PC::ReadOnly:
    case PC::ReadWrite:
        never = !plain;
        return Feature::read_only_read_write;
    case PC::PlaceholderShown:
        never = !plain;
        return Feature::placeholder_shown;
    case PC::Autofill:
        never = !plain;
        return Feature::autofill;
    // Kinds without support data, unknown ones included, count as unsupported, because one
    // unsupported selector makes a browser drop the whole rule.
    default:
        never = true;
        return std::nullopt;
    }
}

// The pseudo-element counterpart of feature_of_pseudo_class, with the same contract: never must
// come in false, and a prefix set other than exactly the plain form sets it for the kinds that can
// be prefixed.
std::optional<Feature> feature_of_pseudo_element(const PseudoElement& pseudo, bool& never)
{
    bool plain = pseudo.prefix == VendorPrefix::none;
    switch (pseudo.kind) {
    case PE::After:
    case PE::Before:
        return Feature::before_after_pseudo_elements;
    case PE::FirstLine: return Feature::first_line_pseudo_element;
    case PE::FirstLetter: return Feature::first_letter_pseudo_element;
    case PE::Selection:
        never = !plain;
        return Feature::selection_pseudo_element;
    case PE::Placeholder:
        never = !plain;
        return Feature::placeholder_pseudo_element;
    case PE::Marker: return Feature::marker_pseudo_element;
    case PE::Backdrop:
        never = !plain;
        return Feature::backdrop_pseudo_element;
    case PE::Cue: return Feature::cue_pseudo_element;
    case PE::CueFunction: return Feature::cue_function_pseudo_element;
    default:
        never = true;
        return std::nullopt;
    }
}

// True when :is() around this list can be dropped without changing the meaning. A type selector
// can't be unwrapped, since .b:is(div) would become .bdiv, and neither can a combinator, since
// .x:is(.a .b) is not the same as .x.a .b. The list must hold exactly one selector, which the size
// test ensures before list[0] is read.
bool prints_bare(SelectorList list)
{
    return list.size == 1 && !list[0].starts_with_type_selector() && !list[0].has_combinator();
}

// Decides one component. The browsers argument is already resolved by the list form of
// is_compatible and may be empty, while targets is passed along only so that nested lists can go
// back through that function.
bool component_is_compatible(const SelectorComponent& component, const Browsers& browsers, const Targets& targets)
{
    auto supports = [&](Feature feature) { return kiv::css::is_compatible(feature, browsers); };
    switch (component.kind) {
    case Kind::Combinator:
        switch (component.combinator) {
        case Combinator::Child:
        case Combinator::NextSibling:
            return supports(Feature::css2_selectors);
        case Combinator::LaterSibling:
            return supports(Feature::css3_selectors);
        // The descendant combinator lands here; it dates from the first CSS level, so no version
        // test is needed.
        default:
            return true;
        }
    case Kind::ExplicitAnyNamespace:
    case Kind::ExplicitNoNamespace:
    case Kind::DefaultNamespace:
    case Kind::Namespace:
        return supports(Feature::selector_namespaces);
    case Kind::ExplicitUniversalType:
    case Kind::AttributeExists:
        return supports(Feature::css2_selectors);
    case Kind::AttributeInNoNamespace:
    case Kind::AttributeOther: {
        // The no-namespace form always has an operator and keeps it, with the case flag, in the
        // component itself. The other form keeps both behind component.attribute and may be a bare
        // [attr] test, which needs no more than CSS 2.
        bool has_operation = component.kind == Kind::AttributeInNoNamespace || component.attribute->has_operation;
        if (!has_operation)
            return supports(Feature::css2_selectors);
        AttrCaseSensitivity flag = component.kind == Kind::AttributeInNoNamespace ? component.case_sensitivity
                                                                                  : component.attribute->case_sensitivity;
        AttrOperator op = component.kind == Kind::AttributeInNoNamespace ? component.op : component.attribute->op;
        // A written i or s flag is tested before the operator, because it is the newer syntax and
        // so sets the requirement whatever the operator is.
        if (flag == AttrCaseSensitivity::ExplicitCaseSensitive || flag == AttrCaseSensitivity::AsciiCaseInsensitive)
            return supports(Feature::attribute_case_flag);
        // The operators =, ~= and |= come from CSS 2; the substring operators fall through to the
        // CSS 3 check.
        if (op == AttrOperator::Equal || op == AttrOperator::Includes || op == AttrOperator::DashMatch)
            return supports(Feature::css2_selectors);
        return supports(Feature::css3_selectors);
    }
    case Kind::LocalName:
    case Kind::Id:
    case Kind::Class:
        return true;
    case Kind::Root:
    case Kind::Empty:
        return supports(Feature::css3_selectors);
    case Kind::Scope:
    case Kind::Slotted:
    case Kind::Host:
        return supports(Feature::shadow_and_scope_selectors);
    case Kind::Nth:
        if (component.nested.nth.kind == NthKind::Col || component.nested.nth.kind == NthKind::LastCol)
            return false;
        // A step of 0 and an offset of 1 is :first-child, which CSS 2 already had. An odd-child
        // selector has a step of 2 and so needs CSS 3.
        if (component.nested.nth.kind == NthKind::Child && component.nested.nth.a == 0 && component.nested.nth.b == 1)
            return supports(Feature::css2_selectors);
        return supports(Feature::css3_selectors);
    case Kind::Negation: {
        // First versions with :not(), in the column order of the prefix tables. Safari 3.1 is
        // below 3.2 and fails; Safari 3.2 passes.
        static constexpr BrowserVersion css3_not[] = {v(2, 1), v(4), v(12), v(3, 5), v(9), v(3, 2), v(9, 5), v(3, 2), v(4)};
        return is_compatible(component.nested.list, targets) && !some_target_below(browsers, css3_not, false);
    }
    case Kind::NthOf:
        return is_compatible(component.nested.list, targets) && supports(Feature::nth_child_of_selector);
    case Kind::Has:
        return is_compatible(component.nested.list, targets) && supports(Feature::has_selector);
    case Kind::Is:
        // A list that prints without its :is() wrapper needs only what its own selector needs.
        // Otherwise the wrapper itself must be supported; its arguments are not checked, since
        // :is() takes a forgiving list in which an unknown selector is dropped alone.
        if (prints_bare(component.nested.list))
            return is_compatible(component.nested.list, targets);
        return supports(Feature::is_selector);
    case Kind::Where:
    case Kind::Nesting:
        return supports(Feature::is_selector);
    // The :-webkit-any() and :-moz-any() forms are vendor syntax, so no set of targets makes them
    // compatible.
    case Kind::Any:
        return false;
    case Kind::Part:
        return supports(Feature::part_pseudo_element);
    case Kind::PseudoClass: {
        bool never = false;
        auto feature = feature_of_pseudo_class(*component.pseudo_class, never);
        return !never && feature && supports(*feature);
    }
    case Kind::PseudoElement: {
        bool never = false;
        auto feature = feature_of_pseudo_element(*component.pseudo_element, never);
        return !never && feature && supports(*feature);
    }
    }
    // Reached by kinds that have no case above; they count as unsupported.
    return false;
}

// Languages that stand in for right-to-left text when :dir() is rewritten as :lang(). The order
// here is also the order of the generated arguments.
constexpr std::string_view right_to_left_languages[] = {
    "ae", "ar", "arc", "bcc", "bqi", "ckb", "dv", "fa", "glk", "he", "ku", "mzn", "nqo", "pnb", "ps", "sd", "ug", "ur", "yi",
};

// The component is copied into the arena, so callers may pass a temporary. The specificity is
// taken as given and not computed, so the caller must supply the value that fits the component.
Selector single_component_selector(Allocator arena, const SelectorComponent& component, uint32_t specificity)
{
    Selector selector;
    selector.components = arena_copy(arena, &component, 1);
    selector.specificity = specificity;
    return selector;
}

// Builds one :lang() holding all count languages. The entries are string views, so the text they
// point to must outlive the selector.
SelectorComponent lang_component(Allocator arena, const std::string_view* languages, uint32_t count)
{
    PseudoClass lang;
    lang.kind = PC::Lang;
    lang.languages = arena_copy(arena, languages, count);
    SelectorComponent component = SelectorComponent::of(Kind::PseudoClass);
    component.pseudo_class = arena_new(arena, lang);
    return component;
}

// One :lang() selector per language.
SelectorList lang_selectors(Allocator arena, const std::string_view* languages, uint32_t count)
{
    Selector* selectors = arena_array<Selector>(arena, count);
    for (uint32_t i = 0; i < count; i++)
        selectors[i] = single_component_selector(arena, lang_component(arena, languages + i, 1), 1 << 10);
    return {selectors, count};
}

// The component refers to the given list and does not duplicate it, so a later in-place change to
// those selectors shows through the component too.
SelectorComponent list_component(Kind kind, SelectorList list)
{
    SelectorComponent component = SelectorComponent::of(kind);
    component.nested.list = list;
    return component;
}

// For the seven browsers in the loop being targeted is enough, whatever the version; only the two
// Safari columns depend on one. Safari 16 alone gives false, but Safari 16 with any chrome version
// gives true.
bool lacks_multiple_languages(const Browsers& browsers)
{
    for (Browser b : {Browser::android, Browser::ie, Browser::samsung, Browser::opera, Browser::firefox, Browser::edge, Browser::chrome}) {
        if (browsers[b])
            return true;
    }
    if (browsers[Browser::safari] && *browsers[Browser::safari] < v(10, 1))
        return true;
    if (browsers[Browser::ios_saf] && *browsers[Browser::ios_saf] < v(10, 3))
        return true;
    return false;
}

// An explicit include wins over an exclude, and both win over the browser data. Without browsers
// nothing is lowered unless it is included.
bool should_lower_is(const Targets& targets)
{
    if (targets.include & feature_flags::is_selector)
        return true;
    if ((targets.exclude & feature_flags::is_selector) || !targets.browsers)
        return false;
    return !is_compatible(Feature::is_selector, *targets.browsers);
}

// The copies needed when :is() falls back to the -any() forms. The plain form is part of the
// result in the last two cases, so the modern selector is still printed.
VendorPrefix any_prefixes(const Targets& targets)
{
    if (targets.include & feature_flags::vendor_prefixes)
        return VendorPrefix::all;
    if (!targets.browsers)
        return VendorPrefix::none;
    return prefixes_for(PrefixFeature::AnyPseudo, *targets.browsers);
}

// Declared ahead because components and lists recurse into each other.
VendorPrefix downlevel_list(SelectorList list, const Targets& targets, Allocator arena);

// Rewrites the component in place and returns the prefixes a rule holding it must be printed for;
// empty means it places no demand. The loop exists because one rewrite can call for another: where
// targets lack the newer forms, :dir(ltr) becomes :not() over a list of :lang(), and the next pass
// may wrap that list in :is() and add the -any() prefixes. Each rewrite ends in continue, each
// other path returns.
VendorPrefix downlevel_component(SelectorComponent& component, const Targets& targets, Allocator arena)
{
    for (;;) {
        switch (component.kind) {
        case Kind::PseudoClass: {
            const PseudoClass& pseudo = *component.pseudo_class;
            if (pseudo.kind == PC::Dir) {
                bool forced = targets.include & feature_flags::dir_selector;
                // An IE target rules out keeping :dir() whatever the feature data says. The
                // include flag, tested separately, overrides even an exclude.
                bool kept = (targets.exclude & feature_flags::dir_selector) || !targets.browsers
                    || (!(*targets.browsers)[Browser::ie] && is_compatible(Feature::dir_pseudo_class, *targets.browsers));
                if (!forced && kept)
                    return VendorPrefix::empty;
                bool rtl = pseudo.direction == Direction::Rtl;
                bool one_lang = false;
                // This is the exact negation of the rewrite test for :lang() below. The two must
                // stay opposite: a multi-language :lang() is created here only when the next pass
                // would leave it alone.
                if (!(targets.include & feature_flags::lang_selector_list)) {
                    one_lang = (targets.exclude & feature_flags::lang_selector_list) || !targets.browsers
                        || !lacks_multiple_languages(*targets.browsers);
                }
                constexpr uint32_t count = std::size(right_to_left_languages);
                if (one_lang) {
                    SelectorComponent lang = lang_component(arena, right_to_left_languages, count);
                    if (rtl) {
                        component = lang;
                    } else {
                        // There are only two directions, so ltr is written as the negation of the
                        // right-to-left languages: :not(:lang(ae, ar, ...)).
                        Selector* inner = arena_array<Selector>(arena, 1);
                        inner[0] = single_component_selector(arena, lang, 1 << 10);
                        component = list_component(Kind::Negation, {inner, 1});
                    }
                } else {
                    // One :lang() per language: rtl gives :is(:lang(ae), :lang(ar), ...), and ltr
                    // gives :not() with the same 19 arguments, which the next pass may reduce to a
                    // single argument.
                    component = list_component(rtl ? Kind::Is : Kind::Negation, lang_selectors(arena, right_to_left_languages, count));
                }
                // Runs the loop again so that the replacement is lowered in turn; returning here
                // would lose the prefixes that a new :is() or :not() needs.
                continue;
            }
            // A single language needs no rewrite, which also keeps the one-language selectors
            // built by lang_selectors from being split again.
            if (pseudo.kind == PC::Lang && pseudo.languages.size > 1) {
                bool rewrite = (targets.include & feature_flags::lang_selector_list)
                    || (!(targets.exclude & feature_flags::lang_selector_list) && targets.browsers
                        && lacks_multiple_languages(*targets.browsers));
                if (!rewrite)
                    return VendorPrefix::empty;
                // For example, :lang(en, fr) becomes :is(:lang(en), :lang(fr)), which matches the
                // same elements with the same specificity.
                component = list_component(Kind::Is, lang_selectors(arena, pseudo.languages.items, pseudo.languages.size));
                continue;
            }
            static constexpr struct {
                PC kind;
                PrefixFeature feature;
            } prefixed[] = {
                {PC::AnyLink, PrefixFeature::AnyLink}, {PC::Autofill, PrefixFeature::Autofill},
                {PC::Fullscreen, PrefixFeature::Fullscreen}, {PC::PlaceholderShown, PrefixFeature::PlaceholderShown},
                {PC::ReadOnly, PrefixFeature::ReadOnly}, {PC::ReadWrite, PrefixFeature::ReadWrite},
            };
            for (const auto& row : prefixed) {
                if (row.kind != pseudo.kind)
                    continue;
                // A pseudo-class written only with a prefix, such as :-moz-any-link, has no plain
                // form in its set. It is kept as written, and only its own prefix is reported.
                if (!contains(pseudo.prefix, VendorPrefix::none) || (targets.exclude & feature_flags::vendor_prefixes))
                    return pseudo.prefix;
                // The change is made on a fresh copy, so anything else that points to the old
                // pseudo-class keeps its prefix set. Without browsers or the include flag the set
                // stays as it was.
                PseudoClass lowered = pseudo;
                if (targets.include & feature_flags::vendor_prefixes)
                    lowered.prefix = VendorPrefix::all;
                else if (targets.browsers)
                    lowered.prefix = prefixes_for(row.feature, *targets.browsers);
                component.pseudo_class = arena_new(arena, lowered);
                // For :any-link with firefox 49 as the target this is moz and none, as 49 is below
                // the bound of 50; with firefox 50 it is none alone.
                return lowered.prefix;
            }
            return VendorPrefix::empty;
        }
        case Kind::PseudoElement: {
            const PseudoElement& pseudo = *component.pseudo_element;
            static constexpr struct {
                PE kind;
                PrefixFeature feature;
            } prefixed[] = {
                {PE::Backdrop, PrefixFeature::Backdrop}, {PE::FileSelectorButton, PrefixFeature::FileSelectorButton},
                {PE::Placeholder, PrefixFeature::Placeholder}, {PE::Selection, PrefixFeature::Selection},
            };
            for (const auto& row : prefixed) {
                if (row.kind != pseudo.kind)
                    continue;
                // Same rule as for pseudo-classes: a purely prefixed form, such as
                // ::-moz-selection, is left as the author wrote it.
                if (!contains(pseudo.prefix, VendorPrefix::none) || (targets.exclude & feature_flags::vendor_prefixes))
                    return pseudo.prefix;
                PseudoElement lowered = pseudo;
                if (targets.include & feature_flags::vendor_prefixes)
                    lowered.prefix = VendorPrefix::all;
                else if (targets.browsers)
                    lowered.prefix = prefixes_for(row.feature, *targets.browsers);
                component.pseudo_element = arena_new(arena, lowered);
                return lowered.prefix;
            }
            return VendorPrefix::empty;
        }
        case Kind::Negation: {
            // The arguments are lowered before any wrapping, so the :is() built below takes over
            // selectors that are already rewritten.
            VendorPrefix prefixes = downlevel_list(component.nested.list, targets, arena);
            bool lower_list = component.nested.list.size > 1
                && ((targets.include & feature_flags::not_selector_list)
                    || (!(targets.exclude & feature_flags::not_selector_list) && targets.browsers
                        && !is_compatible(Feature::not_selector_list, *targets.browsers)));
            if (lower_list) {
                // Turns :not(.a, .b) into :not(:is(.a, .b)), which fits browsers whose :not()
                // takes just one argument.
                SelectorComponent is = list_component(Kind::Is, component.nested.list);
                // The specificity of :is() is that of its most specific argument, so the wrapping
                // selector takes the largest value in the list.
                uint32_t largest = 0;
                for (const Selector& s : component.nested.list)
                    largest = s.specificity > largest ? s.specificity : largest;
                Selector* wrapped = arena_array<Selector>(arena, 1);
                wrapped[0] = single_component_selector(arena, is, largest);
                component.nested.list = {wrapped, 1};
                // The new :is() is created after the recursion and is never visited by it, so the
                // prefixes for its -any() forms have to be added here.
                prefixes = prefixes | (should_lower_is(targets) ? any_prefixes(targets) : VendorPrefix::none);
            }
            return prefixes;
        }
        case Kind::Is: {
            VendorPrefix prefixes = downlevel_list(component.nested.list, targets, arena);
            // Decides whether the plain :is() is enough: it is supported or excluded from
            // lowering, it will be printed without its wrapper, or prefixed output is switched
            // off.
            bool keep = (!(targets.include & feature_flags::is_selector)
                            && ((targets.exclude & feature_flags::is_selector) || !targets.browsers
                                || is_compatible(Feature::is_selector, *targets.browsers)))
                || prints_bare(component.nested.list) || (targets.exclude & feature_flags::vendor_prefixes);
            if (!keep) {
                // The -any() functions accept compound selectors only. One argument such as .a >
                // .b would make the prefixed copies invalid, so a single combinator keeps the
                // plain form for the whole list.
                for (const Selector& selector : component.nested.list) {
                    for (const SelectorComponent& part : selector.components) {
                        if (part.is_combinator()
                            && (part.combinator == Combinator::Child || part.combinator == Combinator::Descendant
                                || part.combinator == Combinator::NextSibling || part.combinator == Combinator::LaterSibling))
                            keep = true;
                    }
                }
            }
            // The plain form is added explicitly, because the arguments alone may have reported
            // nothing.
            if (keep)
                return prefixes | VendorPrefix::none;
            return prefixes | any_prefixes(targets);
        }
        case Kind::Where:
        case Kind::Any:
            return downlevel_list(component.nested.list, targets, arena);
        default:
            return VendorPrefix::empty;
        }
    }
}

// The list is passed by value but refers to shared selectors, so the rewriting is visible to the
// caller. The result is the union over all components, and empty for an empty list.
VendorPrefix downlevel_list(SelectorList list, const Targets& targets, Allocator arena)
{
    VendorPrefix out = VendorPrefix::empty;
    for (Selector& selector : list) {
        for (SelectorComponent& component : selector.components)
            out = out | downlevel_component(component, targets, arena);
    }
    return out;
}

// Reads which prefixes a component is tied to, without changing it or looking into nested lists.
// None means that the component exists in plain form, while empty means that it has no say at all,
// as with a class or an id.
VendorPrefix component_prefix(const SelectorComponent& component)
{
    switch (component.kind) {
    case Kind::Is:
    case Kind::Where:
    case Kind::Negation:
    case Kind::Has:
        return VendorPrefix::none;
    case Kind::Any:
        return component.prefix;
    case Kind::PseudoClass: {
        const PseudoClass& pseudo = *component.pseudo_class;
        if (pseudo.kind == PC::Lang || pseudo.kind == PC::Dir)
            return VendorPrefix::none;
        if (pseudo.kind == PC::Fullscreen || pseudo.kind == PC::AnyLink || pseudo.kind == PC::ReadOnly
            || pseudo.kind == PC::ReadWrite || pseudo.kind == PC::PlaceholderShown || pseudo.kind == PC::Autofill)
            return pseudo.prefix;
        return VendorPrefix::empty;
    }
    case Kind::PseudoElement: {
        const PseudoElement& pseudo = *component.pseudo_element;
        if (pseudo.kind == PE::Selection || pseudo.kind == PE::Placeholder || pseudo.kind == PE::Backdrop
            || pseudo.kind == PE::FileSelectorButton)
            return pseudo.prefix;
        return VendorPrefix::empty;
    }
    default:
        return VendorPrefix::empty;
    }
}

}

// Collects the prefixes that at least one targeted version still needs. For AnyPseudo with chrome
// 80 and firefox 70 the result is webkit, moz and none; with chrome 100 alone it is none.
VendorPrefix prefixes_for(PrefixFeature feature, const Browsers& browsers)
{
    VendorPrefix out = VendorPrefix::empty;
    bool some_plain = false;
    for (const PrefixTable& table : prefix_tables) {
        if (table.feature != feature)
            continue;
        for (size_t i = 0; i < browser_count; i++) {
            const auto& version = browsers.versions[i];
            if (!version)
                continue;
            bool prefixed = false;
            for (const PrefixRow& row : table.rows) {
                // The rows are tested independently, so one browser version can add more than one
                // prefix if several rows cover it.
                if (row.prefix != VendorPrefix::empty && *version < row.below[i]) {
                    out = out | row.prefix;
                    prefixed = true;
                }
            }
            some_plain |= !prefixed;
        }
    }
    // The plain form is always printed too, after the prefixed copies.
    (void)some_plain;
    return out | VendorPrefix::none;
}

// True only if every component of every selector passes, since one failure costs the whole list.
// An empty list passes. Nested lists come back here through component_is_compatible with the same
// targets.
bool is_compatible(SelectorList list, const Targets& targets)
{
    // With no browsers every feature counts as supported, but prefixed and unknown pseudo-classes
    // and elements still are not: a browser drops a whole selector list for one it lacks.
    static const Browsers no_browsers;
    const Browsers& browsers = targets.browsers ? *targets.browsers : no_browsers;
    for (const Selector& selector : list) {
        for (const SelectorComponent& component : selector.components) {
            if (!component_is_compatible(component, browsers, targets))
                return false;
        }
    }
    return true;
}

// The selectors are changed in place, so the caller's list is the lowered one afterwards. The
// returned set tells which prefixed copies of the rule are needed, the plain one included when it
// is in the set.
VendorPrefix downlevel_selectors(SelectorList list, const Targets& targets, Allocator arena)
{
    return downlevel_list(list, targets, arena);
}

bool should_lower_nesting(const Targets& targets)
{
    if (targets.include & feature_flags::nesting)
        return true;
    // An empty browser set is treated like a missing one: with no target there is nothing to lower
    // for.
    if ((targets.exclude & feature_flags::nesting) || !targets.browsers || targets.browsers->empty())
        return false;
    const Browsers& browsers = *targets.browsers;
    // Targeting IE or Samsung Internet is enough in itself, whatever the version; the remaining
    // browsers are judged by the feature data.
    return browsers[Browser::ie] || browsers[Browser::samsung] || !is_compatible(Feature::nesting, browsers);
}

// Finds the prefix set that the list as a whole is tied to. Empty is returned both when no
// component has a say, as for .a, and when two components ask for different prefixes, so callers
// can't tell these cases apart.
VendorPrefix selector_list_prefix(SelectorList list)
{
    VendorPrefix collected = VendorPrefix::empty;
    for (const Selector& selector : list) {
        for (const SelectorComponent& component : selector.components) {
            VendorPrefix p = component_prefix(component);
            if (p == VendorPrefix::empty)
                continue;
            // The plain form is set aside before comparing, so that it doesn't clash with a vendor
            // prefix that follows: :not(.a):-moz-any-link collects none first and ends as none and
            // moz.
            VendorPrefix others = without(collected, VendorPrefix::none);
            // With :-moz-any-link:-webkit-autofill, moz is already collected when webkit arrives.
            // No single prefix fits both, so the search ends at once.
            if (others != VendorPrefix::empty && others != p)
                return VendorPrefix::empty;
            collected = collected | p;
        }
    }
    return collected;
}

}
