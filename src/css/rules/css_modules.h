#pragma once
// CSS modules: the class and id names a sheet declares are local to it and print through a naming
// pattern ("[local]_[hash]" in the bundler) over a hash of the file's path, so two files can use the
// same name. A single-class rule's `composes` declarations name the other classes an element of
// that class also gets; they are taken out of the rules and kept with the names.

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "css/properties/property_id.h"
#include "css/rules/declaration.h"

namespace kiv::css {

struct CssRuleList;

// Four bytes of the text's hash, base64url; with `guard_digit` a result starting with a digit gets
// a leading "_", since such a name must not start with one.
std::string css_hash(std::string_view text, bool guard_digit);

struct CssModulePattern {
    enum class Segment : uint8_t { literal, name, local, hash };
    struct Part {
        Segment kind = Segment::literal;
        std::string text;
    };
    std::vector<Part> parts;

    // "[name]", "[local]" and "[hash]" are placeholders, anything else literal text.
    static CssModulePattern parse(std::string_view text);
    bool starts_with_hash() const { return !parts.empty() && parts[0].kind == Segment::hash; }
    void apply(std::string& out, std::string_view hash, std::string_view file_name, std::string_view local) const;
};

// How one sheet's names are made.
struct CssModuleOptions {
    CssModulePattern pattern = CssModulePattern::parse("[local]_[hash]");
    // Hashed for the names: the path relative to the project, so names do not depend on where
    // the project lives.
    std::string path_for_hash;
    // "[name]": the file's name without its extension, dots as "-".
    std::string file_name;
    // Dashed identifiers (custom properties, var() references, @property names) are local too:
    // "--" and the pattern over the name after it.
    bool dashed_idents = false;
};

struct ComposesEntry {
    enum class From : uint8_t { same_file, global, file };
    From from = From::same_file;
    std::string_view specifier; // From::file: the text after "from"
    std::vector<std::string_view> names;
    RuleLocation location;
};

struct LocalName {
    std::string_view name;
    std::string printed;
    bool is_id = false;
    bool is_keyframes = false;
    // A container, view-transition or counter-style name.
    bool is_custom_ident = false;
    // A dashed identifier (`name` with its "--").
    bool is_dashed = false;
    // Some rule selects it by itself (".name"), so other classes may compose it.
    bool composable = false;
    std::vector<ComposesEntry> composes;
    // What the rules selecting it alone declare (custom properties by name): composing classes of
    // other files that set the same property leave its value to the order of the files, which
    // composes does not define.
    std::bitset<property_kind_count> declared;
    std::vector<std::string_view> declared_custom;
    // The first rule that declared any of them, for messages about a conflict.
    bool declares_anything = false;
    RuleLocation declared_at;
};

// The properties two classes of different files both declare, by name (the known properties in
// their table's order, then the custom ones); for a class that composes the other, each is a
// value left to the order the files happen to be in.
void conflicting_properties(const LocalName& composing, const LocalName& composed, std::vector<std::string_view>& out);

// A custom property of another file (var(--x from "./file")): its name here, the name there
// (without its "--") and the file as written.
struct DashedReference {
    std::string generated;
    std::string_view name;
    std::string_view specifier;
};

struct CssModuleError {
    std::string message;
    RuleLocation location;
};

class CssModuleNames {
public:
    explicit CssModuleNames(CssModuleOptions options);

    // The symbol of a local name, added on first sight; the selector parser calls it.
    uint32_t record(std::string_view name, bool is_id);
    static uint32_t record_hook(void* names, std::string_view name, bool is_id)
    {
        return static_cast<CssModuleNames*>(names)->record(name, is_id);
    }
    static std::string_view printed_hook(void* names, uint32_t symbol)
    {
        return static_cast<CssModuleNames*>(names)->m_names[symbol].printed;
    }

    const std::vector<LocalName>& names() const { return m_names; }
    const LocalName* find(std::string_view name) const;
    const std::string& hash() const { return m_hash; }
    // With `dashed_idents`, the custom properties var() takes from other files, one per name and file.
    const std::vector<DashedReference>& references() const { return m_references; }
    bool dashed_idents() const { return m_options.dashed_idents; }

    // Takes the `composes` declarations out of the style rules, recording them on their class;
    // one in a rule that is not a single class, or that does not parse, is an error. Marks the
    // classes that some rule selects alone as composable.
    void take_composes(CssRuleList& rules, Allocator arena, std::vector<CssModuleError>& errors);
    // @keyframes names are local too: the rules take their printed names, and so do the
    // animation and animation-name values that name them.
    void localize_keyframes(CssRuleList& rules, Allocator arena);
    // Container names (in container-name, container and @container) and view-transition names
    // are local too.
    void localize_custom_idents(CssRuleList& rules, Allocator arena);
    // @counter-style names, and the counter styles list-style-type and list-style name (other
    // than the predefined ones), are local too, as are the styles a counter style extends or
    // falls back to.
    void localize_counter_styles(CssRuleList& rules, Allocator arena);
    // Grid area names (in grid-template-areas, grid-template and grid strings) and line names (in
    // square brackets, and the names grid-area, grid-row, grid-column and their longhands place by)
    // are local too.
    void localize_grid_names(CssRuleList& rules, Allocator arena);
    // With `dashed_idents`: custom property names, every dashed identifier in values (var()
    // references, font-palette) and the names of @property and @font-palette-values rules.
    void localize_dashed_idents(CssRuleList& rules, Allocator arena);

private:
    // The printed name of a container, view-transition or counter-style name, recorded on first
    // sight, in the arena.
    std::string_view local_custom_ident(std::string_view name, Allocator arena);
    // The printed name of a grid area or line, recorded on first sight, in the arena.
    std::string_view local_grid_name(std::string_view name, Allocator arena);
    // The generated name of `name` taken from `specifier`, recorded on first sight.
    const std::string& reference(std::string_view name, std::string_view specifier);

    CssModuleOptions m_options;
    std::string m_hash;
    std::vector<LocalName> m_names;
    std::unordered_map<std::string_view, uint32_t> m_by_name;
    std::vector<DashedReference> m_references;
};

}
