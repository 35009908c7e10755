// The per-VM source-map store.
#include "vm/errors/saved_source_maps.h"

#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>

#include "sys/file_helpers.h"
#include "base/wyhash.h"
#include "toolchain/sourcemap/internal_source_map.h"
#include "toolchain/sourcemap/vlq.h"
#include "formats/sourcemap/parsed_source_map.h"
#include "formats/sourcemap/source_map_loader.h"

namespace kiv::errors {

namespace {

// A map read by the toolchain's source-map code, seen through the store's interface.
class SharedSourceMap final : public ParsedSourceMap {
public:
    // Takes over one reference to `map`, which the destructor gives back, so a caller must not
    // deref the map after handing it in. The path is copied because the view need not outlive the
    // call.
    SharedSourceMap(sourcemap::ParsedSourceMap* map, std::string_view generated_path)
        : m_map(map)
        , m_generated_path(generated_path)
    {
    }
    ~SharedSourceMap() override { m_map->deref(); }

    std::optional<SourceMapping> find(int32_t line, int32_t column) const override
    {
        sourcemap::MappingLookup found = m_map->find(line, column);
        if (!found.found)
            return std::nullopt;
        return SourceMapping {found.original_line, found.original_column, found.source_index};
    }
    std::string source_name(int32_t source_index) const override
    {
        return m_map->source_name(source_index, m_generated_path).value_or(std::string());
    }
    // Finds the mapping with the smallest original position at or after the one asked for. The
    // whole list is scanned, as original positions need not rise along with generated ones. Asked
    // for 5:3 among originals 5:1, 5:8 and 6:0, it picks 5:8.
    std::optional<GeneratedPlace> generated_at_or_after(int32_t line, int32_t column) const override
    {
        const sourcemap::MappingList& list = m_map->mappings;
        std::optional<size_t> best;
        for (size_t i = 0; i < list.size(); ++i) {
            if (list.source_index[i] > 0)
                continue;
            const sourcemap::LineColumnPair& at = list.original[i];
            if (at.line < line || (at.line == line && at.column < column))
                continue;
            if (!best) {
                best = i;
                continue;
            }
            const sourcemap::LineColumnPair& held = list.original[*best];
            const sourcemap::LineColumnPair& out = list.generated[i];
            const sourcemap::LineColumnPair& held_out = list.generated[*best];
            bool earlier = at.line < held.line || (at.line == held.line && at.column < held.column);
            bool same = at.line == held.line && at.column == held.column;
            // Several generated places can come from one original position. The lowest generated
            // line and column wins then, and a complete tie keeps the entry met first.
            if (earlier || (same && (out.line < held_out.line || (out.line == held_out.line && out.column < held_out.column))))
                best = i;
        }
        if (!best)
            return std::nullopt;
        return GeneratedPlace {list.generated[*best].line, list.generated[*best].column};
    }
    // Rebuilds the mappings text: a blob-backed map is converted from its blob, and otherwise the
    // decoded list is encoded again segment by segment, each relative to the one before it.
    std::optional<std::string> mappings_text() const override
    {
        ByteList out;
        if (m_map->is_blob_backed()) {
            sourcemap::InternalSourceMap(m_map->blob()).to_vlq(out);
            return std::string(out.data(), out.size());
        }
        const sourcemap::MappingList& list = m_map->mappings;
        sourcemap::MappingState previous;
        char last = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            // A segment that names no source says nothing a front end maps by.
            if (list.source_index[i] < 0)
                continue;
            while (previous.generated_line < list.generated[i].line) {
                out.append_byte(';');
                previous.generated_line++;
                previous.generated_column = 0;
                last = ';';
            }
            sourcemap::MappingState current {list.generated[i].line, list.generated[i].column, list.source_index[i],
                list.original[i].line, list.original[i].column};
            sourcemap::append_mapping_text(out, last, previous, current);
            previous = current;
            // `last` tells append_mapping_text what came before the next segment: 0 at the very
            // start, a semicolon after a line break, a comma after another segment.
            last = ',';
        }
        return std::string(out.data(), out.size());
    }
    std::optional<std::string> source_contents(int32_t source_index) const override
    {
        // Maps of the transpiler's own output name no sources: the authored file is the module's.
        if (source_index < 0 || size_t(source_index) >= m_map->sources.size())
            return std::nullopt;
        return sourcemap::source_contents_for_frame(*m_map, source_index, m_generated_path, {});
    }

private:
    sourcemap::ParsedSourceMap* m_map;
    std::string m_generated_path;
};

// The transpiler's output: the mappings text, behind a count header (length, mapping count, line
// count) when the printer wrote one.
ParsedSourceMap* parse_transpiler_mappings(void* raw, std::string_view path)
{
    auto* buffer = static_cast<std::string*>(raw);
    std::string_view text = *buffer;
    std::optional<size_t> count;
    uint64_t line_count = 2147483647;
    if (text.size() >= 24) {
        uint64_t header[3];
        std::memcpy(header, text.data(), sizeof header);
        // The header is recognised by its first word being the size of the entire buffer, header
        // included: a 100-byte buffer starting with the number 100 leaves 76 bytes of text. Bare
        // mappings text cannot match, since eight printable characters read as one integer far
        // exceed any buffer size. Without a header the count stays unset and the line count keeps
        // its default.
        if (header[0] == text.size()) {
            count = size_t(header[1]);
            line_count = header[2];
            text.remove_prefix(24);
        }
    }
    auto decoded = sourcemap::MappingList::decode(text, count, 2147483647, line_count, false, true);
    if (!decoded.ok())
        return nullptr;
    sourcemap::ParsedSourceMap* map = sourcemap::ParsedSourceMap::create();
    map->mappings = std::move(*decoded.list);
    map->input_line_count = line_count;
    delete buffer;
    return new SharedSourceMap(map, path);
}

ParsedSourceMap* parse_blob(void* raw, std::string_view path)
{
    auto* blob = static_cast<ByteList*>(raw);
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(blob->data()), blob->size());
    // Validated before anything is moved, so a rejected blob is still whole when `get` releases
    // the entry.
    if (!sourcemap::InternalSourceMap::valid(bytes))
        return nullptr;
    // Only the bytes move into the map. The emptied ByteList object itself remains and is deleted
    // through free_blob once `get` has its parsed map.
    return new SharedSourceMap(sourcemap::ParsedSourceMap::from_blob(std::move(*blob)), path);
}
void free_blob(void* raw) { delete static_cast<ByteList*>(raw); }

// Carries one reference to the map, which the receiver must either store or deref.
struct LoadedMap {
    ParsedSourceMap* map;
};

// A file's own map, found through its comment or the map file beside it.
std::optional<LoadedMap> load_map_of_file(std::string_view path)
{
    auto text = sys::read_file_at(AT_FDCWD, path);
    if (!text)
        return std::nullopt;
    sourcemap::SourceForMaps source;
    source.text = *text;
    auto loaded = sourcemap::load_source_map(source, path, sourcemap::SourceMapLoadMode::any,
                                             sourcemap::SourceMapParseHint {});
    if (!loaded || !loaded->map)
        return std::nullopt;
    return LoadedMap {new SharedSourceMap(loaded->map, path)};
}

// Loads the text and passes it through the ordinary mappings parser. `raw` is not freed on either
// outcome; `get` does that after the call.
ParsedSourceMap* parse_deferred(void* raw, std::string_view path)
{
    std::optional<std::string> text = static_cast<DeferredMappings*>(raw)->load();
    if (!text)
        return nullptr;
    auto* buffer = new std::string(std::move(*text));
    ParsedSourceMap* map = parse_transpiler_mappings(buffer, path);
    // The mappings parser deletes the buffer only when it succeeds, so the failure path has to do
    // it here.
    if (!map)
        delete buffer;
    return map;
}

void free_deferred(void* raw) { delete static_cast<DeferredMappings*>(raw); }

// Indexed by the kind's value minus 1020. The first entry has no free function because its parser
// deletes the buffer itself and `release` deletes unparsed mappings directly. The last two stay
// empty until set_source_map_reader fills them.
SourceMapReader g_readers[5] = {
    {parse_transpiler_mappings, nullptr},
    {parse_blob, free_blob},
    {parse_deferred, free_deferred},
    {},
    {},
};
std::mutex g_readers_lock;

SourceMapReader reader_of(SourceMapKind kind)
{
    std::lock_guard lock(g_readers_lock);
    // A kind below 1020 wraps round to a huge unsigned number, so the single upper bound rejects
    // both sides: 1022 gives index 2, 1019 gives 4294967295. The reader is returned by value, so
    // no parsing happens under the readers' lock.
    unsigned index = unsigned(kind) - 1020;
    return index < 5 ? g_readers[index] : SourceMapReader {};
}

// The hash is the only key and the path itself is not stored, so lookups must spell a path exactly
// as it was put: "/a/./b.js" and "/a/b.js" are separate entries.
uint64_t hash_path(std::string_view path) { return Wyhash::one_shot(0, path); }

}  // namespace

// Returns the reader it replaces so that a caller can put it back later. A kind outside the table
// changes nothing and yields an empty reader.
SourceMapReader set_source_map_reader(SourceMapKind kind, const SourceMapReader& reader)
{
    std::lock_guard lock(g_readers_lock);
    unsigned index = unsigned(kind) - 1020;
    if (index >= 5)
        return {};
    SourceMapReader previous = g_readers[index];
    g_readers[index] = reader;
    return previous;
}

// Takes no lock, so no other thread may still be using the store when it is destroyed.
SavedSourceMap::~SavedSourceMap()
{
    for (auto& [hash, slot] : m_map)
        release(slot.entry);
}

namespace {
std::mutex g_stores_lock;
std::vector<std::pair<JSC::VM*, std::unique_ptr<SavedSourceMap>>> g_stores;
}

void SavedSourceMap::forget(JSC::VM& vm)
{
    // Declared before the guard so that it is destroyed after it: the store's maps are released
    // once the lock on the list of stores is open again.
    std::unique_ptr<SavedSourceMap> gone;
    std::lock_guard guard(g_stores_lock);
    for (auto it = g_stores.begin(); it != g_stores.end(); ++it) {
        if (it->first == &vm) {
            gone = std::move(it->second);
            g_stores.erase(it);
            return;
        }
    }
}

SavedSourceMap& SavedSourceMap::of(JSC::VM& vm)
{
    auto& lock = g_stores_lock;
    auto& stores = g_stores;
    std::lock_guard guard(lock);
    for (auto& [owner, store] : stores) {
        if (owner == &vm)
            return *store;
    }
    // Each store sits behind a unique_ptr, so references handed out earlier stay valid when the
    // vector grows or another VM is forgotten. They end with `forget` for their own VM.
    stores.emplace_back(&vm, std::make_unique<SavedSourceMap>());
    return *stores.back().second;
}

// Gives up what an entry owns, by kind: a parsed map loses the store's reference but lives on
// while callers of `get` hold theirs, and raw data is deleted. An entry with a null pointer owns
// nothing.
void SavedSourceMap::release(uint64_t entry)
{
    void* pointer = pointer_of(entry);
    if (!pointer)
        return;
    SourceMapKind kind = kind_of(entry);
    if (kind == SourceMapKind::Parsed) {
        static_cast<ParsedSourceMap*>(pointer)->deref();
        return;
    }
    if (kind == SourceMapKind::Mappings) {
        delete static_cast<std::string*>(pointer);
        return;
    }
    if (auto reader = reader_of(kind); reader.free_raw)
        reader.free_raw(pointer);
}

void SavedSourceMap::put(std::string_view path, uint64_t entry)
{
    uint64_t hash = hash_path(path);
    std::lock_guard guard(m_lock);
    auto [it, inserted] = m_map.try_emplace(hash);
    if (!inserted)
        release(it->second.entry);
    // The store now owns the entry. No origin pointer is recorded, since that is set only when
    // `get` turns raw data into a parsed map.
    it->second = Slot {entry, nullptr};
}

void SavedSourceMap::put_mappings(std::string_view path, std::string&& mappings)
{
    // A buffer whose second word is zero is a placeholder for a module whose map is already known:
    // an existing entry wins over it.
    if (mappings.size() >= 32) {
        uint64_t second_word = 0;
        std::memcpy(&second_word, mappings.data() + 8, 8);
        // The second word is the mapping count when a header is present. Bare mappings text
        // contains no zero bytes and so never looks like a placeholder.
        if (!second_word) {
            std::lock_guard guard(m_lock);
            if (m_map.contains(hash_path(path)))
                return;
        }
    }
    if (mappings.empty()) {
        // An entry with a null pointer records that the module has no map. It still counts as
        // present, which keeps get_or_load from looking on disk.
        put(path, tag(SourceMapKind::Mappings, nullptr));
        return;
    }
    mappings.shrink_to_fit();
    put(path, tag(SourceMapKind::Mappings, new std::string(std::move(mappings))));
}

void SavedSourceMap::put_blob(std::string_view path, ByteList&& blob)
{
    // The blob is stored unchecked; validation waits until the first `get`, which drops the entry
    // if it fails.
    put(path, tag(SourceMapKind::InternalSourceMap, new ByteList(std::move(blob))));
}

void SavedSourceMap::put_deferred_mappings(std::string_view path, std::unique_ptr<DeferredMappings> mappings)
{
    put(path, tag(SourceMapKind::StoredFormB, mappings.release()));
}

bool SavedSourceMap::move_to(std::string_view path, SavedSourceMap& into)
{
    uint64_t entry = 0;
    {
        std::lock_guard guard(m_lock);
        auto it = m_map.find(hash_path(path));
        if (it == m_map.end())
            return false;
        entry = it->second.entry;
        // Erased without a release because ownership travels with `entry`. The lock is dropped
        // before `into` takes its own, so two stores moving entries towards each other cannot
        // deadlock.
        m_map.erase(it);
    }
    // Mapping output keeps its rule (a placeholder does not replace a known map).
    if (kind_of(entry) == SourceMapKind::Mappings && pointer_of(entry)) {
        // put_mappings moves the text into a new string, or leaves it alone if a placeholder
        // loses; the unique_ptr frees the old string object either way. The result is true in both
        // cases.
        std::unique_ptr<std::string> mappings(static_cast<std::string*>(pointer_of(entry)));
        into.put_mappings(path, std::move(*mappings));
    } else {
        into.put(path, entry);
    }
    return true;
}

// Returns the map with an extra reference that the caller must deref. Raw entries are parsed on
// first use and replaced by the parsed map, so later calls only take a reference.
ParsedSourceMap* SavedSourceMap::get(std::string_view path)
{
    uint64_t hash = hash_path(path);
    std::unique_lock guard(m_lock);
    auto it = m_map.find(hash);
    if (it == m_map.end())
        return nullptr;
    uint64_t entry = it->second.entry;
    SourceMapKind kind = kind_of(entry);
    void* raw = pointer_of(entry);
    if (kind == SourceMapKind::Parsed) {
        auto* map = static_cast<ParsedSourceMap*>(raw);
        map->ref();
        return map;
    }
    SourceMapReader reader = reader_of(kind);
    if (kind == SourceMapKind::Mappings) {
        // The mapping output is wrapped under the lock; the parsed map takes the buffer over and
        // refers to it, so the store frees nothing here.
        ParsedSourceMap* map = raw && reader.parse ? reader.parse(raw, path) : nullptr;
        // Also reached for an empty entry. Text that fails to parse stays stored, unlike a blob,
        // so the path continues to count as known.
        if (!map)
            return nullptr;
        map->ref();
        // `raw` is kept as an identity that remove_if_owned compares with its owner argument; it
        // is not read through again.
        it->second = Slot {tag(SourceMapKind::Parsed, map), raw};
        return map;
    }
    // Applies only while the built-in reader is installed. A replacement reader for this kind
    // takes the general path below.
    if (kind == SourceMapKind::StoredFormB && raw && reader.parse == parse_deferred) {
        // Read under the lock: a put of the same path meanwhile would free the reference in use. A
        // map that cannot be read any more leaves the module unmapped (an empty entry), never looked
        // for on disk.
        ParsedSourceMap* map = reader.parse(raw, path);
        free_deferred(raw);
        if (!map) {
            it->second = Slot {tag(SourceMapKind::Mappings, nullptr), nullptr};
            return nullptr;
        }
        map->ref();
        it->second = Slot {tag(SourceMapKind::Parsed, map), raw};
        return map;
    }
    guard.unlock();
    ParsedSourceMap* map = reader.parse ? reader.parse(raw, path) : nullptr;
    guard.lock();
    // The table may have changed while the lock was open, so the old iterator is discarded and the
    // entry found now is compared with the one read earlier.
    it = m_map.find(hash);
    if (!map) {
        // A raw entry its reader cannot parse goes away.
        if (it != m_map.end() && it->second.entry == entry) {
            release(entry);
            m_map.erase(it);
        }
        return nullptr;
    }
    map->ref();
    if (it != m_map.end() && it->second.entry == entry) {
        if (reader.free_raw)
            reader.free_raw(raw);
        it->second = Slot {tag(SourceMapKind::Parsed, map), raw};
    } else {
        auto [slot, inserted] = m_map.try_emplace(hash);
        if (!inserted)
            release(slot->second.entry);
        slot->second = Slot {tag(SourceMapKind::Parsed, map), raw};
    }
    return map;
}

// True for raw data that has not been parsed yet, so a later `get` can still come back empty.
// Entries recording the absence of a map give false.
bool SavedSourceMap::has_map(std::string_view path)
{
    std::lock_guard guard(m_lock);
    auto it = m_map.find(hash_path(path));
    return it != m_map.end() && pointer_of(it->second.entry) != nullptr;
}

ParsedSourceMap* SavedSourceMap::get_or_load(std::string_view path)
{
    if (ParsedSourceMap* map = get(path))
        return map;
    {
        std::lock_guard guard(m_lock);
        // `get` returns null both for an unknown path and for a known one without a usable map.
        // Only the unknown path goes on to the disk.
        if (m_map.contains(hash_path(path)))
            return nullptr;
    }
    // Only files: URLs of the engine's own code and of evaluated strings have nothing on disk.
    std::optional<LoadedMap> loaded;
    if (!path.empty() && path[0] == '/')
        loaded = load_map_of_file(path);
    std::lock_guard guard(m_lock);
    auto [it, inserted] = m_map.try_emplace(hash_path(path));
    if (!inserted) {
        // Another thread put an entry meanwhile; it wins.
        if (loaded)
            loaded->map->deref();
        return nullptr;
    }
    if (!loaded) {
        // Remembers the miss, so a path without a map costs one disk lookup at most until its
        // entry is replaced or removed.
        it->second = Slot {tag(SourceMapKind::Mappings, nullptr), nullptr};
        return nullptr;
    }
    it->second = Slot {tag(SourceMapKind::Parsed, loaded->map), nullptr};
    // The reference from loading now belongs to the store; this second one is for the caller.
    loaded->map->ref();
    return loaded->map;
}

void SavedSourceMap::remove_if_owned(std::string_view path, SourceMapKind kind, const void* owner)
{
    uint64_t hash = hash_path(path);
    std::lock_guard guard(m_lock);
    auto it = m_map.find(hash);
    if (it == m_map.end())
        return;
    uint64_t entry = it->second.entry;
    // Matches the raw data itself or a map that `get` parsed from it, so an owner can withdraw its
    // data whether or not it has been used. An entry put later by someone else stays.
    bool owned = (kind_of(entry) == kind && pointer_of(entry) == owner)
        || (kind_of(entry) == SourceMapKind::Parsed && it->second.made_from == owner);
    if (!owned)
        return;
    // Only the parsed map is released. Raw data is dropped from the table without being freed,
    // which leaves it to the owner.
    if (kind_of(entry) == SourceMapKind::Parsed)
        static_cast<ParsedSourceMap*>(pointer_of(entry))->deref();
    m_map.erase(it);
}

std::optional<MappedPosition> remap_position(JSC::JSGlobalObject* global, const std::string& url, int32_t line, int32_t column,
    bool with_source_contents)
{
    if (!global || url.empty())
        return std::nullopt;
    ParsedSourceMap* map = SavedSourceMap::of(global->vm()).get_or_load(url);
    if (!map)
        return std::nullopt;
    std::optional<MappedPosition> result;
    if (auto mapping = map->find(line, column)) {
        MappedPosition position;
        position.line = mapping->original_line;
        position.column = mapping->original_column;
        position.source_name = map->source_name(mapping->source_index);
        // Source text is fetched only on request, since a caller that needs just the position has
        // no use for it.
        if (with_source_contents)
            position.source_contents = map->source_contents(mapping->source_index);
        result = std::move(position);
    }
    // Gives back the reference from get_or_load. The result holds its own strings, so it outlives
    // the map.
    map->deref();
    return result;
}

size_t SavedSourceMap::size()
{
    std::lock_guard guard(m_lock);
    // Counts entries that only record a missing map as well.
    return m_map.size();
}

}  // namespace kiv::errors
