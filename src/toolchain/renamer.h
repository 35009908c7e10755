#pragma once
// Renamers answer which name a symbol gets in printed output: the no-op renamer keeps declared
// names, the number renamer appends a number when two symbols that see each other would share a
// name, and the minifying renamer gives short names by frequency.

#include <array>
#include <bitset>
#include <memory>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <mimalloc.h>

#include "sys/log_message.h"
#include "toolchain/char_freq.h"
#include "toolchain/scope.h"
#include "toolchain/symbol.h"

namespace kiv {

enum class OutputFormat : uint8_t { esm = 0, iife = 1, cjs = 2 };

// Names no renamed symbol may take, each with count 1.
using ReservedNames = std::unordered_map<std::string, uint32_t>;
ReservedNames compute_initial_reserved_names(OutputFormat format);
// Adds the declared names of the scope's unbound and pinned symbols (and, under direct eval, of
// the child scopes that also contain it).
void compute_reserved_names_for_scope(const Scope& scope, SymbolMap& symbols, ReservedNames& names);

struct NoOpRenamer {
    SymbolMap* symbols;
    const logger::Source* source;

    std::string_view name_for_symbol(Ref ref)
    {
        if (is_source_contents_slice(ref))
            return source_contents_slice_text(ref, *source);
        if (Symbol* symbol = symbols->get_followed(ref)) [[likely]]
            return symbol->declared_name;
        invalid_symbol(ref);
    }
    [[noreturn]] void invalid_symbol(Ref ref) const;
};

struct NumberScope {
    enum class Use { free, in_scope, in_ancestor };
    struct NameUse {
        Use use;
        uint32_t count = 0;
    };

    std::unordered_map<std::string_view, uint32_t> name_counts;
    NumberScope* parent = nullptr;

    NameUse find_name_use(std::string_view name) const;
};

class NumberRenamer {
public:
    NumberRenamer(SymbolMap& symbols, const ReservedNames& reserved);
    ~NumberRenamer();
    NumberRenamer(const NumberRenamer&) = delete;
    NumberRenamer& operator=(const NumberRenamer&) = delete;

    NumberScope& root() { return root_; }
    void assign_names_recursive(NumberScope* parent, const Scope& scope, uint32_t source_index,
                                std::vector<uint32_t>& scratch);
    void assign_name(NumberScope& scope, Ref ref);
    std::string_view name_for_symbol(Ref ref);

private:
    NumberScope* take_scope(NumberScope* parent, size_t names);
    void release_scope(NumberScope* scope);
    std::string_view keep(std::string_view text);

    SymbolMap& symbols_;
    mi_heap_t* heap_;
    std::vector<std::vector<std::string_view>> names_;
    NumberScope root_;
    NumberScope pool_[128];
    std::bitset<128> pool_used_;
    std::string buffer_;
};

// Slots collect the use counts of the symbols that share them and are named by frequency.
struct SlotInfo {
    std::string name; // short names stay inline in the string
    uint32_t count = 0;
    bool must_start_uppercase = false;
};

struct StableSymbolCount {
    Ref ref;
    uint32_t stable_source_index = 0;
    uint32_t count = 0;
};

class MinifyRenamer {
public:
    MinifyRenamer(SymbolMap& symbols, const std::array<uint32_t, 5>& first_top_level_slots, ReservedNames reserved);

    void accumulate_symbol_use_count(std::vector<StableSymbolCount>& top_level, Ref ref, uint32_t count,
                                     const std::vector<uint32_t>& stable_source_indices);
    // Sorts one file's entries: count descending, then stable source index, then inner index.
    static void sort_stable_symbol_counts(std::vector<StableSymbolCount>& entries);
    bool allocate_top_level_symbol_slots(const std::vector<StableSymbolCount>& top_level);
    bool assign_names_by_frequency(const NameMinifier& minifier);
    std::string_view name_for_symbol(Ref ref);

    const std::vector<SlotInfo>& slots(uint8_t ns) const { return slots_[ns]; }

private:
    struct RefHash {
        size_t operator()(uint64_t key) const { return static_cast<size_t>(Ref { key }.hash()); }
    };
    SymbolMap& symbols_;
    std::array<std::vector<SlotInfo>, 5> slots_;
    std::unordered_map<uint64_t, uint32_t, RefHash> top_level_symbol_to_slot_;
    ReservedNames reserved_names_;
};

// One of the three renamers; the printers ask it for every identifier.
struct Renamer {
    enum class Tag : uint8_t { number = 0, no_op = 1, minify = 2 };
    Tag tag;
    void* renamer;

    static Renamer of(NumberRenamer& r) { return {Tag::number, &r}; }
    static Renamer of(NoOpRenamer& r) { return {Tag::no_op, &r}; }
    static Renamer of(MinifyRenamer& r) { return {Tag::minify, &r}; }
    std::string_view name_for_symbol(Ref ref)
    {
        if (tag == Tag::no_op) [[likely]]
            return static_cast<NoOpRenamer*>(renamer)->name_for_symbol(ref);
        return name_for_symbol_renamed(ref);
    }

private:
    std::string_view name_for_symbol_renamed(Ref ref);
};

// The linker's unique-name maker across chunks: foo, foo1, foo2...
class ExportNameGenerator {
public:
    std::string_view next_name(std::string_view name);
    void reset();

private:
    std::unordered_map<std::string, uint32_t> used_;
    std::vector<std::unique_ptr<std::string>> arena_;
    size_t arena_bytes_ = 0;
    std::string buffer_;
};

} // namespace kiv
