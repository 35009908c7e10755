#pragma once
// A style sheet of the bundle: its parsed rules (from the style-sheet engine) and the files it
// refers to, as import records of its own: its @import rules in order, its url() references, and
// the files its CSS-module `composes` declarations name. The script graph sees the sheet as a module
// too: an empty one, or for a ".module.css" file one whose default export maps each local class to
// the names an element of that class gets.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bundler/bundle_graph.h"
#include "css/rules/style_sheet.h"
#include "toolchain/logger.h"

namespace kiv::bundler {

struct CssFile {
    std::unique_ptr<css::StyleSheet> sheet;
    // The sheet's text as messages locate in it.
    logger::Source source;
    std::shared_ptr<logger::Source::Storage> storage;
    std::vector<FileReference> records;
    // The first `import_count` records belong to the sheet's top-level @import rules, in order.
    uint32_t import_count = 0;
};

// Parses one sheet; errors and warnings go to `log` located in the sheet's text. `path_for_hash`
// (the path from the working directory) seeds a module's local names; `minify` runs the minify
// pass over the rules. Returns null when the sheet does not parse; otherwise `script_text` is the
// module that stands in for it in the script graph.
std::shared_ptr<CssFile> parse_css_file(std::string text, std::string_view path, std::string_view pretty_path, bool minify,
                                        logger::Log& log, std::string& script_text);

// Classes composed from different files that set the same property leave its value to the order
// the sheets happen to load in, which `composes` does not define: one warning per property and
// class of each CSS module, located at the later rule with a note at the first.
void warn_composes_conflicts(BundleGraph& graph);

// "a.module.css": class and id names are local to the file.
bool is_css_module_path(std::string_view path);

}
