// Pseudo-class and pseudo-element name tables: one row per accepted spelling.

#include "css/selectors/pseudo_tables.h"
#include "css/ascii_case.h"

namespace kiv::css {

namespace {

using PC = PseudoClass::Kind;
using PE = PseudoElement::Kind;
using VP = VendorPrefix;

// Maps accepted names to a kind and vendor prefix, and maps kinds back to the keyword to print.
// The find functions search the row tables first and then the scrollbar names, ignoring ASCII
// case. Several spellings can share a kind, so printing takes the first row of that kind unless a
// prefixed spelling differs by more than its prefix. Scrollbar names live in separate arrays whose
// positions double as enum values.
struct PseudoClassRow {
    std::string_view name;
    PC kind;
    VP prefix;
};

// Each kind's unprefixed spelling must stay ahead of its prefixed ones, because the keyword lookup
// stops at the first row it meets.
constexpr PseudoClassRow pseudo_class_rows[] = {
    {"hover", PC::Hover, VP::none},
    {"active", PC::Active, VP::none},
    {"focus", PC::Focus, VP::none},
    {"focus-visible", PC::FocusVisible, VP::none},
    {"focus-within", PC::FocusWithin, VP::none},
    {"current", PC::Current, VP::none},
    {"past", PC::Past, VP::none},
    {"future", PC::Future, VP::none},
    {"playing", PC::Playing, VP::none},
    {"paused", PC::Paused, VP::none},
    {"seeking", PC::Seeking, VP::none},
    {"buffering", PC::Buffering, VP::none},
    {"stalled", PC::Stalled, VP::none},
    {"muted", PC::Muted, VP::none},
    {"volume-locked", PC::VolumeLocked, VP::none},
    {"fullscreen", PC::Fullscreen, VP::none},
    {"-webkit-full-screen", PC::Fullscreen, VP::webkit},
    {"-moz-full-screen", PC::Fullscreen, VP::moz},
    {"-ms-fullscreen", PC::Fullscreen, VP::ms},
    {"open", PC::Open, VP::none},
    {"closed", PC::Closed, VP::none},
    {"modal", PC::Modal, VP::none},
    {"picture-in-picture", PC::PictureInPicture, VP::none},
    {"popover-open", PC::PopoverOpen, VP::none},
    {"defined", PC::Defined, VP::none},
    {"any-link", PC::AnyLink, VP::none},
    {"-webkit-any-link", PC::AnyLink, VP::webkit},
    {"-moz-any-link", PC::AnyLink, VP::moz},
    {"link", PC::Link, VP::none},
    {"local-link", PC::LocalLink, VP::none},
    {"target", PC::Target, VP::none},
    {"target-within", PC::TargetWithin, VP::none},
    {"visited", PC::Visited, VP::none},
    {"enabled", PC::Enabled, VP::none},
    {"disabled", PC::Disabled, VP::none},
    {"read-only", PC::ReadOnly, VP::none},
    {"-moz-read-only", PC::ReadOnly, VP::moz},
    {"read-write", PC::ReadWrite, VP::none},
    {"-moz-read-write", PC::ReadWrite, VP::moz},
    {"placeholder-shown", PC::PlaceholderShown, VP::none},
    {"-moz-placeholder-shown", PC::PlaceholderShown, VP::moz},
    {"-ms-placeholder-shown", PC::PlaceholderShown, VP::ms},
    {"default", PC::Default, VP::none},
    {"checked", PC::Checked, VP::none},
    {"indeterminate", PC::Indeterminate, VP::none},
    {"blank", PC::Blank, VP::none},
    {"valid", PC::Valid, VP::none},
    {"invalid", PC::Invalid, VP::none},
    {"in-range", PC::InRange, VP::none},
    {"out-of-range", PC::OutOfRange, VP::none},
    {"required", PC::Required, VP::none},
    {"optional", PC::Optional, VP::none},
    {"user-valid", PC::UserValid, VP::none},
    {"user-invalid", PC::UserInvalid, VP::none},
    {"autofill", PC::Autofill, VP::none},
    {"-webkit-autofill", PC::Autofill, VP::webkit},
    {"-o-autofill", PC::Autofill, VP::o},
};

// The order must match ScrollbarPseudoClass: a position is cast to that enum on lookup and back on
// printing, so moving a name here alone would change what is printed.
constexpr std::string_view scrollbar_state_names[] = {
    "horizontal", "vertical", "decrement", "increment", "start", "end",
    "double-button", "single-button", "no-button", "corner-present", "window-inactive",
};

struct PseudoElementRow {
    std::string_view name;
    PE kind;
    VP prefix;
};

// The same order rule holds here: "backdrop" stands before "-webkit-backdrop", so a lookup by kind
// finds the plain name.
constexpr PseudoElementRow pseudo_element_rows[] = {
    {"after", PE::After, VP::none},
    {"before", PE::Before, VP::none},
    {"first-line", PE::FirstLine, VP::none},
    {"first-letter", PE::FirstLetter, VP::none},
    {"selection", PE::Selection, VP::none},
    {"-moz-selection", PE::Selection, VP::moz},
    {"placeholder", PE::Placeholder, VP::none},
    {"-webkit-input-placeholder", PE::Placeholder, VP::webkit},
    {"-moz-placeholder", PE::Placeholder, VP::moz},
    {"-ms-input-placeholder", PE::Placeholder, VP::ms},
    {"marker", PE::Marker, VP::none},
    {"backdrop", PE::Backdrop, VP::none},
    {"-webkit-backdrop", PE::Backdrop, VP::webkit},
    {"file-selector-button", PE::FileSelectorButton, VP::none},
    {"-webkit-file-upload-button", PE::FileSelectorButton, VP::webkit},
    {"-ms-browse", PE::FileSelectorButton, VP::ms},
    {"cue", PE::Cue, VP::none},
    {"cue-region", PE::CueRegion, VP::none},
    {"view-transition", PE::ViewTransition, VP::none},
};

// Indexed by ScrollbarPseudoElement, and so tied to its order. These names have no unprefixed form
// and are kept whole.
constexpr std::string_view scrollbar_part_names[] = {
    "-webkit-scrollbar", "-webkit-scrollbar-button", "-webkit-scrollbar-track", "-webkit-scrollbar-track-piece",
    "-webkit-scrollbar-thumb", "-webkit-scrollbar-corner", "-webkit-resizer",
};

}

// A prefixed spelling gives the shared kind plus its prefix: "-moz-read-only" becomes ReadOnly
// with moz. The prefix has to be kept, or the rule would print back under another name.
std::optional<PseudoClass> find_pseudo_class(std::string_view name)
{
    PseudoClass out;
    for (const PseudoClassRow& row : pseudo_class_rows) {
        if (equals_ignoring_ascii_case(name, row.name)) {
            out.kind = row.kind;
            out.prefix = row.prefix;
            return out;
        }
    }
    // Reached only when no row matched. The position is the state, so "increment" yields the value
    // 3; the prefix keeps its default.
    for (size_t i = 0; i < std::size(scrollbar_state_names); i++) {
        if (equals_ignoring_ascii_case(name, scrollbar_state_names[i])) {
            out.kind = PC::Scrollbar;
            out.scrollbar = static_cast<ScrollbarPseudoClass>(i);
            return out;
        }
    }
    // An unknown name is not an error here; the caller decides what to do with it.
    return std::nullopt;
}

// Here prefixed names may look quite unlike the plain one: "-ms-browse" becomes FileSelectorButton
// with ms.
std::optional<PseudoElement> find_pseudo_element(std::string_view name)
{
    PseudoElement out;
    for (const PseudoElementRow& row : pseudo_element_rows) {
        if (equals_ignoring_ascii_case(name, row.name)) {
            out.kind = row.kind;
            out.prefix = row.prefix;
            return out;
        }
    }
    for (size_t i = 0; i < std::size(scrollbar_part_names); i++) {
        if (equals_ignoring_ascii_case(name, scrollbar_part_names[i])) {
            // All the scrollbar parts share one kind, and the separate field tells them apart.
            // Their "-webkit-" is part of the stored name, so it is not recorded as a prefix.
            out.kind = PE::Scrollbar;
            out.scrollbar = static_cast<ScrollbarPseudoElement>(i);
            return out;
        }
    }
    return std::nullopt;
}

// Lists just the kinds that have a prefixed row in pseudo_class_rows; a new prefixed spelling
// there needs its kind added here too.
bool is_prefixed_pseudo_class(PseudoClass::Kind kind)
{
    switch (kind) {
    case PC::Fullscreen:
    case PC::AnyLink:
    case PC::ReadOnly:
    case PC::ReadWrite:
    case PC::PlaceholderShown:
    case PC::Autofill:
        return true;
    default:
        return false;
    }
}

// Mirrors the prefixed rows of pseudo_element_rows in the same way. Scrollbar parts are left out
// although their names begin with "-webkit-".
bool is_prefixed_pseudo_element(PseudoElement::Kind kind)
{
    return kind == PE::Selection || kind == PE::Placeholder || kind == PE::Backdrop || kind == PE::FileSelectorButton;
}

// The value is used as an index without a range check, so it must be one of the states named in
// the array.
std::string_view scrollbar_pseudo_class_name(ScrollbarPseudoClass state)
{
    return scrollbar_state_names[static_cast<size_t>(state)];
}

std::string_view scrollbar_pseudo_element_name(ScrollbarPseudoElement part)
{
    return scrollbar_part_names[static_cast<size_t>(part)];
}

// The keyword comes back without its vendor prefix. Fullscreen needs its own case because the
// table has "-webkit-full-screen" and "-moz-full-screen" but "-ms-fullscreen", so removing the
// prefix does not leave a single word.
std::string_view pseudo_class_keyword(PseudoClass::Kind kind, VendorPrefix prefix)
{
    // The first row of a kind holds its unprefixed name.
    if (kind == PC::Fullscreen)
        return contains(prefix, VP::webkit | VP::moz) ? "full-screen" : "fullscreen";
    for (const PseudoClassRow& row : pseudo_class_rows) {
        if (row.kind == kind)
            return row.name;
    }
    // Kinds without a row end here, Scrollbar among them; its text comes from
    // scrollbar_pseudo_class_name.
    return {};
}

std::string_view pseudo_element_keyword(const PseudoElement& element, VendorPrefix prefix)
{
    switch (element.kind) {
    case PE::Placeholder:
        // The table has "input-placeholder" behind the webkit and ms prefixes but plain
        // "placeholder" behind moz.
        return contains(prefix, VP::webkit | VP::ms) ? "input-placeholder" : "placeholder";
    case PE::FileSelectorButton:
        // Three unrelated words name this one button. Webkit is tested first, so it wins if the
        // prefix value also holds ms.
        if (contains(prefix, VP::webkit))
            return "file-upload-button";
        return contains(prefix, VP::ms) ? "browse" : "file-selector-button";
    case PE::Scrollbar:
        // Unlike the other keywords this one already includes its "-webkit-", so nothing may be
        // put before it.
        return scrollbar_pseudo_element_name(element.scrollbar);
    default:
        break;
    }
    // The remaining prefixed kinds, Selection and Backdrop, use the same word with or without a
    // prefix, so the first row serves both.
    for (const PseudoElementRow& row : pseudo_element_rows) {
        if (row.kind == element.kind)
            return row.name;
    }
    // Empty text marks a kind that has no row and is printed some other way.
    return {};
}

}
