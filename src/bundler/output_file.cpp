// The output stage: chunk names from the naming templates, source-map comments and companion files,
// and the writes into the output directory.

#include "bundler/output_file.h"

#include <algorithm>
#include <atomic>

#include <fcntl.h>

#include "base/base64.h"
#include "base/hash_functions.h"
#include "sys/file_helpers.h"
#include "sys/mkdir.h"

namespace kiv::bundler {

namespace {

// Each chunk goes through output_files_of in a fixed order: banner and footer, path, bytecode
// mark, then source map, companion files and compiled code. Paths are built as text by joining,
// splitting and template expansion, and the disk is touched only in write_output_files, which
// takes the finished list. The order matters because the content hash in a name is taken from the
// text with its banner, and the compiled code from the text with its map comment. The one piece of
// shared state is the bytecode generator, which must be installed before a build that wants
// compiled code.
std::string_view dir_part(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view base_part(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

// Writes the hash in base 36, lowest digit first, and drops what is left after eight digits. A
// small hash is filled up with zeros: 37 gives "11000000".
std::string hash_text(uint64_t hash)
{
    static constexpr char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        out += alphabet[hash % 36];
        hash /= 36;
    }
    return out;
}

namespace {

// An empty directory adds no slash, so the name stays relative instead of becoming a path from the
// root.
std::string join(std::string_view dir, std::string_view name)
{
    if (dir.empty())
        return std::string(name);
    std::string out(dir);
    if (!out.ends_with('/'))
        out += '/';
    out += name;
    return out;
}

// `path` (relative to `from`, or absolute) relative to the directory `to`, with "/" separators.
std::string relative_from(std::string_view from, std::string_view path, std::string_view to)
{
    // The parts collected below are views into this string, so it has to stay alive and unchanged
    // until the result is built.
    std::string absolute = path.starts_with("/") ? std::string(path) : join(from, path);
    std::vector<std::string_view> base, target;
    auto split = [](std::string_view text, std::vector<std::string_view>& out) {
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('/', start);
            if (end == std::string_view::npos)
                end = text.size();
            const std::string_view part = text.substr(start, end - start);
            // A ".." with nothing left to remove is dropped, as at the root of a file system.
            if (part == "..") {
                if (!out.empty())
                    out.pop_back();
            } else if (!part.empty() && part != ".") {
                out.push_back(part);
            }
            start = end + 1;
        }
    };
    split(to, base);
    split(absolute, target);
    // With `to` "/w/out/js" and the file "/w/src/a.ts" only "w" is shared; the two directories
    // left in `to` give "../../", and the result is "../../src/a.ts".
    size_t common = 0;
    while (common < base.size() && common < target.size() && base[common] == target[common])
        ++common;
    std::string out;
    for (size_t i = common; i < base.size(); ++i)
        out += "../";
    for (size_t i = common; i < target.size(); ++i) {
        out += target[i];
        if (i + 1 < target.size())
            out += '/';
    }
    return out;
}

// The linker names a map's sources by their paths from the working directory; a map is read from
// its own directory, so each name is rewritten relative to where the map is written.
void rebase_map_sources(std::string& map, std::string_view working_dir, std::string_view map_dir)
{
    // The key is matched to the letter, with its one space; a map that spells it otherwise is left
    // alone.
    static constexpr std::string_view key = "\"sources\": [";
    const size_t start = map.find(key);
    if (start == std::string::npos)
        return;
    size_t at = start + key.size();
    std::string rebuilt;
    // A "]" inside a quoted name does not end the list, because the inner loop takes each name
    // whole.
    while (at < map.size() && map[at] != ']') {
        if (map[at] != '"') {
            rebuilt += map[at++];
            continue;
        }
        std::string name;
        ++at;
        while (at < map.size() && map[at] != '"') {
            // A name with escapes leaves the map as written: the linker's paths need none.
            if (map[at] == '\\')
                return;
            name += map[at++];
        }
        // The text ended inside a name. Nothing has been written to the map yet, so it stays as it
        // was.
        if (at >= map.size() || map[at] != '"')
            return;
        ++at;
        rebuilt += '"';
        // An empty name stays empty; resolved like the others, it would turn into the path of the
        // working directory.
        rebuilt += name.empty() ? name : relative_from(working_dir, name, map_dir);
        rebuilt += '"';
    }
    // The map changes in this single step, after the whole list has been read, so the early
    // returns above cannot leave it half rewritten.
    map.replace(start + key.size(), at - (start + key.size()), rebuilt);
}

// Whole lines put at the top of a chunk (after a "#!" line); the map's lines move down by as many,
// which the map says with one ";" per line before its first mapping.
void insert_top_lines(LinkedChunk& chunk, std::string_view lines)
{
    // Each call inserts above the lines of earlier calls, so the text added last ends up on top.
    size_t at = 0;
    if (chunk.code.starts_with("#!")) {
        at = chunk.code.find('\n');
        at = at == std::string::npos ? chunk.code.size() : at + 1;
    }
    chunk.code.insert(at, lines);
    static constexpr std::string_view key = "\"mappings\": \"";
    // One ";" goes in for each line break in `lines`, so `lines` must end with one. The banner
    // "a\nb" arrives as two lines and puts ";;" before the first mapping.
    if (const size_t mappings = chunk.source_map.find(key); mappings != std::string::npos)
        chunk.source_map.insert(mappings + key.size(), size_t(std::count(lines.begin(), lines.end(), '\n')), ';');
}

// The banner goes first and the footer last.
void add_banner_and_footer(const BuildOptions& options, LinkedChunk& chunk)
{
    if (!options.banner.empty())
        insert_top_lines(chunk, options.banner + '\n');
    // The footer needs no change to the map, since lines added below the code move none of the
    // mapped ones.
    if (!options.footer.empty()) {
        if (!chunk.code.empty() && !chunk.code.ends_with('\n'))
            chunk.code += '\n';
        chunk.code += options.footer;
        chunk.code += '\n';
    }
}

// Goes by the ending of the path alone. A chunk without a path would count as a script, so chunks
// must be named before this is asked.
bool is_script_chunk(const LinkedChunk& chunk)
{
    return !chunk.relative_path.ends_with(".css") && !chunk.relative_path.ends_with(".html");
}

// A bytecode build marks its chunks for the runtime, which then takes them as written and looks for
// the compiled code beside them; CommonJS output is one function the runtime calls with the
// module's variables.
void mark_for_bytecode(const BuildOptions& options, LinkedChunk& chunk)
{
    if (options.format != OutputFormat::cjs) {
        insert_top_lines(chunk, "// @kiv @bytecode\n");
        return;
    }
    insert_top_lines(chunk, "// @kiv @bytecode @kiv-cjs\n(function(exports, require, module, __filename, __dirname) {\n");
    // The closing "})" needs a line of its own, or a line comment at the end of the code would
    // swallow it.
    if (!chunk.code.empty() && !chunk.code.ends_with('\n'))
        chunk.code += '\n';
    chunk.code += "})\n";
}

// Atomic, so that one thread can install the generator while another reads it. Null means no
// bytecode is made.
std::atomic<BytecodeGenerator> installed_bytecode_generator = nullptr;

std::string_view target_placeholder(Target target)
{
    switch (target) {
    case Target::browser: return "browser";
    case Target::node: return "node";
    default: return "kiv";
    }
}

} // namespace

std::string_view output_kind_name(OutputKind kind)
{
    // The position in this table is the enum's value, so a new kind needs its name at the same
    // place. A value past the end gives an empty name.
    static constexpr std::string_view names[] = {
        "chunk", "asset", "entry-point", "sourcemap", "bytecode", "module_info", "metafile-json", "metafile-markdown",
    };
    const size_t index = size_t(kind);
    return index < std::size(names) ? names[index] : std::string_view();
}

// Walks the pattern once and never scans inserted values again, so a file called "[hash]" keeps
// that text in its name. "[dir]/[name]-[hash].[ext]" with "pages", "home", "abc" and "js" gives
// "pages/home-abc.js".
std::string expand_output_template(std::string_view pattern, std::string_view dir, std::string_view name,
                                   std::string_view ext, std::string_view hash, std::string_view target)
{
    struct Placeholder {
        std::string_view text;
        std::string_view value;
    };
    const Placeholder placeholders[] = {{"[dir]", dir}, {"[name]", name}, {"[ext]", ext}, {"[hash]", hash}, {"[target]", target}};
    std::string out;
    size_t i = 0;
    while (i < pattern.size()) {
        bool replaced = false;
        if (pattern[i] == '[')
            for (const Placeholder& placeholder : placeholders)
                if (pattern.substr(i).starts_with(placeholder.text)) {
                    out += placeholder.value;
                    i += placeholder.text.size();
                    replaced = true;
                    break;
                }
        // A "[" that starts no known placeholder is copied like any other character.
        if (!replaced)
            out += pattern[i++];
    }
    // "[dir]" of an entry at the root leaves "./name" or "/name"; both mean "name".
    std::string cleaned;
    std::string_view rest = out;
    // A leading "../" is kept, because only "./" and "/" are stripped.
    while (rest.starts_with("./") || rest.starts_with("/"))
        rest.remove_prefix(rest[0] == '.' ? 2 : 1);
    for (size_t at = 0; at < rest.size(); ++at) {
        // Skips the slash and the dot and leaves the second slash for the next round: "a/./b"
        // becomes "a/b".
        if (rest.substr(at).starts_with("/./")) {
            ++at;
            continue;
        }
        // Runs of slashes shrink to one, as when an empty "[dir]" stands in the middle of a
        // pattern.
        if (rest[at] == '/' && !cleaned.empty() && cleaned.back() == '/')
            continue;
        cleaned += rest[at];
    }
    return cleaned;
}

std::string output_relative_url(std::string_view from_dir, std::string_view path)
{
    std::string relative = relative_to(from_dir, path);
    return relative.starts_with("../") ? relative : "./" + relative;
}

std::string_view output_dir_of(std::string_view path) { return dir_part(path); }

std::string with_output_extension(std::string_view path, std::string_view ext)
{
    std::string out(path);
    const size_t slash = out.rfind('/');
    const size_t dot = out.rfind('.');
    // Only a dot after the last slash starts an extension: "a.b/c" with "css" becomes "a.b/c.css",
    // and the directory keeps its dot.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        out.resize(dot);
    out += '.';
    out += ext;
    return out;
}

std::string output_path_of(const BundleGraph& graph, uint32_t entry_point, uint64_t content_hash, uint32_t source_index)
{
    const BuildOptions& options = graph.options;
    const std::string_view target = target_placeholder(options.target);
    if (entry_point == no_index || entry_point >= graph.entry_points.size()) {
        // Shared chunks all pass the same directory and name, so "[hash]" is the only placeholder
        // that tells two of them apart.
        if (source_index == no_index || source_index >= graph.files.size())
            return expand_output_template(options.chunk_naming, "", "chunk", "js", hash_text(content_hash), target);
        // An import() target: its path under the entries' common directory, as an entry's is.
        const std::string& path = graph.files[source_index].path;
        std::string_view relative = path;
        // The root must end at a slash, so that "/w/src" does not match "/w/src2/a.ts". A file
        // outside the root keeps only its base name.
        if (!graph.output_root.empty() && relative.starts_with(graph.output_root)
            && (graph.output_root.ends_with('/') || relative.substr(graph.output_root.size()).starts_with("/")))
            relative.remove_prefix(graph.output_root.size());
        else
            relative = base_part(relative);
        while (relative.starts_with("/"))
            relative.remove_prefix(1);
        std::string_view base = base_part(relative);
        // Under the root "/w/src", "/w/src/pages/home.ts" gives the directory "pages" and the name
        // "home". A name whose only dot comes first, such as ".env", is kept whole.
        if (const size_t dot = base.rfind('.'); dot != std::string_view::npos && dot != 0)
            base = base.substr(0, dot);
        return expand_output_template(options.chunk_naming, dir_part(relative), base, "js", hash_text(content_hash), target);
    }
    // The templates and the hash play no part here. Only the file name is returned, because
    // output_files_of takes the directory from the same option.
    if (!options.outfile.empty())
        return std::string(base_part(options.outfile));
    const std::string& name = graph.entry_points[entry_point].output_name;
    return expand_output_template(options.entry_naming, dir_part(name), base_part(name), "js", hash_text(content_hash),
                                  target);
}

// Takes the chunks by value because it edits their text and then moves it into the result.
std::vector<OutputFile> output_files_of(const BundleGraph& graph, std::vector<LinkedChunk> chunks)
{
    const BuildOptions& options = graph.options;
    // The outfile's directory wins over outdir, and an outfile without a directory lands in the
    // working directory.
    std::string out_dir = !options.outfile.empty() ? std::string(dir_part(options.outfile)) : options.outdir;
    if (out_dir.empty() && !options.outfile.empty())
        out_dir = options.working_dir;
    std::vector<OutputFile> files;
    // Comes before naming, so a changed banner or footer also changes the hash in the name.
    for (LinkedChunk& chunk : chunks)
        add_banner_and_footer(options, chunk);
    // A chunk that already has a path keeps it.
    for (LinkedChunk& chunk : chunks)
        if (chunk.relative_path.empty())
            chunk.relative_path = output_path_of(graph, chunk.entry_point, hash::xxhash64(0, chunk.code), chunk.entry_source);
    const BytecodeGenerator generate = options.bytecode ? bytecode_generator() : nullptr;
    // Follows naming because is_script_chunk reads the path; the hash therefore leaves the mark
    // out. The mark also lands above the banner.
    if (generate)
        for (LinkedChunk& chunk : chunks)
            if (is_script_chunk(chunk))
                mark_for_bytecode(options, chunk);
    // Both reports are made here, when the chunks have their paths but still hold their code and
    // maps, which the loop below moves out. They join the list last.
    OutputFile metafile;
    if (!options.metafile.empty()) {
        metafile.path = join(out_dir, options.metafile);
        metafile.kind = OutputKind::metafile_json;
        metafile.contents = metafile_json(graph, chunks);
    }
    OutputFile report;
    if (!options.metafile_markdown.empty()) {
        report.path = join(out_dir, options.metafile_markdown);
        report.kind = OutputKind::metafile_markdown;
        report.contents = metafile_markdown(graph, chunks);
    }
    // The compiled code is of the final text, its map comment included; a chunk the engine cannot
    // compile simply has none, and the runtime parses it.
    auto add_bytecode = [&](const OutputFile& code) {
        if (!generate || code.kind == OutputKind::sourcemap)
            return;
        std::string compiled = generate(options.format, code.contents, code.path);
        if (compiled.empty())
            return;
        OutputFile file;
        file.path = code.path + ".jsc";
        file.kind = OutputKind::bytecode;
        file.source_index = code.source_index;
        file.contents = std::move(compiled);
        // An ES module's compiled code still needs its module record: the summary spares that parse.
        // (Made before `files` grows: `code` is one of its elements.)
        OutputFile info;
        if (options.format == OutputFormat::esm) {
            info.contents = es_module_summary(code.path, code.contents);
            info.path = code.path + ".module-info";
            info.kind = OutputKind::module_info;
            info.source_index = code.source_index;
        }
        files.push_back(std::move(file));
        if (!info.contents.empty())
            files.push_back(std::move(info));
    };
    for (LinkedChunk& chunk : chunks) {
        const bool script = is_script_chunk(chunk);
        OutputFile code;
        code.path = join(out_dir, chunk.relative_path);
        code.kind = chunk.entry_point == no_index ? OutputKind::chunk : OutputKind::entry_point;
        code.source_index = chunk.entry_point == no_index ? no_index : graph.entry_points[chunk.entry_point].source_index;
        // From here on the text lives in `code.contents`, and the chunk's own string must not be
        // read again.
        code.contents = std::move(chunk.code);
        const bool has_map = !chunk.source_map.empty() && options.source_map != SourceMapMode::none;
        // Has to happen before the map is encoded or stored, as both take its text as it stands.
        if (has_map)
            rebase_map_sources(chunk.source_map, options.working_dir, dir_part(code.path));
        if (has_map && options.source_map == SourceMapMode::inline_map) {
            std::string encoded(base64::encoded_len(base64::standard, chunk.source_map.size()), '\0');
            const std::string_view written = base64::encode(base64::standard, std::span<char>(encoded.data(), encoded.size()), chunk.source_map);
            if (!code.contents.empty() && !code.contents.ends_with('\n'))
                code.contents += '\n';
            code.contents += "//# sourceMappingURL=data:application/json;base64,";
            // Appends the view that the encoder returned, not the whole buffer.
            code.contents += written;
            code.contents += '\n';
        } else if (has_map) {
            // Any other mode that reaches this branch still gets its ".map" file, but the code
            // does not mention it.
            if (options.source_map == SourceMapMode::linked) {
                if (!code.contents.empty() && !code.contents.ends_with('\n'))
                    code.contents += '\n';
                code.contents += "//# sourceMappingURL=";
                // The bare file name is enough because the map lies beside the code:
                // "/out/js/a.js" refers to "a.js.map".
                code.contents += base_part(code.path);
                code.contents += ".map\n";
            }
            OutputFile map;
            map.path = code.path + ".map";
            map.kind = OutputKind::sourcemap;
            map.source_index = code.source_index;
            map.contents = std::move(chunk.source_map);
            files.push_back(std::move(code));
            files.push_back(std::move(map));
            // The code was pushed just before its map, so it is the second from the end.
            if (script)
                add_bytecode(files[files.size() - 2]);
            // `code` has been moved into the list already; going on would push an empty file.
            continue;
        }
        files.push_back(std::move(code));
        if (script)
            add_bytecode(files.back());
    }
    for (const InputFile& file : graph.files) {
        if (!file.has(file_is_asset))
            continue;
        OutputFile asset;
        asset.path = join(out_dir, file.asset_path);
        asset.kind = OutputKind::asset;
        asset.source_index = file.source.index;
        // The graph is const, so the asset's text is copied and the graph keeps its own.
        asset.contents = file.own_text;
        files.push_back(std::move(asset));
    }
    // An empty path means the build did not ask for this report.
    if (!metafile.path.empty())
        files.push_back(std::move(metafile));
    if (!report.path.empty())
        files.push_back(std::move(report));
    return files;
}

// output_files_of reads the generator once per call, so a change here does not reach a call that
// has already read it.
void set_bytecode_generator(BytecodeGenerator generator) { installed_bytecode_generator.store(generator); }

BytecodeGenerator bytecode_generator() { return installed_bytecode_generator.load(); }

// Writes in list order and stops at the first failure; files written before it stay on disk.
// Returns 0 on success and then leaves `failed_path` untouched.
AnyErrorCode write_output_files(const std::vector<OutputFile>& files, std::string& failed_path)
{
    for (const OutputFile& file : files) {
        const std::string_view dir = dir_part(file.path);
        if (!dir.empty()) {
            if (Maybe<void> made = sys::make_path_at(AT_FDCWD, dir, 0755); !made) {
                // When the directory cannot be made, the path reported is the directory's and not
                // the file's.
                failed_path = std::string(dir);
                return made.error().to_any_error();
            }
        }
        if (Maybe<void> written = sys::write_file_at(AT_FDCWD, file.path, file.contents); !written) {
            failed_path = file.path;
            return written.error().to_any_error();
        }
    }
    return 0;
}

} // namespace kiv::bundler
