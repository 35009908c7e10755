/*
 * Turns source map JSON, or a data: URL holding it, into a reference-counted map and answers
 * position and path queries on it. The JSON is parsed in a temporary arena, and one walk over the
 * tree checks the fields and copies what is kept, so results outlive the arena. The caller's hint
 * decides how far that walk goes. A map may instead wrap a compact blob, and lookups then go
 * there. The remaining functions find the URL comment in a text and join source paths.
 */
#include "formats/sourcemap/parsed_source_map.h"

#include "base/base64.h"
#include "base/text_convert.h"
#include "formats/json_parser.h"
#include "sys/stack_check.h"
#include "toolchain/ast_stores.h"
#include "toolchain/sourcemap/internal_source_map.h"

namespace kiv::sourcemap {

namespace {

// Returns an owned copy, since the parsed tree is gone once parse_json tears its arena down. A
// node that is not a string gives nothing, and the caller decides whether that is an error.
std::optional<std::string> string_of(const ast::Expr& value)
{
    if (!value.is(ast::ExprTag::e_string))
        return std::nullopt;
    ast::EString copy = *value.as<ast::EString>();
    if (copy.utf16())
        return std::string(copy.to_owned_utf8(ast_stores::thread_heap()));
    return std::string(copy.resolve_and_slice(ast_stores::thread_heap()));
}

std::optional<ast::Expr> property(ast::EObject* object, std::string_view key)
{
    if (auto query = object->get(key))
        return query->expr;
    return std::nullopt;
}

// The walk over the parsed document; everything kept is copied out of the thread's stores.
ParseResult read_document(const ast::Expr& root, const SourceMapParseHint& hint)
{
    ParseResult result;
    if (!root.is(ast::ExprTag::e_object)) {
        result.error = "UnsupportedVersion";
        return result;
    }
    auto* object = root.as<ast::EObject>();
    if (auto version = property(object, "version")) {
        if (!version->is(ast::ExprTag::e_number) || version->data.number != 3) {
            result.error = "UnsupportedVersion";
            return result;
        }
    }
    auto mappings = property(object, "mappings");
    if (!mappings) {
        result.error = "UnsupportedVersion";
        return result;
    }
    if (!mappings->is(ast::ExprTag::e_string)) {
        result.error = "InvalidSourceMap";
        return result;
    }
    auto sources = property(object, "sources");
    if (!sources || !sources->is(ast::ExprTag::e_array)) {
        result.error = "InvalidSourceMap";
        return result;
    }
    // Maps without embedded sources are common (the sources sit beside them): a missing or null
    // "sourcesContent" means no contents. One that is there must match "sources".
    auto* source_list = sources->as<ast::EArray>();
    ast::EArray* contents_list = nullptr;
    if (auto contents = property(object, "sourcesContent"); contents && !contents->is(ast::ExprTag::e_null)) {
        if (!contents->is(ast::ExprTag::e_array)
            || contents->as<ast::EArray>()->items.len != source_list->items.len) {
            result.error = "InvalidSourceMap";
            return result;
        }
        contents_list = contents->as<ast::EArray>();
    }
    // An index outside the list, or an entry that is not a string, yields no contents and does not
    // fail the parse.
    auto contents_of = [&](int32_t index) -> std::optional<std::string> {
        if (!contents_list || index < 0 || size_t(index) >= contents_list->items.len)
            return std::nullopt;
        return string_of(contents_list->items[uint32_t(index)]);
    };
    // Leaves before a map is created, so neither the source names nor the mappings text are
    // decoded. The result counts as ok with a null map, even when the index matched no contents.
    if (hint.kind == SourceMapParseHint::Kind::source_only) {
        result.contents = contents_of(hint.source_index);
        return result;
    }

    // Starts with one reference. The failure paths below have to drop it with deref, and success
    // hands it to the caller through result.map.
    ParsedSourceMap* map = ParsedSourceMap::create();
    map->sources.reserve(source_list->items.len);
    for (const ast::Expr& entry : source_list->items) {
        // A null source is allowed and names nothing.
        if (entry.is(ast::ExprTag::e_null)) {
            // The empty name keeps the slot, because mappings refer to sources by index: in [null,
            // "a.ts"] the second stays at index 1.
            map->sources.emplace_back();
            continue;
        }
        auto text = string_of(entry);
        if (!text) {
            map->deref();
            result.error = "InvalidSourceMap";
            return result;
        }
        map->sources.push_back(std::move(*text));
    }
    bool with_names = hint.kind == SourceMapParseHint::Kind::all && hint.include_names;
    auto mappings_text = string_of(*mappings);
    auto decoded = MappingList::decode(mappings_text ? *mappings_text : std::string_view(), std::nullopt, 2147483647,
                                       2147483647, with_names, true);
    if (!decoded.ok()) {
        map->deref();
        result.error = decoded.failure.error_name;
        return result;
    }
    map->mappings = std::move(*decoded.list);
    // A missing "names", or one that is not an array, is tolerated. A non-string entry fails the
    // whole parse, since skipping it would shift the index of each name after it.
    if (with_names && !map->mappings.empty()) {
        if (auto names = property(object, "names"); names && names->is(ast::ExprTag::e_array)) {
            for (const ast::Expr& entry : names->as<ast::EArray>()->items) {
                auto text = string_of(entry);
                if (!text) {
                    map->deref();
                    result.error = "InvalidSourceMap";
                    return result;
                }
                map->names.push_back(std::move(*text));
            }
        }
    }
    if (hint.kind == SourceMapParseHint::Kind::all) {
        // Has to follow the move into map->mappings, which find searches here. A position without
        // a source leaves contents empty, and the map is still returned.
        MappingLookup found = map->find(hint.line, hint.column);
        if (found.found && found.source_index >= 0)
            result.contents = contents_of(found.source_index);
    }
    result.map = map;
    return result;
}

} // namespace

ParsedSourceMap* ParsedSourceMap::from_blob(ByteList blob)
{
    ParsedSourceMap* map = create();
    map->owned_blob_ = std::move(blob);
    // The view is taken from the member after the move, so it refers to the buffer that lives as
    // long as the map.
    map->blob_ = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(map->owned_blob_.data()),
                                          map->owned_blob_.size());
    map->input_line_count = InternalSourceMap(map->blob_).line_count();
    return map;
}

ParsedSourceMap* ParsedSourceMap::from_borrowed_blob(std::span<const uint8_t> blob)
{
    ParsedSourceMap* map = create();
    map->blob_ = blob;
    map->input_line_count = InternalSourceMap(blob).line_count();
    return map;
}

MappingLookup ParsedSourceMap::find(int32_t line, int32_t column) const
{
    if (!blob_.empty())
        return InternalSourceMap(blob_).find(line, column);
    return mappings.find(line, column);
}

ParseResult ParsedSourceMap::parse_json(std::string_view json, const SourceMapParseHint& hint)
{
    StackCheck::current();
    logger::Source source("sourcemap.json", "file", json);
    logger::Log log;
    ast_stores::ParseArena arena;
    arena.enter();
    ParseResult result;
    {
        // The tree is built on the arena's heap, so read_document must finish copying before exit
        // and deinit below. A tree that came with logged errors is rejected like a missing one.
        auto root = JSONParser::parse_json(source, log, arena.heap());
        if (!root || log.has_errors())
            result.error = "InvalidJSON";
        else
            result = read_document(*root, hint);
    }
    arena.exit();
    arena.deinit();
    return result;
}

ParseResult ParsedSourceMap::parse_url(std::string_view url, const SourceMapParseHint& hint)
{
    constexpr std::string_view prefix = "data:application/json";
    // The prefix is 21 bytes, which puts the separator at index 21. Testing the size first keeps
    // that read inside the view.
    if (url.size() < 23 || !url.starts_with(prefix) || (url[21] != ',' && url[21] != ';'))
        return ParseResult {nullptr, std::nullopt, "UnsupportedFormat"};
    if (url[21] == ',')
        return parse_json(url.substr(22), hint);
    // The one parameter accepted is exactly "base64", which puts the comma at 28 and the payload
    // at 29. With ";charset=utf-8;base64," the comparison fails and the format is unsupported.
    size_t comma = url.find(',', 22);
    if (comma == std::string_view::npos || url.substr(22, comma - 22) != "base64")
        return ParseResult {nullptr, std::nullopt, "UnsupportedFormat"};
    std::string_view payload = url.substr(29);
    ByteList decoded;
    decoded.resize(base64::decoded_len(payload));
    std::memset(decoded.data(), 0, decoded.size());
    auto written = base64::decode_into(decoded.bytes(), payload);
    if (written.status != base64::status_ok)
        return ParseResult {nullptr, std::nullopt, "InvalidBase64"};
    return parse_json(std::string_view(decoded.data(), written.written), hint);
}

std::optional<std::string> ParsedSourceMap::source_name(int32_t source_index, std::string_view generated_path) const
{
    if (source_index < 0 || size_t(source_index) >= sources.size())
        return std::nullopt;
    const std::string& path = sources[size_t(source_index)];
    // Without a leading '/' on the generated path there is no absolute directory to resolve
    // against, so the name is returned as written.
    if (is_standalone_module_graph || generated_path.empty() || generated_path[0] != '/')
        return path;
    return resolve_source_path(generated_path, path);
}

std::optional<std::string_view> find_source_mapping_url(std::string_view text)
{
    constexpr std::string_view marker = "\n//# sourceMappingURL=";
    // Searching backwards lets the last marker win over earlier ones. The returned view points
    // into text, and is empty rather than absent when nothing follows the marker.
    size_t at = text.rfind(marker);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view url = text.substr(at + marker.size());
    url = url.substr(0, url.find('\n'));
    while (!url.empty() && (url.back() == '\r' || url.back() == ' '))
        url.remove_suffix(1);
    return url;
}

std::optional<std::string> find_source_mapping_url_utf16(std::u16string_view text)
{
    constexpr std::u16string_view marker = u"\n//# sourceMappingURL=";
    size_t at = text.rfind(marker);
    if (at == std::u16string_view::npos)
        return std::nullopt;
    std::u16string_view url = text.substr(at + marker.size());
    url = url.substr(0, url.find(u'\n'));
    while (!url.empty() && (url.back() == u'\r' || url.back() == u' '))
        url.remove_suffix(1);
    std::string out;
    for (size_t i = 0; i < url.size(); ++i) {
        uint32_t cp = url[i];
        if (cp >= 0xd800 && cp <= 0xdbff && i + 1 < url.size() && url[i + 1] >= 0xdc00 && url[i + 1] <= 0xdfff) {
            // Each half carries 10 bits: d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
            // The increment skips the low half, which would otherwise be taken for a lone
            // surrogate.
            cp = 0x10000 + ((cp - 0xd800) << 10) + (url[i + 1] - 0xdc00);
            ++i;
        } else if (cp >= 0xd800 && cp <= 0xdfff) {
            cp = 0xfffd; // a lone surrogate
        }
        char bytes[4];
        out.append(bytes, strings::encode_utf8(cp, bytes));
    }
    return out;
}

namespace {

bool is_absolute_source(std::string_view path)
{
    if (!path.empty() && (path[0] == '/' || path[0] == '\\'))
        return true;
    return path.size() >= 3 && ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))
        && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
}

} // namespace

std::string resolve_source_path(std::string_view generated_path, std::string_view source_path)
{
    std::string joined;
    if (is_absolute_source(source_path)) {
        joined = source_path;
    } else {
        // The slash is kept so the source path can be appended directly. "/app/dist/out.js" with
        // "../src/a.ts" joins to "/app/dist/../src/a.ts", which the loop below reduces to
        // "/app/src/a.ts".
        size_t slash = generated_path.find_last_of("/\\");
        joined = slash == std::string_view::npos ? std::string() : std::string(generated_path.substr(0, slash + 1));
        joined += source_path;
    }
    for (char& c : joined)
        if (c == '\\')
            c = '/';
    // A drive is itself the first segment, so no slash goes before it: "C:\p\a.ts" becomes
    // "C:/p/a.ts".
    bool drive = joined.size() >= 2 && joined[0] >= 'A' && joined[0] <= 'Z' && joined[1] == ':';
    // Noted before splitting, because the loop drops empty segments and the final slash with them.
    bool trailing_slash = !joined.empty() && joined.back() == '/';
    // These are views into joined, which must stay unchanged until out is built.
    std::vector<std::string_view> segments;
    std::string_view rest = joined;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..") {
            // With nothing left to remove, ".." is ignored: "/../a" becomes "/a".
            if (!segments.empty())
                segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    std::string out;
    if (!drive)
        out.push_back('/');
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i)
            out.push_back('/');
        out += segments[i];
    }
    if (trailing_slash && !segments.empty())
        out.push_back('/');
    return out;
}

} // namespace kiv::sourcemap
