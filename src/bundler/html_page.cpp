// HTML entry points: the stand-in module of a page and the page written to load its chunks.

#include "bundler/html_page.h"

#include <memory>

#include "base/hash_functions.h"
#include "bundler/html_scan.h"
#include "bundler/json_text.h"
#include "html/rewriter.h"

namespace kiv::bundler {

// Copies each scan record into a page reference and writes an import line for the bundled ones, so
// that a script tag for "./app.js" adds import "./app.js"; to script_text. Asset tags get a
// reference but no import line.
bool parse_html_page(std::string text, std::string_view path, HtmlPage& page, std::string& script_text, std::string& error)
{
    // The page must own the text before the scan, since rewrite_page reads the same text again
    // later.
    page.text = std::move(text);
    HtmlScan scan;
    if (!scan_html_entry(page.text, path, scan, error))
        return false;
    // Moving a deque hands over its storage without moving the strings, so the paths that
    // scan.records borrow stay valid in the loop below and afterwards in the page.
    page.paths = std::move(scan.paths);
    script_text.clear();
    for (const ImportRecord& record : scan.records) {
        FileReference reference;
        reference.kind = record.kind;
        reference.path = record.path;
        reference.external = is_external_url(record.path);
        // External URLs are pushed too: on_tag pairs tags with references by position alone, so a
        // skipped record would shift all later ones.
        page.references.push_back(reference);
        if (reference.external || (record.kind != ImportKind::import_statement && record.kind != ImportKind::import_rule))
            continue;
        script_text += "import ";
        append_json_string(script_text, record.path);
        script_text += ";\n";
    }
    return true;
}

namespace {

// The loader of the bundled file decides whether its tag is dropped, not the kind of tag that
// named it.
bool is_script_or_sheet(ast::Loader loader)
{
    return loader == ast::Loader::js || loader == ast::Loader::jsx || loader == ast::Loader::ts || loader == ast::Loader::tsx
        || loader == ast::Loader::css;
}

// State of one page's rewrite, shared by all the rewriter's callbacks. next_reference is the
// cursor into page.references and moves forward only.
struct PageWriter {
    const BundleGraph& graph;
    const HtmlPage& page;
    std::string_view page_dir;
    std::string head_tags;
    std::string output;
    size_t next_reference = 0;
    bool added_head_tags = false;
    bool failed = false;
};

struct RowContext {
    PageWriter* writer;
    const HtmlTagRow* row;
};

// Visits the tags the scan visited, in its order, each taking the reference the scan made of it.
html::Directive on_tag(void* context, html::Element& element)
{
    auto* row = static_cast<RowContext*>(context);
    PageWriter& writer = *row->writer;
    std::string_view value;
    // The same test as in the scan: a missing or empty attribute made no record there, so it must
    // not use up a reference here.
    if (!element.get_attribute(row->row->attribute, value) || value.empty())
        return html::Directive::proceed;
    if (writer.next_reference >= writer.page.references.size()) {
        writer.failed = true;
        return html::Directive::stop;
    }
    // The cursor advances before the checks below, so tags left as they are still use up their
    // reference. An index outside graph.files means the reference has no bundled file, and its tag
    // keeps its URL.
    const FileReference& reference = writer.page.references[writer.next_reference++];
    if (reference.external || reference.source_index >= writer.graph.files.size())
        return html::Directive::proceed;
    const InputFile& file = writer.graph.files[reference.source_index];
    if (is_script_or_sheet(file.loader)) {
        // The chunks' own tags take their place.
        element.remove();
        return html::Directive::proceed;
    }
    if (!file.asset_path.empty()) {
        // Without a public path the URL is relative to the page's own directory. With one, the two
        // texts are simply joined and no slash is added: "/static/" and "logo.png" give
        // "/static/logo.png".
        const std::string url = writer.graph.options.public_path.empty() ? output_relative_url(writer.page_dir, file.asset_path)
                                                                         : writer.graph.options.public_path + file.asset_path;
        if (!element.set_attribute(row->row->attribute, url))
            writer.failed = true;
    }
    return html::Directive::proceed;
}

// Runs at each closing head, body or html tag, but only the first one reached gets the tags; the
// flag keeps the later ones from repeating them.
html::Directive before_end_tag(void* context, html::EndTag& end_tag)
{
    auto& writer = *static_cast<PageWriter*>(context);
    if (!writer.added_head_tags) {
        end_tag.before(writer.head_tags, true);
        writer.added_head_tags = true;
    }
    return html::Directive::proceed;
}

// "</head>" first; a page without one gets the tags before "</body>" or "</html>".
html::Directive on_closing_element(void* context, html::Element& element)
{
    element.on_end_tag(before_end_tag, context, nullptr);
    return html::Directive::proceed;
}

void append_output(void* context, const char* bytes, size_t size) { static_cast<std::string*>(context)->append(bytes, size); }

bool rewrite_page(PageWriter& writer, std::string& error)
{
    html::Builder builder;
    std::vector<RowContext> contexts;
    if (!add_tag_table(builder, contexts, on_tag, [&](const HtmlTagRow& row) { return RowContext {&writer, &row}; }, error))
        return false;
    for (const char* name : {"head", "body", "html"}) {
        auto selector = std::make_shared<html::Selector>();
        if (!html::parse_selector(name, *selector, error))
            return false;
        // The context here is the PageWriter itself, not a RowContext as for the table's rows,
        // because before_end_tag casts it back to that type.
        builder.elements.push_back({std::move(selector), on_closing_element, nullptr, nullptr, &writer});
    }
    html::Rewriter rewriter(builder, append_output, &writer.output);
    // writer.failed is tested as well as the rewriter's own results, since a callback can set it
    // and still let the rewriting go on.
    if (!rewriter.write(writer.page.text.data(), writer.page.text.size()) || !rewriter.end() || writer.failed) {
        error = writer.failed ? "the page changed between its two passes" : rewriter.last_error();
        return false;
    }
    // A page with none of the three closing tags gets the chunks' tags at its very end.
    if (!writer.added_head_tags)
        writer.output += writer.head_tags;
    return true;
}

} // namespace

// Appends a page chunk for each HTML entry and removes script chunks only after the loop, so the
// indexes used in it stay valid.
void add_html_outputs(BundleGraph& graph, std::vector<LinkedChunk>& chunks)
{
    std::vector<size_t> unused_scripts;
    // Counted before pages are appended: they carry their entry's entry_point and would otherwise
    // be taken for entries to rewrite again.
    const size_t count = chunks.size();
    for (size_t i = 0; i < count; i++) {
        if (chunks[i].entry_point == no_index)
            continue;
        const uint32_t entry = graph.entry_points[chunks[i].entry_point].source_index;
        const HtmlPage* page = graph.files[entry].html.get();
        if (!page)
            continue;
        // The name has to be settled now, as the page's and sheet's names derive from it and the
        // tags contain it: "index.js" gives "index.html" and "index.css".
        if (chunks[i].relative_path.empty())
            chunks[i].relative_path = output_path_of(graph, chunks[i].entry_point, hash::xxhash64(0, chunks[i].code), entry);
        const std::string script_path = chunks[i].relative_path;
        const std::string page_path = with_output_extension(script_path, "html");
        const std::string sheet_path = with_output_extension(script_path, "css");
        const std::string_view page_dir = output_dir_of(page_path);
        // True only when a bundled file that is not a style sheet was imported; otherwise the
        // entry's chunk gets no script tag.
        bool has_script = false;
        for (const FileReference& reference : page->references) {
            has_script = has_script
                || (reference.kind == ImportKind::import_statement && reference.source_index < graph.files.size()
                    && graph.files[reference.source_index].loader != ast::Loader::css);
        }
        PageWriter writer {graph, *page, page_dir, {}, {}};
        // The sheet's chunk is recognised by its derived path and by having no entry point of its
        // own. If none matches, no link tag is written.
        for (const LinkedChunk& chunk : chunks) {
            if (chunk.relative_path == sheet_path && chunk.entry_point == no_index) {
                writer.head_tags += "<link rel=\"stylesheet\" crossorigin href=\"" + output_relative_url(page_dir, sheet_path) + "\">";
                break;
            }
        }
        if (has_script)
            writer.head_tags += "<script type=\"module\" crossorigin src=\"" + output_relative_url(page_dir, script_path) + "\"></script>";
        std::string error;
        // A failed page is logged and skipped, leaving its script chunk in place, and the other
        // entries are still handled.
        if (!rewrite_page(writer, error)) {
            graph.log.add_message(logger::Kind::error, nullptr, {}, "Could not rewrite " + graph.files[entry].pretty_path + ": " + error);
            continue;
        }
        LinkedChunk html;
        html.code = std::move(writer.output);
        html.relative_path = page_path;
        html.entry_point = chunks[i].entry_point;
        html.entry_source = entry;
        html.files_in_output.emplace_back(entry, uint32_t(html.code.size()));
        chunks.push_back(std::move(html));
        // A page without scripts has no script chunk; one that code splitting may refer to stays.
        if (!has_script && !graph.options.splitting)
            unused_scripts.push_back(i);
    }
    // Erased from the back because the indexes ascend: with 1 and 3, removing 1 first would move
    // the chunk at 3 to 2.
    for (size_t i = unused_scripts.size(); i-- > 0;)
        chunks.erase(chunks.begin() + std::ptrdiff_t(unused_scripts[i]));
}

}
