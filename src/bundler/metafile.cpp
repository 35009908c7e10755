// The metafile: a JSON description of a build written with fixed indentation and key order, so that
// tools reading it (bundle analysers) and tests comparing it see the same text for the same build.

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "base/fmt.h"
#include "bundler/css_file.h"
#include "bundler/html_page.h"
#include "bundler/json_text.h"
#include "bundler/output_file.h"

namespace kiv::bundler {

namespace {

// The enum's numeric value indexes the table, so the names must stay in the order of ImportKind's
// values; a kind inserted in the enum needs its name inserted at the same position here. A value
// past the end of the table gives an empty string instead of reading out of bounds, and the entry
// at index 7 is empty as well.
std::string_view import_kind_name(ImportKind kind)
{
    static constexpr std::string_view names[] = {
        "entry-point-run", "entry-point-build", "import-statement", "require-call", "dynamic-import", "require-resolve",
        "import-rule", "", "url-token", "composes", "html_manifest", "internal",
    };
    const size_t index = size_t(kind);
    return index < std::size(names) ? names[index] : std::string_view();
}

// Decides which files may be named in the output at all. Index 0 is excluded, and the bounds test
// stands before the lookups, so callers may pass an index that names no file. A file also needs
// both a path and a pretty path, because the pretty path serves as its key in the output.
bool describable(const BundleGraph& graph, uint32_t source_index)
{
    return source_index != 0 && source_index < graph.files.size() && !graph.files[source_index].path.empty()
        && !graph.files[source_index].pretty_path.empty();
}

// A sheet or page is described as written, not as the module that stands in for it.
const std::vector<FileReference>* references_of(const InputFile& file)
{
    // Null means the file is neither sheet nor page, and callers then go on to the parsed tree.
    return file.css ? &file.css->records : file.html ? &file.html->references : nullptr;
}

// Size of the text as the user wrote it. The more specific cases come first: for sheets, pages and
// data files the count comes from their own text, and source.contents is used only when none of
// those applies.
size_t input_bytes(const InputFile& file)
{
    return file.css ? file.css->sheet->text().size()
        : file.html ? file.html->text.size()
        : file.has(file_is_data) ? file.own_text.size()
                                 : file.source.contents.size();
}

// "esm", "cjs" or "" (a data file has no module format of its own, whatever module the parser read
// in its place).
std::string_view input_format(const InputFile& file)
{
    // An empty result makes append_input leave the format key out altogether, and the markdown
    // report print a dash or no line for it.
    if (!file.tree || file.has(file_is_data) || references_of(file))
        return {};
    // Tested before the CommonJS case, so a file with ES module syntax that also touches exports
    // or module is reported as esm.
    if (file.tree->has_es_module_syntax)
        return "esm";
    // The commonjs form alone is not enough: the file must really use exports or module. A plain
    // script that uses neither gets no format.
    if (file.tree->module.form == parser::ModuleSummary::commonjs && (file.tree->module.uses_exports || file.tree->module.uses_module))
        return "cjs";
    return {};
}

// Calls `visit(path shown, kind, external, original)` for each import of the file, in order.
template <typename Visit>
void for_each_input_import(const BundleGraph& graph, const InputFile& file, Visit&& visit)
{
    // An index inside the graph means the import was bundled, and the target's pretty path is
    // shown; otherwise the path as written is shown and the import is external. So "./b" resolved
    // to src/b.js is visited with "src/b.js" and original "./b", while an external "fs" is visited
    // with "fs" for both.
    auto one = [&](std::string_view path, ImportKind kind, uint32_t source_index) {
        const bool bundled = source_index < graph.files.size();
        visit(bundled ? std::string_view(graph.files[source_index].pretty_path) : path, import_kind_name(kind), !bundled, path);
    };
    if (const std::vector<FileReference>* references = references_of(file)) {
        // An external reference has its index replaced by no_index, so that the lambda's bounds
        // test classes it as external whatever source_index holds.
        for (const FileReference& reference : *references)
            one(reference.path, reference.kind, reference.external ? no_index : reference.source_index);
    } else if (file.tree) {
        for (const ImportRecord& record : file.tree->import_records) {
            // Records with this path are left out of the metafile and the report; every other
            // record is passed on, even when the same path occurs twice.
            if (record.path != "kiv:wrap")
                one(record.path, record.kind, record.source_index);
        }
    }
}

// Appends one member of the "inputs" object. The caller writes the separator and indentation
// before it, so nothing here may add a trailing comma; the same split holds for append_output.
void append_input(std::string& out, const BundleGraph& graph, const InputFile& file)
{
    append_json_string(out, file.pretty_path);
    out += ": {\n      \"bytes\": ";
    out += std::to_string(input_bytes(file));
    out += ",\n      \"imports\": [";
    // Each list element writes its separator before itself, which avoids a comma after the last
    // one. The flag also tells, after the loop, whether anything was written.
    bool first = true;
    for_each_input_import(graph, file, [&](std::string_view path, std::string_view kind, bool external, std::string_view original) {
        out += first ? "\n" : ",\n";
        first = false;
        out += "        {\n          \"path\": ";
        append_json_string(out, path);
        out += ",\n          \"kind\": ";
        append_json_string(out, kind);
        if (external)
            out += ",\n          \"external\": true";
        out += ",\n          \"original\": ";
        append_json_string(out, original);
        out += "\n        }";
    });
    // With no imports the bracket closes on the same line, giving "[]"; otherwise it goes on a
    // line of its own.
    out += first ? "]" : "\n      ]";
    // The format is either esm or cjs here, so it can be put between quotes without JSON escaping.
    if (const std::string_view format = input_format(file); !format.empty()) {
        out += ",\n      \"format\": \"";
        out += format;
        out += '"';
    }
    out += "\n    }";
}

// The sheet a script entry's imported style sheets went to, written beside it.
std::string_view css_bundle_of(const std::vector<LinkedChunk>& chunks, const LinkedChunk& chunk)
{
    // Sheets, pages and chunks with no entry point have no sheet beside them, so they are ruled
    // out before the search.
    if (chunk.relative_path.ends_with(".css") || chunk.relative_path.ends_with(".html") || chunk.entry_point == no_index)
        return {};
    // The sheet is found by name alone: the chunk's own output path with its extension changed
    // must equal another chunk's path exactly. This relies on sheets being named by the same rule
    // as their script.
    const std::string sheet = with_output_extension(chunk.relative_path, "css");
    // The result is a view of the matching chunk's path and not of the local string, so it stays
    // valid as long as the chunks do.
    for (const LinkedChunk& other : chunks)
        if (other.relative_path == sheet)
            return other.relative_path;
    return {};
}

// Appends one member of the "outputs" object. The keys bytes, inputs, imports and exports are
// written for every output, even when empty; entryPoint and cssBundle appear only where they
// apply. The full chunk list is needed to turn chunk indexes into paths and to look for the sheet.
void append_output(std::string& out, const BundleGraph& graph, const std::vector<LinkedChunk>& chunks,
                   const LinkedChunk& chunk)
{
    append_json_string(out, chunk.relative_path);
    out += ": {\n      \"bytes\": ";
    out += std::to_string(chunk.code.size());
    out += ",\n      \"inputs\": {";
    bool first = true;
    for (const auto& [source_index, bytes] : chunk.files_in_output) {
        // Files that cannot be named are dropped, so the bytesInOutput values may add up to less
        // than the chunk's own byte count.
        if (!describable(graph, source_index))
            continue;
        out += first ? "\n        " : ",\n        ";
        first = false;
        append_json_string(out, graph.files[source_index].pretty_path);
        out += ": {\n          \"bytesInOutput\": ";
        out += std::to_string(bytes);
        out += "\n        }";
    }
    out += "\n      }";
    // Chunks load one another only with code splitting.
    out += ",\n      \"imports\": [";
    first = true;
    for (const auto& [target, kind] : chunk.chunk_imports) {
        // Targets are positions in the chunk list, so that list must reach this function
        // unfiltered and in its original order. A target beyond its end is skipped.
        if (target >= chunks.size())
            continue;
        out += first ? "\n" : ",\n";
        first = false;
        out += "        {\n          \"path\": ";
        append_json_string(out, chunks[target].relative_path);
        out += ",\n          \"kind\": ";
        append_json_string(out, import_kind_name(kind));
        out += "\n        }";
    }
    // Unlike the imports of an input, an empty list here still closes on a new line. Changing that
    // would alter the text that tests compare.
    out += "\n      ]";
    out += ",\n      \"exports\": [";
    // A chunk made for an import() target is an entry point's chunk too.
    const bool is_entry = chunk.entry_source < graph.files.size();
    // Only a chunk with an entry source lists its exports; a shared chunk gets an empty list even
    // if it has names in chunk.exports.
    if (is_entry && !chunk.exports.empty()) {
        for (size_t i = 0; i < chunk.exports.size(); ++i) {
            out += i == 0 ? "\n        " : ",\n        ";
            append_json_string(out, chunk.exports[i]);
        }
        out += "\n      ]";
    } else {
        out += "]";
    }
    // Stricter than is_entry: an entry source inside the graph but without a printable path lists
    // its exports yet gets no entryPoint key.
    if (is_entry && describable(graph, chunk.entry_source)) {
        out += ",\n      \"entryPoint\": ";
        append_json_string(out, graph.files[chunk.entry_source].pretty_path);
    }
    if (const std::string_view sheet = css_bundle_of(chunks, chunk); !sheet.empty()) {
        out += ",\n      \"cssBundle\": ";
        append_json_string(out, sheet);
    }
    out += "\n    }";
}

// The files the metafile lists as inputs, in its order: the files only sheets and pages reach (by
// @import, url() or a tag) are inputs too.
std::vector<uint32_t> metafile_inputs(const BundleGraph& graph)
{
    // The vector is both the result and the work queue: it starts with the reachable files, and
    // the loop below appends to it while walking it, so a sheet found through a page has its own
    // references followed in turn.
    std::vector<uint32_t> inputs = reachable_files(graph);
    // One mark per file, set when the file is queued. It keeps a file from being listed twice and
    // ends the walk when two sheets import each other.
    std::vector<uint8_t> listed(graph.files.size(), 0);
    for (uint32_t index : inputs)
        listed[index] = 1;
    // The loop goes by index and reads size() again on each turn because push_back below may move
    // the vector's storage, which would invalidate iterators.
    for (size_t i = 0; i < inputs.size(); i++) {
        const InputFile& file = graph.files[inputs[i]];
        const std::vector<FileReference>* references = file.css ? &file.css->records : file.html ? &file.html->references : nullptr;
        // A file that is neither sheet nor page gives an empty list here: the imports of scripts
        // are not followed in this loop, only the references of sheets and pages.
        for (const FileReference& reference : references ? *references : std::vector<FileReference>()) {
            if (!reference.external && reference.source_index < graph.files.size() && !listed[reference.source_index]) {
                listed[reference.source_index] = 1;
                inputs.push_back(reference.source_index);
            }
        }
    }
    // Filtering comes last so that the references of a file that cannot be named are still
    // followed before the file itself is dropped.
    std::erase_if(inputs, [&](uint32_t index) { return !describable(graph, index); });
    return inputs;
}

} // namespace

// Writes the inputs in the order of metafile_inputs and the outputs in chunk order. Nothing is
// sorted here, so equal text for equal builds depends on those two orders being stable.
std::string metafile_json(const BundleGraph& graph, const std::vector<LinkedChunk>& chunks)
{
    std::string out = "{\n  \"inputs\": {";
    bool first = true;
    for (uint32_t index : metafile_inputs(graph)) {
        out += first ? "\n    " : ",\n    ";
        first = false;
        append_input(out, graph, graph.files[index]);
    }
    out += "\n  },\n  \"outputs\": {";
    first = true;
    for (const LinkedChunk& chunk : chunks) {
        // Chunks without a path are not outputs. They are skipped here and not removed from the
        // list, since chunk_imports refers to chunks by position.
        if (chunk.relative_path.empty())
            continue;
        out += first ? "\n    " : ",\n    ";
        first = false;
        append_output(out, graph, chunks, chunk);
    }
    out += "\n  }\n}\n";
    return out;
}

namespace {

// The views point into the graph's strings and the static kind names, so the report data must not
// outlive the graph.
struct ReportImport {
    std::string_view path, kind, original;
    bool external = false;
};

struct ReportInput {
    std::string_view path, format;
    // The metafile gives a JSON file no format (as esbuild's does); the report counts them all the same.
    bool json = false;
    uint64_t contribution = 0; // bytes in every output together
    std::vector<ReportImport> imports;
    std::vector<std::string_view> importers; // each importing file once, in input order
};

std::string code_span(std::string_view text) { return "`" + std::string(text) + "`"; }

// An empty build has a total of 0 and prints 0.0% instead of dividing by zero. A share of 1 in 3
// prints 33.3%.
std::string percent_of(uint64_t share, uint64_t total)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", total == 0 ? 0.0 : 100.0 * double(share) / double(total));
    return text;
}

} // namespace

// Works in passes that depend on each other: collect every input with its imports, add up bytes
// from the chunks, then derive the importers, and only then print. The later passes find inputs
// through by_path, so it must be complete before they start.
std::string metafile_markdown(const BundleGraph& graph, const std::vector<LinkedChunk>& chunks)
{
    std::vector<ReportInput> inputs;
    std::unordered_map<std::string_view, size_t> by_path;
    for (uint32_t index : metafile_inputs(graph)) {
        const InputFile& file = graph.files[index];
        ReportInput input;
        input.path = file.pretty_path;
        input.format = input_format(file);
        input.json = file.loader == ast::Loader::json || file.loader == ast::Loader::jsonc;
        for_each_input_import(graph, file, [&](std::string_view path, std::string_view kind, bool external, std::string_view original) {
            input.imports.push_back({ path, kind, original, external });
        });
        // Stores the position the input is about to take, hence before the push_back. Positions
        // stay valid while the vector grows, where pointers would not. If two files share a pretty
        // path, the first one keeps the key and receives the bytes and importers of both.
        by_path.emplace(input.path, inputs.size());
        inputs.push_back(std::move(input));
    }
    uint64_t total = 0;
    size_t entries = 0;
    std::vector<const LinkedChunk*> outputs;
    for (const LinkedChunk& chunk : chunks) {
        if (chunk.relative_path.empty())
            continue;
        outputs.push_back(&chunk);
        total += chunk.code.size();
        // The test adds 0 or 1, so each output raises the count by at most one.
        entries += describable(graph, chunk.entry_source);
        // Sums over all outputs: a file with 300 bytes in one chunk and 200 in another ends with a
        // contribution of 500.
        for (const auto& [source_index, bytes] : chunk.files_in_output)
            if (describable(graph, source_index))
                if (auto found = by_path.find(graph.files[source_index].pretty_path); found != by_path.end())
                    inputs[found->second].contribution += bytes;
    }
    size_t externals = 0, esm = 0, cjs = 0, json = 0, in_node_modules = 0;
    uint64_t node_modules_bytes = 0;
    for (const ReportInput& input : inputs) {
        esm += input.format == "esm";
        cjs += input.format == "cjs";
        json += input.json;
        // Matches the text anywhere in the path, and counts such files even when they contribute
        // no bytes.
        if (input.path.find("node_modules") != std::string_view::npos) {
            in_node_modules++;
            node_modules_bytes += input.contribution;
        }
        for (const ReportImport& import : input.imports) {
            // Counts import records and not distinct modules, so two files importing the same
            // external module add 2.
            externals += import.external;
            if (import.external)
                continue;
            // A bundled import shows its target's pretty path, which is the key used in by_path. A
            // target that was not listed as an input is not found and gets no importers.
            if (auto found = by_path.find(import.path); found != by_path.end()) {
                std::vector<std::string_view>& importers = inputs[found->second].importers;
                // A file that imports the same module twice, say by a statement and by import(),
                // is listed once, so the import counts below are counts of files.
                if (std::find(importers.begin(), importers.end(), input.path) == importers.end())
                    importers.push_back(input.path);
            }
        }
    }
    auto size = [](uint64_t bytes) { return fmt::byte_size(bytes); };

    std::string out = "# Bundle Analysis Report\n\nThis report helps identify bundle size issues, dependency bloat, and optimization opportunities.\n\n"
                      "## Table of Contents\n\n- [Quick Summary](#quick-summary)\n"
                      "- [Largest Modules by Output Contribution](#largest-modules-by-output-contribution)\n"
                      "- [Entry Point Analysis](#entry-point-analysis)\n- [Dependency Chains](#dependency-chains)\n"
                      "- [Full Module Graph](#full-module-graph)\n- [Raw Data for Searching](#raw-data-for-searching)\n\n";
    out += "## Quick Summary\n\n| Metric | Value |\n|--------|-------|\n";
    out += "| Total output size | " + size(total) + " |\n";
    out += "| Input modules | " + std::to_string(inputs.size()) + " |\n";
    out += "| Entry points | " + std::to_string(entries) + " |\n";
    // The subtraction cannot wrap below zero, since entries never exceeds the number of outputs: 5
    // outputs with 2 entries give 3.
    out += "| Code-split chunks | " + std::to_string(outputs.size() - entries) + " |\n";
    out += "| node_modules contribution | " + std::to_string(in_node_modules) + " files (" + size(node_modules_bytes) + ") |\n";
    out += "| ESM modules | " + std::to_string(esm) + " |\n";
    out += "| CommonJS modules | " + std::to_string(cjs) + " |\n";
    out += "| JSON files | " + std::to_string(json) + " |\n";
    out += "| External imports | " + std::to_string(externals) + " |\n";

    out += "\n## Largest Modules by Output Contribution\n\nModules sorted by bytes contributed to the output bundle. Large modules may indicate bloat.\n\n"
           "| Output Bytes | % of Total | Module | Format |\n|--------------|------------|--------|--------|\n";
    // Pointers into inputs are taken from here on, so nothing may be added to or removed from that
    // vector any more.
    std::vector<const ReportInput*> largest;
    for (const ReportInput& input : inputs)
        largest.push_back(&input);
    // The stable sort keeps modules of equal size in input order, so the report does not vary
    // between runs of the same build.
    std::stable_sort(largest.begin(), largest.end(), [](const ReportInput* a, const ReportInput* b) { return a->contribution > b->contribution; });
    // The order is descending, so the first module with no contribution ends the table.
    for (size_t i = 0; i < largest.size() && i < 20 && largest[i]->contribution > 0; i++) {
        out += "| " + size(largest[i]->contribution) + " | " + percent_of(largest[i]->contribution, total) + " | " + code_span(largest[i]->path)
            + " | " + (largest[i]->format.empty() ? std::string("-") : std::string(largest[i]->format)) + " |\n";
    }
    if (largest.size() > 20) {
        // The size test above makes begin() + 20 valid. Only modules that contribute are counted:
        // with 26 inputs of which 23 contribute, the note says 3 more.
        const size_t more = size_t(std::count_if(largest.begin() + 20, largest.end(), [](const ReportInput* input) { return input->contribution > 0; }));
        if (more)
            out += "\n*...and " + std::to_string(more) + " more modules with output contribution*\n";
    }

    out += "\n## Entry Point Analysis\n\nEach entry point and the total code it loads (including shared chunks).\n\n";
    for (const LinkedChunk* chunk : outputs) {
        // The same test as for the entry count in the summary, so the number of sections here
        // matches it.
        if (!describable(graph, chunk->entry_source))
            continue;
        out += "### Entry: " + code_span(graph.files[chunk->entry_source].pretty_path) + "\n\n";
        out += "**Output file**: " + code_span(chunk->relative_path) + "\n";
        out += "**Bundle size**: " + size(chunk->code.size()) + "\n";
        if (const std::string_view sheet = css_bundle_of(chunks, *chunk); !sheet.empty())
            out += "**CSS bundle**: " + code_span(sheet) + "\n";
        if (!chunk->exports.empty()) {
            out += "**Exports**: ";
            // Shows at most ten names; 13 exports give ten followed by "...+3 more".
            for (size_t i = 0; i < chunk->exports.size() && i < 10; i++)
                out += (i ? ", " : "") + code_span(chunk->exports[i]);
            if (chunk->exports.size() > 10)
                out += " ...+" + std::to_string(chunk->exports.size() - 10) + " more";
            out += "\n";
        }
        if (!chunk->chunk_imports.empty()) {
            out += "\n**Loads these chunks** (code-splitting):\n\n";
            for (const auto& [target, kind] : chunk->chunk_imports)
                if (target < chunks.size())
                    out += "- " + code_span(chunks[target].relative_path) + " (" + size(chunks[target].code.size()) + ")\n";
        }
        // Pairs of source index and bytes in this chunk alone, unlike the contribution used
        // elsewhere, which spans all outputs.
        std::vector<std::pair<uint32_t, uint32_t>> modules;
        for (const auto& entry : chunk->files_in_output)
            if (describable(graph, entry.first))
                modules.push_back(entry);
        std::stable_sort(modules.begin(), modules.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        out += "\n**Bundled modules** (sorted by contribution):\n\n| Bytes | Module |\n|-------|--------|\n";
        for (size_t i = 0; i < modules.size() && i < 10; i++)
            out += "| " + size(modules[i].second) + " | " + code_span(graph.files[modules[i].first].pretty_path) + " |\n";
        if (modules.size() > 10)
            out += "\n*...and " + std::to_string(modules.size() - 10) + " more modules*\n";
        out += "\n";
    }

    out += "## Dependency Chains\n\nFor each module, shows what files import it. Use this to understand why a module is included.\n\n"
           "### Most Commonly Imported Modules\n\nModules imported by many files. Extracting these to shared chunks may help.\n\n"
           "| Import Count | Module | Imported By |\n|--------------|--------|-------------|\n";
    std::vector<const ReportInput*> shared;
    for (const ReportInput& input : inputs)
        if (input.importers.size() > 1)
            shared.push_back(&input);
    // Ties keep input order, as in the size table.
    std::stable_sort(shared.begin(), shared.end(), [](const ReportInput* a, const ReportInput* b) { return a->importers.size() > b->importers.size(); });
    for (size_t i = 0; i < shared.size() && i < 15; i++) {
        out += "| " + std::to_string(shared[i]->importers.size()) + " | " + code_span(shared[i]->path) + " | ";
        // Names the first three importers only: five importers print three names and then ", +2
        // more".
        for (size_t j = 0; j < shared[i]->importers.size() && j < 3; j++)
            out += (j ? ", " : "") + code_span(shared[i]->importers[j]);
        if (shared[i]->importers.size() > 3)
            out += ", +" + std::to_string(shared[i]->importers.size() - 3) + " more";
        out += " |\n";
    }

    out += "\n## Full Module Graph\n\nComplete dependency information for each module.\n\n";
    std::vector<const ReportInput*> by_name;
    for (const ReportInput& input : inputs)
        by_name.push_back(&input);
    // This order by path is used for the module graph and again for the raw data lists below.
    std::sort(by_name.begin(), by_name.end(), [](const ReportInput* a, const ReportInput* b) { return a->path < b->path; });
    // Returns 0 for a path that is not a listed input, and the caller leaves out the size when it
    // is 0.
    auto contribution_of = [&](std::string_view path) -> uint64_t {
        auto found = by_path.find(path);
        return found == by_path.end() ? 0 : inputs[found->second].contribution;
    };
    for (const ReportInput* input : by_name) {
        out += "### " + code_span(input->path) + "\n\n";
        if (input->contribution)
            out += "- **Output contribution**: " + size(input->contribution) + "\n";
        if (!input->format.empty())
            out += "- **Format**: " + std::string(input->format) + "\n";
        // No listed input imports this module, which is the usual case for an entry point.
        if (input->importers.empty()) {
            out += "- **Imported by**: (entry point or orphan)\n";
        } else {
            out += "- **Imported by** (" + std::to_string(input->importers.size()) + " files):";
            for (size_t j = 0; j < input->importers.size() && j < 5; j++)
                out += " " + code_span(input->importers[j]);
            if (input->importers.size() > 5)
                out += " +" + std::to_string(input->importers.size() - 5) + " more";
            out += "\n";
        }
        out += input->imports.empty() ? "- **Imports**: (none)\n" : "- **Imports**:\n";
        for (const ReportImport& import : input->imports) {
            out += "  - " + code_span(import.path) + " (" + std::string(import.kind);
            if (import.external)
                out += ", **external**";
            else if (const uint64_t bytes = contribution_of(import.path))
                out += ", contributes " + size(bytes);
            if (!import.original.empty())
                out += ", specifier: " + code_span(import.original);
            out += ")\n";
        }
        out += "\n";
    }

    out += "## Raw Data for Searching\n\nThis section contains raw, grep-friendly data. Use these patterns:\n"
           "- `[MODULE:` - Find all modules\n- `[OUTPUT_BYTES:` - Find output contribution for each module\n"
           "- `[IMPORT:` - Find all import relationships\n- `[IMPORTED_BY:` - Find reverse dependencies\n"
           "- `[ENTRY:` - Find entry points\n- `[EXTERNAL:` - Find external imports\n- `[NODE_MODULES:` - Find node_modules files\n";
    // The raw lists print exact byte counts and are not cut short, unlike the tables above, so a
    // search through them covers every input. Each record stays on one line for that reason.
    out += "\n### All Modules\n\n```\n";
    for (const ReportInput* input : by_name) {
        out += "[MODULE: " + std::string(input->path) + "]\n";
        if (input->contribution)
            out += "[OUTPUT_BYTES: " + std::string(input->path) + " = " + std::to_string(input->contribution) + " bytes]\n";
        if (!input->format.empty())
            out += "[FORMAT: " + std::string(input->path) + " = " + std::string(input->format) + "]\n";
    }
    out += "```\n\n### All Imports\n\n```\n";
    // One line per import record, so a module imported twice by the same file gives two lines here
    // but a single one under the reverse dependencies.
    for (const ReportInput* input : by_name)
        for (const ReportImport& import : input->imports)
            out += import.external ? "[EXTERNAL: " + std::string(input->path) + " imports " + std::string(import.path) + "]\n"
                                   : "[IMPORT: " + std::string(input->path) + " -> " + std::string(import.path) + "]\n";
    out += "```\n\n### Reverse Dependencies (Imported By)\n\n```\n";
    for (const ReportInput* input : by_name)
        for (std::string_view importer : input->importers)
            out += "[IMPORTED_BY: " + std::string(input->path) + " <- " + std::string(importer) + "]\n";
    out += "```\n\n### Entry Points\n\n```\n";
    for (const LinkedChunk* chunk : outputs)
        if (describable(graph, chunk->entry_source))
            out += "[ENTRY: " + graph.files[chunk->entry_source].pretty_path + " -> " + chunk->relative_path + " (" + std::to_string(chunk->code.size()) + " bytes)]\n";
    out += "```\n\n### node_modules Summary\n\n```\n";
    // Modules without any output bytes are still listed, only without the contribution.
    for (const ReportInput* input : by_name) {
        if (input->path.find("node_modules") == std::string_view::npos)
            continue;
        out += "[NODE_MODULES: " + std::string(input->path);
        out += input->contribution ? " (contributes " + std::to_string(input->contribution) + " bytes)]\n" : std::string("]\n");
    }
    out += "```\n";
    return out;
}

} // namespace kiv::bundler
