#pragma once
// The Markdown heap profile that `--heap-prof-md` writes at exit: a summary, the types and the
// objects that retain the most, how the largest objects are kept alive (the path from a collector
// root), the roots, then every object, reference, string, type and property name on a line of its
// own so that the file can be searched with grep. Engine-free.

#include <cstdint>
#include <string>
#include <string_view>

#include "vm/services/heap_analysis.h"
#include "vm/services/heap_graph.h"

namespace kiv::heap {

std::string heap_profile_markdown(const HeapGraph& graph, const HeapProfile& profile);

// 1023 B, 1.4 KB, 1023.9 MB, 1.5 GB: one decimal, truncated, in steps of 1,024.
std::string format_bytes(uint64_t bytes);
// Text safe inside a table cell or a code span: tab, line feed, carriage return, quote, backslash,
// backtick and bar escaped with a backslash; other control characters dropped.
std::string escape_for_markdown(std::string_view text);
// An edge as a path step: the property or variable name, "[3]" for an element, nothing for an
// internal reference.
std::string edge_display_name(const HeapGraph& graph, const HeapGraph::Edge& edge);

}  // namespace kiv::heap
