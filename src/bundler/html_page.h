#pragma once
// An HTML entry point. The scan finds the files its tags load (`html_scan.h`); the page's stand-in
// module imports its scripts and style sheets, so they bundle into the entry's script and CSS
// chunks. The page is then written again through the same tag table: the tags of bundled scripts
// and sheets go, asset URLs point at the copies, and the chunks' tags are put before "</head>".

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bundler/bundle_graph.h"
#include "bundler/output_file.h"

namespace kiv::bundler {

struct HtmlPage {
    std::string text;
    std::deque<std::string> paths;          // the texts the references borrow
    std::vector<FileReference> references; // one per tag attribute the scan found, in its order
};

// Scans the page; false with the rewriter's message. `script_text` becomes the module that imports
// the page's scripts and style sheets.
bool parse_html_page(std::string text, std::string_view path, HtmlPage& page, std::string& script_text, std::string& error);

// Each HTML entry's chunk becomes its rewritten page, beside its script and CSS chunks.
void add_html_outputs(BundleGraph& graph, std::vector<LinkedChunk>& chunks);

}
