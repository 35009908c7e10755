/*
 * Walks a page with the streaming rewriter, throws the rewritten text away and keeps an import
 * record for each tag attribute that names a file. scan_html_entry registers on_tag for the rows
 * of the tag table, and on_tag passes each non-empty value through choose_import_path before
 * storing it. The records borrow their paths from the same HtmlScan, so both must be kept
 * together.
 */
#include "bundler/html_scan.h"

#include <memory>

#include "html/rewriter.h"
#include "sys/path.h"
#include "sys/syscalls.h"

namespace kiv::bundler {

namespace {

struct RowContext {
    HtmlScan* scan;
    std::string_view html_path;
    const HtmlTagRow* row;
};

html::Directive on_tag(void* context, html::Element& element)
{
    auto* row = static_cast<RowContext*>(context);
    std::string_view value;
    if (!element.get_attribute(row->row->attribute, value) || value.empty())
        return html::Directive::proceed;
    // A deque keeps earlier strings in place as it grows, so paths already borrowed by records
    // stay valid.
    std::string& path = row->scan->paths.emplace_back(choose_import_path(value, row->html_path));
    ImportRecord record;
    record.path = path;
    record.kind = row->row->kind;
    row->scan->records.push_back(record);
    return html::Directive::proceed;
}

void discard(void*, const char*, size_t) {}

}  // namespace

// The value must not be empty, as its first character is read; on_tag filters empty ones out. A
// site path that cannot be joined gives an empty string.
std::string choose_import_path(std::string_view value, std::string_view html_path)
{
    const size_t n = value.size();
    if (n == 1)
        return std::string(value);
    char buffer[4096];
    if (value.front() == '/') {
        std::string_view rest = value.substr(1);
        Maybe<std::string_view> joined = path_join_into_buf(top_level_directory(), buffer, std::span(&rest, 1));
        return joined ? std::string(*joined) : std::string();
    }
    if (n == 2 || value.front() == '.' || value[1] == '/')
        return std::string(value);
    // Only names with a short extension (app.js, style.css, logo.png) are looked for next to the page.
    const size_t dot = value.rfind('.');
    // The count includes the dot: "style.css" gives 9 - 5 = 4 and is looked up, "page.html" gives
    // 5 and is returned unchanged.
    if (dot == std::string_view::npos || n - dot > 4)
        return std::string(value);
    const size_t slash = html_path.rfind('/');
    if (slash == std::string_view::npos)
        return std::string(value);
    // For a page directly under the root, the part before the slash would be empty.
    std::string_view directory = slash == 0 ? std::string_view("/") : html_path.substr(0, slash);
    Maybe<std::string_view> joined = path_join_into_buf_z(directory, buffer, std::span(&value, 1));
    if (!joined || !sys::stat(joined->data()))
        return std::string(value);
    return std::string(*joined);
}

bool parse_tag_table(std::vector<std::shared_ptr<const html::Selector>>& selectors, std::string& error)
{
    selectors.clear();
    for (const HtmlTagRow& row : html_tag_table) {
        auto selector = std::make_shared<html::Selector>();
        if (!html::parse_selector(row.selector, *selector, error))
            return false;
        selectors.push_back(std::move(selector));
    }
    return true;
}

bool scan_html_entry(std::string_view source, std::string_view html_path, HtmlScan& scan, std::string& error)
{
    html::Builder builder;
    std::vector<RowContext> contexts;
    if (!add_tag_table(builder, contexts, on_tag, [&](const HtmlTagRow& row) { return RowContext {&scan, html_path, &row}; }, error))
        return false;
    html::Rewriter rewriter(builder, discard, nullptr);
    if (!rewriter.write(source.data(), source.size()) || !rewriter.end()) {
        error = rewriter.last_error();
        return false;
    }
    return true;
}

}  // namespace kiv::bundler
