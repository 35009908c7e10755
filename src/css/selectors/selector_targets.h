#pragma once
// Selectors for target browsers: whether the targets understand a selector, which vendor prefixes
// it needs (a rule is printed once per prefix), and the rewrites of :dir(), :lang(), :not() and
// :is() into forms the targets have.

#include "base/allocator.h"
#include "css/selectors/selector.h"
#include "css/targets/browser_targets.h"

namespace kiv::css {

// The selector features whose prefixed forms depend on the browsers.
enum class PrefixFeature : uint8_t {
    AnyPseudo, // :is() as :-webkit-any() / :-moz-any()
    AnyLink,
    Autofill,
    Fullscreen,
    PlaceholderShown,
    ReadOnly,
    ReadWrite,
    Backdrop,
    FileSelectorButton,
    Placeholder,
    Selection,
};

// The prefixes the browsers need for the feature, none included when some browser takes it plain.
VendorPrefix prefixes_for(PrefixFeature feature, const Browsers& browsers);

// True when every target supports every component of every selector; with no targets, when no
// component is one some browsers lack whatever their version (prefixed or unknown pseudo-classes
// and elements, :nth-col(), :-webkit-any()).
bool is_compatible(SelectorList list, const Targets& targets);

// Rewrites the selectors in place for the targets (new parts come from `arena`) and returns the
// prefixes they need when printed.
VendorPrefix downlevel_selectors(SelectorList list, const Targets& targets, Allocator arena);

// Whether "&" is replaced by its parent rule's selectors when printing for the targets (forced by
// the include set, refused by the exclude set, else when a target lacks nesting or is ie or
// samsung); the value of SelectorPrintOptions::lower_nesting.
bool should_lower_nesting(const Targets& targets);

// The one prefix the list's prefixable components share: none for unprefixed ones, the empty set
// when they disagree or nothing is prefixable.
VendorPrefix selector_list_prefix(SelectorList list);

}
