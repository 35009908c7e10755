#pragma once
// The HTML entry point's first pass: the tags that load files (scripts, style sheets, fonts,
// images, media, workers, manifests, icons), found with the streaming rewriter, each URL an import
// record of the page. The tag table is shared with the pass that later rewrites the page, which
// visits the same tags in the same order and takes the records one by one.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "html/rewriter.h"
#include "html/selector.h"
#include "toolchain/logger.h"

namespace kiv::bundler {

struct HtmlTagRow {
    const char* selector;
    const char* attribute;
    ImportKind kind;
};

// Row order matters: the rewriter is given the selectors in this order, and an element that
// matches two rows gives one record per row, in row order.
inline constexpr HtmlTagRow html_tag_table[] = {
    {"script[src]", "src", ImportKind::import_statement},
    {"link[rel='stylesheet'][href]", "href", ImportKind::import_rule},
    {"link[as='style'][href]", "href", ImportKind::import_rule},
    {"link[as='font'][href], link[type^='font/'][href]", "href", ImportKind::url_token},
    {"link[as='image'][href]", "href", ImportKind::url_token},
    {"link[as='video'][href], link[as='audio'][href]", "href", ImportKind::url_token},
    {"link[as='worker'][href]", "href", ImportKind::import_statement},
    {"link[rel='manifest'][href]", "href", ImportKind::url_token},
    {"link[rel='icon'][href], link[rel='apple-touch-icon'][href]", "href", ImportKind::url_token},
    {"img[src]", "src", ImportKind::url_token},
    {"img[srcset]", "srcset", ImportKind::url_token},
    {"video[src]", "src", ImportKind::url_token},
    {"video[poster]", "poster", ImportKind::url_token},
    {"audio[src]", "src", ImportKind::url_token},
    {"source[src]", "src", ImportKind::url_token},
    {"source[srcset]", "srcset", ImportKind::url_token},
};

struct HtmlScan {
    std::vector<ImportRecord> records;  // in document order
    std::deque<std::string> paths;      // the records' path texts live here
};

// The tag table's selectors, parsed, in row order.
bool parse_tag_table(std::vector<std::shared_ptr<const html::Selector>>& selectors, std::string& error);

// Registers `callback` for every row of the tag table, in row order, each with the context
// `make(row)` gives, kept in `contexts` (which must not grow afterwards): the scan and the later
// rewrite of the page register them alike.
template <class Context, class Make>
bool add_tag_table(html::Builder& builder, std::vector<Context>& contexts, html::ElementCallback callback, Make&& make,
                   std::string& error)
{
    std::vector<std::shared_ptr<const html::Selector>> selectors;
    if (!parse_tag_table(selectors, error))
        return false;
    contexts.reserve(contexts.size() + selectors.size());
    for (size_t i = 0; i < selectors.size(); i++) {
        contexts.push_back(make(html_tag_table[i]));
        builder.elements.push_back({selectors[i], callback, nullptr, nullptr, &contexts.back()});
    }
    return true;
}

// Scans the page at `html_path` whose text is `source`; false with the rewriter's message.
bool scan_html_entry(std::string_view source, std::string_view html_path, HtmlScan& scan, std::string& error);

// The import path for a URL found in the page: absolute site paths under the working directory,
// short-extension names of files that sit next to the page as their absolute paths, anything else
// (web addresses, data: URLs, names of files that do not exist) unchanged for the resolver.
std::string choose_import_path(std::string_view value, std::string_view html_path);

}  // namespace kiv::bundler
