#pragma once
// Code splitting: every entry point (given, or reached by import()) gets a chunk, and the files
// reached from several entry points go to chunks shared by exactly those. Names are unique across
// the build, so a symbol one chunk takes from another keeps its name on both sides.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bundler/linker.h"

namespace kiv::bundler {

struct ChunkImport {
    uint32_t chunk = 0;
    std::string path; // relative to the importing chunk ("./chunk-x.js")
    std::vector<std::pair<Ref, std::string>> names; // local ref, the alias the other chunk exports it as
};

struct ChunkPlan {
    std::vector<uint32_t> files; // in run order
    uint32_t entry = UINT32_MAX;      // the entry file whose exports this chunk exports
    uint32_t user_entry = UINT32_MAX; // its index among the given entry points
    std::string path;                 // relative to the output directory
    std::vector<ChunkImport> imports;
    std::vector<std::pair<Ref, std::string>> exports; // to other chunks: local ref, alias
    // Files whose import() calls of other chunks' entries print the chunk's path instead.
    std::vector<std::pair<uint32_t, std::vector<ImportRecord>>> patched_records;
    std::vector<uint32_t> dynamic_imports; // chunks whose entries its import() calls load
};

// `name_of` gives a symbol's final name; `path_of` a chunk's output path from the given entry
// index (UINT32_MAX for a shared or import() chunk), its entry file (UINT32_MAX for a shared
// chunk) and a hash of the files it holds.
std::vector<ChunkPlan> plan_chunks(LinkGraph& graph, std::span<const uint32_t> user_entries,
                                   std::span<const uint32_t> entries,
                                   const std::function<std::string_view(Ref)>& name_of,
                                   const std::function<std::string(uint32_t, uint32_t, uint64_t)>& path_of);

// The import() targets that become entry points of their own, after the given ones.
std::vector<uint32_t> split_entry_points(const LinkGraph& graph, std::span<const uint32_t> user_entries);

} // namespace kiv::bundler
