#pragma once
// The style-sheet half of a build's output. The sheets of a chunk come in the order a browser
// applies them when it follows @import rules (`css_import_order`), each under the conditions of the
// imports that led to it; a copy that a later copy makes redundant keeps only the layer names it
// declares. Each sheet is then printed, wrapped in the @media, @supports and @layer blocks of those
// conditions, with its url() references pointing at the copied assets.

#include <cstdint>
#include <string_view>
#include <vector>

#include "bundler/bundle_graph.h"
#include "bundler/output_file.h"
#include "css/rules/import_conditions.h"

namespace kiv::bundler {

struct CssOrderEntry {
    enum class Kind : uint8_t { layers, external_path, source_index };
    Kind kind = Kind::source_index;
    uint32_t source_index = no_index;   // source_index
    std::string_view path;              // external_path
    std::vector<css::LayerName> layers; // layers
    css::ImportConditionList conditions;
};

// The sheets reached from `roots` (style sheets of the graph, in the order their importers load
// them), every sheet after the sheets it imports, external imports first, redundant copies reduced
// to their layers. `too_deep` is set when conditional imports nest past the depth a chunk may wrap, or the
// sheets are reached along too many paths.
std::vector<CssOrderEntry> css_import_order(const BundleGraph& graph, const std::vector<uint32_t>& roots, bool& too_deep);

// A CSS entry point's chunk becomes its bundled sheet; a script entry (or, with code splitting, an
// import() target) that imports style sheets gets a ".css" chunk beside its script. Errors go to the graph's log.
void add_css_outputs(BundleGraph& graph, std::vector<LinkedChunk>& chunks);

}
