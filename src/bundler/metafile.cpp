// The metafile: a JSON description of a build written with fixed indentation and key order, so that
// tools reading it (bundle analysers) and tests comparing it see the same text for the same build.

#include <string>

#include "bundler/css_file.h"
#include "bundler/html_page.h"
#include "bundler/json_text.h"
#include "bundler/output_file.h"

namespace kiv::bundler {

namespace {

std::string_view import_kind_name(ImportKind kind)
{
    static constexpr std::string_view names[] = {
        "entry-point-run", "entry-point-build", "import-statement", "require-call", "dynamic-import", "require-resolve",
        "import-rule", "", "url-token", "composes", "html_manifest", "internal",
    };
    const size_t index = size_t(kind);
    return index < std::size(names) ? names[index] : std::string_view();
}

bool describable(const BundleGraph& graph, uint32_t source_index)
{
    return source_index != 0 && source_index < graph.files.size() && !graph.files[source_index].path.empty()
        && !graph.files[source_index].pretty_path.empty();
}

void append_input(std::string& out, const BundleGraph& graph, const InputFile& file)
{
    append_json_string(out, file.pretty_path);
    out += ": {\n      \"bytes\": ";
    // A sheet or page is described as written, not as the module that stands in for it.
    const std::vector<FileReference>* references = file.css ? &file.css->records : file.html ? &file.html->references : nullptr;
    const size_t bytes = file.css ? file.css->sheet->text().size()
        : file.html                ? file.html->text.size()
        : file.has(file_is_data)   ? file.own_text.size()
                                   : file.source.contents.size();
    out += std::to_string(bytes);
    out += ",\n      \"imports\": [";
    bool first = true;
    auto add_import = [&](std::string_view path, ImportKind kind, uint32_t source_index) {
        out += first ? "\n" : ",\n";
        first = false;
        out += "        {\n          \"path\": ";
        const bool bundled = source_index < graph.files.size();
        append_json_string(out, bundled ? std::string_view(graph.files[source_index].pretty_path) : path);
        out += ",\n          \"kind\": ";
        append_json_string(out, import_kind_name(kind));
        if (!bundled)
            out += ",\n          \"external\": true";
        out += ",\n          \"original\": ";
        append_json_string(out, path);
        out += "\n        }";
    };
    if (references) {
        for (const FileReference& reference : *references)
            add_import(reference.path, reference.kind, reference.external ? no_index : reference.source_index);
    } else if (file.tree) {
        for (const ImportRecord& record : file.tree->import_records) {
            if (record.path != "kiv:wrap")
                add_import(record.path, record.kind, record.source_index);
        }
    }
    out += first ? "]" : "\n      ]";
    // A data file has no module format of its own, whatever module the parser read in its place.
    if (file.tree && !file.has(file_is_data) && !references) {
        if (file.tree->has_es_module_syntax)
            out += ",\n      \"format\": \"esm\"";
        else if (file.tree->module.form == parser::ModuleSummary::commonjs
                 && (file.tree->module.uses_exports || file.tree->module.uses_module))
            out += ",\n      \"format\": \"cjs\"";
    }
    out += "\n    }";
}

void append_output(std::string& out, const BundleGraph& graph, const std::vector<LinkedChunk>& chunks,
                   const LinkedChunk& chunk)
{
    append_json_string(out, chunk.relative_path);
    out += ": {\n      \"bytes\": ";
    out += std::to_string(chunk.code.size());
    out += ",\n      \"inputs\": {";
    bool first = true;
    for (const auto& [source_index, bytes] : chunk.files_in_output) {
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
    out += "\n      ]";
    out += ",\n      \"exports\": [";
    // A chunk made for an import() target is an entry point's chunk too.
    const bool is_entry = chunk.entry_source < graph.files.size();
    if (is_entry && !chunk.exports.empty()) {
        for (size_t i = 0; i < chunk.exports.size(); ++i) {
            out += i == 0 ? "\n        " : ",\n        ";
            append_json_string(out, chunk.exports[i]);
        }
        out += "\n      ]";
    } else {
        out += "]";
    }
    if (is_entry && describable(graph, chunk.entry_source)) {
        out += ",\n      \"entryPoint\": ";
        append_json_string(out, graph.files[chunk.entry_source].pretty_path);
    }
    out += "\n    }";
}

} // namespace

std::string metafile_json(const BundleGraph& graph, const std::vector<LinkedChunk>& chunks)
{
    std::string out = "{\n  \"inputs\": {";
    bool first = true;
    // The files only sheets and pages reach (by @import, url() or a tag) are inputs too.
    std::vector<uint32_t> inputs = reachable_files(graph);
    std::vector<uint8_t> listed(graph.files.size(), 0);
    for (uint32_t index : inputs)
        listed[index] = 1;
    for (size_t i = 0; i < inputs.size(); i++) {
        const InputFile& file = graph.files[inputs[i]];
        const std::vector<FileReference>* references = file.css ? &file.css->records : file.html ? &file.html->references : nullptr;
        for (const FileReference& reference : references ? *references : std::vector<FileReference>()) {
            if (!reference.external && reference.source_index < graph.files.size() && !listed[reference.source_index]) {
                listed[reference.source_index] = 1;
                inputs.push_back(reference.source_index);
            }
        }
    }
    for (uint32_t index : inputs) {
        if (!describable(graph, index))
            continue;
        out += first ? "\n    " : ",\n    ";
        first = false;
        append_input(out, graph, graph.files[index]);
    }
    out += "\n  },\n  \"outputs\": {";
    first = true;
    for (const LinkedChunk& chunk : chunks) {
        if (chunk.relative_path.empty())
            continue;
        out += first ? "\n    " : ",\n    ";
        first = false;
        append_output(out, graph, chunks, chunk);
    }
    out += "\n  }\n}\n";
    return out;
}

} // namespace kiv::bundler
