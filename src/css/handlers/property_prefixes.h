#pragma once
// Which vendor prefixes the target browsers need for the properties and keywords the handlers
// write: per feature, the browser version ranges that took each prefix.

#include <cstdint>

#include "css/targets/browser_targets.h"
#include "css/vendor_prefix.h"

namespace kiv::css {

enum class PropertyPrefixFeature : uint8_t {
    // min-content and max-content as size keywords
    intrinsic_content,
    fit_content,
    stretch,
    // flex-direction, flex-wrap, flex-flow, flex-grow, flex-shrink, flex-basis, flex, order and the
    // box-alignment properties
    flexbox,
    border_radius,
    // position: sticky
    sticky,
    // transition and its longhands
    transition,
    transform,
    box_shadow,
    // background-clip: text
    background_clip,
    border_image,
    // the mask longhands and shorthand
    mask,
    // linear-gradient(), radial-gradient() and their repeating forms
    gradients,
    // image-set()
    image_set,
    // @keyframes and the animation properties
    keyframes,
    // perspective and perspective-origin
    perspective,
    // backface-visibility and transform-style
    backface_visibility,
    // text-decoration-line, -style and -color
    text_decoration,
    // the text-decoration shorthand with more than lines in it
    text_decoration_shorthand,
    // text-emphasis and its longhands
    text_emphasis,
    appearance,
    print_color_adjust,
    text_size_adjust,
    user_select,
};

// none, and every prefix some configured browser needs.
VendorPrefix prefixes_for(PropertyPrefixFeature feature, const Browsers& browsers);

// The prefixes to write for a value written with `start`: when it holds the unprefixed form, the
// ones the targets need (all five when prefixes are forced); otherwise, or when prefixes are
// refused or no browsers are given, `start` itself.
VendorPrefix needed_prefixes(const Targets& targets, VendorPrefix start, PropertyPrefixFeature feature);

// The prefixes the 2009 box- flexbox syntax is written with for the browsers (empty without
// any); `moz` says whether the standard property's own answer asks for moz.
VendorPrefix box_2009_prefixes(const Targets& targets, bool moz);

}
