#include "toolchain/printer/minified_names.h"

namespace kiv::printer {

std::unique_ptr<MinifyRenamer> minified_names_for_file(SymbolMap& symbols, const parser::ParseResult& parsed)
{
    std::vector<Symbol>& list = symbols.symbols_for_source[0];
    // A renamed `arguments` would be a new variable, not the function's arguments.
    for (Symbol& symbol : list)
        if (symbol.kind == uint8_t(parser::SymbolKind::arguments))
            symbol.must_keep_name = true;

    // Every name that stays may not be given to a renamed symbol that could see it.
    ReservedNames reserved = compute_initial_reserved_names(OutputFormat::esm);
    if (const Scope* scope = parsed.module_scope())
        compute_reserved_names_for_scope(*scope, symbols, reserved);
    for (const Symbol& symbol : list)
        if (symbol.slot_namespace() == 0 || symbol.nested_scope_slot == Symbol::no_slot)
            reserved.emplace(std::string(symbol.declared_name), 1);

    auto renamer = std::make_unique<MinifyRenamer>(symbols, parsed.module.slot_counts, std::move(reserved));
    std::vector<StableSymbolCount> top_level;
    const std::vector<uint32_t> stable_source_indices { 0 };
    for (uint32_t i = 0; i < list.size(); ++i) {
        const Symbol& symbol = list[i];
        if (symbol.slot_namespace() == 0 || symbol.nested_scope_slot == Symbol::no_slot)
            continue;
        renamer->accumulate_symbol_use_count(top_level, Ref::make(0, i), symbol.use_count_estimate + 1, stable_source_indices);
    }
    // Entries that ended at a top-level symbol keep its name: no top-level slots are made.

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
