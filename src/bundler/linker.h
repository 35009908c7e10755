#pragma once
// The link graph of one build: which files are wrapped (CommonJS bodies run on first require, ES
// modules reached by require or import() run on first init call), the exports each ES module
// resolves (its own and those reached through `export *` chains), and every import bound to the
// symbol it names. Binding links symbols in the linker's copy of the symbol table; an import of a
// CommonJS file instead becomes a member of that import's namespace variable.

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bundler/link_graph.h"
#include "toolchain/symbol.h"

namespace kiv::bundler {

enum class Wrap : uint8_t { none, common_js, esm };

struct ExportTarget {
    Ref ref;
    uint32_t source_index = 0;
    // Other `export *` files that export the same alias, with their refs: a name two stars give
    // is ambiguous unless both end at the same binding.
    std::vector<std::pair<uint32_t, Ref>> ambiguous;
};

// An import that reads a property of a namespace variable (`import_m.name`).
struct ImportMember {
    Ref namespace_ref;
    std::string_view alias;
};

struct FileMeta {
    Wrap wrap = Wrap::none;
    bool reachable = false;
    bool is_common_js = false;
    bool is_entry = false;
    bool needs_exports_object = false;
    bool is_async = false;
    // An `export *` on its chain reaches a CommonJS or external module, whose names are only
    // known at run time: they are copied onto the namespace object, and imports of names not
    // found statically read them from there.
    bool has_dynamic_exports = false; // its top level awaits, or an import statement reaches one that does
    Ref exports_ref = Ref::none(); // the namespace object, made by the linker when needed
    Ref wrapper_ref = Ref::none(); // require_x or init_x
    std::vector<std::pair<std::string_view, ExportTarget>> resolved_exports; // insertion order
    std::unordered_map<std::string_view, uint32_t> resolved_index;
    std::unordered_map<std::string_view, Ref> own_exports;
    std::vector<Ref> record_namespace; // per import record: the namespace ref of its statement
    std::vector<std::string_view> sorted_export_aliases;
};

class LinkGraph {
public:
    LinkGraph(std::span<LinkFile> files, const LinkOptions& options, logger::Log& log);

    // Reachability, wrapping, export resolution and import binding; false after a user error.
    bool link(std::span<const uint32_t> entry_points);

    std::span<LinkFile> files;
    const LinkOptions& options;
    logger::Log& log;
    SymbolMap symbols;
    std::vector<FileMeta> meta;
    std::vector<uint32_t> order; // reachable files, dependencies before their importers
    std::unordered_map<uint64_t, ImportMember> import_members; // by the bound ref's key
    uint16_t helpers = 0;

    // Marks the parts the entry point needs (without tree shaking, every part).
    void tree_shake(std::span<const uint32_t> entries);
    bool part_is_live(uint32_t source, size_t part) const
    {
        return live_parts_[source].empty() || live_parts_[source][part];
    }

    Ref new_symbol(uint32_t source_index, std::string_view name);
    // Text that lives as long as the graph (generated names, rewritten paths).
    std::string_view keep(std::string text);
    const ExportTarget* find_export(uint32_t source_index, std::string_view alias) const;

private:
    void walk_reachable(std::span<const uint32_t> entry_points);
    void classify();
    void link_default_exports(uint32_t source_index);
    void collect_export_star_names(uint32_t source_index);
    void propagate_async();
    bool bind_imports(uint32_t source_index);
    void drop_false_ambiguities();
    bool report_ambiguous_imports();

    struct PendingImport {
        uint32_t source;
        Ref ref;
        std::string_view alias;
        int32_t alias_loc;
        const ExportTarget* target;
    };
    std::vector<PendingImport> ambiguous_imports_;

    std::vector<std::unique_ptr<std::string>> names_;
    std::vector<std::vector<bool>> live_parts_; // empty for a file printed whole
};

} // namespace kiv::bundler
