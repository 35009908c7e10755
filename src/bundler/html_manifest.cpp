// The manifest of a server build's imported page, and the options of the page's own build.

#include "bundler/html_manifest.h"

#include <array>
#include <span>

#include "base/base64.h"
#include "base/hash_functions.h"
#include "bundler/json_text.h"
#include "standalone/payload_format.h"

namespace kiv::bundler {

namespace {

std::string_view extension_after_dot(std::string_view path)
{
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
}

// The loader name a built file is listed under.
std::string_view listed_loader(std::string_view path)
{
    const std::string_view ext = extension_after_dot(path);
    if (ext == ".js" || ext == ".mjs" || ext == ".cjs")
        return "js";
    if (ext == ".css")
        return "css";
    if (ext == ".html")
        return "html";
    return "file";
}

// An entity tag of the file's bytes: their 64-bit hash, little-endian, in URL-safe base64.
std::string etag_of(std::string_view contents)
{
    uint64_t hash = hash::xxhash64(0, contents);
    std::array<char, 8> bytes {};
    for (size_t i = 0; i < bytes.size(); ++i, hash >>= 8)
        bytes[i] = char(uint8_t(hash));
    std::string out(base64::encoded_len(base64::url_safe_no_pad, bytes.size()), '\0');
    const std::string_view written = base64::encode(base64::url_safe_no_pad, std::span<char>(out.data(), out.size()),
                                                    std::string_view(bytes.data(), bytes.size()));
    out.resize(written.size());
    return out;
}

} // namespace

std::string_view served_content_type(std::string_view path)
{
    const std::string_view loader = listed_loader(path);
    if (loader == "js")
        return "text/javascript;charset=utf-8";
    if (loader == "css")
        return "text/css;charset=utf-8";
    if (loader == "html")
        return "text/html;charset=utf-8";
    if (extension_after_dot(path) == ".json")
        return "application/json;charset=utf-8";
    return mime_type_of(path);
}

std::string_view compiled_root_of(const BuildOptions& options)
{
    for (std::string_view root : {standalone::virtual_root, standalone::windows_virtual_root})
        if (options.public_path.ends_with(root))
            return root;
    return {};
}

std::string html_manifest_json(const BundleGraph& graph, const std::vector<OutputFile>& files, std::string_view out_dir,
                               std::string_view prefix)
{
    std::string index;
    std::string list;
    for (const OutputFile& file : files) {
        if (file.kind == OutputKind::sourcemap || file.kind == OutputKind::metafile_json || file.kind == OutputKind::metafile_markdown
            || file.kind == OutputKind::bytecode || file.kind == OutputKind::module_info)
            continue;
        const std::string path = std::string(prefix) + (out_dir.empty() ? file.path : relative_to(out_dir, file.path));
        const std::string_view loader = listed_loader(path);
        const bool entry = file.kind == OutputKind::entry_point;
        if (entry && loader == "html" && index.empty())
            index = path;
        list += list.empty() ? "{" : ",{";
        if (entry && file.source_index < graph.files.size()) {
            list += "\"input\":";
            append_json_string(list, graph.files[file.source_index].pretty_path);
            list += ',';
        }
        list += "\"path\":";
        append_json_string(list, path);
        list += ",\"loader\":";
        append_json_string(list, loader);
        list += entry ? ",\"isEntry\":true" : ",\"isEntry\":false";
        list += ",\"headers\":{\"etag\":";
        append_json_string(list, etag_of(file.contents));
        list += ",\"content-type\":";
        append_json_string(list, served_content_type(path));
        list += "}}";
    }
    std::string out = "{";
    if (!index.empty()) {
        out += "\"index\":";
        append_json_string(out, index);
        out += ',';
    }
    out += "\"files\":[";
    out += list;
    out += "]}";
    return out;
}

BuildOptions page_build_options(const BuildOptions& server, std::string_view page)
{
    BuildOptions options = server;
    options.entry_points = { std::string(page) };
    options.target = Target::browser;
    options.format = OutputFormat::esm;
    options.splitting = true;
    options.in_memory = true;
    // The page's files are named like chunks, by their contents: they share the output directory
    // with the server's own entry points ("index.ts" beside "index.html"), and the manifest, not the
    // name, is how the server finds them.
    options.entry_naming = options.chunk_naming;
    if (options.outdir.empty() && !options.outfile.empty()) {
        const size_t slash = options.outfile.rfind('/');
        options.outdir = slash == std::string::npos ? std::string() : options.outfile.substr(0, slash);
    }
    options.outfile.clear();
    // A compiled server reads the page's files from its virtual root, but the browser asks for them
    // by the routes' paths: the page refers to them as it would unbundled.
    if (const std::string_view root = compiled_root_of(server); !root.empty())
        options.public_path.resize(options.public_path.size() - root.size());
    options.metafile.clear();
    options.bytecode = false;
    options.html_manifests.clear();
    return options;
}

} // namespace kiv::bundler
