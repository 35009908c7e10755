#pragma once
// The browsers a style sheet is printed for and the table that says which of them support a
// feature; every lowering decision (nesting, selectors, colours, units, prefixes) asks it.

#include <array>
#include <cstdint>
#include <optional>

namespace kiv::css {

// major << 16 | minor << 8 | patch, compared as a plain integer: 4.4 is older than 4.4.3.
using BrowserVersion = uint32_t;
constexpr BrowserVersion browser_version(uint32_t major, uint32_t minor = 0, uint32_t patch = 0)
{
    return major << 16 | minor << 8 | patch;
}

enum class Browser : uint8_t { android, chrome, edge, firefox, ie, ios_saf, opera, safari, samsung };
inline constexpr size_t browser_count = 9;

// One optional version per browser; an absent browser is not a target.
struct Browsers {
    std::array<std::optional<BrowserVersion>, browser_count> versions;

    std::optional<BrowserVersion>& operator[](Browser b) { return versions[static_cast<size_t>(b)]; }
    const std::optional<BrowserVersion>& operator[](Browser b) const { return versions[static_cast<size_t>(b)]; }
    bool empty() const
    {
        for (auto& v : versions)
            if (v)
                return false;
        return true;
    }
};

// Bits of `Targets::include` (force the lowering) and `Targets::exclude` (forbid it).
namespace feature_flags {
inline constexpr uint32_t nesting = 1u << 0;
inline constexpr uint32_t not_selector_list = 1u << 1;
inline constexpr uint32_t dir_selector = 1u << 2;
inline constexpr uint32_t lang_selector_list = 1u << 3;
inline constexpr uint32_t is_selector = 1u << 4;
inline constexpr uint32_t media_not_syntax = 1u << 6;
inline constexpr uint32_t media_range_syntax = 1u << 7;
inline constexpr uint32_t custom_media_queries = 1u << 8;
inline constexpr uint32_t color_function = 1u << 10;
inline constexpr uint32_t oklab_colors = 1u << 11;
inline constexpr uint32_t lab_colors = 1u << 12;
inline constexpr uint32_t p3_colors = 1u << 13;
inline constexpr uint32_t hex_alpha_colors = 1u << 14;
inline constexpr uint32_t space_separated_color_notation = 1u << 15;
inline constexpr uint32_t vendor_prefixes = 1u << 18;
inline constexpr uint32_t logical_properties = 1u << 19;
inline constexpr uint32_t light_dark = 1u << 20;
}

// The rows of the compatibility table the engine consults.
enum class Feature : uint8_t {
    nesting,
    is_selector,
    not_selector_list,
    custom_media_queries,
    media_range_syntax,
    media_not_syntax,
    logical_size_properties,
    logical_inset_properties,
    logical_border_properties,
    logical_margin_properties,
    logical_padding_properties,
    unit_q,
    unit_rem,
    unit_ex,
    unit_ch,
    unit_cap,
    unit_ic,
    unit_lh,
    unit_rlh,
    unit_vw,
    unit_vh,
    unit_vi,
    unit_vb,
    unit_vmin,
    unit_vmax,
    large_viewport_units,
    small_viewport_units,
    dynamic_viewport_units,
    container_query_units,
    min_content_size,
    max_content_size,
    fit_content_size,
    stretch_size,
    webkit_fill_available,
    moz_available,
    color_function,
    oklab_colors,
    lab_colors,
    p3_colors,
    selector_namespaces,
    css2_selectors,
    css3_selectors,
    attribute_case_flag,
    has_selector,
    nth_child_of_selector,
    shadow_and_scope_selectors,
    part_pseudo_element,
    dir_pseudo_class,
    focus_visible,
    focus_within,
    fullscreen_pseudo_class,
    any_link,
    read_only_read_write,
    placeholder_shown,
    default_pseudo_class,
    indeterminate_pseudo_class,
    form_validity_pseudo_classes,
    range_pseudo_classes,
    optional_pseudo_class,
    autofill,
    before_after_pseudo_elements,
    first_line_pseudo_element,
    first_letter_pseudo_element,
    selection_pseudo_element,
    placeholder_pseudo_element,
    marker_pseudo_element,
    backdrop_pseudo_element,
    cue_pseudo_element,
    cue_function_pseudo_element,
    hex_alpha_colors,
    light_dark,
    space_separated_color_notation,
    double_position_gradients,
    clamp_function
};

// True when every present browser supports the feature at its version (an empty set passes all
// but custom media queries and stretch, which no browser supports).
bool is_compatible(Feature feature, const Browsers& browsers);
// True when at least one present browser supports it; false for an empty set.
bool is_partially_compatible(Feature feature, const Browsers& browsers);

struct Targets {
    std::optional<Browsers> browsers;
    uint32_t include = 0;
    uint32_t exclude = 0;

    // Whether the modern form must be lowered: forced by `include`, forbidden by `exclude`, else
    // when a configured browser lacks the feature.
    bool should_compile(uint32_t flag, Feature feature) const
    {
        if (include & flag)
            return true;
        if ((exclude & flag) || !browsers)
            return false;
        return !is_compatible(feature, *browsers);
    }
};

}
