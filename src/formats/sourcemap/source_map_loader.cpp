/*
 * Locates and parses the map for a generated file, trying the URL comment in its text first and
 * then a map supplied by the provider or the ".map" file on disk, as far as the mode allows. A
 * loaded map is stamped with its provider and the kind of place it came from, and fetching a
 * frame's source text later uses that stamp to reload from the same place. Failed decodes print a
 * warning and set a process-wide flag, which silences the note about missing maps.
 */
#include "formats/sourcemap/source_map_loader.h"

#include <atomic>
#include <mutex>

#include <fcntl.h>

#include "sys/file_helpers.h"
#include "sys/output.h"

namespace kiv::sourcemap {

namespace {

std::atomic<bool> g_warning_printed {false};

std::mutex& note_mutex()
{
    static std::mutex mutex;
    return mutex;
}
std::optional<std::string>& note_path()
{
    static std::optional<std::string> path;
    return path;
}

// Invalid UTF-8 in a path is shown as U+FFFD.
std::string printable_path(std::string_view path)
{
    std::string out;
    out.reserve(path.size());
    size_t i = 0;
    while (i < path.size()) {
        uint8_t lead = uint8_t(path[i]);
        // The lead byte gives the sequence length, with 0 for a byte that cannot start one. A
        // failed sequence costs one byte and scanning resumes at the next, so a text cut off after
        // e2 82 shows two replacement characters.
        size_t length = lead < 0x80 ? 1 : (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3 : (lead & 0xf8) == 0xf0 ? 4 : 0;
        bool ok = length != 0 && i + length <= path.size();
        for (size_t k = 1; ok && k < length; ++k)
            ok = (uint8_t(path[i + k]) & 0xc0) == 0x80;
        if (ok) {
            out.append(path.substr(i, length));
            i += length;
        } else {
            out.append("\xef\xbf\xbd");
            i += 1;
        }
    }
    return out;
}

void set_provider(ParsedSourceMap* map, SourceMapLoadHint hint, const SourceForMaps& source)
{
    // underlying_provider is a plain field, so it is written only while no one else holds a
    // reference to the map.
    if (!map->held_once())
        return;
    // The low four address bits make room for the hint and the kind. Provider 0x7f10 with
    // from_map_file (2) and server_module (1) gives 0x7f10 | 2 | 4 = 0x7f16.
    map->underlying_provider = uint64_t(hint) | (uint64_t(source.kind) << 2)
        | (reinterpret_cast<uintptr_t>(source.provider) & ~uint64_t(15));
}

std::optional<LoadResult> loaded(ParseResult&& parsed, SourceMapLoadHint hint, const SourceForMaps& source)
{
    // A source_only parse succeeds without a map, so there is nothing to stamp and just the
    // contents are passed on.
    if (parsed.map)
        set_provider(parsed.map, hint, source);
    return LoadResult {parsed.map, std::move(parsed.contents)};
}

} // namespace

void print_decode_warning(std::string_view path, std::string_view error_name)
{
    std::string text = Output::stderr_colors ? "\x1b[33mwarn\x1b[0m\x1b[2m:\x1b[0m" : "warn:";
    text += " Could not decode sourcemap in '";
    text += printable_path(path);
    text += "': ";
    text += error_name;
    text += '\n';
    Output::write_str(false, text);
    g_warning_printed.store(true);
}

bool source_map_warning_printed() { return g_warning_printed.load(); }

std::optional<LoadResult> load_source_map(const SourceForMaps& source, std::string_view path, SourceMapLoadMode mode,
                                          const SourceMapParseHint& hint)
{
    std::string_view pending_error;
    if (mode != SourceMapLoadMode::skip_comment) {
        std::optional<std::string> url16;
        std::optional<std::string_view> url;
        if (!source.text_utf16.empty()) {
            // url16 owns the converted text that url views, so it is declared outside this block
            // to last through parse_url.
            url16 = find_source_mapping_url_utf16(source.text_utf16);
            if (url16)
                url = *url16;
        } else {
            url = find_source_mapping_url(source.text);
        }
        if (url) {
            ParseResult parsed = ParsedSourceMap::parse_url(*url, hint);
            if (parsed.ok())
                return loaded(std::move(parsed), SourceMapLoadHint::from_comment, source);
            // Held back rather than printed, because a later place may still provide the map. It
            // is reported at the end if none of them returned first.
            pending_error = parsed.error;
        }
    }
    if (mode != SourceMapLoadMode::comment_only) {
        // A patch provider uses the JSON it carries and does not look on disk. Without any,
        // control falls through to the pending comment error.
        if (source.kind == SourceProviderKind::server_patch) {
            if (source.own_map_json) {
                ParseResult parsed = ParsedSourceMap::parse_json(*source.own_map_json, hint);
                if (parsed.ok())
                    return loaded(std::move(parsed), SourceMapLoadHint::from_map_file, source);
                std::string text = Output::stderr_colors ? "\x1b[33mwarn\x1b[0m\x1b[2m:\x1b[0m" : "warn:";
                text += " Could not decode sourcemap in dev server runtime: ";
                text += printable_path(path);
                text += " - ";
                text += parsed.error;
                text += '\n';
                Output::write_str(false, text);
                g_warning_printed.store(true);
                return std::nullopt;
            }
        } else {
            if (source.kind == SourceProviderKind::server_module && source.registered_map) {
                // A registered map that fails to parse ends the search with a warning. Only when
                // none is registered under the path does the search go on to the ".map" file.
                if (auto registered = source.registered_map(path)) {
                    ParseResult parsed = ParsedSourceMap::parse_json(*registered, hint);
                    if (parsed.ok())
                        return loaded(std::move(parsed), SourceMapLoadHint::from_map_file, source);
                    print_decode_warning(path, parsed.error);
                    return std::nullopt;
                }
            }
            if (path.size() <= 1019) {
                std::string map_path = std::string(path) + ".map";
                auto text = sys::read_file_at(AT_FDCWD, map_path);
                if (text) {
                    ParseResult parsed = ParsedSourceMap::parse_json(*text, hint);
                    if (parsed.ok())
                        return loaded(std::move(parsed), SourceMapLoadHint::from_map_file, source);
                    print_decode_warning(path, parsed.error);
                    return std::nullopt;
                }
            }
        }
    }
    if (!pending_error.empty())
        print_decode_warning(path, pending_error);
    return std::nullopt;
}

std::optional<std::string> source_contents_for_frame(ParsedSourceMap& map, int32_t source_index,
                                                     std::string_view generated_path,
                                                     const std::function<std::optional<LoadResult>(
                                                         SourceMapLoadMode, const SourceMapParseHint&)>& reload)
{
    if (source_index < 0)
        return std::nullopt;
    if (reload) {
        SourceMapLoadMode mode = SourceMapLoadMode::any;
        // The low two bits are the load hint stored by set_provider. Repeating the same kind of
        // lookup matters because source_index counts in that map's source list, and another map
        // could order its sources differently.
        switch (map.underlying_provider & 3) {
        case 1: mode = SourceMapLoadMode::comment_only; break;
        case 2: mode = SourceMapLoadMode::skip_comment; break;
        default: break;
        }
        if (auto result = reload(mode, SourceMapParseHint::source_only(source_index))) {
            // The load result carries a reference for its receiver, and only the contents are
            // wanted here.
            if (result->map)
                result->map->deref();
            if (result->contents)
                return std::move(result->contents);
        }
    }
    if (size_t(source_index) >= map.sources.size())
        return std::nullopt;
    // Reached when the reload gave no contents: the source is then read from disk, at its listed
    // name resolved against the generated file's directory.
    std::string path = resolve_source_path(generated_path, map.sources[size_t(source_index)]);
    auto text = sys::read_file_at(AT_FDCWD, path);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}

void MissingSourceMapNote::record(std::string_view path)
{
    std::lock_guard lock(note_mutex());
    note_path() = std::string(path);
}

std::optional<std::string> MissingSourceMapNote::recorded()
{
    std::lock_guard lock(note_mutex());
    return note_path();
}

void MissingSourceMapNote::print()
{
    // A decode warning has already told the user about a map problem, so the note is left out for
    // the rest of the process.
    if (g_warning_printed.load())
        return;
    std::lock_guard lock(note_mutex());
    if (!note_path())
        return;
    std::string_view prefix = Output::stderr_colors ? "\x1b[34mnote\x1b[0m\x1b[2m:\x1b[0m" : "note:";
    std::string text(prefix);
    text += " missing sourcemaps for ";
    text += *note_path();
    text += '\n';
    text += prefix;
    text += " consider bundling with '--sourcemap' to get unminified traces\n";
    Output::write_str(false, text);
}

} // namespace kiv::sourcemap
