#pragma once
// The layered shorthands (background, mask) read into the values of the longhands they set: each
// layer's components in any order, the initial value where a layer leaves one out, and the
// longhands' lists one item per layer, so what follows the shorthand merges with it.

#include <span>
#include <string>
#include <string_view>

#include "base/allocator.h"
#include "css/parser.h"
#include "css/properties/property_id.h"
#include "css/rules/token_list.h"

namespace kiv::css {

// One component of a layer: the longhand it sets (its index in the handler's table) and its
// reader, which consumes the component or leaves the parser where it was.
struct LayerComponent {
    int slot;
    bool (*read)(Parser&);
};

struct LayerGrammar {
    // Tried in this order at each component of a layer.
    std::span<const LayerComponent> components;
    // A size follows the position after "/".
    int position = -1, size = -1;
    // One box sets both the origin and the clip.
    int origin = -1, clip = -1;
    // A component only the last layer may hold (the background colour), or -1.
    int last_layer_only = -1;
    // Each longhand's initial value; an empty one marks a longhand the shorthand does not set.
    std::span<const std::string_view> initial;
};

// The value's layers as each longhand's comma-separated text (`texts`, one per slot; the
// last-layer component holds the last layer's alone); false when a layer does not read.
bool read_layers(const TokenList& value, const LayerGrammar& grammar, Allocator arena, std::span<std::string> texts);

// Readers of components.
template <class T>
bool read_component(Parser& parser)
{
    return parser.try_parse([](Parser& p) { return T::parse(p); }).has_value();
}
// An image: url() (kept as tokens, as images with one are) or a typed image.
bool read_image(Parser& parser);
// One keyword of the property's list set (keyword_list_set).
bool read_keyword_of(Parser& parser, PropertyKind kind);
template <PropertyKind kind>
bool read_keyword(Parser& parser)
{
    return read_keyword_of(parser, kind);
}

}
