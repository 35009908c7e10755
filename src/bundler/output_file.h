#pragma once
// What a build hands out: the linker's chunks, and the files the output stage names, writes or gives
// to scripts. The linker (`link_bundle`, in the linker's files) turns a scanned graph into chunks;
// the output stage names them from the naming templates, adds their source maps and writes them.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "bundler/bundle_graph.h"
#include "sys/any_error.h"

namespace kiv::bundler {

// One chunk as the linker leaves it.
struct LinkedChunk {
    std::string code;                // final text, without a source-map comment
    std::string source_map;          // version-3 map JSON when the build asked for maps, else empty
    uint32_t entry_point = no_index; // index into the graph's entry points; no_index for a shared chunk
    std::string relative_path;       // relative to the output directory (`output_path_of` names it)
    // For the metafile, filled by the linker: the files whose code the chunk holds with the bytes
    // each takes there (the runtime module left out), and the entry file's export names in the
    // linker's order.
    std::vector<std::pair<uint32_t, uint32_t>> files_in_output;
    std::vector<std::string> exports;
    // The file whose exports the chunk exports: a given entry point or an import() target
    // (no_index for a shared chunk), and the other chunks it loads (chunk index, how).
    uint32_t entry_source = no_index;
    std::vector<std::pair<uint32_t, ImportKind>> chunk_imports;
};

// Links the scanned graph into chunks: one per entry point, plus shared chunks when splitting. User
// errors (a missing export, an import of a file that failed) go to `graph.log`; the result is then
// an error code. Implemented by the linker.
std::expected<std::vector<LinkedChunk>, AnyErrorCode> link_bundle(BundleGraph& graph);

// Output kinds, numbered as stored.
enum class OutputKind : uint8_t {
    chunk = 0, asset = 1, entry_point = 2, sourcemap = 3, bytecode = 4, module_info = 5, metafile_json = 6,
    metafile_markdown = 7,
};
std::string_view output_kind_name(OutputKind kind); // "chunk", "asset", "entry-point", ...

struct OutputFile {
    std::string path; // absolute
    std::string contents;
    OutputKind kind = OutputKind::chunk;
    uint32_t source_index = no_index;
};

// Eight characters of a content hash, as "[hash]" shows it.
std::string hash_text(uint64_t hash);

// Expands a naming template: "[dir]", "[name]", "[ext]", "[hash]" and "[target]" (placeholders match
// exactly; other text is kept). "[dir]" is the entry's directory relative to the output root, with
// "./" and a leading "/" dropped from the result.
std::string expand_output_template(std::string_view pattern, std::string_view dir, std::string_view name,
                                   std::string_view ext, std::string_view hash, std::string_view target);

// The relative output path of an entry point's chunk ("[dir]/[name].js" by default, the outfile's
// name with --outfile) and of other chunks from the chunk template: one made for an import()
// target (`source_index`) is named after that file, a shared chunk "chunk".
std::string output_path_of(const BundleGraph& graph, uint32_t entry_point, uint64_t content_hash,
                           uint32_t source_index = no_index);

// How a page or sheet at `from_dir` refers to `path` (both relative to the output directory):
// "./logo.png", "../img/logo.png".
std::string output_relative_url(std::string_view from_dir, std::string_view path);
// The MIME type of a file by its extension ("image/png"), "application/octet-stream" when unknown.
std::string_view mime_type_of(std::string_view path);
std::string_view output_dir_of(std::string_view path); // "" for a name without a directory
std::string with_output_extension(std::string_view path, std::string_view ext); // "a/b.js", "css" -> "a/b.css"

// The metafile document of a build: its inputs (size, imports and module format of each bundled
// file) and its outputs (each named chunk's entry). Chunks must have their relative paths.
std::string metafile_json(const BundleGraph& graph, const std::vector<LinkedChunk>& chunks);
// The same build as a Markdown report for reading and for line-oriented searches: a summary, the
// largest modules, each entry point's chunks and modules, who imports what, and grep-friendly lines.
std::string metafile_markdown(const BundleGraph& graph, const std::vector<LinkedChunk>& chunks);

// Turns the chunks into output files: code with its "//# sourceMappingURL=" comment (or an inline
// data URL) and the ".map" files, and the metafile when the build names one. Paths are absolute
// under the output directory.
std::vector<OutputFile> output_files_of(const BundleGraph& graph, std::vector<LinkedChunk> chunks);

// The engine's compiled code of a finished chunk's text (an ES module for esm, the CommonJS wrapper
// program for cjs); empty when the engine cannot compile it. The bundler has no engine: the
// engine-facing side installs the generator once at start-up.
using BytecodeGenerator = std::string (*)(OutputFormat format, std::string_view code, std::string_view source_url);
void set_bytecode_generator(BytecodeGenerator generator);
BytecodeGenerator bytecode_generator();

// The serialized import and export summary of a finished ES-module chunk, as the engine links it;
// empty when the text does not read back as an ES module.
std::string es_module_summary(std::string_view path, std::string_view code);

// Writes every file, making directories as needed. The first failure is returned, with its path
// in `failed_path`.
AnyErrorCode write_output_files(const std::vector<OutputFile>& files, std::string& failed_path);

} // namespace kiv::bundler
