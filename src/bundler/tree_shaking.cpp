// Tree shaking over parts: a part is kept when it has side effects, when a kept part uses a
// symbol it declares, or when it loads a file that must run. Wrapped files run as a whole, so all
// their parts stay. A worklist instead of recursion keeps long import chains off the stack.

#include <algorithm>
#include <unordered_map>

#include "bundler/linker.h"

namespace kiv::bundler {

namespace {

struct Work {
    uint32_t source;
    uint32_t part; // none: the file itself
};
constexpr uint32_t whole_file = 0xffffffffu;

} // namespace

void LinkGraph::tree_shake(std::span<const uint32_t> entries)
{
    live_parts_.assign(files.size(), {});
    if (!options.tree_shaking)
        return;
    std::vector<bool> file_live(files.size(), false);
    // Which parts declare each top-level symbol, and which file each namespace object belongs to.
    std::unordered_map<uint64_t, std::vector<std::pair<uint32_t, uint32_t>>> declared_in;
    std::unordered_map<uint64_t, uint32_t> exports_object_of;
    for (uint32_t source : order) {
        const parser::ParseResult& tree = *files[source].tree;
        if (meta[source].wrap == Wrap::none)
            live_parts_[source].assign(tree.module.parts.size(), false);
        for (uint32_t part = 0; part < tree.module.parts.size(); ++part)
            for (const auto& [ref, top_level] : tree.module.parts[part].declared_symbols)
                if (top_level)
                    declared_in[ref.key()].emplace_back(source, part);
        if (!meta[source].exports_ref.is_null())
            exports_object_of.emplace(meta[source].exports_ref.key(), source);
    }

    std::vector<Work> work;
    auto include_file = [&](uint32_t source) {
        if (source < files.size() && files[source].tree && !file_live[source]) {
            file_live[source] = true;
            work.push_back({ source, whole_file });
        }
    };
    auto include_part = [&](uint32_t source, uint32_t part) {
        std::vector<bool>& live = live_parts_[source];
        if (live.empty() || part >= live.size() || live[part])
            return;
        live[part] = true;
        work.push_back({ source, part });
    };
    auto use_symbol = [&](auto& self, Ref ref) -> void {
        const Ref resolved = symbols.follow(ref);
        if (auto it = exports_object_of.find(resolved.key()); it != exports_object_of.end()) {
            // The namespace object reads every export.
            meta[it->second].needs_exports_object = true;
            include_file(it->second);
            for (const auto& [alias, target] : meta[it->second].resolved_exports)
                if (target.ambiguous.empty()) {
                    const Ref bound = symbols.follow(target.ref);
                    if (auto found = declared_in.find(bound.key()); found != declared_in.end())
                        for (auto [source, part] : found->second)
                            include_part(source, part), include_file(source);
                }
            return;
        }
        if (auto found = declared_in.find(resolved.key()); found != declared_in.end())
            for (auto [source, part] : found->second) {
                include_file(source);
                include_part(source, part);
            }
        // A namespace member reads its namespace variable: an import's, or a namespace object.
        if (auto member = import_members.find(resolved.key()); member != import_members.end() &&
                                                               !(member->second.namespace_ref == resolved))
            self(self, member->second.namespace_ref);
    };
    auto loads_a_running_file = [&](uint32_t source, const parser::FilePart& part) {
        const parser::ParseResult& tree = *files[source].tree;
        for (uint32_t index : part.import_record_indices) {
            if (index >= tree.import_records.size())
                continue;
            const uint32_t target = tree.import_records[index].source_index;
            if (target >= files.size() || !files[target].tree)
                return true; // an external module may do anything when loaded
            // A wrapped file runs when this part calls its wrapper; its names have no value before.
            if (meta[target].wrap != Wrap::none)
                return true;
        }
        return false;
    };

    for (uint32_t entry : entries)
        include_file(entry);
    const bool exports_used = options.format != OutputFormat::iife;
    auto is_entry = [&](uint32_t source) { return std::find(entries.begin(), entries.end(), source) != entries.end(); };
    while (!work.empty()) {
        const Work item = work.back();
        work.pop_back();
        const parser::ParseResult& tree = *files[item.source].tree;
        FileMeta& file = meta[item.source];
        if (item.part == whole_file) {
            for (uint32_t part = 0; part < tree.module.parts.size(); ++part) {
                const parser::FilePart& p = tree.module.parts[part];
                if (live_parts_[item.source].empty() || !p.can_be_removed_if_unused || loads_a_running_file(item.source, p))
                    include_part(item.source, part);
            }
            if (live_parts_[item.source].empty()) {
                // A wrapped file runs whole: everything it uses is needed.
                for (const parser::FilePart& p : tree.module.parts) {
                    for (const auto& [ref, count] : p.symbol_uses)
                        use_symbol(use_symbol, ref);
                    for (uint32_t index : p.import_record_indices)
                        if (index < tree.import_records.size())
                            include_file(tree.import_records[index].source_index);
                }
            }
            if (file.needs_exports_object || (exports_used && is_entry(item.source)))
                for (const auto& [alias, target] : file.resolved_exports)
                    if (target.ambiguous.empty())
                        use_symbol(use_symbol, target.ref);
            // Files imported for their side effects run even when nothing of theirs is used.
            for (const ImportRecord& record : tree.import_records)
                if (record.source_index < files.size() && files[record.source_index].tree &&
                    files[record.source_index].side_effects)
                    include_file(record.source_index);
            continue;
        }
        const parser::FilePart& part = tree.module.parts[item.part];
        for (const auto& [ref, count] : part.symbol_uses)
            use_symbol(use_symbol, ref);
        for (const auto& [source, index] : part.depends_on) {
            include_file(source);
            if (source < files.size() && files[source].tree)
                include_part(source, index);
        }
        for (uint32_t index : part.import_record_indices) {
            if (index >= tree.import_records.size())
                continue;
            const ImportRecord& record = tree.import_records[index];
            const uint32_t target = record.source_index;
            // An import statement of a file without side effects loads nothing by itself: only
            // what is used from it stays. require() and import() run the file.
            if (record.kind != ImportKind::import_statement ||
                (target < files.size() && files[target].tree && (files[target].side_effects || meta[target].wrap != Wrap::none)))
                include_file(target);
        }
    }
}

} // namespace kiv::bundler
