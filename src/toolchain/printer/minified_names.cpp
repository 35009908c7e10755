#include "toolchain/printer/minified_names.h"

#include <unordered_set>

namespace kiv::printer {

std::unique_ptr<MinifyRenamer> minified_names_for_file(SymbolMap& symbols, const parser::ParseResult& parsed)
{
    std::vector<Symbol>& list = symbols.symbols_for_source[0];
    // A renamed `arguments` would be a new variable, not the function's arguments.
    for (Symbol& symbol : list)
        if (symbol.kind == uint8_t(parser::SymbolKind::arguments))
            symbol.must_keep_name = true;

    // The top level of an ES module is private to it, except for its exports and the names the
    // runtime's forms write out; a script's top level is global, and a direct eval sees it.
    const Scope* module_scope = parsed.module_scope();
    const bool rename_top_level = parsed.exports_kind == parser::ExportsKind::esm && module_scope && !module_scope->contains_direct_eval;
    std::unordered_set<uint64_t> pinned;
    auto pin = [&](Ref ref) {
        if (ref.tag() == Ref::Tag::symbol && !ref.is_null())
            pinned.insert(symbols.follow(ref).key());
    };
    for (const auto& [name, named] : parsed.named_exports)
        pin(named.ref);
    const parser::ModuleLevelRefs& refs = parsed.module_refs;
    for (Ref ref : { refs.exports, refs.module, refs.require, refs.dirname, refs.filename, refs.hmr, refs.response, refs.app_namespace,
             parsed.module.require_ref, parsed.module.import_meta_ref })
        pin(ref);
    auto keeps_name = [&](uint32_t index) {
        const Symbol& symbol = list[index];
        if (symbol.slot_namespace() == 0)
            return true;
        if (symbol.nested_scope_slot != Symbol::no_slot)
            return false;
        return !rename_top_level || pinned.contains(Ref::make(0, index).key());
    };

    // Every name that stays may not be given to a renamed symbol that could see it.
    ReservedNames reserved = compute_initial_reserved_names(OutputFormat::esm);
    if (module_scope)
        compute_reserved_names_for_scope(*module_scope, symbols, reserved);
    for (uint32_t i = 0; i < list.size(); ++i)
        if (keeps_name(i))
            reserved.emplace(std::string(list[i].declared_name), 1);

    auto renamer = std::make_unique<MinifyRenamer>(symbols, parsed.module.slot_counts, std::move(reserved));
    std::vector<StableSymbolCount> top_level;
    const std::vector<uint32_t> stable_source_indices { 0 };
    // Uses are counted part by part (each use with its count, each declaration once), after the
    // file's exports and module symbols when it uses them.
    std::unordered_set<uint64_t> counted;
    auto accumulate = [&](Ref ref, uint32_t count) {
        if (ref.tag() != Ref::Tag::symbol || ref.is_null() || ref.source_index() != 0 || ref.inner_index() >= list.size())
            return;
        counted.insert(symbols.follow(ref).key());
        if (!keeps_name(symbols.follow(ref).inner_index()))
            renamer->accumulate_symbol_use_count(top_level, ref, count, stable_source_indices);
    };
    auto estimate = [&](Ref ref) {
        return ref.tag() == Ref::Tag::symbol && ref.inner_index() < list.size() ? list[ref.inner_index()].use_count_estimate : 0;
    };
    if (parsed.module.uses_exports)
        accumulate(refs.exports, estimate(refs.exports));
    if (parsed.module.uses_module)
        accumulate(refs.module, estimate(refs.module));
    for (const parser::FilePart& part : parsed.module.parts) {
        for (const auto& [ref, count] : part.symbol_uses)
            accumulate(ref, count);
        for (const auto& [ref, top] : part.declared_symbols)
            accumulate(ref, 1);
    }
    // A symbol no part names (generated late, or a parse without parts) still gets a slot, by its
    // estimated uses: a name left as written could meet a short name.
    for (uint32_t i = 0; i < list.size(); ++i)
        if (!keeps_name(i) && !counted.contains(symbols.follow(Ref::make(0, i)).key()))
            renamer->accumulate_symbol_use_count(top_level, Ref::make(0, i), list[i].use_count_estimate + 1, stable_source_indices);
    // A use that ends at a symbol keeping its name gives it no slot.
    std::erase_if(top_level, [&](const StableSymbolCount& entry) { return keeps_name(entry.ref.inner_index()); });
    // Top-level slots come after every nested one, so their names never shadow or are shadowed.
    MinifyRenamer::sort_stable_symbol_counts(top_level);
    renamer->allocate_top_level_symbol_slots(top_level);

    NameMinifier minifier;
    if (parsed.module.char_histogram) {
        CharFreq freq;
        freq.counts = *parsed.module.char_histogram;
        minifier = freq.compile();
    }
    renamer->assign_names_by_frequency(minifier);
    return renamer;
}

} // namespace kiv::printer
