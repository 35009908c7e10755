#pragma once
// Symbols of parsed files and the map that links merged symbols: the parser declares every name as
// a `Symbol` and refers to it by `Ref`; merging sets links that every later lookup follows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/log_message.h"
#include "toolchain/ref.h"

namespace kiv {

// The debug text "Ref[inner=5, src=0, .symbol]".
std::string ref_debug_text(Ref ref);
inline bool is_source_contents_slice(Ref ref) { return ref.tag() == Ref::Tag::source_contents_slice; }
// The source text a slice reference names; a slice past the contents stops.
std::string_view source_contents_slice_text(Ref ref, const logger::Source& source);

// A reference or none in the reference's own 8 bytes (std::optional<Ref> took 16 in every symbol
// record); the value with every bit set, which no reference takes, stands for none.
class OptionalRef {
public:
    OptionalRef() = default;
    OptionalRef(std::nullopt_t) {}
    OptionalRef(Ref ref) : bits_(ref.bits) {}
    OptionalRef& operator=(Ref ref)
    {
        bits_ = ref.bits;
        return *this;
    }
    OptionalRef& operator=(std::nullopt_t)
    {
        bits_ = none_bits;
        return *this;
    }
    explicit operator bool() const { return bits_ != none_bits; }
    bool has_value() const { return bits_ != none_bits; }
    Ref operator*() const { return Ref { bits_ }; }
    void reset() { bits_ = none_bits; }

private:
    static constexpr uint64_t none_bits = ~uint64_t(0);
    uint64_t bits_ = none_bits;
};

struct Symbol {
    static constexpr uint32_t no_slot = 0xffffffffu;
    enum Kind : uint8_t { unbound = 0, private_first = 7, private_last = 16, label = 17 };

    OptionalRef alias;
    std::string_view declared_name;
    Ref link;                     // tag invalid: not merged
    uint32_t use_count_estimate = 0;
    uint32_t nested_scope_slot = no_slot;
    uint8_t kind = 1;
    bool must_start_uppercase = false;
    bool must_keep_name = false;

    bool is_private() const { return kind >= private_first && kind <= private_last; }
    // 0 keeps its name, 1 default, 2 labels, 3 private names (4, mangled properties, has no kind).
    uint8_t slot_namespace() const
    {
        if (kind == unbound || must_keep_name)
            return 0;
        if (is_private())
            return 3;
        if (kind == label)
            return 2;
        return 1;
    }
};

class SymbolMap {
public:
    std::vector<std::vector<Symbol>> symbols_for_source;

    SymbolMap() = default;
    explicit SymbolMap(size_t source_count) : symbols_for_source(source_count) {}

    // None for a null or slice reference.
    Symbol* get(Ref ref)
    {
        if (ref.is_null() || is_source_contents_slice(ref))
            return nullptr;
        return &at(ref);
    }
    // The symbol at the end of the reference's link chain, or none for a null or slice reference:
    // the printer's question for every name it writes, answered with one read for an unmerged one.
    Symbol* get_followed(Ref ref)
    {
        if (ref.is_null() || is_source_contents_slice(ref))
            return nullptr;
        Symbol& symbol = at(ref);
        if (symbol.link.tag() == Ref::Tag::invalid) [[likely]]
            return &symbol;
        return &at(follow_chain(ref));
    }
    // The end of the symbol's link chain; links on the way are compressed. Inline for the usual
    // unmerged symbol, which the printer asks about for every name it writes.
    Ref follow(Ref ref)
    {
        if (ref.is_null() || is_source_contents_slice(ref) || at(ref).link.tag() == Ref::Tag::invalid)
            return ref;
        return follow_chain(ref);
    }
    // Compresses every chain so that each merged symbol links to its chain's end.
    void follow_all();
    // Makes the two symbols one; returns the symbol that stands for both.
    Ref merge(Ref old_ref, Ref new_ref);

private:
    Symbol& at(Ref ref)
    {
        const size_t source = ref.source_index();
        const size_t inner = ref.inner_index();
        if (source >= symbols_for_source.size() || inner >= symbols_for_source[source].size()) [[unlikely]]
            out_of_bounds(ref);
        return symbols_for_source[source][inner];
    }
    [[noreturn]] static void out_of_bounds(Ref ref);
    Ref follow_chain(Ref ref);
};

// The base name used for generated names: src/main.ts gives "main", src/widgets/index.ts "widgets".
std::string_view module_base_name(std::string_view path);

} // namespace kiv
