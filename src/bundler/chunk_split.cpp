/*
 * Splits a linked module graph into output chunks and works out what each chunk must import from
 * the others. The list built by split_entry_points is meant to be passed to plan_chunks as its
 * entries. There, files reached by the same set of entries share a chunk. Then every chunk gets
 * its path, the symbols and loads it needs are collected, and finally aliases are assigned and
 * import lists built. Each stage reads the results of the one before, so their order matters.
 */
#include "bundler/chunk_split.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "base/hash_functions.h"

namespace kiv::bundler {

namespace {

// Both arguments are chunk paths under a common root, and the result is relative to the importing
// chunk's directory. From "chunks/a.js" to "b.js" gives "../b.js"; from "a.js" to "chunks/b.js"
// gives "./chunks/b.js".
std::string relative_import_path(std::string_view from_chunk, std::string_view to_chunk)
{
    namespace fs = std::filesystem;
    std::string path = fs::path(to_chunk).lexically_relative(fs::path(from_chunk).parent_path()).generic_string();
    // Without a leading "./" a module loader would treat the path as a bare package name.
    if (!path.starts_with("../"))
        path = "./" + path;
    return path;
}

// The range check comes first, so an out-of-range index yields false instead of a bad read.
// Callers rely on a true result before they dereference the file's tree.
bool is_bundled(const LinkGraph& graph, uint32_t source)
{
    return source < graph.files.size() && graph.files[source].tree != nullptr;
}

} // namespace

// User entries keep their positions at the front, and import() targets follow in graph order, each
// added once. A target that is already a user entry is not added again, because seen starts out
// filled with them.
std::vector<uint32_t> split_entry_points(const LinkGraph& graph, std::span<const uint32_t> user_entries)
{
    std::vector<uint32_t> entries(user_entries.begin(), user_entries.end());
    std::unordered_set<uint32_t> seen(entries.begin(), entries.end());
    for (uint32_t source : graph.order)
        for (const ImportRecord& record : graph.files[source].tree->import_records)
            if (record.kind == ImportKind::dynamic_import && is_bundled(graph, record.source_index) &&
                !graph.meta[record.source_index].is_common_js && seen.insert(record.source_index).second)
                entries.push_back(record.source_index);
    return entries;
}

// Chunk k of the result belongs to entries[k]; chunks shared between entries come after those.
// Every entry must index a file that has a tree, since the walk dereferences it unchecked.
std::vector<ChunkPlan> plan_chunks(LinkGraph& graph, std::span<const uint32_t> user_entries, std::span<const uint32_t> entries,
                                   const std::function<std::string_view(Ref)>& name_of,
                                   const std::function<std::string(uint32_t, uint32_t, uint64_t)>& path_of)
{
    const size_t file_count = graph.files.size();
    // One bit per entry, rounded up to whole 64-bit words: 65 entries need 2 words, and entry 70
    // would be bit 6 of word 1.
    const size_t words = (entries.size() + 63) / 64;
    // Which entry points reach each file without crossing an import().
    std::vector<std::vector<uint64_t>> bits(file_count);
    std::vector<uint32_t> stack;
    for (size_t k = 0; k < entries.size(); ++k) {
        stack.assign(1, entries[k]);
        while (!stack.empty()) {
            const uint32_t source = stack.back();
            stack.pop_back();
            std::vector<uint64_t>& set = bits[source];
            // Sets are sized on first visit, so one that is still empty later means no entry
            // reaches the file.
            if (set.empty())
                set.assign(words, 0);
            // A bit already set means this entry has visited the file, which also ends import
            // cycles.
            if (set[k / 64] & (uint64_t(1) << (k % 64)))
                continue;
            set[k / 64] |= uint64_t(1) << (k % 64);
            for (const ImportRecord& record : graph.files[source].tree->import_records)
                if (record.kind != ImportKind::dynamic_import && is_bundled(graph, record.source_index))
                    stack.push_back(record.source_index);
        }
    }

    std::vector<ChunkPlan> chunks(entries.size());
    std::map<std::vector<uint64_t>, uint32_t> chunk_of_key;
    for (size_t k = 0; k < entries.size(); ++k) {
        std::vector<uint64_t> key(words, 0);
        key[k / 64] |= uint64_t(1) << (k % 64);
        // Registering the single-bit keys first sends files reached only by entry k to chunk k.
        // With two entries, a file reached by both has key 3, which matches neither 1 nor 2 and so
        // opens a shared chunk.
        chunk_of_key.emplace(std::move(key), uint32_t(k));
        chunks[k].entry = entries[k];
        for (size_t u = 0; u < user_entries.size(); ++u)
            if (user_entries[u] == entries[k])
                chunks[k].user_entry = uint32_t(u);
    }
    std::vector<uint32_t> chunk_of(file_count, UINT32_MAX);
    // Walking in graph order fixes both the numbering of shared chunks and the file order inside
    // each chunk.
    for (uint32_t source : graph.order) {
        // Unreached files keep UINT32_MAX in chunk_of, which later steps test before using it as a
        // chunk index.
        if (bits[source].empty())
            continue;
        auto [it, added] = chunk_of_key.emplace(bits[source], uint32_t(chunks.size()));
        if (added)
            chunks.emplace_back();
        chunk_of[source] = it->second;
        chunks[it->second].files.push_back(source);
    }
    for (ChunkPlan& chunk : chunks) {
        std::string key;
        for (uint32_t source : chunk.files)
            key += graph.files[source].source->path_text, key += '\n';
        // An entry's own file can sit in a shared chunk when another entry imports it statically,
        // leaving the entry's chunk with no files. Adding the entry path keeps the hash keys of
        // such empty chunks apart.
        if (chunk.entry != UINT32_MAX)
            key += graph.files[chunk.entry].source->path_text;
        // All paths must be set before the next loop, which writes relative paths to other chunks
        // into import records.
        chunk.path = path_of(chunk.user_entry, chunk.entry, hash::xxhash64(0, key));
    }

    // What each chunk takes from the others: symbols its kept parts use, the wrappers and
    // namespace objects of files it loads, and the exports of its entry file.
    std::vector<std::vector<std::pair<uint32_t, Ref>>> wanted(chunks.size());
    std::vector<std::unordered_set<uint32_t>> loads(chunks.size());
    for (uint32_t c = 0; c < chunks.size(); ++c) {
        std::unordered_set<uint64_t> taken;
        // Records a symbol as needed by chunk c if a different chunk owns it, at most once per
        // chunk. A ref standing for a member of an import is replaced by the namespace it is read
        // from.
        auto want = [&](Ref ref) {
            Ref resolved = graph.symbols.follow(ref);
            if (auto member = graph.import_members.find(resolved.key()); member != graph.import_members.end())
                resolved = graph.symbols.follow(member->second.namespace_ref);
            const uint32_t owner = resolved.source_index();
            if (resolved.is_null() || !is_bundled(graph, owner) || chunk_of[owner] == UINT32_MAX || chunk_of[owner] == c)
                return;
            const Symbol* symbol = graph.symbols.get(resolved);
            if (!symbol || symbol->kind == Symbol::unbound || !taken.insert(resolved.key()).second)
                return;
            wanted[c].emplace_back(chunk_of[owner], resolved);
        };
        auto want_exports_of = [&](uint32_t source) {
            for (const auto& [alias, target] : graph.meta[source].resolved_exports)
                if (target.ambiguous.empty())
                    want(target.ref);
        };
        for (uint32_t source : chunks[c].files) {
            const parser::ParseResult& tree = *graph.files[source].tree;
            const FileMeta& file = graph.meta[source];
            // Stays empty until a record needs rewriting, then holds a copy of the whole list so
            // that the parts' record indices still fit.
            std::vector<ImportRecord> patched;
            for (size_t p = 0; p < tree.module.parts.size(); ++p) {
                if (!graph.part_is_live(source, p))
                    continue;
                const parser::FilePart& part = tree.module.parts[p];
                for (const auto& [ref, count] : part.symbol_uses)
                    want(ref);
                for (uint32_t index : part.import_record_indices) {
                    if (index >= tree.import_records.size())
                        continue;
                    const ImportRecord& record = tree.import_records[index];
                    const uint32_t target = record.source_index;
                    if (!is_bundled(graph, target) || chunk_of[target] == UINT32_MAX || chunk_of[target] == c)
                        continue;
                    // The target becomes a path to the chunk whose entry it is, and no static load
                    // is added, so that chunk is still fetched only on demand.
                    if (record.kind == ImportKind::dynamic_import && !graph.meta[target].is_common_js) {
                        if (patched.empty())
                            patched = tree.import_records;
                        for (uint32_t other = 0; other < chunks.size(); ++other)
                            if (chunks[other].entry == target) {
                                patched[index].path = graph.keep(relative_import_path(chunks[c].path, chunks[other].path));
                                patched[index].source_index = ImportRecord::no_source;
                                if (std::find(chunks[c].dynamic_imports.begin(), chunks[c].dynamic_imports.end(), other)
                                    == chunks[c].dynamic_imports.end())
                                    chunks[c].dynamic_imports.push_back(other);
                            }
                        continue;
                    }
                    // Noted even when no symbol is taken, so the other chunk is still imported and
                    // its code runs.
                    loads[c].insert(chunk_of[target]);
                    if (graph.meta[target].wrap != Wrap::none)
                        want(graph.meta[target].wrapper_ref);
                    if (graph.meta[target].wrap == Wrap::esm)
                        want(graph.meta[target].exports_ref);
                }
            }
            if (file.needs_exports_object)
                want_exports_of(source);
            if (!patched.empty())
                chunks[c].patched_records.emplace_back(source, std::move(patched));
        }
        // Covers an entry placed in a shared chunk: this chunk must load it and pass on its
        // wrapper or its exports.
        if (chunks[c].entry != UINT32_MAX) {
            const uint32_t entry = chunks[c].entry;
            if (chunk_of[entry] != c && chunk_of[entry] != UINT32_MAX)
                loads[c].insert(chunk_of[entry]);
            const FileMeta& file = graph.meta[entry];
            if (file.wrap != Wrap::none)
                want(file.wrapper_ref);
            else
                want_exports_of(entry);
        }
    }

    // Each exporting chunk names what it gives: the symbol's own name, unless an entry export
    // already uses that alias.
    std::vector<std::unordered_map<uint64_t, std::string>> alias_of(chunks.size());
    // Entry export names are reserved for all chunks before any alias is handed out, since the
    // loop below adds exports to any chunk, not just the current one.
    std::vector<std::unordered_set<std::string>> used_aliases(chunks.size());
    for (uint32_t c = 0; c < chunks.size(); ++c)
        if (chunks[c].entry != UINT32_MAX)
            for (std::string_view alias : graph.meta[chunks[c].entry].sorted_export_aliases)
                used_aliases[c].insert(std::string(alias));
    for (uint32_t c = 0; c < chunks.size(); ++c) {
        std::map<uint32_t, ChunkImport> by_chunk;
        for (const auto& [from, ref] : wanted[c]) {
            auto& aliases = alias_of[from];
            auto it = aliases.find(ref.key());
            // The first importer fixes the alias and later ones reuse it, so a symbol is exported
            // once per chunk. If "foo" is taken, "foo_2" is tried, then "foo_3".
            if (it == aliases.end()) {
                std::string alias(name_of(ref));
                for (uint32_t n = 2; used_aliases[from].count(alias); ++n)
                    alias = std::string(name_of(ref)) + "_" + std::to_string(n);
                used_aliases[from].insert(alias);
                it = aliases.emplace(ref.key(), alias).first;
                chunks[from].exports.emplace_back(ref, alias);
            }
            ChunkImport& import = by_chunk[from];
            import.chunk = from;
            import.names.emplace_back(ref, it->second);
        }
        // Adds chunks that are loaded without taking names, leaving their name list empty; entries
        // that already have names are kept. The ordered map then emits imports by chunk index,
        // whatever the order of the unordered set.
        for (uint32_t from : loads[c])
            by_chunk[from].chunk = from;
        for (auto& [from, import] : by_chunk) {
            import.path = relative_import_path(chunks[c].path, chunks[from].path);
            chunks[c].imports.push_back(std::move(import));
        }
    }
    return chunks;
}

} // namespace kiv::bundler
